#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/utilities/shared_float.h"

namespace velomamp::dsp {

// One note division of the tempo delay's "delay_div" choice.
struct DelayDivision {
    std::string_view name;
    float beats;
};

inline constexpr std::array<DelayDivision, 13> kDelayDivisions{{
    {"1/1", 4.0f},
    {"1/2.", 3.0f},
    {"1/2", 2.0f},
    {"1/2T", 1.3333334f},
    {"1/4.", 1.5f},
    {"1/4", 1.0f},
    {"1/4T", 0.6666667f},
    {"1/8.", 0.75f},
    {"1/8", 0.5f},
    {"1/8T", 0.3333333f},
    {"1/16.", 0.375f},
    {"1/16", 0.25f},
    {"1/16T", 0.1666667f},
}};
inline constexpr int kDefaultDelayDivision = 5;

// The delay stage: a feedback delay of up to 6.1 s whose echo is the sum of
// four taps, with a dark low-pass and a soft saturation in the loop, a stereo
// offset of up to 31 ms and a wet level added to the untouched dry signal.
// Time and offset glide, so that turning the time bends the echoes' pitch.
// Switching the input off fades only the input, so the echoes ring out.
//
// Threads: the constructor and prepare() run with the audio stopped; the
// setters, updateTime() and runBlock() on the audio thread. tailSeconds may be
// read from any thread (the processor reads it when the host asks for the
// tail length).
class TempoDelay {
public:
    struct Tap {
        float ratio = 1.0f;  // position as a fraction of the delay time
        float level = 0.0f;  // linear gain
        float pan = 0.0f;    // -1 left .. +1 right
    };

    // The delay's parameters as the chain hands them over each block: the
    // guitar chain's bound values or the bass chain's snapshot, raw.
    struct Parameters {
        float sync = 0.0f;       // "delay_sync", above 0.5: the time is a note division
        float hostTempo = 0.0f;  // "delay_host_tempo", above 0.5: follow the host's tempo
        double hostBpm = 0.0;    // the host's tempo, 0 when it gives none
        float bpm = 120.0f;      // "delay_bpm"
        float division = 5.0f;   // "delay_div", an index into kDelayDivisions
        float timeMs = 350.0f;   // "delay_time_ms"
        float repeats = 35.0f;   // "delay_repeats", percent
        float dark = 0.0f;       // "delay_dark", percent
        float offset = 0.0f;     // "delay_offset", ms
        float mix = 25.0f;       // "delay_mix", percent
    };

    TempoDelay();

    // Audio stopped. False (and nothing prepared) unless 1 <= channelCount <= 2,
    // maximumBlockSize > 0 and 1000 <= sampleRate <= 768000.
    bool prepare(int maximumBlockSize, int channelCount, double sampleRate);

    // Constructor only: stores a tap's settings (clamped; non-finite parts
    // ignored) and keeps the gains, their glide, the gain sum and the tail up
    // to date.
    void setTap(std::uint32_t index, const Tap& tap) noexcept;

    // Setters: ignore non-finite values and act only on a real change.
    void setTime(float ms) noexcept;
    void setFeedback(float amount) noexcept;
    void setDarkHz(float hz) noexcept;
    void setOffset(float ms) noexcept;
    void setMix(float amount) noexcept;

    // Every block before runBlock(): maps the delay parameters through the
    // setters (the division time from the tempo when synced).
    void updateTime(const Parameters& p) noexcept;

    // The delay time of a note division at a tempo, in ms (index clamped into
    // the table); infinite for a tempo of 0.
    static float divisionMs(int index, double bpm) noexcept;

    // Audio thread: the delay over one block, in place on at most the prepared
    // channels. With no channels nothing is written: the delay's time moves
    // on and the lines that hold echoes run on over silence.
    void runBlock(float* const* channels, int numChannels, int numSamples, bool inputOn) noexcept;

    // The stage was switched off and has faded: clears the lines so that the
    // next block starts afresh.
    void reset() noexcept;

    // True when the echo is the main read alone (the fixed taps, no glide).
    bool tapsTrivial(int numChannels) const noexcept;
    // One sample of the tap gain glides and ratio glides.
    void advanceTaps() noexcept;

    bool isPrepared() const noexcept { return prepared; }

    // Linear interpolation `delay` samples behind writePos in a circular line;
    // delay lies in 0 .. length - 4.
    static float readBehind(const float* line, int length, int writePos, double delay) noexcept {
        double pos = static_cast<double>(writePos) - delay;
        if (pos < 0.0) pos += length;
        int i0 = static_cast<int>(pos);
        const auto frac = static_cast<float>(pos - i0);
        if (i0 >= length) i0 -= length;
        const int i1 = i0 + 1 < length ? i0 + 1 : 0;
        return line[i0] + (line[i1] - line[i0]) * frac;
    }

    // Record in declared order.
    SharedFloat tailSeconds = 0.0f;
    float currentTimeMs = 350.0f;
    float currentOffsetMs = 0.0f;
    float inputPeak = 0.0f;
    float timeMs = 350.0f;
    float feedback = 0.35f;
    float darkHz = 4000.0f;
    float offsetMs = 0.0f;
    float mix = 0.25f;
    double sampleRate = 48000.0;
    double timeCoefficient = 0.0;
    double offsetCoefficient = 0.0;
    float darkCoefficient = 1.0f;
    std::vector<float> mainLine[2];
    std::vector<float> offsetLine[2];
    std::int32_t mainLength = 0;
    std::int32_t offsetLength = 0;
    std::int32_t mainWrite = 0;
    std::int32_t offsetWrite = 0;
    double currentDelaySamples = 0.0;
    double currentOffsetSamples[2] = {0.0, 0.0};
    float feedbackState[2] = {0.0f, 0.0f};
    std::int32_t fadeLength = 1;
    std::int32_t fadePosition = 0;
    float fadeStep = 1.0f;
    bool channelWritten[2] = {false, false};
    bool offsetSettled[2] = {true, true};
    bool running = false;
    bool linesClear = true;
    bool prepared = false;
    std::int32_t blockSize = 0;
    std::int32_t channels = 0;
    Tap taps[4];
    float tapGains[4][2] = {};
    double currentRatios[4] = {1.0, 1.0, 1.0, 1.0};
    float currentGains[4][2] = {};
    float glideStart[4][2] = {};
    float glideTarget[4][2] = {};
    std::int32_t glideCountdown[4][2] = {};
    std::int32_t glideLength = 1;
    double glideStep = 1.0;
    double tapGainSum = 0.0;
    bool glideReady = false;
    bool mono = false;
    float tapTimesMs[4] = {350.0f, 350.0f, 350.0f, 350.0f};

private:
    void updateTail() noexcept;
    void updateCoefficients() noexcept;
    void reportTapTimes() noexcept;
    float channelTarget(int tap, int channel) const noexcept;
    void retargetGlide(int tap, int channel, float target) noexcept;
    void clearLines() noexcept;
    void clearChannel(int channel) noexcept;
};

}  // namespace velomamp::dsp
