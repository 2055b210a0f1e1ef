#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace velomamp::engine {

// What the faceplate's monitor shows of the amplifier: a scope of its input
// and output, a strip of per-column extremes over 3 seconds (the output drawn
// at the input's level) and two spectra, after the amplifier and after its
// equaliser.
//
// The render writes every feed on the audio thread; the monitor reads them on
// the message thread: the scope between two equal even readings of
// scopeSequence, the columns up to columnsPublished, a spectrum snapshot while
// its busy flag is set (then clears the flag). Samples are relaxed atomics so
// that a read overlapping a write is no data race.
class MonitorFeeds {
public:
    static constexpr int scopeLength = 2048;
    static constexpr int maxColumns = 4096;
    static constexpr int spectrumRing = 16384;

    struct Spectrum {
        std::array<float, spectrumRing> ring{};
        std::int64_t written = 0;
        // The snapshot handed to the monitor: valid while busy is set.
        std::atomic<bool> busy{false};
        std::array<float, spectrumRing> samples{};
        std::int32_t size = 0;
        std::int32_t exponent = 0;
        std::int32_t samplesSinceLast = 0;
        std::int64_t lastCount = 0;
        std::int32_t lastExponent = -1;

        // Audio thread: appends channel 0 of a block and takes a snapshot when due.
        void feed(const float* samplesIn, int n, int exponentWanted, double sampleRate) noexcept;
        void clear() noexcept;
    };

    MonitorFeeds();

    // prepareToPlay, audio stopped: column length and smoothing for the rate.
    void prepare(double sampleRate, int maxBlock);
    // Message thread, any time: asks for a new column count (1..4096); the
    // audio thread takes it at its next block.
    void requestColumns(int columns) noexcept { columnRequest.store(columns, std::memory_order_release); }
    // Audio stopped (or the audio thread): applies a column count now.
    void setColumns(int columns, double sampleRate) noexcept;

    // Audio thread, in the order the amplifier passes them.
    void copyInput(const float* channel0, int n, bool cleared) noexcept;
    void feedScopeAndColumns(const float* output, int n, bool cleared) noexcept;

    // Scope.
    std::array<std::atomic<float>, scopeLength> scopeIn{};
    std::array<std::atomic<float>, scopeLength> scopeOut{};
    std::atomic<std::int32_t> scopeIndex{0};  // next write position
    std::atomic<std::int32_t> scopeSequence{0};

    // Column strip.
    std::array<std::atomic<float>, maxColumns> columnMinIn{}, columnMaxIn{}, columnMinOut{}, columnMaxOut{};
    std::int32_t columnLength = 240;
    // The count in force; stored after a new count's strip is cleared.
    std::atomic<std::int32_t> columnCount{640};
    std::int32_t columnIndex = 0;
    std::int32_t columnFill = 0;
    double columnSums[2] = {0.0, 0.0};
    float levelPair[2] = {0.0f, 0.0f};
    float levelRatio = 1.0f;
    float levelSmooth = 0.0f;
    std::atomic<std::int32_t> columnsPublished{0};

    Spectrum spectrumAmp;  // after the amplifier
    Spectrum spectrumEq;   // after the equaliser and the amplifier's crossfade
    std::atomic<std::int32_t> spectrumExponent{11};

    // Channel 0 as it enters the amplifier.
    std::vector<float> ampInputCopy;
    int ampInputLength = 0;
    bool ampInputCleared = false;

private:
    std::atomic<std::int32_t> columnRequest{0};
    double rate = 48000.0;
    // Running column extremes (published when the column completes).
    float runMinIn = 0, runMaxIn = 0, runMinOut = 0, runMaxOut = 0;
};

}  // namespace velomamp::engine
