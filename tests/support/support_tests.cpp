#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "support/alloc_trap.h"
#include "support/measures.h"
#include "support/peak_memory.h"
#include "support/signals.h"
#include "support/x_display.h"

using namespace velotest;

TEST(AllocationTrap, CountsOnlyAllocationsMadeWhileAlive) {
    std::unique_ptr<int> before = std::make_unique<int>(1);
    AllocationTrap trap;
    EXPECT_EQ(trap.count(), 0u);
    std::vector<float> v(100);
    EXPECT_EQ(trap.count(), 1u);
    v.clear();
    EXPECT_EQ(trap.count(), 1u);  // clearing keeps the capacity
}

TEST(Measures, SineAmplitudeAndRms) {
    struct Case {
        double hz, sr;
        float amp;
    };
    for (const Case c : {Case{1000, 48000, 1.0f}, Case{440, 44100, 0.25f}, Case{5000, 96000, 0.5f}}) {
        SCOPED_TRACE(c.hz);
        const auto s = sine(c.hz, c.sr, static_cast<int>(c.sr));
        std::vector<float> x(s.begin(), s.end());
        for (auto& v : x) v *= c.amp;
        EXPECT_NEAR(amplitudeAt(x, c.hz, c.sr), c.amp, 1e-3 * c.amp);
        EXPECT_LT(amplitudeAt(x, c.hz * 1.5, c.sr), 1e-3 * c.amp);
        EXPECT_NEAR(rms(x), c.amp / std::sqrt(2.0), 1e-4);
    }
}

TEST(Signals, PluckedStringDecaysAndIsInharmonic) {
    PluckSettings p;
    p.fundamentalHz = 82.41;
    p.inharmonicity = 4e-3;
    p.decaySeconds = 1.0;
    const auto x = pluckedString(p);
    ASSERT_EQ(x.size(), 48000u);
    EXPECT_NEAR(peak(x), 0.5, 1e-6);
    const std::span<const float> head(x.data(), 4800), tail(x.data() + 43200, 4800);
    EXPECT_GT(rmsDb(head) - rmsDb(tail), 40.0);
    // The fifth partial sits above 5 f0 by the stretch factor sqrt(1 + 25 B).
    const double stretched = 5 * p.fundamentalHz * std::sqrt(1.0 + 25 * p.inharmonicity);
    const std::span<const float> firstHalf(x.data(), 24000);
    EXPECT_GT(amplitudeAt(firstHalf, stretched, 48000),
              4 * amplitudeAt(firstHalf, 5 * p.fundamentalHz, 48000));
}

TEST(Measures, RelativeErrorOfScaledCopy) {
    const auto ref = sine(100, 48000, 4800);
    auto out = ref;
    for (auto& v : out) v *= 1.001f;
    EXPECT_NEAR(relativeErrorDb(out, std::span<const float>(ref)), -60.0, 0.1);
}

// Without a display (here the headless binaries' placeholder, which a binary
// of both kinds may have set first) the helper starts a server of its own,
// away from ":0" (where tests without a display would meet it), and keeps it
// for the process.
TEST(XDisplay, AServerOfOurOwnOnAFreeNumberAboveTheDefault) {
    setenv("DISPLAY", noDisplay, 1);
    const std::string why = ensureDisplay();
    if (!why.empty()) VELO_SKIP_OR_FAIL(why);
    const char* display = std::getenv("DISPLAY");
    ASSERT_NE(display, nullptr);
    ASSERT_EQ(display[0], ':');
    const int number = std::atoi(display + 1);
    EXPECT_GE(number, 100);
    EXPECT_TRUE(std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number))) << display;
    EXPECT_EQ(ensureDisplay(), "");
    EXPECT_STREQ(std::getenv("DISPLAY"), display);  // one server per process
}

// Where the system's figures cannot be read (no /proc, here files that do not
// exist) a measure of memory fails the test that holds it to a bound, and its
// figure passes no "less than" (it had given -1, which passed them all); read
// where they are, the measures see what a call holds, at its peak and after.
TEST(PeakMemory, AMeasureThatCannotBeTakenFailsTheTestThatHoldsIt) {
    static const MemorySource noStatus{"/nonexistent/status", "/proc/self/clear_refs"};
    static const MemorySource noClearRefs{"/proc/self/status", "/nonexistent/clear_refs"};
    static std::int64_t figure = 0;
    for (const auto* source : {&noStatus, &noClearRefs}) {
        SCOPED_TRACE(source->status + ", " + source->clearRefs);
        EXPECT_FALSE(measurePeakGrowth([] {}, *source));
        figure = 0;
        EXPECT_NONFATAL_FAILURE(figure = peakGrowthBytes([] {}, *source), "cannot be measured");
        EXPECT_EQ(figure, std::numeric_limits<std::int64_t>::max());
    }
    EXPECT_FALSE(measureKept([] {}, noStatus));
    figure = 0;
    EXPECT_NONFATAL_FAILURE(figure = keptBytes([] {}, noStatus), "cannot be measured");
    EXPECT_EQ(figure, std::numeric_limits<std::int64_t>::max());

    // A status file without the field, or with a figure that is no number.
    const auto path = std::filesystem::temp_directory_path() / ("velo-status-" + std::to_string(getpid()));
    for (const char* status : {"Name:\tx\nVmHWM:\t  1024 kB\n", "VmRSS:\t? kB\n"}) {
        std::ofstream(path) << status;
        EXPECT_FALSE(statusBytes(path.string(), "VmRSS")) << status;
    }
    std::ofstream(path) << "Name:\tx\nVmRSS:\t  1536 kB\n";
    EXPECT_EQ(statusBytes(path.string(), "VmRSS"), 1536 * 1024);
    std::filesystem::remove(path);

    // 64 MiB written and kept, then written and freed.
    constexpr std::size_t bytes = 64 << 20;
    static std::vector<char> held;
    const auto kept = keptBytes([] { held.assign(bytes, 1); });
    EXPECT_GT(kept, static_cast<std::int64_t>(bytes * 7 / 8));
    EXPECT_LT(kept, static_cast<std::int64_t>(bytes * 2));
    held = {};
    const auto peak = peakGrowthBytes([] {
        std::vector<char>(bytes, 1).swap(held);
        held = {};
    });
    EXPECT_GT(peak, static_cast<std::int64_t>(bytes * 7 / 8));
    EXPECT_LT(peak, static_cast<std::int64_t>(bytes * 2));
}
