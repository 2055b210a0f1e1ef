#pragma once

#include <atomic>
#include <cstdint>

namespace velomamp {

// What the render publishes for the dashboard's monitor: spectrum frames
// handed over with a ready flag (the audio thread fills a frame only while
// its flag is clear and sets it after filling; the monitor clears it after
// copying), two rings of the monitored signals read without waiting, and a
// history ring of column peaks that the monitor sets up and the render
// fills. Lives inside the processor; the audio thread writes, the message
// thread reads. Nothing here allocates.
struct MonitorFeed {
    static constexpr int maxFrame = 16384;
    static constexpr int ringSize = 2048;
    static constexpr int maxColumns = 4096;

    struct SpectrumFrame {
        std::atomic<std::uint8_t> ready{0};
        int count = 0;
        int order = 11;  // the monitor analyses order 11 (2048 samples) only
        float samples[maxFrame] = {};
    };

    std::atomic<double> sampleRate{0.0};
    SpectrumFrame frames[2];

    float rings[2][ringSize] = {};
    std::atomic<int> ringWrite{0};
    // Incremented before and after each write, so a reader can tell a torn copy.
    std::atomic<int> ringCounter{0};

    // Per column: first signal min and max, second signal min and max.
    float history[maxColumns][4] = {};
    std::atomic<int> historyColumns{0};
    std::atomic<int> historyDecimation{1};
    std::atomic<float> historyDecay{0.0f};
    std::atomic<int> historyWrite{0};          // the column being filled
    std::atomic<float> historyFraction{0.0f};  // how much of it is filled, 0..1
    std::atomic<bool> historyReady{false};
    std::atomic<double> historyRate{0.0};  // samples per second fed to the history
};

}  // namespace velomamp
