// MIDI from a JACK server: the hand-off ring between the JACK thread and the
// reader, the path from there into the processor's blocks through the
// holder's player, and a real JACK server (dummy back-end, a name of the
// test's own) with a sending client of the test's own.

#include <jack/jack.h>
#include <jack/midiport.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "app/standalone/jack_client.h"
#include "app/standalone/jack_device.h"
#include "app/standalone/jack_midi_input.h"
#include "app/standalone/jack_server_calls.h"
#include "app/standalone/plugin_holder.h"
#include "no_answer_after.h"
#include "sketch_device.h"
#include "support/alloc_trap.h"
#include "support/gui_paint.h"
#include "support/log_lines.h"
#include "support/quiet_processor.h"
#include "support/x_display.h"

namespace {

using tarnwick::appkit::JackAudioMidiDevice;
using tarnwick::appkit::JackAudioMidiDeviceType;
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
    EXPECT_TRUE(holder.jackMidi == nullptr || holder.jackMidi->isWaiting());  // no server of this name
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

// JACK names the socket a client takes its server's notices on after the
// client's name and the user alone, whatever the server: two processes with a
// "JUCEJack" (or a "velo_sender") of their own on two servers take each
// other's socket, and the server refuses the client it can no longer tell.
// The tests of this user that start a server hold this lock while it lives,
// so that their clients have the machine's names to themselves. A test that
// has waited `seconds` for it fails and says so, rather than running into its
// time limit.
class ClientNamesLock {
public:
    static std::string path() { return "/tmp/velo_jack_clients_" + std::to_string(getuid()) + ".lock"; }
    explicit ClientNamesLock(int seconds = 60)
        : fd(::open(path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (fd < 0) {
            ADD_FAILURE() << "the JACK client names lock " << path() << " cannot be opened";
            return;
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= end) {
                ADD_FAILURE() << "another test has held the JACK client names lock for " << seconds << " s";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~ClientNamesLock() {
        if (fd >= 0) ::close(fd);  // the lock goes with the descriptor
    }
    ClientNamesLock(const ClientNamesLock&) = delete;
    ClientNamesLock& operator=(const ClientNamesLock&) = delete;

private:
    int fd;
};

TEST(ClientNamesLock, AWaitForItEndsInItsTimeAndSaysWhy) {
    const ClientNamesLock held;  // as another test holds it
    const auto began = std::chrono::steady_clock::now();
    EXPECT_NONFATAL_FAILURE(ClientNamesLock(1), "another test has held the JACK client names lock for 1 s");
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(3));  // 1 s, and 2 s of margin
}

// A JACK server of the test's own, dummy back-end, stopped by its pid: asked
// first, so that it takes its shared memory and semaphores with it.
class OwnJackServer {
public:
    // Named in the environment at once; started at once unless `started` is
    // false (a client of the app's opened before its server).
    explicit OwnJackServer(bool started = true) : name("velo_midi_" + std::to_string(getpid())) {
        if (const char* was = std::getenv("JACK_DEFAULT_SERVER")) previous = was;
        setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
        if (started) start();
    }
    ~OwnJackServer() {
        stop();
        if (previous.empty())
            unsetenv("JACK_DEFAULT_SERVER");
        else
            setenv("JACK_DEFAULT_SERVER", previous.c_str(), 1);
    }
    // Starts the server (again) under the same name; `client` is the test's
    // client on it, null when it did not start. The library frees every
    // client of the process still open of a server that has gone at the
    // next open of any client, the test's own too: the app's clients of the
    // server before are let go of first, as their holders' watches do (the
    // message loop runs meanwhile).
    void start() {
        if (stopped) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            juce::MessageManager::getInstance()->runDispatchLoopUntil(100);  // the notices of the server gone
            while (tarnwick::appkit::jackclient::goneClientsOpen() > 0 && std::chrono::steady_clock::now() < end)
                juce::MessageManager::getInstance()->runDispatchLoopUntil(25);
        }
        pid = fork();
        if (pid == 0) {
            const int quiet = ::open("/dev/null", O_WRONLY);
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
            execlp("jackd", "jackd", "-n", name.c_str(), "-d", "dummy", "-r", "48000", "-p", period.c_str(),
                   nullptr);
            _exit(127);
        }
        // Up when a client gets in; a loaded machine may take a while.
        for (int i = 0; i < 100 && client == nullptr && pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) {
            client = jack_client_open("velo_sender", JackNoStartServer, nullptr);
            if (client == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    // Stops the server as a patchbay does, by its pid (or kills it, with
    // SIGKILL), and waits for its end; the test's client goes first.
    void stop(int signal = SIGTERM) {
        if (client != nullptr) jack_client_close(client);
        client = nullptr;
        if (pid > 0) {
            kill(pid, signal);
            bool gone = false;
            for (int i = 0; i < 50 && !gone; ++i) {
                gone = waitpid(pid, nullptr, WNOHANG) == pid;
                if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            if (!gone) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
            stopped = true;
        }
        pid = -1;
    }
    // Kills the server while a signal has it stopped; the test's client,
    // whose close would wait on the server, goes after it.
    void killStopped() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            stopped = true;
        }
        pid = -1;
        if (client != nullptr) jack_client_close(client);
        client = nullptr;
    }
    ClientNamesLock names;  // before the name and the server: released after both
    std::string name;
    std::string previous;
    std::string period = "256";  // samples a cycle, for the next start
    pid_t pid = -1;
    bool stopped = false;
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
    // Registers the output port on `client` and starts it; false when any
    // step failed.
    bool join(jack_client_t* client) {
        port = jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        return port != nullptr && jack_set_process_callback(client, &Sender::process, this) == 0 &&
               jack_activate(client) == 0;
    }
    // Joins, and connects the port to `destination`.
    bool plugInto(jack_client_t* client, const char* destination) {
        return join(client) && jack_connect(client, jack_port_name(port), destination) == 0;
    }
};

// Skips (fails under CI) where jackd is missing.
#define VELO_NEED_JACKD()                                                                               \
    do {                                                                                                \
        if (!jackdInstalled()) VELO_SKIP_OR_FAIL("jackd is not installed (scripts/setup installs it)"); \
    } while (0)

TEST(JackMidiInput, WaitsWhereNoServerAnswers) {
    Recorder recorder;
    const auto started = std::chrono::steady_clock::now();
    const auto input = JackMidiInput::open(recorder, "velo test");
    // No server is started: it returns in milliseconds, seconds of margin beside a load.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    ASSERT_NE(input, nullptr);
    EXPECT_TRUE(input->isWaiting());
    EXPECT_FALSE(input->hasBeenOpen());
    EXPECT_TRUE(input->portName().isEmpty());
}

// A MIDI input "velo midi test" open on a JACK server of the test's own.
class JackMidiInputOnServer : public testing::Test {
protected:
    static constexpr const char* name = "velo midi test";
    static constexpr const char* port = "velo midi test:midi_in";
    void SetUp() override {
        VELO_NEED_JACKD();
        ASSERT_NE(jack.client, nullptr) << "the JACK server " << jack.name << " did not start";
        input = JackMidiInput::open(recorder, name);
        ASSERT_NE(input, nullptr);
    }
    OwnJackServer jack;
    Recorder recorder;
    std::unique_ptr<JackMidiInput> input;
};

TEST_F(JackMidiInputOnServer, MessagesSentToItsPortOnARealServerArriveWhole) {
    EXPECT_EQ(input->portName(), port);

    Sender sender;
    sender.messages = {
        {0xc0, 0x04}, {0xb0, 23, 90}, {0xb0, 21, 127}, {0xf0, 0x7e, 0x01, 0xf7}, {0xb0, 26, 10}};
    ASSERT_TRUE(sender.plugInto(jack.client, input->portName().toRawUTF8()));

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

// The full names of the server's ports that jack_get_ports finds.
std::vector<std::string> portNames(jack_client_t* client, const char* pattern, const char* type,
                                   unsigned long flags) {
    std::vector<std::string> names;
    const char** ports = jack_get_ports(client, pattern, type, flags);
    for (int i = 0; ports != nullptr && ports[i] != nullptr; ++i) names.emplace_back(ports[i]);
    if (ports != nullptr) jack_free(static_cast<void*>(ports));
    return names;
}

// Every port of a client on the server, by full name.
std::vector<std::string> portsOfClient(jack_client_t* client, const std::string& name) {
    return portNames(client, ("^" + name + ":").c_str(), nullptr, 0);
}

// A device callback that keeps the short messages of each cycle's MIDI in
// fixed storage and counts what the server's thread allocates from its second
// cycle on (the guard lives on that thread, across cycles, so the device's own
// reading of its ports is inside it).
struct CycleRecorder : juce::AudioIODeviceCallback {
    explicit CycleRecorder(JackAudioMidiDevice& d) : device(d) {}
    void audioDeviceIOCallbackWithContext(const float* const*, int, float* const* outs, int numOuts, int n,
                                          const juce::AudioIODeviceCallbackContext&) override {
        if (release.load()) {
            trap.reset();
            released.store(true);
        } else if (!trap) {
            trap.emplace();
        } else {
            allocations.store(static_cast<int>(trap->count()));
        }
        for (const auto event : device.cycleMidi()) {
            const int k = count.load();
            if (k >= static_cast<int>(kept.size()) || event.numBytes > 3) continue;
            kept[static_cast<size_t>(k)].assign(event.data, event.data + event.numBytes);
            count.store(k + 1);
        }
        for (int c = 0; c < numOuts; ++c) juce::zeromem(outs[c], sizeof(float) * static_cast<size_t>(n));
        cycles.fetch_add(1);
    }
    void audioDeviceAboutToStart(juce::AudioIODevice*) override {
        for (auto& k : kept) k.reserve(3);
    }
    void audioDeviceStopped() override { stopped = true; }

    JackAudioMidiDevice& device;
    std::array<Bytes, 16> kept;
    std::atomic<int> count{0};
    std::atomic<int> cycles{0};
    std::optional<velotest::AllocationTrap> trap;
    std::atomic<int> allocations{-1};
    std::atomic<bool> release{false}, released{false};
    bool stopped = false;
};

bool waitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 200 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    return done();
}

// Runs the message loop until `done` or `seconds` have passed.
bool pumpUntil(const std::function<bool()>& done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done() && std::chrono::steady_clock::now() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(25);
    return done();
}

// The device type of that name among the manager's.
juce::AudioIODeviceType* deviceType(juce::AudioDeviceManager& devices, const juce::String& name) {
    for (auto* type : devices.getAvailableDeviceTypes())
        if (type->getTypeName() == name) return type;
    return nullptr;
}

// The holder's device, switched to JACK where the machine's first device type
// is another (a sound card's); null when no JACK device opens.
JackAudioMidiDevice* onJack(StandalonePluginHolder& holder) {
    auto& devices = holder.deviceManager;
    if (devices.getCurrentAudioDeviceType() != "JACK") devices.setCurrentAudioDeviceType("JACK", true);
    // The holder follows the device on its change message.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(200);
    return dynamic_cast<JackAudioMidiDevice*>(devices.getCurrentAudioDevice());
}

// One JACK client carries the audio ports and the MIDI input: the messages a
// cycle brings are in the device's MIDI while that cycle's callback runs, and
// the server's thread allocates nothing for it.
TEST(JackAudioMidiDevice, OneClientCarriesTheAudioAndTheMidiOfEachCycle) {
    VELO_NEED_JACKD();
    OwnJackServer jack;
    ASSERT_NE(jack.client, nullptr) << "the JACK server " << jack.name << " did not start";

    JackAudioMidiDeviceType type;
    type.scanForDevices();
    std::unique_ptr<juce::AudioIODevice> made(type.createDevice("system", "system"));
    ASSERT_TRUE(type.getDeviceNames(true).contains("system"));
    ASSERT_TRUE(type.getDeviceNames(false).contains("system"));
    auto* device = dynamic_cast<JackAudioMidiDevice*>(made.get());
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->hasClient());
    EXPECT_EQ(device->midiPortName(), "JUCEJack:midi_in");
    EXPECT_EQ(portsOfClient(jack.client, JackAudioMidiDevice::clientName),
              std::vector<std::string>({"JUCEJack:in_1", "JUCEJack:in_2", "JUCEJack:out_1", "JUCEJack:out_2",
                                        "JUCEJack:midi_in"}));
    EXPECT_EQ(type.getIndexOfDevice(device, true), type.getDeviceNames(true).indexOf("system"));

    juce::BigInteger both;
    both.setRange(0, 2, true);
    ASSERT_EQ(device->open(both, both, 48000.0, 256), "");
    EXPECT_EQ(device->getActiveInputChannels(), both);  // the channels chosen
    EXPECT_EQ(device->getActiveOutputChannels(), both);
    CycleRecorder recorder(*device);
    device->start(&recorder);
    EXPECT_TRUE(device->isPlaying());

    Sender sender;
    sender.messages = {
        {0xc0, 0x04}, {0xb0, 23, 90}, {0xb0, 21, 127}, {0xf0, 0x7e, 0x01, 0xf7}, {0xb0, 26, 10}};
    ASSERT_TRUE(sender.plugInto(jack.client, "JUCEJack:midi_in"));
    ASSERT_TRUE(waitFor([&] { return recorder.cycles.load() > 4; }));

    sender.go = true;
    const std::vector<Bytes> expected = {{0xc0, 0x04}, {0xb0, 23, 90}, {0xb0, 21, 127}, {0xb0, 26, 10}};
    ASSERT_TRUE(waitFor([&] { return recorder.count.load() >= 4; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(std::vector<Bytes>(recorder.kept.begin(), recorder.kept.begin() + recorder.count.load()), expected);
    EXPECT_EQ(recorder.allocations.load(), 0);

    recorder.release = true;
    ASSERT_TRUE(waitFor([&] { return recorder.released.load(); }));
    device->stop();
    EXPECT_TRUE(recorder.stopped);
    EXPECT_FALSE(device->isPlaying());
    jack_deactivate(jack.client);
    device->close();
    EXPECT_FALSE(device->isOpen());
}

// The holder on a machine whose sound server is JACK: it plays through the
// JACK device, opens no second client for MIDI, lists that device's port as
// its MIDI input, and MIDI sent to it reaches the processor's blocks.
TEST(JackAudioMidiDevice, TheHolderTakesItsMidiThroughItsAudioClient) {
    VELO_NEED_JACKD();
    OwnJackServer jack;
    ASSERT_NE(jack.client, nullptr) << "the JACK server " << jack.name << " did not start";

    struct Listener : MidiListener {
        void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer& midi) override {
            const std::scoped_lock lock(mutex);
            for (const auto event : midi) heard.emplace_back(event.data, event.data + event.numBytes);
        }
        std::vector<Bytes> taken() {
            const std::scoped_lock lock(mutex);
            return heard;
        }
        std::mutex mutex;
        std::vector<Bytes> heard;
    };
    StandalonePluginHolder holder(nullptr, [] { return new Listener; });
    ASSERT_NE(onJack(holder), nullptr);
    EXPECT_EQ(holder.jackMidi, nullptr);
    EXPECT_EQ(holder.alwaysReadMidiInputs(), juce::StringArray("JUCEJack:midi_in"));
    EXPECT_EQ(portNames(jack.client, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput),
              std::vector<std::string>({"JUCEJack:midi_in"}));

    Sender sender;
    sender.messages = {{0xc0, 0x02}, {0xb0, 23, 100}};
    ASSERT_TRUE(sender.plugInto(jack.client, "JUCEJack:midi_in"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    sender.go = true;
    auto& listener = *static_cast<Listener*>(holder.processor.get());
    EXPECT_TRUE(waitFor([&] { return listener.taken().size() >= 2; }));
    EXPECT_EQ(listener.taken(), sender.messages);
    jack_deactivate(jack.client);

    // Another audio device: MIDI from the server comes through a client of
    // the app's own; back on JACK, the audio client's port again, alone.
    struct SketchType : juce::AudioIODeviceType {
        SketchType() : juce::AudioIODeviceType("Sketch") {}
        void scanForDevices() override {}
        juce::StringArray getDeviceNames(bool) const override { return {"Sketch"}; }
        int getDefaultDeviceIndex(bool) const override { return 0; }
        int getIndexOfDevice(juce::AudioIODevice* d, bool) const override { return d != nullptr ? 0 : -1; }
        bool hasSeparateInputsAndOutputs() const override { return false; }
        juce::AudioIODevice* createDevice(const juce::String&, const juce::String&) override {
            return new velotest::SketchDevice(2, 256);
        }
    };
    holder.deviceManager.addAudioDeviceType(std::make_unique<SketchType>());
    const auto settle = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil(200); };
    holder.deviceManager.setCurrentAudioDeviceType("Sketch", true);
    settle();
    EXPECT_NE(holder.jackMidi, nullptr);
    EXPECT_EQ(holder.alwaysReadMidiInputs(), juce::StringArray("MIDI input:midi_in"));
    holder.deviceManager.setCurrentAudioDeviceType("JACK", true);
    settle();
    EXPECT_EQ(holder.jackMidi, nullptr);
    EXPECT_EQ(holder.alwaysReadMidiInputs(), juce::StringArray("JUCEJack:midi_in"));
}

// Every connection of a client's ports, as "source > destination".
std::vector<std::string> connectionsOf(jack_client_t* client, const std::string& name) {
    std::vector<std::string> found;
    for (const auto& port : portsOfClient(client, name)) {
        jack_port_t* p = jack_port_by_name(client, port.c_str());
        const bool source = p != nullptr && (jack_port_flags(p) & JackPortIsOutput) != 0;
        const char** peers = p != nullptr ? jack_port_get_all_connections(client, p) : nullptr;
        for (int i = 0; peers != nullptr && peers[i] != nullptr; ++i)
            found.push_back(source ? port + " > " + peers[i] : std::string(peers[i]) + " > " + port);
        if (peers != nullptr) jack_free(static_cast<void*>(peers));
    }
    std::sort(found.begin(), found.end());
    return found;
}

// The loudest sample that reached an input port of the test's own client.
struct Meter {
    jack_port_t* port = nullptr;
    std::atomic<float> peak{0.0f};
    static int process(jack_nframes_t frames, void* arg) {
        auto& self = *static_cast<Meter*>(arg);
        const auto* in = static_cast<const float*>(jack_port_get_buffer(self.port, frames));
        float most = self.peak.load();
        for (jack_nframes_t i = 0; i < frames; ++i) most = std::max(most, std::abs(in[i]));
        self.peak.store(most);
        return 0;
    }
    bool listenTo(jack_client_t* client, const char* source) {
        port = jack_port_register(client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        return port != nullptr && jack_set_process_callback(client, &Meter::process, this) == 0 &&
               jack_activate(client) == 0 && jack_connect(client, source, jack_port_name(port)) == 0;
    }
};

// A JACK server stopped under the running holder and started again with a new
// period, as a patchbay does: the holder logs and shows that it went away, and
// once it is back the same device has its ports, its connections (the
// patchbay's one too) and plays again, in the new period's blocks.
TEST(JackAudioMidiDevice, AServerThatGoesAwayIsReportedAndTheDeviceComesBackAsItWas) {
    VELO_NEED_JACKD();
    OwnJackServer jack;
    ASSERT_NE(jack.client, nullptr) << "the JACK server " << jack.name << " did not start";

    // Plays a steady level whatever comes in.
    struct Steady : MidiListener {
        void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override {
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 0.25f, buffer.getNumSamples());
            played.fetch_add(1);
        }
        std::atomic<int> played{0};
    };
    velotest::LogLines log;
    StandalonePluginHolder holder(nullptr, [] { return new Steady; });
    auto* device = onJack(holder);
    ASSERT_NE(device, nullptr);
    auto& steady = *static_cast<Steady*>(holder.processor.get());
    const auto message = [&] { return holder.getDeviceMessageValue().toString(); };

    ASSERT_EQ(jack_connect(jack.client, "JUCEJack:out_1", "system:playback_2"), 0);  // a patchbay's
    const auto ports = portsOfClient(jack.client, JackAudioMidiDevice::clientName);
    const auto wired = connectionsOf(jack.client, JackAudioMidiDevice::clientName);
    EXPECT_EQ(wired, std::vector<std::string>({"JUCEJack:out_1 > system:playback_1",
                                               "JUCEJack:out_1 > system:playback_2",
                                               "JUCEJack:out_2 > system:playback_2",
                                               "system:capture_1 > JUCEJack:in_1",
                                               "system:capture_2 > JUCEJack:in_2"}));
    ASSERT_TRUE(pumpUntil([&] { return steady.played.load() > 8; }, 5.0));
    // The server tells of the patchbay's connection on a thread of its own,
    // late on a loaded machine: the device has kept it before the server stops.
    const auto keptPatchbays = [&] {
        for (const auto& [from, to] : device->keptConnections())
            if (from == "JUCEJack:out_1" && to == "system:playback_2") return true;
        return false;
    };
    ASSERT_TRUE(pumpUntil(keptPatchbays, 5.0)) << "the patchbay's connection never reached the device";
    EXPECT_TRUE(message().isEmpty());

    jack.stop();
    ASSERT_TRUE(pumpUntil([&] { return message().isNotEmpty(); }, 3.0)) << "nothing says the server went away";
    EXPECT_EQ(message(), JackAudioMidiDevice::serverGoneMessage);
    EXPECT_TRUE(log.has(juce::String("Audio: ") + JackAudioMidiDevice::serverGoneMessage));
    EXPECT_FALSE(device->isOpen());
    EXPECT_FALSE(device->isPlaying());
    EXPECT_EQ(device->getLastError(), JackAudioMidiDevice::serverGoneMessage);
    EXPECT_EQ(holder.jackDevice, nullptr);  // the holder saw the device stop
    pumpUntil([] { return false; }, 1.5);   // a retry or two with no server
    EXPECT_EQ(message(), JackAudioMidiDevice::serverGoneMessage);

    jack.period = "512";
    jack.start();
    ASSERT_NE(jack.client, nullptr) << "the JACK server " << jack.name << " did not start again";
    ASSERT_TRUE(pumpUntil([&] { return message().isEmpty(); }, 10.0)) << "the device did not come back";
    EXPECT_EQ(holder.deviceManager.getCurrentAudioDevice(), device);
    EXPECT_TRUE(device->isPlaying());
    EXPECT_EQ(device->getCurrentBufferSizeSamples(), 512);
    EXPECT_TRUE(log.has("Audio: JACK \"system\" plays again"));
    EXPECT_TRUE(log.has("Audio: JACK \"system\", 48000 Hz, 512 samples a block"));
    EXPECT_EQ(portsOfClient(jack.client, JackAudioMidiDevice::clientName), ports);
    EXPECT_EQ(connectionsOf(jack.client, JackAudioMidiDevice::clientName), wired);
    EXPECT_EQ(holder.alwaysReadMidiInputs(), juce::StringArray("JUCEJack:midi_in"));

    // Sound leaves the device's ports again.
    Meter meter;
    ASSERT_TRUE(meter.listenTo(jack.client, "JUCEJack:out_1"));
    const int before = steady.played.load();
    EXPECT_TRUE(pumpUntil([&] { return meter.peak.load() > 0.2f && steady.played.load() > before + 8; }, 5.0));
    EXPECT_NEAR(meter.peak.load(), 0.25f, 1e-6f);
    jack_deactivate(jack.client);
}


// A device type of the test's own whose one device plays only when the test
// hands it a block: it starts (the holder hears of it) and says it plays,
// but no block comes by itself. With `listed` false the type has no device.
class HeldType : public juce::AudioIODeviceType {
public:
    struct Device : velotest::SketchDevice {
        explicit Device(HeldType& t) : SketchDevice(2, 64, t.getTypeName()), type(t) {}
        ~Device() override { type.current = nullptr; }
        void start(juce::AudioIODeviceCallback* cb) override {
            if (cb != nullptr) cb->audioDeviceAboutToStart(this);
            running = cb;
        }
        void stop() override {
            if (auto* cb = std::exchange(running, nullptr)) cb->audioDeviceStopped();
        }
        void close() override { stop(); }
        bool isPlaying() override { return running != nullptr; }
        // One block through the started callback.
        void play() {
            std::vector<float> l(64, 0.0f), r(64, 0.0f);
            float* outs[] = {l.data(), r.data()};
            const float* ins[] = {l.data(), r.data()};
            if (running != nullptr) running->audioDeviceIOCallbackWithContext(ins, 2, outs, 2, 64, {});
        }
        HeldType& type;
        juce::AudioIODeviceCallback* running = nullptr;
    };
    HeldType(const juce::String& name, bool hasDevice) : juce::AudioIODeviceType(name), listed(hasDevice) {}
    void scanForDevices() override {}
    juce::StringArray getDeviceNames(bool) const override {
        return listed ? juce::StringArray("Held") : juce::StringArray();
    }
    int getDefaultDeviceIndex(bool) const override { return 0; }
    int getIndexOfDevice(juce::AudioIODevice* d, bool) const override { return d != nullptr && listed ? 0 : -1; }
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice(const juce::String&, const juce::String&) override {
        if (!listed) return nullptr;
        current = new Device(*this);
        return current;
    }
    bool listed;
    Device* current = nullptr;
};

// The bar's message of a device that stopped by itself goes, and "plays
// again" is said, only once a block has come from the device started again:
// a device that only says it plays is not playing. With no device open at
// all the bar says so.
TEST(HolderDeviceMessage, PlaysAgainOnlyOnceABlockComesAndNoDeviceIsSaid) {
    velotest::LogLines log;
    StandalonePluginHolder holder(nullptr, [] { return new MidiListener; });
    auto* held = new HeldType("Held", true);
    holder.deviceManager.addAudioDeviceType(std::unique_ptr<juce::AudioIODeviceType>(held));
    holder.deviceManager.addAudioDeviceType(std::make_unique<HeldType>("Empty", false));
    holder.deviceManager.setCurrentAudioDeviceType("Held", true);
    ASSERT_NE(held->current, nullptr);
    const auto message = [&] { return holder.getDeviceMessageValue().toString(); };
    held->current->play();
    pumpUntil([] { return false; }, 0.4);
    EXPECT_TRUE(message().isEmpty());

    holder.audioDeviceError("The device went away");
    EXPECT_EQ(message(), "The device went away");
    EXPECT_TRUE(log.has("Audio: The device went away"));
    // Started again, it says it plays; nothing has come of it yet.
    holder.deviceManager.closeAudioDevice();
    holder.deviceManager.restartLastAudioDevice();
    ASSERT_NE(held->current, nullptr);
    ASSERT_TRUE(held->current->isPlaying());
    pumpUntil([] { return false; }, 1.0);
    EXPECT_EQ(message(), "The device went away");
    EXPECT_FALSE(log.has("plays again"));

    held->current->play();
    EXPECT_TRUE(pumpUntil([&] { return message().isEmpty(); }, 2.0));
    EXPECT_EQ(log.count("Audio: Held \"Held\" plays again"), 1);

    // A type with no device: nothing plays, and the bar says why.
    holder.deviceManager.setCurrentAudioDeviceType("Empty", true);
    ASSERT_EQ(holder.deviceManager.getCurrentAudioDevice(), nullptr);
    EXPECT_TRUE(pumpUntil([&] { return message() == StandalonePluginHolder::noDeviceMessage; }, 2.0));
}

// A holder on JACK with a patchbay's connection beside its own, playing a
// steady level, and a meter on its first output.
struct JackRig {
    struct Steady : MidiListener {
        void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override {
            // Asked to, one block takes longer than the watch allows.
            if (hold.exchange(false)) std::this_thread::sleep_for(std::chrono::milliseconds(900));
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 0.25f, buffer.getNumSamples());
            played.fetch_add(1);
        }
        std::atomic<int> played{0};
        std::atomic<bool> hold{false};
    };
    JackRig() : holder(nullptr, [] { return new Steady; }) {}
    Steady& steady() { return *static_cast<Steady*>(holder.processor.get()); }
    juce::String message() { return holder.getDeviceMessageValue().toString(); }
    JackAudioMidiDevice* device() {
        return dynamic_cast<JackAudioMidiDevice*>(holder.deviceManager.getCurrentAudioDevice());
    }
    // Sound from the device's first output reaches the test's client.
    bool sounds(OwnJackServer& jack) {
        Meter meter;
        if (!meter.listenTo(jack.client, "JUCEJack:out_1")) return false;
        const int before = steady().played.load();
        const bool heard =
            pumpUntil([&] { return meter.peak.load() > 0.2f && steady().played.load() > before + 8; }, 5.0);
        jack_deactivate(jack.client);
        jack_port_unregister(jack.client, meter.port);
        return heard;
    }
    velotest::LogLines log;
    StandalonePluginHolder holder;
};

// The rig on a JACK server of the test's own, its device playing.
class JackHolder : public testing::Test {
protected:
    void SetUp() override {
        VELO_NEED_JACKD();
        jack.emplace();
        ASSERT_NE(jack->client, nullptr) << "the JACK server " << jack->name << " did not start";
        rig.emplace();
        extraTypes(rig->holder.deviceManager);
        device = onJack(rig->holder);
        ASSERT_NE(device, nullptr);
        ASSERT_TRUE(pumpUntil([&] { return rig->steady().played.load() > 8; }, 5.0));
    }
    // Device types a test adds before the device opens.
    virtual void extraTypes(juce::AudioDeviceManager&) {}
    void TearDown() override {
        rig.reset();
        jack.reset();
    }
    std::optional<OwnJackServer> jack;
    std::optional<JackRig> rig;
    JackAudioMidiDevice* device = nullptr;
};

// The same with a device type of no devices beside JACK.
class JackHolderWithEmptyType : public JackHolder {
    void extraTypes(juce::AudioDeviceManager& devices) override {
        devices.addAudioDeviceType(std::make_unique<HeldType>("Empty", false));
    }
};

// The server keeps calling the client's process: a client it no longer runs
// (here a block that takes far longer than the watch allows) is said to have
// stopped and is opened again as after a restart, under its name, with its
// ports and connections, and it is said to play again only once it plays.
TEST_F(JackHolder, AClientWithoutCyclesIsSaidSoAndOpenedAgain) {
    ASSERT_EQ(jack_connect(jack->client, "JUCEJack:out_1", "system:playback_2"), 0);  // a patchbay's
    ASSERT_TRUE(pumpUntil([&] { return rig->steady().played.load() > 8 && device->keptConnections().size() == 5; },
                          5.0));
    const auto ports = portsOfClient(jack->client, JackAudioMidiDevice::clientName);
    const auto wired = connectionsOf(jack->client, JackAudioMidiDevice::clientName);

    rig->steady().hold = true;
    ASSERT_TRUE(pumpUntil([&] { return rig->message() == JackAudioMidiDevice::stalledMessage; }, 3.0))
        << "nothing says the client stopped";
    EXPECT_EQ(rig->log.count(juce::String("Audio: ") + JackAudioMidiDevice::stalledMessage), 1);
    EXPECT_FALSE(rig->log.has("plays again"));
    ASSERT_TRUE(pumpUntil([&] { return rig->message().isEmpty(); }, 5.0)) << "the client was not opened again";
    EXPECT_EQ(rig->log.count("Audio: JACK \"system\" plays again"), 1);
    EXPECT_EQ(rig->device(), device);
    EXPECT_EQ(device->ownClientName(), "JUCEJack");
    EXPECT_EQ(portsOfClient(jack->client, JackAudioMidiDevice::clientName), ports);
    EXPECT_EQ(connectionsOf(jack->client, JackAudioMidiDevice::clientName), wired);
    EXPECT_TRUE(rig->sounds(*jack));
}

// The device settings changed while the server is away: an open of the same
// device before its shutdown notice is taken up waits for the server, and a
// device closed for another type and chosen again opens once the server is
// back; meanwhile the bar says what the app waits for.
TEST_F(JackHolderWithEmptyType, ADeviceChosenWhileTheServerIsAwayOpensOnceItIsBack) {

    // The same device opened again (other channels) the moment the server
    // has gone, before its watch has looked.
    jack->stop();
    for (int i = 0; i < 100 && !device->isWaiting(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(device->isWaiting()) << "the shutdown notice never came";
    auto setup = rig->holder.deviceManager.getAudioDeviceSetup();
    setup.useDefaultOutputChannels = false;
    setup.outputChannels.clear();
    setup.outputChannels.setBit(0);
    EXPECT_EQ(rig->holder.deviceManager.setAudioDeviceSetup(setup, true), "");
    ASSERT_EQ(rig->device(), device);
    EXPECT_TRUE(pumpUntil([&] { return rig->message() == JackAudioMidiDevice::serverGoneMessage; }, 2.0));
    jack->start();
    ASSERT_NE(jack->client, nullptr) << "the JACK server " << jack->name << " did not start again";
    ASSERT_TRUE(pumpUntil([&] { return rig->message().isEmpty(); }, 10.0)) << "the device did not come back";
    EXPECT_EQ(rig->device(), device);
    EXPECT_TRUE(device->isPlaying());
    EXPECT_TRUE(rig->sounds(*jack));

    // Another type chosen while the server is away, and JACK again.
    jack->stop();
    ASSERT_TRUE(pumpUntil([&] { return rig->message() == JackAudioMidiDevice::serverGoneMessage; }, 3.0));
    rig->holder.deviceManager.setCurrentAudioDeviceType("Empty", true);
    EXPECT_TRUE(pumpUntil([&] { return rig->message() == StandalonePluginHolder::noDeviceMessage; }, 2.0));
    rig->holder.deviceManager.setCurrentAudioDeviceType("JACK", true);
    // Nothing plays with the server away: no device, or one that waits.
    EXPECT_TRUE(rig->device() == nullptr || rig->device()->isWaiting());
    EXPECT_TRUE(pumpUntil([&] { return rig->message() == JackAudioMidiDevice::serverGoneMessage; }, 2.0));
    const int said = rig->log.count("plays again");
    jack->start();
    ASSERT_NE(jack->client, nullptr) << "the JACK server " << jack->name << " did not start again";
    ASSERT_TRUE(pumpUntil([&] { return rig->device() != nullptr && rig->message().isEmpty(); }, 10.0))
        << "the JACK device was not opened again";
    EXPECT_EQ(rig->log.count("plays again"), said + 1);
    EXPECT_TRUE(rig->device()->isPlaying());
    EXPECT_TRUE(rig->sounds(*jack));
}

// The JACK type chosen again once the server is back, while the type's list
// is still of the time the server was away (the settings dialog lists a
// type's devices as it opens, here during the outage): the device opens, and
// nothing says once more that the server went away.
TEST_F(JackHolderWithEmptyType, TheTypeChosenAgainOnceTheServerIsBackSaysNothingOfItGoingAway) {
    auto& devices = rig->holder.deviceManager;
    jack->stop();
    ASSERT_TRUE(pumpUntil([&] { return rig->message() == JackAudioMidiDevice::serverGoneMessage; }, 3.0));
    devices.getCurrentDeviceTypeObject()->scanForDevices();
    devices.setCurrentAudioDeviceType("Empty", true);
    ASSERT_TRUE(pumpUntil([&] { return rig->message() == StandalonePluginHolder::noDeviceMessage; }, 2.0));
    jack->start();
    ASSERT_NE(jack->client, nullptr) << "the JACK server " << jack->name << " did not start again";

    const int said = rig->log.count("went away");
    devices.setCurrentAudioDeviceType("JACK", true);
    ASSERT_TRUE(pumpUntil([&] { return rig->device() != nullptr && rig->message().isEmpty(); }, 3.0))
        << "the JACK device was not opened";
    EXPECT_EQ(rig->log.count("went away"), said);
    EXPECT_TRUE(rig->sounds(*jack));
}

// The device part of the settings dialog: the framework's selector as the
// holder's dialog shows it (stereo pairs, two channels each way at most),
// worked as the player works it. Made, it lists the type's devices anew, as
// the dialog does when it opens.
struct SettingsDialog {
    static constexpr const char* none = "<< none >>";
    explicit SettingsDialog(juce::AudioDeviceManager& devices)
        : selector(devices, 0, 2, 0, 2, true, false, true, false) {
        selector.setSize(500, 550);
    }
    // The control the dialog labels so ("Output:", "Active input
    // channels:"), or null.
    juce::Component* labelled(const juce::String& text) const {
        std::function<juce::Component*(const juce::Component&)> find = [&](const juce::Component& in) {
            for (auto* child : in.getChildren()) {
                if (auto* label = dynamic_cast<juce::Label*>(child);
                    label != nullptr && label->getText() == text)
                    return label->getAttachedComponent();
                if (auto* found = find(*child)) return found;
            }
            return static_cast<juce::Component*>(nullptr);
        };
        return find(selector);
    }
    // The names a device box offers, "<< none >>" aside.
    juce::StringArray devices(const char* box) const {
        juce::StringArray names;
        if (auto* combo = dynamic_cast<juce::ComboBox*>(labelled(box)))
            for (int i = 0; i < combo->getNumItems(); ++i)
                if (combo->getItemText(i) != none) names.add(combo->getItemText(i));
        return names;
    }
    // Chooses `name` in a device box; false when the box does not offer it.
    bool choose(const char* box, const juce::String& name) {
        auto* combo = dynamic_cast<juce::ComboBox*>(labelled(box));
        for (int i = 0; combo != nullptr && i < combo->getNumItems(); ++i)
            if (combo->getItemText(i) == name) {
                combo->setSelectedItemIndex(i, juce::sendNotificationSync);
                return true;
            }
        return false;
    }
    // Flips the tick of the first pair of a channel list, as a click on the
    // tick does; false without the list.
    bool flipFirstPair(const char* list) {
        auto* box = dynamic_cast<juce::ListBox*>(labelled(list));
        if (box == nullptr || box->getModel() == nullptr || box->getModel()->getNumRows() < 1) return false;
        box->getModel()->returnKeyPressed(0);
        return true;
    }
    juce::AudioDeviceSelectorComponent selector;
};

// "<< none >>" chosen for both JACK devices in the dialog, then an outage
// during which the dialog is opened (it lists the type: nothing) and the
// server back: no device opens, nothing says that the app waits for the
// server, and the setup the settings keep is none.
TEST_F(JackHolder, NoneChosenForBothDevicesStaysNoneThroughAnOutageAndTheDialogsList) {
    auto& devices = rig->holder.deviceManager;
    {
        SettingsDialog dialog(devices);
        ASSERT_TRUE(dialog.choose("Output:", SettingsDialog::none));
        pumpUntil([] { return false; }, 0.3);
        ASSERT_TRUE(dialog.choose("Input:", SettingsDialog::none));
        pumpUntil([] { return false; }, 0.3);
    }
    ASSERT_EQ(devices.getCurrentAudioDevice(), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return rig->message() == StandalonePluginHolder::noDeviceMessage; }, 2.0));

    jack->stop();
    pumpUntil([] { return false; }, 0.5);
    {
        const SettingsDialog during(devices);
        EXPECT_TRUE(during.devices("Output:").isEmpty());
    }
    pumpUntil([] { return false; }, 1.5);  // the app would look for a server meanwhile
    jack->start();
    ASSERT_NE(jack->client, nullptr) << "the JACK server " << jack->name << " did not start again";
    pumpUntil([] { return false; }, 3.0);  // and open what it found once a second
    EXPECT_EQ(devices.getCurrentAudioDevice(), nullptr) << devices.getAudioDeviceSetup().outputDeviceName;
    EXPECT_TRUE(portsOfClient(jack->client, JackAudioMidiDevice::clientName).empty());
    EXPECT_EQ(rig->message().toStdString(), StandalonePluginHolder::noDeviceMessage);
    const auto kept = devices.createStateXml();
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->getStringAttribute("deviceType").toStdString(), "JACK");
    EXPECT_EQ(kept->getStringAttribute("audioOutputDeviceName").toStdString(), "");
    EXPECT_EQ(kept->getStringAttribute("audioInputDeviceName").toStdString(), "");
}

// A server stopped by a signal (it does not answer) for the scope's life, or
// for 4 s at most, should the scope be held by what it tests; whatever was
// left waiting on it ends before the scope does.
struct Frozen {
    explicit Frozen(pid_t server) : pid(server) {
        kill(pid, SIGSTOP);
        watchdog = std::thread([this] {
            std::unique_lock<std::mutex> hold(lock);
            done.wait_for(hold, std::chrono::seconds(4), [this] { return over; });
            kill(pid, SIGCONT);
        });
    }
    ~Frozen() {
        {
            const std::lock_guard<std::mutex> hold(lock);
            over = true;
        }
        done.notify_all();
        watchdog.join();
        // The call the server held ends, then everything queued behind it.
        for (int i = 0; i < 500 && tarnwick::appkit::jackcalls::stuck(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        tarnwick::appkit::jackcalls::run([] {}, {}, 5000);
    }
    pid_t pid;
    std::mutex lock;
    std::condition_variable done;
    bool over = false;
    std::thread watchdog;
};

// The holder's settings dialog open through an outage: while the server is
// away it says above its devices that the server is not running (the bar
// that says so is behind it), and once the server is back its rate and
// block size are the server's again and the line has gone.
TEST_F(JackHolder, TheSettingsSayTheServerIsAwayOrDoesNotAnswerAndShowItsRateOnlyOnceBack) {
    const velotest::NoAnswerAfter shortened(1000);
    auto settings = rig->holder.createAudioSettings();
    ASSERT_NE(settings, nullptr);
    // Visible within the dialog: itself and every part it lies in.
    const auto visible = [&](juce::Component& c) {
        for (auto* p = &c; p != nullptr && p != settings.get(); p = p->getParentComponent())
            if (!p->isVisible()) return false;
        return true;
    };
    const auto find = [&](const std::function<bool(juce::Component&)>& is) {
        std::function<juce::Component*(juce::Component&)> look =
            [&](juce::Component& in) -> juce::Component* {
            for (auto* child : in.getChildren()) {
                if (is(*child)) return child;
                if (auto* found = look(*child)) return found;
            }
            return nullptr;
        };
        return look(*settings);
    };
    // What the dialog shows: the line of the outage (empty while none
    // shows), and the text of the box labelled so.
    const auto lineLabel = [&] {
        return dynamic_cast<juce::Label*>(find([&](juce::Component& c) {
            auto* label = dynamic_cast<juce::Label*>(&c);
            return label != nullptr && visible(*label) && label->getText().contains("JACK server");
        }));
    };
    const auto line = [&] {
        auto* label = lineLabel();
        return label != nullptr ? label->getText() : juce::String();
    };
    auto* selector = dynamic_cast<juce::AudioDeviceSelectorComponent*>(find(
        [](juce::Component& c) { return dynamic_cast<juce::AudioDeviceSelectorComponent*>(&c) != nullptr; }));
    ASSERT_NE(selector, nullptr);
    const auto boxText = [&](const juce::String& caption) {
        auto* label = find([&](juce::Component& c) {
            auto* l = dynamic_cast<juce::Label*>(&c);
            return l != nullptr && l->getText() == caption;
        });
        auto* box =
            label != nullptr
                ? dynamic_cast<juce::ComboBox*>(static_cast<juce::Label*>(label)->getAttachedComponent())
                : nullptr;
        return box != nullptr && visible(*box) ? box->getText() : juce::String("(none)");
    };
    const auto rate = juce::String("48000 Hz"), block = juce::String("256 samples");
    ASSERT_EQ(boxText("Sample rate:"), rate);
    ASSERT_TRUE(boxText("Audio buffer size:").startsWith(block)) << boxText("Audio buffer size:");
    EXPECT_EQ(line(), "");
    const int top = selector->getY();

    jack->stop();
    ASSERT_TRUE(pumpUntil([&] { return rig->message() == JackAudioMidiDevice::serverGoneMessage; }, 3.0));
    EXPECT_TRUE(pumpUntil([&] { return line().isNotEmpty(); }, 1.0))
        << "the dialog says nothing of the outage";
    EXPECT_EQ(line(), StandalonePluginHolder::jackDownSettingsMessage);
    if (auto* label = lineLabel()) {
        // Room of its own, above the devices, which move down for it.
        EXPECT_GT(label->getHeight(), 0);
        EXPECT_LE(label->getBottom(), selector->getY());
        EXPECT_GT(selector->getY(), top);
        EXPECT_EQ(settings->getHeight(), selector->getBottom());
    }
    // No rate or block size of a server that is not there (nor of a scan
    // while it is away, which lays the selector out again).
    const auto noRate = [&] {
        EXPECT_EQ(boxText("Sample rate:"), "(none)");
        EXPECT_EQ(boxText("Audio buffer size:"), "(none)");
    };
    noRate();
    rig->holder.deviceManager.getCurrentDeviceTypeObject()->scanForDevices();
    pumpUntil([] { return false; }, 1.5);
    noRate();

    const auto back = [&] {
        ASSERT_NE(jack->client, nullptr) << "the JACK server " << jack->name << " did not start again";
        ASSERT_TRUE(pumpUntil([&] { return rig->message().isEmpty(); }, 10.0)) << "the device did not come back";
        EXPECT_TRUE(pumpUntil([&] { return boxText("Sample rate:") == rate; }, 2.0)) << boxText("Sample rate:");
        EXPECT_TRUE(boxText("Audio buffer size:").startsWith(block)) << boxText("Audio buffer size:");
        EXPECT_EQ(line(), "");
        EXPECT_EQ(selector->getY(), top);
    };
    jack->start();
    back();

    // Stopped by a signal: the line says it does not answer, from the bar's
    // first word of it (the server no longer calls the app) through the
    // no-answer time, and no rate or block size shows.
    {
        Frozen frozen(jack->pid);
        ASSERT_TRUE(pumpUntil([&] { return rig->message() == JackAudioMidiDevice::stalledMessage; }, 3.0))
            << rig->message();
        EXPECT_TRUE(pumpUntil([&] { return line().isNotEmpty(); }, 0.5));
        EXPECT_EQ(line(), StandalonePluginHolder::jackFrozenSettingsMessage);
        noRate();
        ASSERT_TRUE(
            pumpUntil([&] { return rig->message() == StandalonePluginHolder::jackNoAnswerMessage; }, 2.5))
            << rig->message();
        EXPECT_EQ(line(), StandalonePluginHolder::jackFrozenSettingsMessage);
        noRate();
    }
    back();

    // Stopped by a signal and killed, no server after it: once it is gone,
    // the bar, the log and the line say so as of a server that went away.
    {
        Frozen frozen(jack->pid);
        ASSERT_TRUE(
            pumpUntil([&] { return rig->message() == StandalonePluginHolder::jackNoAnswerMessage; }, 3.0))
            << rig->message();
        const auto gone = juce::String("Audio: ") + JackAudioMidiDevice::serverGoneMessage;
        const int saidGone = rig->log.count(gone);
        jack->killStopped();
        EXPECT_TRUE(pumpUntil([&] { return rig->message() == JackAudioMidiDevice::serverGoneMessage; }, 2.5))
            << rig->message();
        EXPECT_EQ(rig->log.count(gone), saidGone + 1);
        EXPECT_TRUE(pumpUntil([&] { return line() == StandalonePluginHolder::jackDownSettingsMessage; }, 0.5))
            << line();
        noRate();
        pumpUntil([] { return false; }, 1.5);  // it stays so
        EXPECT_EQ(rig->message(), JackAudioMidiDevice::serverGoneMessage);
    }
    jack->start();
    back();
}

// The app started with "<< none >>" for both JACK devices in its settings,
// its server up at the start or started after it: no device opens, nothing
// says that the app waits for a server, and none is what it saves again.
TEST(JackHolderStart, ASavedNoneForBothDevicesStaysNone) {
    VELO_NEED_JACKD();
    for (const bool serverFirst : {true, false}) {
        SCOPED_TRACE(serverFirst ? "the server up at the start" : "the server started after the app");
        OwnJackServer jack;
        ASSERT_NE(jack.client, nullptr) << "the JACK server " << jack.name << " did not start";
        if (!serverFirst) jack.stop();
        juce::PropertySet settings;
        juce::XmlElement none("DEVICESETUP");
        none.setAttribute("deviceType", "JACK");
        none.setAttribute("audioOutputDeviceName", "");
        none.setAttribute("audioInputDeviceName", "");
        settings.setValue("audioSetup", &none);
        velotest::LogLines log;
        StandalonePluginHolder holder(&settings, [] { return new MidiListener; });
        pumpUntil([] { return false; }, 1.5);
        if (!serverFirst) {
            jack.start();
            ASSERT_NE(jack.client, nullptr) << "the JACK server " << jack.name << " did not start";
            pumpUntil([] { return false; }, 3.0);
        }
        EXPECT_EQ(holder.deviceManager.getCurrentAudioDevice(), nullptr)
            << holder.deviceManager.getAudioDeviceSetup().outputDeviceName;
        EXPECT_EQ(holder.deviceManager.getCurrentAudioDeviceType().toStdString(), "JACK");
        EXPECT_TRUE(portsOfClient(jack.client, JackAudioMidiDevice::clientName).empty());
        EXPECT_EQ(holder.getDeviceMessageValue().toString().toStdString(),
                  StandalonePluginHolder::noDeviceMessage);
        EXPECT_FALSE(log.has("waiting"));
        holder.saveAudioDeviceState();
        const auto saved = settings.getXmlValue("audioSetup");
        ASSERT_NE(saved, nullptr);
        EXPECT_EQ(saved->getStringAttribute("deviceType").toStdString(), "JACK");
        EXPECT_EQ(saved->getStringAttribute("audioOutputDeviceName").toStdString(), "");
        EXPECT_EQ(saved->getStringAttribute("audioInputDeviceName").toStdString(), "");
    }
}

// A device that plays its outputs with no input open (the settings dialog's
// output chosen, its input left at none) says so in the bar; the message goes
// once an input is open, with nothing said of playing again.
TEST_F(JackHolder, AnOutputWithNoInputSaysSo) {
    auto& devices = rig->holder.deviceManager;
    auto setup = devices.getAudioDeviceSetup();
    setup.inputDeviceName = {};
    ASSERT_EQ(devices.setAudioDeviceSetup(setup, true), "");
    ASSERT_TRUE(pumpUntil([&] { return rig->message() == StandalonePluginHolder::noInputMessage; }, 2.0))
        << "the bar says " << rig->message();
    EXPECT_TRUE(rig->log.has("Audio: No input is open; choose one in Settings..."));
    ASSERT_NE(rig->device(), nullptr);
    EXPECT_TRUE(rig->device()->isPlaying());

    setup.inputDeviceName = "system";
    ASSERT_EQ(devices.setAudioDeviceSetup(setup, true), "");
    EXPECT_TRUE(pumpUntil([&] { return rig->message().isEmpty(); }, 2.0))
        << "the bar says " << rig->message();
    EXPECT_FALSE(rig->device()->getActiveInputChannels().isZero());
    EXPECT_FALSE(rig->log.has("plays again"));
}

// The client comes back under the name it had; should another client have
// taken that name meanwhile, it takes the server's next free one, says so,
// and keeps its connections under the new name.
TEST_F(JackHolder, ANameTakenMeanwhileGivesTheNextFreeOneAndSaysSo) {
    auto renamed = connectionsOf(jack->client, JackAudioMidiDevice::clientName);
    for (auto& c : renamed)
        for (size_t at = c.find("JUCEJack:"); at != std::string::npos; at = c.find("JUCEJack:", at + 12))
            c.replace(at, 9, "JUCEJack-01:");
    std::sort(renamed.begin(), renamed.end());

    jack->stop();
    ASSERT_TRUE(pumpUntil([&] { return rig->message() == JackAudioMidiDevice::serverGoneMessage; }, 3.0));
    jack->start();
    ASSERT_NE(jack->client, nullptr) << "the JACK server " << jack->name << " did not start again";
    // Another client has the name before the device is back (it tries once a
    // second).
    jack_client_t* other = jack_client_open(JackAudioMidiDevice::clientName,
                                            static_cast<jack_options_t>(JackNoStartServer | JackUseExactName),
                                            nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return rig->message().isEmpty(); }, 10.0)) << "the device did not come back";
    EXPECT_EQ(device->ownClientName(), "JUCEJack-01");
    EXPECT_TRUE(rig->log.has("Audio: the JACK client name \"JUCEJack\" is taken; the app is \"JUCEJack-01\" now"));
    EXPECT_EQ(connectionsOf(jack->client, "JUCEJack-01"), renamed);
    EXPECT_EQ(rig->holder.alwaysReadMidiInputs(), juce::StringArray("JUCEJack-01:midi_in"));
    jack_client_close(other);
}



// A client of the test's beside the app's ("velo_peer"), wired to every kind
// of the app's ports as a patchbay's effect or recorder would be.
struct Peer {
    Peer() : client(jack_client_open("velo_peer", JackNoStartServer, nullptr)) {
        bool made = client != nullptr;
        for (const char* name : {"in_1", "in_2"})
            made = made && jack_port_register(client, name, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0) != nullptr;
        made = made && (out = jack_port_register(client, "out_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0)) != nullptr &&
               (midiOut = jack_port_register(client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0)) != nullptr &&
               jack_set_process_callback(client, &Peer::process, this) == 0 && jack_activate(client) == 0;
        if (!made) leave();
    }
    ~Peer() { leave(); }
    void leave() {
        if (client != nullptr) jack_client_close(client);
        client = nullptr;
    }
    bool wire() {
        static constexpr std::array<std::array<const char*, 2>, 5> wires{{{"velo_peer:out_1", "JUCEJack:in_1"},
                                                                         {"velo_peer:out_1", "JUCEJack:in_2"},
                                                                         {"JUCEJack:out_1", "velo_peer:in_1"},
                                                                         {"JUCEJack:out_2", "velo_peer:in_2"},
                                                                         {"velo_peer:midi_out", "JUCEJack:midi_in"}}};
        for (const auto& [from, to] : wires)
            if (client == nullptr || jack_connect(client, from, to) != 0) return false;
        return true;
    }
    // Silence on its outputs, as a peer with nothing to say plays.
    static int process(jack_nframes_t frames, void* arg) {
        auto& self = *static_cast<Peer*>(arg);
        juce::zeromem(jack_port_get_buffer(self.out, frames), sizeof(float) * frames);
        jack_midi_clear_buffer(jack_port_get_buffer(self.midiOut, frames));
        return 0;
    }
    jack_port_t* out = nullptr;
    jack_port_t* midiOut = nullptr;
    jack_client_t* client;
};

// The JACK type chosen away and back, with the server there and during an
// outage: the device opened anew under the same client name makes every
// connection its ports had, the peer's too (the peer of an outage joins the
// new server after the app).
TEST_F(JackHolderWithEmptyType, ATypeChosenAwayAndBackKeepsEveryConnectionOfTheClientsName) {
    std::optional<Peer> peer(std::in_place);
    ASSERT_TRUE(peer->wire());
    ASSERT_TRUE(pumpUntil([&] { return device->keptConnections().size() == 9; }, 5.0))
        << "the device kept " << device->keptConnections().size() << " connections";
    const auto wired = connectionsOf(jack->client, JackAudioMidiDevice::clientName);
    ASSERT_EQ(wired.size(), 9u);
    const auto rewired = [&] { return connectionsOf(jack->client, JackAudioMidiDevice::clientName) == wired; };
    auto& devices = rig->holder.deviceManager;

    devices.setCurrentAudioDeviceType("Empty", true);
    devices.setCurrentAudioDeviceType("JACK", true);
    ASSERT_NE(rig->device(), nullptr);
    EXPECT_TRUE(pumpUntil(rewired, 5.0)) << "with the server there";

    const int said = rig->log.count("plays again");
    jack->stop();
    ASSERT_TRUE(pumpUntil([&] { return rig->message() == JackAudioMidiDevice::serverGoneMessage; }, 3.0));
    // The peer's client goes with the server, as the app's did, before the
    // app tries to reach a server again: in the app's own process the
    // library's tries with no server leave nothing a dead client's close can
    // use (a peer of a process of its own is not bound by this).
    pumpUntil([] { return false; }, 0.3);
    peer.reset();
    devices.setCurrentAudioDeviceType("Empty", true);
    devices.setCurrentAudioDeviceType("JACK", true);
    jack->start();
    ASSERT_NE(jack->client, nullptr) << "the JACK server " << jack->name << " did not start again";
    ASSERT_TRUE(pumpUntil([&] { return rig->device() != nullptr && rig->message().isEmpty(); }, 10.0))
        << "the JACK device was not opened again";
    EXPECT_EQ(rig->log.count("plays again"), said + 1);
    peer.emplace();
    ASSERT_NE(peer->client, nullptr);
    EXPECT_TRUE(pumpUntil(rewired, 5.0)) << "after the outage";
    EXPECT_TRUE(rig->sounds(*jack));
}

// Another output or input chosen, or a channel no longer chosen: the app's
// ports are connected to what is chosen now, the device's wiring of before
// goes with the choice, also once the server has been away, and a
// connection made by hand (a MIDI peer's) stays.
TEST_F(JackHolder, AnotherDeviceOrChannelChosenMovesTheWiringAndKeepsWhatWasMadeByHand) {
    Peer peer;
    ASSERT_NE(peer.client, nullptr);
    ASSERT_EQ(jack_connect(peer.client, "velo_peer:midi_out", "JUCEJack:midi_in"), 0);
    ASSERT_TRUE(pumpUntil([&] { return device->keptConnections().size() == 5; }, 5.0));
    auto& devices = rig->holder.deviceManager;
    devices.getCurrentDeviceTypeObject()->scanForDevices();  // as the settings dialog lists the peer
    const auto graph = [&] { return connectionsOf(jack->client, JackAudioMidiDevice::clientName); };
    const auto becomes = [&](const std::vector<std::string>& wanted) {
        return pumpUntil([&] { return graph() == wanted; }, 5.0);
    };
    auto setup = devices.getAudioDeviceSetup();

    struct Step {
        const char* what;
        std::function<void()> choose;
        std::vector<std::string> wanted;
    };
    const std::vector<Step> steps = {
        {"the second output unticked",
         [&] {
             setup.useDefaultOutputChannels = false;
             setup.outputChannels.clear();
             setup.outputChannels.setBit(0);
         },
         {"JUCEJack:out_1 > system:playback_1", "system:capture_1 > JUCEJack:in_1",
          "system:capture_2 > JUCEJack:in_2", "velo_peer:midi_out > JUCEJack:midi_in"}},
        {"the peer chosen as the output, both channels",
         [&] {
             setup.outputDeviceName = "velo_peer";
             setup.outputChannels.setRange(0, 2, true);
         },
         {"JUCEJack:out_1 > velo_peer:in_1", "JUCEJack:out_2 > velo_peer:in_2",
          "system:capture_1 > JUCEJack:in_1", "system:capture_2 > JUCEJack:in_2",
          "velo_peer:midi_out > JUCEJack:midi_in"}},
        {"the peer chosen as the input too",
         [&] { setup.inputDeviceName = "velo_peer"; },
         {"JUCEJack:out_1 > velo_peer:in_1", "JUCEJack:out_2 > velo_peer:in_2",
          "velo_peer:midi_out > JUCEJack:midi_in", "velo_peer:out_1 > JUCEJack:in_1"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.choose();
        ASSERT_EQ(devices.setAudioDeviceSetup(setup, true), "");
        EXPECT_TRUE(becomes(step.wanted)) << "the graph is " << ::testing::PrintToString(graph());
    }

    // A reopen makes what is kept again: nothing of the choices of before.
    rig->device()->tellOfShutdown();
    ASSERT_TRUE(pumpUntil([&] { return rig->message() == JackAudioMidiDevice::serverGoneMessage; }, 3.0));
    ASSERT_TRUE(pumpUntil([&] { return rig->message().isEmpty(); }, 10.0)) << "the device did not come back";
    EXPECT_TRUE(becomes(steps.back().wanted)) << "the graph is " << ::testing::PrintToString(graph());
}

// A peer patched to the app's ports by hand (a recorder on its outputs, its
// output on the app's first input), then the dialog worked step by step: a
// pair unticked and ticked again, the peer chosen as the output and "system"
// again, with the input likewise. At every step the dialog ticks what the app
// connects, the app's own connections follow the ticks and the choices, and
// the hand-made ones stay, also where a choice made the same connection.
TEST_F(JackHolder, TheDialogsTicksAndChoicesMoveTheAppsOwnWiringAndNeverTheHandMadeOnes) {
    Peer peer;
    ASSERT_NE(peer.client, nullptr);
    const std::vector<std::array<const char*, 2>> byHand = {{"JUCEJack:out_1", "velo_peer:in_1"},
                                                            {"JUCEJack:out_2", "velo_peer:in_2"},
                                                            {"velo_peer:out_1", "JUCEJack:in_1"}};
    for (const auto& [from, to] : byHand) ASSERT_EQ(jack_connect(peer.client, from, to), 0);
    ASSERT_TRUE(pumpUntil([&] { return device->keptConnections().size() == 7; }, 5.0));
    auto& devices = rig->holder.deviceManager;
    SettingsDialog dialog(devices);
    ASSERT_TRUE(dialog.devices("Output:").contains("velo_peer"));

    const std::vector<std::string> hand = {"JUCEJack:out_1 > velo_peer:in_1",
                                           "JUCEJack:out_2 > velo_peer:in_2",
                                           "velo_peer:out_1 > JUCEJack:in_1"};
    const std::vector<std::string> toSystem = {"JUCEJack:out_1 > system:playback_1",
                                               "JUCEJack:out_2 > system:playback_2"};
    const std::vector<std::string> fromSystem = {"system:capture_1 > JUCEJack:in_1",
                                                 "system:capture_2 > JUCEJack:in_2"};
    const auto with = [&](std::initializer_list<const std::vector<std::string>*> parts) {
        std::vector<std::string> all;
        for (const auto* part : parts) all.insert(all.end(), part->begin(), part->end());
        std::sort(all.begin(), all.end());
        return all;
    };
    const auto graph = [&] { return connectionsOf(jack->client, JackAudioMidiDevice::clientName); };
    // What the dialog's pair of each list shows ticked.
    const auto ticked = [&](bool outputs) {
        const auto setup = devices.getAudioDeviceSetup();
        const auto& bits = outputs ? setup.outputChannels : setup.inputChannels;
        return bits[0] || bits[1];
    };
    constexpr const char* outs = "Active output channels:";
    constexpr const char* ins = "Active input channels:";

    struct Step {
        const char* what;
        std::function<bool()> act;
        std::vector<std::string> wanted;
        bool outputTicked, inputTicked;
    };
    const std::vector<Step> steps = {
        {"the output pair unticked", [&] { return dialog.flipFirstPair(outs); }, with({&fromSystem, &hand}),
         false, true},
        {"the output pair ticked again", [&] { return dialog.flipFirstPair(outs); },
         with({&toSystem, &fromSystem, &hand}), true, true},
        {"the peer chosen as the output", [&] { return dialog.choose("Output:", "velo_peer"); },
         with({&fromSystem, &hand}), true, true},
        {"the peer's pair unticked", [&] { return dialog.flipFirstPair(outs); }, with({&fromSystem, &hand}),
         false, true},
        {"the peer's pair ticked again", [&] { return dialog.flipFirstPair(outs); },
         with({&fromSystem, &hand}), true, true},
        {"\"system\" chosen as the output again", [&] { return dialog.choose("Output:", "system"); },
         with({&toSystem, &fromSystem, &hand}), true, true},
        {"the input pair unticked", [&] { return dialog.flipFirstPair(ins); }, with({&toSystem, &hand}), true,
         false},
        {"the input pair ticked again", [&] { return dialog.flipFirstPair(ins); },
         with({&toSystem, &fromSystem, &hand}), true, true},
        {"the peer chosen as the input", [&] { return dialog.choose("Input:", "velo_peer"); },
         with({&toSystem, &hand}), true, true},
        {"\"system\" chosen as the input again", [&] { return dialog.choose("Input:", "system"); },
         with({&toSystem, &fromSystem, &hand}), true, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(step.act()) << "the dialog has no such control";
        EXPECT_TRUE(pumpUntil([&] { return graph() == step.wanted; }, 5.0))
            << "the graph is " << ::testing::PrintToString(graph());
        // The dialog follows the setup on the manager's change message.
        pumpUntil([] { return false; }, 0.3);
        EXPECT_EQ(ticked(true), step.outputTicked);
        EXPECT_EQ(ticked(false), step.inputTicked);
    }
    EXPECT_TRUE(rig->sounds(*jack));
}

// Two instances on one server, the second "JUCEJack-01": each instance's
// dialog offers the other as an input and an output, as any other program,
// and never its own client (its outputs would feed its inputs).
TEST_F(JackHolder, AnInstanceListsTheOtherAndNeverItself) {
    JackRig second;
    auto* other = onJack(second.holder);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(other->ownClientName().toStdString(), "JUCEJack-01");
    EXPECT_EQ(other->outputClient.toStdString(), "system");  // the first instance is no default
    struct Instance {
        StandalonePluginHolder& holder;
        const char *own, *theOther;
    };
    for (const auto& [holder, own, theOther] : {Instance{rig->holder, "JUCEJack", "JUCEJack-01"},
                                                Instance{second.holder, "JUCEJack-01", "JUCEJack"}}) {
        SCOPED_TRACE(own);
        const SettingsDialog dialog(holder.deviceManager);
        for (const char* box : {"Output:", "Input:"}) {
            const auto listed = dialog.devices(box);
            EXPECT_TRUE(listed.contains("system")) << box << " " << listed.joinIntoString(", ");
            EXPECT_TRUE(listed.contains(theOther)) << box << " " << listed.joinIntoString(", ");
            EXPECT_FALSE(listed.contains(own)) << box << " " << listed.joinIntoString(", ");
        }
    }
}

// The longest the message loop takes for one pass of its queue while the
// server is stopped, over `seconds`.
double longestPass(double seconds) {
    double longest = 0.0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        const auto began = std::chrono::steady_clock::now();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        longest = std::max(longest, std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    }
    return longest;
}

template <typename F>
double secondsOf(F&& f) {
    const auto began = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

// A server that stops answering (stopped by a signal) holds no work of the
// holder's on the message thread for more than a moment: its watch, the
// device type's scan and the holder's end; once the server goes on, the
// device plays again. A pass may wait once (0.3 s); the bounds leave 0.2 s
// for the pass's own work beside a load on every core (some 10 ms alone) and
// are passed by a second wait; the holder's end, which waits once at most
// too, has 0.7 s for the rest.
TEST_F(JackHolder, AServerThatStopsAnsweringHoldsNoWorkOfTheMessageThread) {
    std::optional<Frozen> frozen(std::in_place, jack->pid);
    EXPECT_LT(longestPass(2.0), 0.5);
    auto* type = rig->holder.deviceManager.getCurrentDeviceTypeObject();
    ASSERT_NE(type, nullptr);
    EXPECT_LT(secondsOf([&] { type->scanForDevices(); }), 0.5);
    EXPECT_TRUE(type->getDeviceNames(false).contains("system"));  // what it listed last
    frozen.reset();
    ASSERT_TRUE(pumpUntil([&] { return rig->message().isEmpty() && rig->device() != nullptr; }, 10.0))
        << "the device did not come back: " << rig->message();
    EXPECT_TRUE(rig->sounds(*jack));

    frozen.emplace(jack->pid);
    EXPECT_LT(longestPass(0.3), 0.5);
    EXPECT_LT(secondsOf([&] { rig.reset(); }), 1.0);
}

// A server that stops answering while the settings dialog lists the devices
// (the type's scan waits on it), the watch giving the client up meanwhile:
// once the server answers, the client given up is closed before the device
// opens again, so there is one client under its name, with its ports and
// every connection, and it plays.
TEST_F(JackHolder, AClientGivenUpWhileAScanWaitsIsClosedBeforeTheDeviceOpensAgain) {
    Peer peer;
    ASSERT_TRUE(peer.wire());
    ASSERT_TRUE(pumpUntil([&] { return device->keptConnections().size() == 9; }, 5.0));
    const auto ports = portsOfClient(jack->client, JackAudioMidiDevice::clientName);
    const auto wired = connectionsOf(jack->client, JackAudioMidiDevice::clientName);
    ASSERT_EQ(wired.size(), 9u);
    {
        Frozen frozen(jack->pid);
        rig->holder.deviceManager.getCurrentDeviceTypeObject()->scanForDevices();
        ASSERT_TRUE(pumpUntil([&] { return rig->message() == JackAudioMidiDevice::stalledMessage; }, 3.0))
            << "the watch did not give the client up: " << rig->message();
        pumpUntil([] { return false; }, 1.5);  // tries to open it again while the server is stopped
    }
    ASSERT_TRUE(pumpUntil([&] { return rig->message().isEmpty(); }, 10.0))
        << "the device did not come back: " << rig->message();
    EXPECT_EQ(device->ownClientName(), "JUCEJack");
    EXPECT_FALSE(rig->log.has("is taken"));
    EXPECT_EQ(portsOfClient(jack->client, JackAudioMidiDevice::clientName), ports);
    EXPECT_TRUE(portsOfClient(jack->client, "JUCEJack-01").empty());
    EXPECT_TRUE(pumpUntil(
        [&] { return connectionsOf(jack->client, JackAudioMidiDevice::clientName) == wired; }, 5.0));
    EXPECT_TRUE(rig->sounds(*jack));
}

// The app's own JACK MIDI client (its audio on another type, here one with no
// device) through a server that goes away, and the JACK type chosen while it
// is away, with the type's list of before the outage or of a scan during it
// (the settings dialog scans as it opens): nothing breaks, the bar says the
// app waits for the server, no client of the app's own waits beside the JACK
// type, and the JACK device opens once the server is back.
TEST(JackMidiInput, ItsClientThroughAnOutageLeavesTheJackTypeToOpenOnceTheServerIsBack) {
    VELO_NEED_JACKD();
    for (const bool scanned : {false, true}) {
        SCOPED_TRACE(scanned ? "the type scanned during the outage" : "the type's list of before the outage");
        OwnJackServer jack;
        ASSERT_NE(jack.client, nullptr) << "the JACK server " << jack.name << " did not start";
        JackRig rig;
        auto& devices = rig.holder.deviceManager;
        devices.addAudioDeviceType(std::make_unique<HeldType>("Empty", false));
        devices.setCurrentAudioDeviceType("Empty", true);
        ASSERT_TRUE(pumpUntil([&] { return rig.holder.jackMidi != nullptr; }, 2.0));
        EXPECT_EQ(portsOfClient(jack.client, "MIDI input"), std::vector<std::string>({"MIDI input:midi_in"}));

        jack.stop();
        pumpUntil([] { return false; }, 0.5);
        if (scanned) deviceType(devices, "JACK")->scanForDevices();
        devices.setCurrentAudioDeviceType("JACK", true);
        EXPECT_TRUE(pumpUntil(
            [&] {
                return rig.message() == JackAudioMidiDevice::serverGoneMessage ||
                       rig.message() == StandalonePluginHolder::jackAbsentMessage;
            },
            3.0))
            << "the bar says " << rig.message();
        // The JACK device to come carries the MIDI: no client of the app's
        // own waits beside it, to open before it once the server is back.
        EXPECT_TRUE(pumpUntil([&] { return rig.holder.jackMidi == nullptr; }, 2.0));
        jack.start();
        ASSERT_NE(jack.client, nullptr) << "the JACK server " << jack.name << " did not start again";
        ASSERT_TRUE(pumpUntil([&] { return rig.device() != nullptr && rig.message().isEmpty(); }, 10.0))
            << "the JACK device did not open: " << rig.message();
        EXPECT_TRUE(rig.sounds(jack));
        EXPECT_EQ(rig.holder.jackMidi, nullptr);  // the device's own client carries the MIDI
        EXPECT_TRUE(portsOfClient(jack.client, "MIDI input").empty());
    }
}

// "Plays again" counts only the cycles a device has run since it last
// started: a JACK device made anew counts its cycles from nothing, and one
// that has started but runs no cycle (its server stopped right after) has not
// played, up to the watch's saying that the server stopped calling it.
TEST_F(JackHolderWithEmptyType, PlaysAgainCountsOnlyTheCyclesSinceTheDeviceLastStarted) {
    auto& devices = rig->holder.deviceManager;
    devices.setCurrentAudioDeviceType("Empty", true);
    ASSERT_TRUE(pumpUntil([&] { return rig->message() == StandalonePluginHolder::noDeviceMessage; }, 2.0));
    devices.setCurrentAudioDeviceType("JACK", true);
    ASSERT_NE(rig->device(), nullptr);
    {
        Frozen frozen(jack->pid);
        ASSERT_TRUE(pumpUntil([&] { return rig->message() == JackAudioMidiDevice::stalledMessage; }, 3.0))
            << "the bar says " << rig->message();
        EXPECT_FALSE(rig->log.has("plays again")) << "said to play again while its server was stopped";
    }
    ASSERT_TRUE(pumpUntil([&] { return rig->message().isEmpty(); }, 10.0))
        << "the bar says " << rig->message();
    EXPECT_EQ(rig->log.count("Audio: JACK \"system\" plays again"), 1);
    EXPECT_TRUE(rig->sounds(*jack));
}

// A server that goes away under the MIDI input: it waits, and once the server
// is back its client is there again under the same name, and what is sent to
// its port arrives at the same target.
TEST_F(JackMidiInputOnServer, ComesBackWithItsServer) {
    jack.stop();
    ASSERT_TRUE(pumpUntil([&] { return input->isWaiting(); }, 3.0)) << "the input did not see its server go";
    EXPECT_TRUE(input->portName().isEmpty());
    pumpUntil([] { return false; }, 1.2);  // a try with no server
    jack.start();
    ASSERT_NE(jack.client, nullptr) << "the JACK server " << jack.name << " did not start again";
    ASSERT_TRUE(pumpUntil([&] { return !input->isWaiting(); }, 5.0)) << "the input did not come back";
    EXPECT_EQ(input->portName(), port);

    Sender sender;
    sender.messages = {{0xc0, 0x04}, {0xb0, 23, 90}};
    ASSERT_TRUE(sender.plugInto(jack.client, port));
    sender.go = true;
    EXPECT_TRUE(waitFor([&] { return recorder.taken() == sender.messages; }));
    jack_deactivate(jack.client);
}

// The app's own MIDI client started before its server (a rig started at
// boot, its audio on another type): the log says that it waits, it looks for
// the server once a second, and once the server is up its port opens under
// the client's name and what is sent to it reaches the processor; should the
// server then go, the log says so as the audio device does.
TEST(JackMidiInput, StartedBeforeItsServerOpensOnceTheServerIsUp) {
    VELO_NEED_JACKD();
    OwnJackServer jack(false);
    velotest::LogLines log;
    StandalonePluginHolder holder(nullptr, [] { return new MidiListener; });
    auto* held = new HeldType("Held", true);
    holder.deviceManager.addAudioDeviceType(std::unique_ptr<juce::AudioIODeviceType>(held));
    holder.deviceManager.setCurrentAudioDeviceType("Held", true);
    ASSERT_TRUE(pumpUntil([&] { return holder.jackMidi != nullptr; }, 2.0));
    EXPECT_TRUE(pumpUntil(
        [&] { return log.has("MIDI: The JACK server is not running; waiting for it to start"); }, 2.0));
    pumpUntil([] { return false; }, 1.5);  // a look or two with no server

    jack.start();
    ASSERT_NE(jack.client, nullptr) << "the JACK server " << jack.name << " did not start";
    const auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(pumpUntil([&] { return !portsOfClient(jack.client, "MIDI input").empty(); }, 10.0))
        << "the MIDI client did not open";
    // A look a second, then the open (within a quarter of a second of the
    // look here, beside a load on every core): two seconds leave three
    // quarters of one over the latest look and its open.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2));
    EXPECT_EQ(holder.alwaysReadMidiInputs(), juce::StringArray("MIDI input:midi_in"));
    EXPECT_TRUE(pumpUntil([&] { return log.has("MIDI: JACK port \"MIDI input:midi_in\""); }, 1.0));
    EXPECT_FALSE(log.has("went away"));

    Sender sender;
    sender.messages = {{0xc0, 0x04}};
    ASSERT_TRUE(sender.plugInto(jack.client, "MIDI input:midi_in"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    sender.go = true;
    auto& listener = *static_cast<MidiListener*>(holder.processor.get());
    const auto heard = [&] {
        held->current->play();
        return std::any_of(listener.blocks.begin(), listener.blocks.end(),
                           [&](const auto& block) { return block == sender.messages; });
    };
    EXPECT_TRUE(pumpUntil(heard, 5.0)) << "the program change did not reach the processor";
    jack_deactivate(jack.client);

    // Once it has had its server, one that goes is said to have gone away.
    jack.stop();
    EXPECT_TRUE(pumpUntil(
        [&] { return log.has("MIDI: The JACK server went away; waiting for it to come back"); }, 3.0));
}

// Through server restarts the port keeps its connections, as the audio
// device's ports do: a peer connected before is connected again once both
// are back, whether the peer's port returns before the input's client or
// after it, and what it sends arrives.
TEST_F(JackMidiInputOnServer, ComesBackWithItsConnections) {
    const std::vector<std::string> wired = {std::string("velo_sender:out > ") + port};
    std::deque<Sender> senders(1);  // each lives on with the test's client that plays it
    ASSERT_TRUE(senders.back().plugInto(jack.client, port));
    ASSERT_TRUE(pumpUntil([&] { return input->keptConnections().size() == 1; }, 5.0))
        << "the connection never reached the input";
    for (const bool peerFirst : {true, false}) {
        SCOPED_TRACE(peerFirst ? "the peer back first" : "the input back first");
        jack.stop();
        // The library of a process takes a client of a new server for one of
        // the old while a client of the old is open: the input's is closed,
        // and every server call has ended, before the test's joins the new.
        ASSERT_TRUE(pumpUntil([&] { return !input->hasClient(); }, 3.0))
            << "the input did not see its server go";
        tarnwick::appkit::jackcalls::run([] {}, {}, 5000);
        jack.start();
        ASSERT_NE(jack.client, nullptr) << "the JACK server " << jack.name << " did not start again";
        auto& sender = senders.emplace_back();
        if (peerFirst) {
            ASSERT_TRUE(sender.join(jack.client));
        }
        ASSERT_TRUE(pumpUntil([&] { return !input->isWaiting(); }, 5.0)) << "the input did not come back";
        if (!peerFirst) {
            ASSERT_TRUE(connectionsOf(jack.client, name).empty());
            ASSERT_TRUE(sender.join(jack.client));
        }
        EXPECT_TRUE(pumpUntil([&] { return connectionsOf(jack.client, name) == wired; }, 5.0))
            << "the input's port is connected to "
            << ::testing::PrintToString(connectionsOf(jack.client, name));
        const auto before = recorder.taken().size();
        sender.messages = {{0xc0, 0x04}};
        sender.go = true;
        EXPECT_TRUE(waitFor([&] { return recorder.taken().size() == before + 1; }));
    }
    jack_deactivate(jack.client);
}

// The MIDI input's own client (the app's, beside another audio device) lets
// go of a server that does not answer within a moment too, also while another
// call waits on it (the settings dialog's scan); its client is closed once
// the server answers, not left open on it.
TEST_F(JackMidiInputOnServer, LetsGoOfAServerThatDoesNotAnswerWithinAMoment) {
    JackAudioMidiDeviceType type;
    {
        Frozen frozen(jack.pid);
        type.scanForDevices();
        ASSERT_TRUE(tarnwick::appkit::jackcalls::stuck());
        EXPECT_LT(secondsOf([&] { input.reset(); }), 0.5);  // one wait at most, 0.2 s of margin
        std::unique_ptr<JackMidiInput> another;
        EXPECT_LT(secondsOf([&] { another = JackMidiInput::open(recorder, name); }), 0.5);  // likewise
        EXPECT_TRUE(another->isWaiting());
    }
    EXPECT_TRUE(waitFor([&] { return portsOfClient(jack.client, name).empty(); }))
        << "the input's client stayed on the server";
}

// A shutdown notice told through `tell` on a thread of the test's that lives
// on for a while after it, as the library's thread that told of it may; once
// it is told `then` runs here, and the message loop runs meanwhile, and
// `look` after each of its passes while that thread lives.
void tellOfShutdownFromALivingThread(const std::function<void()>& tell, const std::function<void()>& look,
                                     const std::function<void()>& then = {}) {
    std::atomic<bool> told{false}, ended{false};
    std::thread notifier([&] {
        tell();
        told = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(900));
        ended = true;
    });
    while (!told) std::this_thread::yield();
    if (then) then();
    while (!ended) {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        if (!ended) look();
    }
    notifier.join();
}

// After a shutdown notice the input closes its client only once the
// library's thread that told of it has ended, and that wait holds none of the
// server calls: here a thread of the test's tells of it and lives on for a
// while, and all that time the client stays on the server and the calls
// stay free; then the input closes it and opens it again on the server that
// is still there.
TEST_F(JackMidiInputOnServer, ClosesItsClientOnlyOnceTheThreadThatToldOfTheShutdownHasEnded) {
    bool openedThroughout = true, callsFree = true;
    const auto look = [&] {
        if (portsOfClient(jack.client, name).empty()) openedThroughout = false;
        if (tarnwick::appkit::jackcalls::stuck()) callsFree = false;
    };
    tellOfShutdownFromALivingThread([&] { input->tellOfShutdown(); }, look);
    EXPECT_TRUE(openedThroughout) << "the client was closed while the thread that told of the shutdown lived";
    EXPECT_TRUE(callsFree) << "the wait for that thread held the server calls";
    EXPECT_TRUE(input->isWaiting());
    ASSERT_TRUE(pumpUntil([&] { return !input->isWaiting(); }, 5.0))
        << "the input did not open its client again";
    EXPECT_EQ(input->portName(), port);
}

// The app's client opens go through `instead` for as long as it lives;
// real() is the library's open.
struct OpenInstead {
    using Open = decltype(tarnwick::appkit::jackclient::openOnServer);
    explicit OpenInstead(Open instead) : was(tarnwick::appkit::jackclient::openOnServer) {
        real() = was;
        tarnwick::appkit::jackclient::openOnServer = instead;
    }
    ~OpenInstead() { tarnwick::appkit::jackclient::openOnServer = was; }
    OpenInstead(const OpenInstead&) = delete;
    OpenInstead& operator=(const OpenInstead&) = delete;
    static Open& real() {
        static Open library = nullptr;
        return library;
    }
    Open was;
};

// A refusal of the client's name that is not another client's holding it
// (a loaded server refuses one now and then) keeps the name: the device
// tries it again rather than take the server's next free name.
TEST(JackNames, ANameRefusedWhileNobodyHoldsItIsTriedAgain) {
    VELO_NEED_JACKD();
    OwnJackServer jack;
    ASSERT_NE(jack.client, nullptr) << "the JACK server " << jack.name << " did not start";
    // The second instance's name: another client holds the plain one first.
    jack_client_t* other = jack_client_open(JackAudioMidiDevice::clientName,
                                            static_cast<jack_options_t>(JackNoStartServer | JackUseExactName),
                                            nullptr);
    ASSERT_NE(other, nullptr);
    JackRig rig;
    auto* device = onJack(rig.holder);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(device->ownClientName(), "JUCEJack-01");
    jack_client_close(other);

    // The name refused twice, with nobody holding it.
    static std::atomic<int> refusals{0};
    refusals = 0;
    const OpenInstead refusing([](const char* name, int options, int* status) -> jack_client_t* {
        if (juce::String(name) == "JUCEJack-01" && refusals.load() < 2) {
            refusals.fetch_add(1);
            return nullptr;
        }
        return OpenInstead::real()(name, options, status);
    });
    jack.stop();
    ASSERT_TRUE(pumpUntil([&] { return rig.message() == JackAudioMidiDevice::serverGoneMessage; }, 3.0));
    jack.start();
    ASSERT_NE(jack.client, nullptr) << "the JACK server " << jack.name << " did not start again";
    ASSERT_TRUE(pumpUntil([&] { return rig.message().isEmpty(); }, 10.0)) << "the device did not come back";
    EXPECT_EQ(refusals.load(), 2);
    EXPECT_EQ(device->ownClientName(), "JUCEJack-01");
    EXPECT_FALSE(rig.log.has("is taken"));
    EXPECT_FALSE(portsOfClient(jack.client, "JUCEJack-01").empty());
    EXPECT_TRUE(portsOfClient(jack.client, "JUCEJack").empty());
}

// After a shutdown notice the client is closed only once the library's
// thread that told of it has ended: here a thread of the test's tells of it
// and lives on for a while, and the client stays open all that time; then
// the device closes it, and opens it again on the server that is still
// there.
TEST_F(JackHolder, AClientIsClosedOnlyOnceTheThreadThatToldOfTheShutdownHasEnded) {
    bool openedThroughout = true;
    const auto look = [&] {
        if (portsOfClient(jack->client, JackAudioMidiDevice::clientName).empty()) openedThroughout = false;
    };
    tellOfShutdownFromALivingThread([&] { device->tellOfShutdown(); }, look);
    EXPECT_TRUE(openedThroughout) << "the client was closed while the thread that told of the shutdown lived";
    EXPECT_TRUE(pumpUntil([&] { return rig->message() == JackAudioMidiDevice::serverGoneMessage; }, 3.0));
    ASSERT_TRUE(pumpUntil([&] { return rig->message().isEmpty(); }, 10.0)) << "the device did not come back";
    EXPECT_TRUE(rig->sounds(*jack));
}

// The app's client closes go to a recorder for as long as it lives (no
// server's clients: nothing is closed), which keeps the last and when.
struct CloseRecorder {
    CloseRecorder() : was(tarnwick::appkit::jackclient::closeOnServer) {
        seen() = {};
        tarnwick::appkit::jackclient::closeOnServer = [](jack_client_t* client) {
            seen() = {seen().closes + 1, client, juce::Time::getMillisecondCounterHiRes()};
        };
    }
    ~CloseRecorder() { tarnwick::appkit::jackclient::closeOnServer = was; }
    CloseRecorder(const CloseRecorder&) = delete;
    CloseRecorder& operator=(const CloseRecorder&) = delete;
    struct Seen {
        int closes = 0;
        jack_client_t* client = nullptr;
        double atMs = 0.0;
    };
    static Seen& seen() {
        static Seen last;
        return last;
    }
    decltype(tarnwick::appkit::jackclient::closeOnServer) was;
};

// A client's close after its shutdown notice waits for the thread that told
// of it: not at all with no notice or once that thread has ended, until it
// ends when it lives on a while, and a second and a half from the notice at
// most when it lives on for longer. The times are from the notice (from the
// call with none) to the library's close. Beside a load on every core, in
// the release and the sanitizer builds, the close came within 18 ms of what
// it waits for: each bound leaves 0.28 s over that, and the 0.3 s thread's is
// 0.9 s short of the cap's.
TEST(JackClientClose, WaitsForTheThreadThatToldOfTheShutdownASecondAndAHalfAtMost) {
    using tarnwick::appkit::jackclient::ShutdownNotice;
    struct Case {
        const char* what;
        bool told;
        int livesMs;  // how long the thread lives after its notice: 0 ended before the close, -1 past it
        double earliestMs, latestMs;
    };
    const std::vector<Case> cases = {
        {"no notice", false, 0, 0.0, 300.0},
        {"the thread that told of it has ended", true, 0, 0.0, 300.0},
        {"the thread lives 0.3 s after it", true, 300, 300.0, 600.0},
        {"the thread lives on", true, -1, 1500.0, 1800.0},
    };
    // Every server call of the tests before has ended: none closes a client
    // of theirs into the recorder.
    for (int i = 0; i < 500 && tarnwick::appkit::jackcalls::stuck(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    tarnwick::appkit::jackcalls::run([] {}, {}, 5000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ShutdownNotice notice;
        std::mutex lock;
        std::condition_variable released;
        bool closed = false;
        std::atomic<bool> told{false};
        std::atomic<double> endedMs{0.0};
        std::thread teller;
        if (c.told) {
            teller = std::thread([&] {
                notice.tell();
                told = true;
                std::unique_lock<std::mutex> hold(lock);
                const auto lives = std::chrono::milliseconds(c.livesMs < 0 ? 5000 : c.livesMs);
                released.wait_for(hold, lives, [&] { return c.livesMs < 0 && closed; });
                endedMs = juce::Time::getMillisecondCounterHiRes();
            });
            while (!told) std::this_thread::yield();
            if (c.livesMs == 0) teller.join();
        }
        const CloseRecorder recorder;
        int handle = 0;
        auto* const open = reinterpret_cast<jack_client_t*>(&handle);
        jack_client_t* client = open;
        const double from = c.told ? notice.atMs.load() : juce::Time::getMillisecondCounterHiRes();
        tarnwick::appkit::jackclient::close(client, notice);
        const auto seen = CloseRecorder::seen();
        const double stillLived = endedMs.load();
        {
            const std::lock_guard<std::mutex> hold(lock);
            closed = true;
        }
        released.notify_all();
        if (teller.joinable()) teller.join();

        EXPECT_EQ(client, nullptr);
        EXPECT_EQ(seen.closes, 1);
        EXPECT_EQ(seen.client, open);
        EXPECT_GE(seen.atMs - from, c.earliestMs);
        EXPECT_LT(seen.atMs - from, c.latestMs);
        if (c.livesMs > 0) {
            EXPECT_GE(seen.atMs - endedMs.load(), 0.0) << "closed while the thread that told of the shutdown lived";
        }
        if (c.livesMs < 0) {
            EXPECT_EQ(stillLived, 0.0) << "the thread that lives on had ended by the close";
        }
    }
}

// The id the server gave the client of that name, empty when there is none: a
// client closed and opened again under its name has another.
std::string idOfClient(jack_client_t* client, const char* name) {
    char* id = jack_get_uuid_for_client_name(client, name);
    if (id == nullptr) return {};
    const std::string found(id);
    jack_free(id);
    return found;
}

// Right after a shutdown notice, the ways the app closes a client that no
// watch waits before (the device opened again or closed, the holder's own
// MIDI client given up for the JACK type's) close it only once
// the library's thread that told of it has ended: here a thread of the
// test's tells of it and lives on for a while, and all that time the same
// client stays on the server; then it is closed.
TEST(JackClientClose, AClientClosedRightAfterAShutdownNoticeStaysUntilTheThreadThatToldOfItHasEnded) {
    VELO_NEED_JACKD();
    OwnJackServer jack;
    ASSERT_NE(jack.client, nullptr) << "the JACK server " << jack.name << " did not start";
    const auto tellDevice = [](JackRig& rig) { rig.device()->tellOfShutdown(); };
    struct Path {
        const char* what;
        const char* type;    // the holder's device type while the client is open
        const char* client;  // the client closed
        std::function<void(JackRig&)> tell, close;
    };
    const std::vector<Path> paths = {
        {"the device opened again (other channels)", "JACK", JackAudioMidiDevice::clientName, tellDevice,
         [](JackRig& rig) {
             auto& devices = rig.holder.deviceManager;
             auto setup = devices.getAudioDeviceSetup();
             setup.useDefaultOutputChannels = false;
             setup.outputChannels.clear();
             setup.outputChannels.setBit(0);
             EXPECT_EQ(devices.setAudioDeviceSetup(setup, true), "");
         }},
        {"the device closed (none chosen, the app's end)", "JACK", JackAudioMidiDevice::clientName, tellDevice,
         [](JackRig& rig) { rig.holder.deviceManager.closeAudioDevice(); }},
        {"the holder's own MIDI client given up for the JACK type", "Empty", "MIDI input",
         [](JackRig& rig) { rig.holder.jackMidi->tellOfShutdown(); },
         [](JackRig& rig) {
             rig.holder.deviceManager.setCurrentAudioDeviceType("JACK", true);
             // The holder follows the type on its change message.
             EXPECT_TRUE(pumpUntil([&] { return rig.holder.jackMidi == nullptr; }, 0.5));
         }},
    };
    for (const auto& path : paths) {
        SCOPED_TRACE(path.what);
        JackRig rig;
        auto& devices = rig.holder.deviceManager;
        devices.addAudioDeviceType(std::make_unique<HeldType>("Empty", false));
        devices.setCurrentAudioDeviceType(path.type, true);
        ASSERT_TRUE(pumpUntil(
            [&] {
                return rig.holder.jackMidi != nullptr ? !rig.holder.jackMidi->isWaiting() : rig.device() != nullptr;
            },
            5.0))
            << "the client did not open";
        const auto id = idOfClient(jack.client, path.client);
        ASSERT_FALSE(id.empty()) << path.client << " is not on the server";

        int looks = 0;
        bool stayed = true;
        const auto look = [&] {
            ++looks;
            if (idOfClient(jack.client, path.client) != id) stayed = false;
        };
        tellOfShutdownFromALivingThread([&] { path.tell(rig); }, look, [&] { path.close(rig); });
        // The close was asked for within 0.43 s here beside a load on every
        // core (the sanitizer build's slowest), and the thread lives 0.9 s:
        // forty looks or more fell between.
        ASSERT_GT(looks, 0) << "the thread that told of the shutdown ended before the close was asked for";
        EXPECT_TRUE(stayed) << "the client was closed while the thread that told of the shutdown lived";
        // Closed within 35 ms of that thread's end beside a load on every
        // core: 2 s leave 1.96 s of margin.
        EXPECT_TRUE(pumpUntil([&] { return idOfClient(jack.client, path.client) != id; }, 2.0))
            << "the client stayed on the server after the thread that told of the shutdown ended";
    }
}

// A server that answers, but every client open only after the message thread
// has stopped waiting for it (here each takes twice the wait): the app gets
// in all the same, through the opens it gave up on rather than ever more of
// them. The device plays under its one name, the app's own MIDI client opens,
// and once both have gone no client of theirs is left on the server.
TEST(JackSlowServer, OpensAnsweredOnlyAfterTheWaitStillHaveTheAppIn) {
    VELO_NEED_JACKD();
    OwnJackServer jack;
    ASSERT_NE(jack.client, nullptr) << "the JACK server " << jack.name << " did not start";
    static std::atomic<int> opens{0};
    opens = 0;
    const OpenInstead slow([](const char* name, int options, int* status) -> jack_client_t* {
        auto* client = OpenInstead::real()(name, options, status);
        opens.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2 * tarnwick::appkit::jackcalls::waitMs));
        return client;
    });
    {
        JackRig rig;
        rig.holder.deviceManager.setCurrentAudioDeviceType("JACK", true);
        // A few looks of a second each: a scan and an open given up, each
        // taken at the next look.
        ASSERT_TRUE(
            pumpUntil([&] { return rig.device() != nullptr && rig.steady().played.load() > 8; }, 15.0))
            << "the app never played on the slow server: " << rig.message();
        EXPECT_TRUE(pumpUntil([&] { return rig.message().isEmpty(); }, 3.0)) << rig.message();
        EXPECT_EQ(rig.device()->ownClientName(), "JUCEJack");
        EXPECT_FALSE(rig.log.has("is taken"));
        EXPECT_TRUE(portsOfClient(jack.client, "JUCEJack-01").empty());
        EXPECT_TRUE(rig.sounds(jack));
    }
    {
        Recorder recorder;
        auto input = JackMidiInput::open(recorder, "velo slow midi");
        ASSERT_NE(input, nullptr);
        EXPECT_TRUE(pumpUntil([&] { return !input->isWaiting(); }, 10.0))
            << "the MIDI input never opened on the slow server";
        EXPECT_EQ(input->portName(), "velo slow midi:midi_in");
    }
    // Every open ended, and what the app left went with it.
    for (int i = 0; i < 500 && tarnwick::appkit::jackcalls::stuck(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    tarnwick::appkit::jackcalls::run([] {}, {}, 5000);
    EXPECT_TRUE(waitFor([&] {
        return portsOfClient(jack.client, "JUCEJack").empty() &&
               portsOfClient(jack.client, "velo slow midi").empty();
    })) << "a client the app opened late stayed on the server";
    EXPECT_GT(opens.load(), 0);
}

// The library's opens and closes as the JACK library runs them: behind one
// lock of the process, which each open and close keeps for its whole call
// (here over whatever opens and closes stood before). The close of the client
// of one name is held inside that lock, as the library's own close deadlock
// or a close on a stopped server holds it, until the test lets it go; at the
// stand-in's end the close held goes on.
struct LockedLibrary {
    using Open = decltype(tarnwick::appkit::jackclient::openOnServer);
    using Close = decltype(tarnwick::appkit::jackclient::closeOnServer);
    explicit LockedLibrary(const char* name)
        : wasOpen(tarnwick::appkit::jackclient::openOnServer), wasClose(tarnwick::appkit::jackclient::closeOnServer) {
        heldName() = name;
        holds = 0;
        release = false;
        returned = false;
        opens() = wasOpen;
        closes() = wasClose;
        tarnwick::appkit::jackclient::openOnServer = [](const char* client, int options, int* status) {
            const std::lock_guard<std::mutex> hold(lock());
            return opens()(client, options, status);
        };
        tarnwick::appkit::jackclient::closeOnServer = [](jack_client_t* client) {
            const std::lock_guard<std::mutex> hold(lock());
            // Held until the test lets go; closes of the name after that go on.
            const bool held = heldName() == jack_get_client_name(client) && !release.load();
            if (held) {
                holds.fetch_add(1);
                while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            closes()(client);
            if (held) returned = true;
        };
    }
    ~LockedLibrary() {
        letGo();
        if (holds.load() > 0)
            for (int i = 0; i < 500 && !returned.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        tarnwick::appkit::jackclient::openOnServer = wasOpen;
        tarnwick::appkit::jackclient::closeOnServer = wasClose;
    }
    void letGo() { release = true; }
    LockedLibrary(const LockedLibrary&) = delete;
    LockedLibrary& operator=(const LockedLibrary&) = delete;
    static std::mutex& lock() {
        static std::mutex library;
        return library;
    }
    static std::string& heldName() {
        static std::string name;
        return name;
    }
    static Open& opens() {
        static Open open = nullptr;
        return open;
    }
    static Close& closes() {
        static Close close = nullptr;
        return close;
    }
    static inline std::atomic<int> holds{0};
    static inline std::atomic<bool> release{false}, returned{false};
    Open wasOpen;
    Close wasClose;
};

// The clients of the server with a port whose name begins with the app's
// client name ("JUCEJack", "JUCEJack-01", ...).
std::set<std::string> appClientsOn(jack_client_t* client) {
    std::set<std::string> names;
    for (const auto& port : portNames(client, ("^" + std::string(JackAudioMidiDevice::clientName)).c_str(), nullptr, 0))
        names.insert(port.substr(0, port.find(':')));
    return names;
}

// Runs the message loop until `done` or `seconds` have passed, noting the
// most threads the process had and every client of the app's seen on the
// server meanwhile.
struct Watched {
    int mostThreads = 0;
    std::set<std::string> clients;
    bool pumpUntil(jack_client_t* server, const std::function<bool()>& done, double seconds) {
        return ::pumpUntil(
            [&] {
                mostThreads = std::max(mostThreads, velotest::threadsOfProcess());
                const auto now = appClientsOn(server);
                clients.insert(now.begin(), now.end());
                return done();
            },
            seconds);
    }
};

// A client the app opens only for a look at the server, whether its name is
// taken (the device's name refused once as the server restarts) or which
// devices there are (the settings dialog's scan), is closed as every client
// of the app's is. Its close held by the library inside the library's lock,
// nothing can reach a server until it returns: the bar and the log say so
// once the no-answer time has passed, once however long it holds, and the
// process makes no thread for it. Once the close returns, the device opens
// again on the server as one client, under its name, and plays.
TEST(JackClientClose, ALibraryCloseHeldPastTheNoAnswerTimeIsSaidOnceAndLeavesOneClientUnderItsName) {
    VELO_NEED_JACKD();
    struct Case {
        const char* what;
        const char* held;  // the client whose close the library holds
        // The device's first open on the server back refused, or every one
        // until the close is held (so that the device waits through it).
        bool refusedUntilHeld;
        std::function<void(JackRig&)> look;
    };
    const std::vector<Case> cases = {
        {"the name check's client", tarnwick::appkit::jackclient::nameCheckClient, false, [](JackRig&) {}},
        {"the scan's client", "JuceJackDummy", true,
         [](JackRig& rig) { rig.holder.deviceManager.getCurrentDeviceTypeObject()->scanForDevices(); }},
    };
    constexpr int noAnswerMs = 1000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OwnJackServer jack;
        ASSERT_NE(jack.client, nullptr) << "the JACK server " << jack.name << " did not start";
        const velotest::NoAnswerAfter shortened(noAnswerMs);
        JackRig rig;
        ASSERT_NE(onJack(rig.holder), nullptr);
        ASSERT_TRUE(pumpUntil([&] { return rig.steady().played.load() > 8; }, 5.0));
        jack.stop();
        ASSERT_TRUE(pumpUntil([&] { return rig.message() == JackAudioMidiDevice::serverGoneMessage; }, 3.0));
        jack.start();
        ASSERT_NE(jack.client, nullptr) << "the JACK server " << jack.name << " did not start again";

        // The device's opens on the server back refused, as a loaded server
        // refuses one now and then: it asks whether another holds the name.
        static std::atomic<int> refusals{0};
        static std::atomic<bool> untilHeld{false};
        refusals = 0;
        untilHeld = c.refusedUntilHeld;
        const OpenInstead refusing([](const char* name, int options, int* status) -> jack_client_t* {
            const bool refused = untilHeld.load() ? LockedLibrary::holds.load() == 0 : refusals.fetch_add(1) == 0;
            if ((options & JackUseExactName) != 0 && juce::String(name) == JackAudioMidiDevice::clientName && refused)
                return nullptr;
            return OpenInstead::real()(name, options, status);
        });
        LockedLibrary library(c.held);
        c.look(rig);
        ASSERT_TRUE(pumpUntil([&] { return LockedLibrary::holds.load() == 1; }, 5.0))
            << "the client was not closed through the library's close";

        // Held for four times the no-answer time.
        const int threadsHeld = velotest::threadsOfProcess();
        Watched held;
        held.pumpUntil(jack.client, [] { return false; }, 4.0 * noAnswerMs / 1000.0);
        EXPECT_EQ(rig.message(), StandalonePluginHolder::jackNoAnswerMessage);
        EXPECT_EQ(rig.log.count(StandalonePluginHolder::jackNoAnswerMessage), 1);
        EXPECT_LE(held.mostThreads, threadsHeld + 1) << "threads were made while the close held";
        EXPECT_TRUE(held.clients.empty());

        library.letGo();
        Watched back;
        ASSERT_TRUE(back.pumpUntil(jack.client, [&] { return rig.message().isEmpty(); }, 20.0))
            << "the device did not come back: " << rig.message();
        back.pumpUntil(jack.client, [] { return false; }, 1.0);  // any client of the app's opened late
        EXPECT_EQ(back.clients, std::set<std::string>{JackAudioMidiDevice::clientName});
        EXPECT_LE(back.mostThreads, threadsHeld + 1);
        EXPECT_EQ(LockedLibrary::holds.load(), 1);
        EXPECT_EQ(rig.log.count(StandalonePluginHolder::jackNoAnswerMessage), 1);
        EXPECT_EQ(rig.device()->ownClientName(), JackAudioMidiDevice::clientName);
        EXPECT_TRUE(rig.sounds(jack));
    }
}

// A server stopped by a signal past the no-answer time, the device's close of
// its client held in the library's lock all the while: the bar and the log
// say the server does not answer, once, the process makes no thread for the
// calls held, and once the server goes on the device comes back as one
// client under its name, with every connection, and plays; no other client
// of the app's is on the server at any moment.
TEST_F(JackHolder, AServerFrozenPastTheNoAnswerTimeComesBackAsOneClientUnderItsName) {
    constexpr int noAnswerMs = 1000;
    const velotest::NoAnswerAfter shortened(noAnswerMs);
    Peer peer;
    ASSERT_TRUE(peer.wire());
    ASSERT_TRUE(pumpUntil([&] { return device->keptConnections().size() == 9; }, 5.0));
    const auto wired = connectionsOf(jack->client, JackAudioMidiDevice::clientName);
    ASSERT_EQ(wired.size(), 9u);
    const int threadsBefore = velotest::threadsOfProcess();
    Watched held;
    {
        // 3.5 s of the 4 s the freeze lasts at most.
        Frozen frozen(jack->pid);
        held.pumpUntil(jack->client, [] { return false; }, 3.5);
        EXPECT_EQ(rig->message(), StandalonePluginHolder::jackNoAnswerMessage);
    }
    Watched back;
    ASSERT_TRUE(back.pumpUntil(jack->client, [&] { return rig->message().isEmpty(); }, 10.0))
        << "the device did not come back: " << rig->message();
    back.pumpUntil(jack->client, [] { return false; }, 1.0);  // any client of the app's opened late
    EXPECT_EQ(back.clients, std::set<std::string>{JackAudioMidiDevice::clientName});
    EXPECT_LE(held.mostThreads, threadsBefore + 1) << "threads were made while the server was stopped";
    EXPECT_LE(back.mostThreads, threadsBefore + 1);
    EXPECT_EQ(rig->log.count(StandalonePluginHolder::jackNoAnswerMessage), 1);
    EXPECT_EQ(device->ownClientName(), JackAudioMidiDevice::clientName);
    EXPECT_TRUE(pumpUntil(
        [&] { return connectionsOf(jack->client, JackAudioMidiDevice::clientName) == wired; }, 5.0));
    EXPECT_TRUE(rig->sounds(*jack));
}

// Whether the client of that name is on the server.
bool onServer(jack_client_t* client, const char* name) {
    return !idOfClient(client, name).empty();
}

// No client opens while one of the app's whose server has gone is still
// open: such an open is refused as one without a server, and the library is
// not asked (its next open would free the client under its holder). Once
// that client is closed, clients open again. And should the library say, in
// an open, that it freed the clients of a server gone, every client open
// before it is let go of without a close.
TEST(JackClients, NoneOpensWhileOneOfAServerGoneIsOpenAndNoneTheLibraryFreedIsClosed) {
    VELO_NEED_JACKD();
    OwnJackServer jack;
    ASSERT_NE(jack.client, nullptr) << "the JACK server " << jack.name << " did not start";
    namespace jackclient = tarnwick::appkit::jackclient;
    JackAudioMidiDeviceType type;  // the library's lines come to the app's log from here on
    static std::atomic<int> opens{0};
    static std::atomic<bool> freeing{false};
    opens = 0;
    freeing = false;
    const OpenInstead counting([](const char* name, int options, int* status) -> jack_client_t* {
        opens.fetch_add(1);
        // As the library says it within an open, through its error callback.
        if (freeing.exchange(false)) jack_error_callback("Jack server was closed but clients are still allocated, cleanup...");
        return OpenInstead::real()(name, options, status);
    });

    jackclient::ShutdownNotice a, b;
    jack_client_t* first = jackclient::openNamed("velo_gone_a", "velo_gone_a", a);
    ASSERT_NE(first, nullptr);
    std::thread([&] { a.tell(); }).join();  // its server gone, as the library's thread tells
    EXPECT_EQ(jackclient::goneClientsOpen(), 1);
    bool noServer = false;
    opens = 0;
    EXPECT_EQ(jackclient::openNamed("velo_gone_b", "velo_gone_b", b, &noServer), nullptr);
    EXPECT_TRUE(noServer);
    EXPECT_EQ(opens.load(), 0) << "the library was asked to open a client while one of a server gone was open";
    EXPECT_FALSE(jackclient::lookAtServer("velo_gone_look", [](jack_client_t*) {}));
    EXPECT_EQ(opens.load(), 0);
    jackclient::close(first, a);
    EXPECT_EQ(jackclient::goneClientsOpen(), 0);
    EXPECT_FALSE(onServer(jack.client, "velo_gone_a"));
    jack_client_t* second = jackclient::openNamed("velo_gone_b", "velo_gone_b", b, &noServer);
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(noServer);

    // The library frees the clients within the next open.
    jackclient::ShutdownNotice c;
    jack_client_t* const secondHandle = second;
    freeing = true;
    jack_client_t* third = jackclient::openNamed("velo_gone_c", "velo_gone_c", c);
    ASSERT_NE(third, nullptr);
    EXPECT_TRUE(b.given());
    EXPECT_FALSE(c.given());
    EXPECT_EQ(jackclient::goneClientsOpen(), 1);
    {
        const CloseRecorder recorder;
        jackclient::close(second, b);
        EXPECT_EQ(CloseRecorder::seen().closes, 0) << "a client the library freed was closed";
        EXPECT_EQ(second, nullptr);
    }
    EXPECT_EQ(jackclient::goneClientsOpen(), 0);
    jackclient::close(third, c);
    EXPECT_FALSE(onServer(jack.client, "velo_gone_c"));
    jack_client_close(secondHandle);  // the library here freed nothing
}

// The JACK server killed (or stopped) under the playing holder, and a look
// at the server (the settings dialog's as it opens, a scan) taken up before
// the device has let its client go: nothing crashes, the bar says the server
// went away, and once a server is there again the device comes back as one
// client under its name, with every connection, and plays. With the look's
// open reaching the library first, the library freed the device's client
// and its close crashed the app.
TEST_F(JackHolder, AServerGoneAsTheSettingsOpenIsWaitedForAndTheDeviceComesBack) {
    std::optional<Peer> peer(std::in_place);
    ASSERT_TRUE(peer->wire());
    ASSERT_TRUE(pumpUntil([&] { return device->keptConnections().size() == 9; }, 5.0));
    const auto wired = connectionsOf(jack->client, JackAudioMidiDevice::clientName);
    ASSERT_EQ(wired.size(), 9u);
    struct Case {
        const char* what;
        int signal;
        std::function<void()> look;
    };
    std::unique_ptr<juce::Component> settings;
    const std::vector<Case> cases = {
        {"killed, the settings opened", SIGKILL, [&] { settings = rig->holder.createAudioSettings(); }},
        {"stopped, a scan", SIGTERM,
         [&] { rig->holder.deviceManager.getCurrentDeviceTypeObject()->scanForDevices(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        peer.reset();
        jack->stop(c.signal);
        // The server's notice has come; the watch has not taken it up.
        ASSERT_TRUE(waitFor([&] { return device->isWaiting(); })) << "no notice of the server's going";
        c.look();
        ASSERT_TRUE(pumpUntil([&] { return rig->message() == JackAudioMidiDevice::serverGoneMessage; }, 3.0))
            << rig->message();
        pumpUntil([] { return false; }, 1.5);  // a retry or two with no server
        settings.reset();

        jack->start();
        ASSERT_NE(jack->client, nullptr) << "the JACK server " << jack->name << " did not start again";
        peer.emplace();  // its connections with the app are the app's to make again
        ASSERT_NE(peer->client, nullptr);
        Watched watched;
        ASSERT_TRUE(watched.pumpUntil(jack->client, [&] { return rig->message().isEmpty(); }, 10.0))
            << "the device did not come back: " << rig->message();
        EXPECT_EQ(rig->device(), device);
        EXPECT_EQ(device->ownClientName(), JackAudioMidiDevice::clientName);
        EXPECT_EQ(watched.clients, std::set<std::string>{JackAudioMidiDevice::clientName});
        EXPECT_TRUE(pumpUntil(
            [&] { return connectionsOf(jack->client, JackAudioMidiDevice::clientName) == wired; }, 5.0));
        EXPECT_TRUE(rig->sounds(*jack));
    }
}
// The library's opens and closes around a server that goes away, as the JACK
// library runs them: once the server has gone (the test says so, once its
// clients have heard), the next open of any client frees every client of the
// process still open, and fails; a close of a client it freed is where the
// library crashes, counted here. (The clients are only marked: the library
// itself is not asked to open then, and closes them as ever.)
struct FreeingLibrary {
    using Open = decltype(tarnwick::appkit::jackclient::openOnServer);
    using Close = decltype(tarnwick::appkit::jackclient::closeOnServer);
    struct Client {
        bool ofServerGone = false, freed = false;
    };
    struct State {
        std::mutex lock;
        std::map<jack_client_t*, Client> open;
        int freeingOpens = 0, closesOfFreed = 0;
        Open realOpen = nullptr;
        Close realClose = nullptr;
    };
    FreeingLibrary()
        : wasOpen(tarnwick::appkit::jackclient::openOnServer), wasClose(tarnwick::appkit::jackclient::closeOnServer) {
        auto& s = state();
        s.open.clear();
        s.freeingOpens = s.closesOfFreed = 0;
        s.realOpen = wasOpen;
        s.realClose = wasClose;
        tarnwick::appkit::jackclient::openOnServer = [](const char* name, int options, int* status) -> jack_client_t* {
            auto& s = state();
            {
                const std::lock_guard<std::mutex> hold(s.lock);
                if (std::any_of(s.open.begin(), s.open.end(), [](const auto& c) { return c.second.ofServerGone; })) {
                    for (auto& c : s.open) c.second.freed = true;
                    ++s.freeingOpens;
                    if (status != nullptr) *status = JackFailure | JackServerFailed;
                    return nullptr;
                }
            }
            auto* client = s.realOpen(name, options, status);
            const std::lock_guard<std::mutex> hold(s.lock);
            if (client != nullptr) s.open[client] = {};
            return client;
        };
        tarnwick::appkit::jackclient::closeOnServer = [](jack_client_t* client) {
            auto& s = state();
            {
                const std::lock_guard<std::mutex> hold(s.lock);
                if (const auto c = s.open.find(client); c != s.open.end()) {
                    if (c->second.freed) ++s.closesOfFreed;
                    s.open.erase(c);
                }
            }
            s.realClose(client);
        };
    }
    ~FreeingLibrary() {
        tarnwick::appkit::jackclient::openOnServer = wasOpen;
        tarnwick::appkit::jackclient::closeOnServer = wasClose;
    }
    FreeingLibrary(const FreeingLibrary&) = delete;
    FreeingLibrary& operator=(const FreeingLibrary&) = delete;
    // The server has gone: every client open now is of it.
    static void serverGone() {
        auto& s = state();
        const std::lock_guard<std::mutex> hold(s.lock);
        for (auto& c : s.open) c.second.ofServerGone = true;
    }
    static std::pair<int, int> counts() {
        auto& s = state();
        const std::lock_guard<std::mutex> hold(s.lock);
        return {s.freeingOpens, s.closesOfFreed};
    }
    static State& state() {
        static State one;
        return one;
    }
    Open wasOpen;
    Close wasClose;
};

// Every way the app opens a client, taken up while a client of the app's
// whose server has just been killed is still open (its notice given, its
// holder's watch not yet run): no open reaches the library until that client
// is closed, so the library frees none and no close crashes, and once the
// server is back the app plays on it as one client under its name.
TEST(JackClientOpens, NoneReachesTheLibraryWhileAClientOfAServerGoneIsOpen) {
    VELO_NEED_JACKD();
    struct Path {
        const char* what;
        const char* type;  // the holder's device type as the server goes
        std::function<void(JackRig&)> open;
    };
    std::unique_ptr<juce::Component> settings;
    std::optional<JackRig> second;
    const std::vector<Path> paths = {
        {"the settings opened (their scan)", "JACK", [&](JackRig& rig) { settings = rig.holder.createAudioSettings(); }},
        {"a rescan", "JACK",
         [](JackRig& rig) { deviceType(rig.holder.deviceManager, "JACK")->scanForDevices(); }},
        {"the JACK type chosen, the app's own MIDI client's server gone", "Empty",
         [](JackRig& rig) { rig.holder.deviceManager.setCurrentAudioDeviceType("JACK", true); }},
        {"a second holder's start", "JACK", [&](JackRig&) { second.emplace(); }},
    };
    for (const auto& path : paths) {
        SCOPED_TRACE(path.what);
        OwnJackServer jack;
        ASSERT_NE(jack.client, nullptr) << "the JACK server " << jack.name << " did not start";
        const FreeingLibrary library;
        JackRig rig;
        auto& devices = rig.holder.deviceManager;
        devices.addAudioDeviceType(std::make_unique<HeldType>("Empty", false));
        devices.setCurrentAudioDeviceType(path.type, true);
        const bool onJackType = juce::String(path.type) == "JACK";
        ASSERT_TRUE(pumpUntil(
            [&] {
                return onJackType ? rig.device() != nullptr && rig.steady().played.load() > 8
                                  : rig.holder.jackMidi != nullptr && !rig.holder.jackMidi->isWaiting();
            },
            5.0))
            << "the client did not open";

        jack.stop(SIGKILL);
        ASSERT_TRUE(waitFor([&] {
            return onJackType ? rig.device()->isWaiting() : rig.holder.jackMidi->isWaiting();
        })) << "no notice of the server's going";
        FreeingLibrary::serverGone();
        path.open(rig);
        pumpUntil([] { return false; }, 2.0);  // the watches take the notice up, and retry
        EXPECT_EQ(FreeingLibrary::counts().first, 0) << "an open reached the library while a client of the server gone was open";
        settings.reset();
        second.reset();

        jack.start();
        ASSERT_NE(jack.client, nullptr) << "the JACK server " << jack.name << " did not start again";
        ASSERT_TRUE(pumpUntil([&] { return rig.device() != nullptr && rig.message().isEmpty(); }, 10.0))
            << "the device did not come back: " << rig.message();
        EXPECT_EQ(FreeingLibrary::counts().second, 0) << "a client the library freed was closed";
        EXPECT_EQ(rig.device()->ownClientName(), JackAudioMidiDevice::clientName);
        EXPECT_EQ(appClientsOn(jack.client), std::set<std::string>{JackAudioMidiDevice::clientName});
        EXPECT_TRUE(rig.sounds(jack));
    }
}

}  // namespace
