// The JACK library's lines in the app's log: each once an outage, whichever
// threads say it and however often, again after a client of ours got in, and
// taken without allocating (the library says them on its real-time thread
// too).

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/standalone/jack_log.h"
#include "support/alloc_trap.h"
#include "support/log_lines.h"

namespace {

namespace jacklog = tarnwick::appkit::jacklog;

// A table of its own for the test: whatever earlier tests of the binary left
// is logged and freed.
void freshOutage() {
    jacklog::clientGotIn();
    jacklog::drain();
    jacklog::clientGotIn();
    jacklog::drain();
}

TEST(JackLog, EachLineIsSaidOnceAnOutageAndAgainAfterAClientGotIn) {
    freshOutage();
    velotest::LogLines log;
    const char* socket = "Cannot connect to server socket err = No such file or directory";
    const char* server = "jack server is not running or cannot be started\n";
    // Four library threads say the same two lines, a try every so often.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                jacklog::take(socket);
                jacklog::take(server);
            }
        });
    for (auto& t : threads) t.join();
    jacklog::drain();
    jacklog::take(socket);
    jacklog::drain();
    // In the order they came.
    EXPECT_EQ(log.lines,
              juce::StringArray({"JACK: Cannot connect to server socket err = No such file or directory",
                                 "JACK: jack server is not running or cannot be started"}))
        << log.lines.joinIntoString("\n");

    // The server was back a while: the next outage says its lines again.
    jacklog::clientGotIn();
    jacklog::drain();
    jacklog::take(server);
    jacklog::take(server);
    jacklog::drain();
    EXPECT_EQ(log.count("JACK: jack server is not running"), 2);
    EXPECT_EQ(log.lines.size(), 3);
}

TEST(JackLog, TakingALineAllocatesNothingAndAnOutageKeepsAtMostItsTable) {
    freshOutage();
    velotest::LogLines log;
    std::vector<std::string> lines;
    for (int i = 0; i < jacklog::capacity + 20; ++i)
        lines.push_back("Cannot read socket fd = " + std::to_string(i));
    const std::string longer(3 * jacklog::lineBytes, 'x');
    {
        velotest::AllocationTrap trap;
        for (const auto& line : lines) jacklog::take(line.c_str());
        jacklog::take(longer.c_str());
        jacklog::take(nullptr);
        jacklog::take("");
        EXPECT_EQ(trap.count(), 0u);
    }
    jacklog::drain();
    EXPECT_EQ(log.lines.size(), jacklog::capacity);

    freshOutage();
    jacklog::take(longer.c_str());
    jacklog::drain();
    ASSERT_EQ(log.lines.size(), jacklog::capacity + 1);
    EXPECT_EQ(log.last(), "JACK: " + juce::String(std::string(jacklog::lineBytes - 1, 'x')));
}

}  // namespace
