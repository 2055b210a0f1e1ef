#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/filters/svf.h"
#include "engine/utilities/shared_float.h"

namespace velomamp::dsp {

// A room type of the reverb ("reverb_type" choices, in order).
struct ReverbRoom {
    std::string_view name;
    float baseSize;
    float damping;
    float width;
};

inline constexpr std::array<ReverbRoom, 6> kReverbRooms{{
    {"Ambience", 0.15f, 0.85f, 0.9f},
    {"Room", 0.35f, 0.5f, 0.8f},
    {"Hall", 0.85f, 0.3f, 1.0f},
    {"Plate", 0.6f, 0.15f, 1.0f},
    {"Spring", 0.25f, 0.7f, 0.45f},
    {"Modulated", 0.7f, 0.25f, 1.0f},
}};
inline constexpr int kModulatedRoom = 5;

// The reverb stage: eight damped feedback combs in parallel and four
// allpasses in series per channel (the right channel's delays 23 samples
// longer at 44.1 kHz), six room types, a decay that scales the room size, a
// swept 12 ms delay on the wet signal for "Modulated", a pre-delay and a
// high-pass on the wet signal, and a wet level added to the untouched dry
// signal. Coefficient changes glide over 10 ms; switching the input off fades
// only the input, so the tail rings out.
//
// Threads: prepare() runs with the audio stopped and allocates; updateType()
// and process() run on the audio thread. tailSeconds may be read from any
// thread (the processor reads it when the host asks for the tail length).
class Reverb {
public:
    struct Comb {
        std::vector<float> buffer;
        std::int64_t position = 0;
        float store = 0.0f;  // damping low-pass state
    };
    struct Allpass {
        std::vector<float> buffer;
        std::int64_t position = 0;
    };
    // A coefficient that reaches a new target in `length` equal steps.
    struct Ramp {
        float value = 0.0f;
        float target = 0.0f;
        float step = 0.0f;
        std::int32_t length = 441;
        std::int32_t remaining = 0;
        void setTarget(float next) noexcept;
        void advance() noexcept;
        void advanceBy(int samples) noexcept;
        void settle() noexcept;
    };
    // What the comb section is designed from.
    struct Design {
        float size = 0.5f;
        float damping = 0.5f;
        float wet = 1.0f / 3.0f;
        float dry = 0.0f;
        float width = 1.0f;
        float mode = 0.0f;  // 0.5 or more freezes the reverb
    };
    // The reverb's parameters as the chain hands them over each block.
    struct Parameters {
        float type = 1.0f;        // "reverb_type"
        float mix = 20.0f;        // "reverb_mix", percent
        float decay = 1.0f;       // "reverb_decay", 0.5 .. 2
        float predelayMs = 0.0f;  // "reverb_predelay", 0 .. 100
        float hpfHz = 120.0f;     // "reverb_hpf_hz"
    };

    Reverb();

    // Audio stopped. False (and unprepared) unless 1 <= channelCount <= 2,
    // maximumBlockSize > 0 and 1000 <= sampleRate <= 768000.
    bool prepare(int maximumBlockSize, int channelCount, double sampleRate);

    // Every block before process(): type, mix, decay, pre-delay, high-pass.
    void updateType(const Parameters& p) noexcept;
    // Recomputes tailSeconds from the room size and the pre-delay.
    void updateTail() noexcept;
    // Sets the ramp targets from a design.
    void design(const Design& d) noexcept;

    // Audio thread: in place on at most the prepared channels. With none,
    // nothing is written: the reverb's time moves on and the channels that
    // ring run on over silence.
    void process(float* const* channels, int numChannels, int numSamples, bool active) noexcept;
    // channels null: numChannels channels of silence, the output dropped.
    void processChunk(float* const* channels, int numChannels, int numSamples, bool active) noexcept;
    void advanceSilent(int numSamples, bool active) noexcept;

    // Settles the ramps and, unless already silent, clears every delay.
    void reset() noexcept;
    void clearChannel(int channel) noexcept;

    bool isPrepared() const noexcept { return prepared; }
    float roomSize() const noexcept { return size; }

    Comb combs[2][8];
    Allpass allpasses[2][4];
    Ramp damping, feedback, dry, wet1, wet2;
    float inputGain = 0.015f;
    double rampRate = 44100.0;
    bool combsReady = false;
    // High-pass on the wet signal; passes the signal until prepared.
    Svf highPass;
    std::int32_t sanitizeCount = 0;
    std::int32_t type = 1;
    float mix = 0.2f;
    float decay = 1.0f;
    SharedFloat tailSeconds = 0.0f;
    float predelayMs = 0.0f;
    float hpfHz = 120.0f;
    double sampleRate = 48000.0;
    std::vector<float> wet[2];
    std::vector<float> out[2];
    std::vector<float> predelayRing[2];
    std::vector<float> modRing[2];
    bool channelActive[2] = {false, false};
    std::int32_t fadeLength = 1;
    std::int32_t fadeCount = 0;
    float fadeStep = 1.0f;
    bool seeded = false;
    bool clean = true;
    bool prepared = false;
    std::int32_t produced = 0;
    std::int32_t predelayPos = 0;
    std::int32_t modPos = 0;
    std::int32_t chunk = 0;
    std::int32_t channels = 0;
    float modPhase = 0.0f;

private:
    void designRoom() noexcept;
    void designHighPass() noexcept;
    void clearRings() noexcept;
    // Samples the combs and allpasses take at once: at most the shortest
    // delay, so a run reads nothing it writes.
    static constexpr int kCombRun = 64;
    int shortestDelay() const noexcept;
    void runCombs(int numChannels, int numSamples) noexcept;
    // The first `banks` channels' combs and allpasses over k samples of comb
    // input t; s[c] receives channel c's allpass output.
    void runBanks(int banks, const float* t, const float* damp, const float* fb, int k,
                  float* const* s) noexcept;
    void runModulation(int numChannels, int numSamples) noexcept;

    float size = 0.5f;
};

}  // namespace velomamp::dsp
