// MIDI from a JACK server: the hand-off ring between the JACK thread and the
// reader, the path from there into the processor's blocks through the
// holder's player, and a real JACK server (dummy back-end, a name of the
// test's own) with a sending client of the test's own.

#include <jack/jack.h>
#include <jack/midiport.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/standalone/jack_midi_input.h"
#include "app/standalone/plugin_holder.h"
#include "sketch_device.h"
#include "support/alloc_trap.h"
#include "support/gui_paint.h"
#include "support/quiet_processor.h"

namespace {

using tarnwick::appkit::JackMidiInput;
using tarnwick::appkit::MidiHandoff;
using tarnwick::appkit::StandalonePluginHolder;
using Bytes = std::vector<juce::uint8>;

// The holders of this binary never meet a JACK server of the user's: the
// environment names one nobody runs, unless a test starts its own.
struct NoJackServer : testing::Environment {
    void SetUp() override {
        setenv("JACK_DEFAULT_SERVER", ("velo_none_" + std::to_string(getpid())).c_str(), 1);
    }
};
[[maybe_unused]] testing::Environment* const noServer = testing::AddGlobalTestEnvironment(new NoJackServer);

struct Recorder : juce::MidiInputCallback {
    void handleIncomingMidiMessage(juce::MidiInput* source, const juce::MidiMessage& m) override {
        const std::scoped_lock lock(mutex);
        fromDevice = fromDevice || source != nullptr;
        stamped = stamped && m.getTimeStamp() > 0.0;
        messages.emplace_back(m.getRawData(), m.getRawData() + m.getRawDataSize());
    }
    std::vector<Bytes> taken() {
        const std::scoped_lock lock(mutex);
        return messages;
    }
    std::mutex mutex;
    std::vector<Bytes> messages;
    bool fromDevice = false;
    bool stamped = true;
};

TEST(MidiHandoff, ShortMessagesPassWholeAndInOrderLongerOnesAreDropped) {
    const std::vector<Bytes> sent = {
        {0xc0, 0x03},        // program change
        {0xb0, 23, 100},     // control change
        {0xf8},              // clock
        {0x9f, 60, 127},     // note on, channel 16
        {0xd2, 0x40},        // channel pressure
        {0xf0, 1, 2, 0xf7},  // system exclusive: longer than a slot
        {},                  // nothing
        {0xb0, 21, 0},
    };
    MidiHandoff handoff;
    std::vector<Bytes> kept;
    for (const auto& m : sent)
        if (handoff.push(m.data(), m.size())) kept.push_back(m);
    EXPECT_EQ(kept.size(), sent.size() - 2);
    EXPECT_EQ(handoff.dropped(), 2);

    Recorder recorder;
    EXPECT_EQ(handoff.drainTo(recorder), static_cast<int>(kept.size()));
    EXPECT_EQ(recorder.taken(), kept);
    EXPECT_FALSE(recorder.fromDevice);
    EXPECT_TRUE(recorder.stamped);  // the framework's collectors place messages by time stamp
    EXPECT_EQ(handoff.drainTo(recorder), 0);
}

TEST(MidiHandoff, AFullRingDropsWhatComesAndTakesMessagesAgainOnceDrained) {
    MidiHandoff handoff;
    int accepted = 0;
    for (int i = 0; i < MidiHandoff::capacity + 10; ++i) {
        const juce::uint8 m[] = {0xb0, 20, static_cast<juce::uint8>(i & 0x7f)};
        accepted += handoff.push(m, sizeof m) ? 1 : 0;
    }
    // One slot of the ring always stays free.
    EXPECT_EQ(accepted, MidiHandoff::capacity - 1);
    EXPECT_EQ(handoff.dropped(), MidiHandoff::capacity + 10 - accepted);

    Recorder recorder;
    EXPECT_EQ(handoff.drainTo(recorder), accepted);
    const auto taken = recorder.taken();
    ASSERT_EQ(static_cast<int>(taken.size()), accepted);
    for (int i = 0; i < accepted; ++i) ASSERT_EQ(taken[static_cast<size_t>(i)][2], i & 0x7f) << i;

    const juce::uint8 pc[] = {0xc0, 5};
    EXPECT_TRUE(handoff.push(pc, sizeof pc));
}

TEST(MidiHandoff, TheWriterSideNeverAllocates) {
    MidiHandoff handoff;
    const juce::uint8 m[] = {0xb0, 23, 64};
    const juce::uint8 sysex[] = {0xf0, 1, 2, 3, 0xf7};
    velotest::AllocationTrap trap;
    for (int i = 0; i < MidiHandoff::capacity + 4; ++i) handoff.push(m, sizeof m);
    handoff.push(sysex, sizeof sysex);
    EXPECT_EQ(trap.count(), 0u);
}

// A processor that keeps the MIDI of every block it plays.
class MidiListener : public velo::test::QuietProcessor {
public:
    MidiListener()
        : QuietProcessor(BusesProperties()
                             .withInput("In", juce::AudioChannelSet::stereo())
                             .withOutput("Out", juce::AudioChannelSet::stereo())) {}
    bool acceptsMidi() const override { return true; }
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer& midi) override {
        std::vector<Bytes> block;
        for (const auto event : midi) block.emplace_back(event.data, event.data + event.numBytes);
        blocks.push_back(block);
    }
    std::vector<std::vector<Bytes>> blocks;
};

TEST(JackMidiPath, HandedOnMessagesReachTheProcessorsNextBlockThroughTheHoldersPlayer) {
    StandalonePluginHolder holder(nullptr, [] { return new MidiListener; });
    EXPECT_EQ(holder.jackMidi, nullptr);  // no server of this name
    velotest::SketchDevice device(2, 64);
    holder.audioDeviceAboutToStart(&device);
    std::vector<float> l(64, 0.0f), r(64, 0.0f);
    float* outs[] = {l.data(), r.data()};
    const float* ins[] = {l.data(), r.data()};
    const auto block = [&] { holder.audioDeviceIOCallbackWithContext(ins, 2, outs, 2, 64, {}); };
    block();

    const std::vector<Bytes> sent = {{0xc0, 0x02}, {0xb0, 23, 100}, {0xb0, 21, 127}};
    MidiHandoff handoff;
    for (const auto& m : sent) ASSERT_TRUE(handoff.push(m.data(), m.size()));
    ASSERT_EQ(handoff.drainTo(holder.player), 3);
    block();
    block();

    auto& listener = *static_cast<MidiListener*>(holder.processor.get());
    ASSERT_EQ(listener.blocks.size(), 3u);
    EXPECT_TRUE(listener.blocks[0].empty());
    EXPECT_EQ(listener.blocks[1], sent);
    EXPECT_TRUE(listener.blocks[2].empty());  // each message is played once
    holder.audioDeviceStopped();
}

// A JACK server of the test's own, dummy back-end, stopped by its pid: asked
// first, so that it takes its shared memory and semaphores with it.
class OwnJackServer {
public:
    OwnJackServer() : name("velo_midi_" + std::to_string(getpid())) {
        if (const char* was = std::getenv("JACK_DEFAULT_SERVER")) previous = was;
        setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
        pid = fork();
        if (pid == 0) {
            const int quiet = ::open("/dev/null", O_WRONLY);
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
            execlp("jackd", "jackd", "-n", name.c_str(), "-d", "dummy", "-r", "48000", "-p", "256", nullptr);
            _exit(127);
        }
        // Up when a client gets in; a loaded machine may take a while.
        for (int i = 0; i < 100 && client == nullptr && pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) {
            client = jack_client_open("velo_sender", JackNoStartServer, nullptr);
            if (client == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    ~OwnJackServer() {
        if (client != nullptr) jack_client_close(client);
        if (pid > 0) {
            kill(pid, SIGTERM);
            bool gone = false;
            for (int i = 0; i < 50 && !gone; ++i) {
                gone = waitpid(pid, nullptr, WNOHANG) == pid;
                if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            if (!gone) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
        if (previous.empty())
            unsetenv("JACK_DEFAULT_SERVER");
        else
            setenv("JACK_DEFAULT_SERVER", previous.c_str(), 1);
    }
    std::string name;
    std::string previous;
    pid_t pid = -1;
    jack_client_t* client = nullptr;
};

bool jackdInstalled() {
    return juce::File("/usr/bin/jackd").existsAsFile() || juce::File("/usr/local/bin/jackd").existsAsFile();
}

// Writes the queued messages into its output port at its next cycle.
struct Sender {
    jack_port_t* port = nullptr;
    std::vector<Bytes> messages;
    std::atomic<bool> go{false};
    static int process(jack_nframes_t frames, void* arg) {
        auto& self = *static_cast<Sender*>(arg);
        void* buffer = jack_port_get_buffer(self.port, frames);
        jack_midi_clear_buffer(buffer);
        if (!self.go.exchange(false)) return 0;
        jack_nframes_t at = 0;
        for (const auto& m : self.messages) jack_midi_event_write(buffer, at++, m.data(), m.size());
        return 0;
    }
};

TEST(JackMidiInput, OpensNothingWhereNoServerAnswers) {
    Recorder recorder;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(JackMidiInput::open(recorder, "velo test"), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));  // no server is started
}

TEST(JackMidiInput, MessagesSentToItsPortOnARealServerArriveWhole) {
    if (!jackdInstalled()) {
        if (juce::String(std::getenv("CI")) == "true")
            FAIL() << "jackd is not installed (scripts/setup installs it)";
        GTEST_SKIP() << "jackd is not installed (scripts/setup installs it)";
    }
    OwnJackServer jack;
    ASSERT_NE(jack.client, nullptr) << "the JACK server " << jack.name << " did not start";

    Recorder recorder;
    auto input = JackMidiInput::open(recorder, "velo midi test");
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->portName(), "velo midi test:midi_in");

    Sender sender;
    sender.messages = {
        {0xc0, 0x04}, {0xb0, 23, 90}, {0xb0, 21, 127}, {0xf0, 0x7e, 0x01, 0xf7}, {0xb0, 26, 10}};
    sender.port = jack_port_register(jack.client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    ASSERT_NE(sender.port, nullptr);
    jack_set_process_callback(jack.client, &Sender::process, &sender);
    ASSERT_EQ(jack_activate(jack.client), 0);
    ASSERT_EQ(jack_connect(jack.client, jack_port_name(sender.port), input->portName().toRawUTF8()), 0);

    sender.go = true;
    const std::vector<Bytes> expected = {{0xc0, 0x04}, {0xb0, 23, 90}, {0xb0, 21, 127}, {0xb0, 26, 10}};
    for (int i = 0; i < 100 && recorder.taken().size() < expected.size(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(recorder.taken(), expected);  // the system exclusive message is not passed on

    // The reader sleeps until the next cycle brings something.
    sender.go = true;
    for (int i = 0; i < 100 && recorder.taken().size() < 2 * expected.size(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(recorder.taken().size(), 2 * expected.size());
    jack_deactivate(jack.client);
    input.reset();
}

}  // namespace
