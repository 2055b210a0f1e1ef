#pragma once

#include <cstdint>
#include <vector>

#include "engine/drive/oversampler.h"
#include "engine/dynamics/lookahead_lines.h"

namespace velomamp::dsp {

// Look-ahead peak limiter working at four times the rate, so that peaks
// between samples are caught: an instant attack prepared 1 ms ahead and an
// exponential release. Peaks are taken from the oversampled signal both as it
// is and as the decimation filter will shape it. Its latency is the look-ahead plus the oversampler's
// round trip (63 samples at 48 kHz).
//
// prepare allocates (prepareToPlay only); update, reset, process and
// copyLookahead run on the audio thread and never allocate.
class Limiter {
public:
    struct Settings {
        double thresholdDb = -1.3;
        double releaseMs = 60.0;
    };

    static constexpr int oversampling = 4;
    static constexpr int tapsPerPhase = 16;

    // Sizes everything for the rate and block; false (unavailable, latency 0)
    // unless 0 < rate <= 3,000,000, 1..16 channels and the oversampler accepts.
    bool prepare(double rate, int channelCount, int maxBlock);

    void update(const Settings& settings) noexcept;

    // Clears every history, ring and queue and the gain; a pending threshold
    // change is taken at once.
    void reset() noexcept;

    // Limits channels[0..channelCount) in place.
    void process(float* const* channels, int channelCount, int numSamples) noexcept;

    // Base-rate samples of delay (look-ahead plus the oversampler's round trip);
    // 0 when not prepared.
    int latencySamples() const noexcept;

    // The dry path that keeps a bypassed limiter time-aligned with a running one.
    struct DryRings {
        std::vector<std::vector<float>> rings;
        std::int32_t length = 0;
        std::int32_t position = 0;
        void prepare(int channelCount, int ringLength);
    };
    // Delays input into output by the ring length (input and output may be the
    // same), or only pushes the input into the rings when output is null.
    static void copyLookahead(DryRings& dry, const float* const* input, float* const* output,
                              int channelCount, int numSamples) noexcept;

    double sampleRate = 48000.0;
    std::int32_t maxChannels = 0;
    bool ready = false;
    std::int32_t maxChunk = 0;
    std::int32_t factor = oversampling;
    Oversampler oversampler;
    double targetDb = -1.3;
    double appliedDb = -1.3;
    double glide = 0.0;
    double releaseMs = 60.0;
    float releaseFactor = 0.0f;
    double releaseMsEffective = 0.0;
    std::int32_t lookahead = 0;
    LookaheadLines rings;
    struct PeakWindow {
        std::vector<float> values;
        std::vector<std::int64_t> times;
        std::int32_t head = 0, tail = 0, count = 0;
        std::int32_t window = 1;
        std::int64_t counter = 0;
        // The window's running state in locals, so that a run of pushes keeps
        // it in registers instead of storing it back after every sample.
        struct Cursor {
            float* values;
            std::int64_t* times;
            std::int32_t capacity, head, tail, count, window;
            std::int64_t counter;
            // Returns the largest peak in the window.
            float push(float peak) noexcept {
                // Entries not larger than the new one can never be the maximum again.
                while (count > 0) {
                    const std::int32_t last = tail == 0 ? capacity - 1 : tail - 1;
                    if (values[last] > peak) break;
                    tail = last;
                    --count;
                }
                values[tail] = peak;
                times[tail] = counter;
                if (++tail == capacity) tail = 0;
                ++count;
                while (count > 0 && times[head] <= counter - window) {
                    if (++head == capacity) head = 0;
                    --count;
                }
                ++counter;
                return values[head];
            }
        };
        Cursor cursor() noexcept {
            return {values.data(), times.data(), static_cast<std::int32_t>(values.size()), head, tail, count,
                    window,        counter};
        }
        void store(const Cursor& c) noexcept {
            head = c.head;
            tail = c.tail;
            count = c.count;
            counter = c.counter;
        }
        float push(float peak) noexcept {
            Cursor c = cursor();
            const float largest = c.push(peak);
            store(c);
            return largest;
        }
        void clear() noexcept;
    } peakWindow;
    float gainDb = 0.0f;
    float blockPeak = 0.0f;
    std::int32_t lastChannels = 0;
    bool resetPending = false;
    std::vector<std::vector<float>> oversampled;
    // The oversampled signal through the decimation low-pass as well, per channel
    // (a doubled history, newest first): the output is filtered twice, and peaks
    // of the once-filtered signal alone let it through up to 1.2 dB over.
    std::vector<float> detectHistory;
    std::vector<std::int32_t> detectPos;
    // The target ceiling as a peak (a hair under it), set with the target: a
    // window maximum below it gives no reduction, without a logarithm.
    double quietBelow = 0.0;

private:
    // Oversampled samples detected and limited together, and the longest
    // low-pass window (the limiter's oversampler is fixed).
    static constexpr int kRun = 256;
    static constexpr int kMaxSpan = (oversampling * tapsPerPhase + 3) / 4 * 4;

    // Raises peak[0..count) to the channel's |x| and |low-passed x| and moves
    // the channel's low-pass history on by the run.
    void detectPeaks(int c, const float* x, int count, float* peak) noexcept;

    // One oversampled sample of the lowered ceiling's glide, on applied.
    void stepGlide(double& applied) const noexcept {
        if (applied > targetDb) {
            const double next = targetDb + (applied - targetDb) * glide;
            applied = applied - next < 1e-9 ? targetDb : next;
        }
    }
    void advanceGlide() noexcept { stepGlide(appliedDb); }
};

}  // namespace velomamp::dsp
