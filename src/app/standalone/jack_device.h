#pragma once

// The JACK audio device of the standalone application, with the MIDI input on
// the same JACK client as the audio. The framework's own JACK device has no
// MIDI port, and a second client of our own for MIDI made a second root in the
// server's graph that had to finish every cycle too. This one client reads its
// MIDI port in the same process callback as its audio ports, so the messages
// of a cycle reach the processor's block of that cycle with no thread between.
//
// The process callback takes no lock and allocates nothing: the callback
// pointer is swapped atomically, and stop() waits for a callback in flight to
// leave instead of sharing a lock with it.
//
// Every call that waits on the server runs on the server calls' thread (see
// jack_server_calls.h), so a server that stops answering holds neither the
// window nor the quit: a call it does not answer in time counts as a server
// gone, and the client it leaves is given up to it. What the server's threads
// touch of a client (its ports and buffers, the notices' flags) is the
// client's own, shared with those calls, so a late cycle or notice of a
// client given up never reaches a device that has gone.
//
// A server that goes away under an open device (stopped, killed, restarted by
// a patchbay for a new period) closes it: the device reports the error to its
// callback, then tries every second to open its client again, and once the
// server is back it opens the client under the name it had, registers the
// same ports, makes the connections its ports had and starts the same
// callback again. The server's shutdown notice only sets a flag (it comes on
// a thread of the server's, sometimes its real-time one); a timer on the
// message thread does the rest.
//
// The same timer watches that the server calls the client at all: a client
// the server no longer wakes (its process thread asleep on a cycle that
// never comes, while the server says the client did not finish) is silent
// for good while everything else looks well, so once no cycle has run for
// half a second the device says so and opens its client again as after a
// restart.
//
// A connection of our ports is kept until it is broken while both its ends
// exist: a peer that leaves (or a server that goes) takes the connection down
// with it, and it is made again when the peer's port comes back, whichever of
// the two returns first.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include <juce_audio_devices/juce_audio_devices.h>

#include "app/standalone/jack_client.h"
#include "app/standalone/jack_server_calls.h"

struct _jack_client;
struct _jack_port;

namespace tarnwick::appkit {

class JackAudioMidiDevice : public juce::AudioIODevice {
public:
    // The client's name, as the framework's own JACK device names it (the
    // app's ports have always been "JUCEJack:in_1" and so on). A second
    // instance gets the server's next free name ("JUCEJack-01"), and keeps it
    // through server restarts and through the device being chosen again.
    static constexpr const char* clientName = "JUCEJack";
    static constexpr const char* midiPortShortName = "midi_in";
    // MIDI bytes kept from one cycle (about 450 three-byte messages); what
    // does not fit is dropped.
    static constexpr int midiCapacity = 4096;
    // What the device reports, and getLastError() says, once the server has
    // gone away under it.
    static constexpr const char* serverGoneMessage = "The JACK server went away; waiting for it to come back";
    // What it reports when the server has stopped calling its client.
    static constexpr const char* stalledMessage = "The JACK server stopped calling the app; opening its client again";
    // How often the device looks for a shutdown notice and for cycles, how
    // often it then tries to reach the server again, and how long an open
    // client may go without a cycle (or three periods, when longer), in
    // milliseconds.
    static constexpr int watchMs = 200;
    static constexpr int retryMs = 1000;
    static constexpr int stallMs = 500;

    using Connection = std::pair<juce::String, juce::String>;
    // What the app's client keeps for the whole run, whichever device object
    // opens it: the connections of its ports by the client's name, and among
    // them the ones the last open on purpose made of the chosen channels
    // where nobody had made them before it (what the device may take back);
    // the name of the last client that was activated, and the names devices
    // hold now. Message thread.
    struct Kept {
        std::map<juce::String, juce::Array<Connection>> connections, chosen;
        juce::String lastName;
        juce::StringArray inUse;
    };

    // Opens the client (without starting a server) and registers a port per
    // channel of the named JACK clients, and the MIDI port. With no server
    // the device waits for one once it is opened. Message thread.
    JackAudioMidiDevice(const juce::String& inputClient, const juce::String& outputClient,
                        std::function<void()> channelsChanged, std::shared_ptr<Kept> kept = nullptr);
    ~JackAudioMidiDevice() override;

    // The messages of the cycle in progress; read only from inside this
    // device's callback (audio thread).
    const juce::MidiBuffer& cycleMidi() const noexcept;
    // "JUCEJack:midi_in", empty without a client.
    juce::String midiPortName() const;
    bool hasClient() const noexcept { return link != nullptr; }
    // The name the server gave the client ("JUCEJack", "JUCEJack-01"), kept
    // for the next server; empty before the first client. Message thread.
    const juce::String& ownClientName() const noexcept { return ownName; }
    // True from the server's going away (or its no longer calling the
    // client, or its not answering) until the device is open again.
    bool isWaiting() const noexcept;
    // Process cycles this device has run (message thread).
    std::uint32_t cyclesRun() const noexcept;

    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override;
    juce::Array<double> getAvailableSampleRates() override;
    juce::Array<int> getAvailableBufferSizes() override;
    int getDefaultBufferSize() override { return getCurrentBufferSizeSamples(); }
    int getCurrentBufferSizeSamples() override;
    double getCurrentSampleRate() override;
    juce::String open(const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                      double sampleRate, int bufferSizeSamples) override;
    void close() override;
    void start(juce::AudioIODeviceCallback* callback) override;
    void stop() override { start(nullptr); }
    bool isOpen() override { return deviceIsOpen; }
    bool isPlaying() override;
    int getCurrentBitDepth() override { return 32; }
    juce::String getLastError() override { return lastError; }
    int getXRunCount() const noexcept override;
    juce::BigInteger getActiveOutputChannels() const override;
    juce::BigInteger getActiveInputChannels() const override;
    int getOutputLatencyInSamples() override;
    int getInputLatencyInSamples() override;

    const juce::String inputClient, outputClient;

    // The connections of our ports (from, to) kept for a server or a peer
    // that comes back: every connection the server told us of, until it was
    // broken while both its ends existed. They belong to the client's name,
    // so a device of the same name opened later makes them again. Message
    // thread.
    const juce::Array<Connection>& keptConnections() const;

    // The server's shutdown notice for the client open now, as the library
    // gives it on a thread of its own (tests give it from one of theirs).
    void tellOfShutdown();

    // The audio thread's part, for the server's process thread.
    static int processCallback(unsigned int frames, void* link) noexcept;

private:
    class Watch;
    struct Link;

    juce::StringArray portsOf(const juce::String& clientName, bool outputs) const;
    // The active channels are the chosen ones that have a port (all chosen
    // before the first client); the callback starts again when they change.
    void updateActivePorts();
    static juce::BigInteger chosenWithPorts(const juce::BigInteger& chosen, int ports);
    // Opens the client, under the name it had when there was one, and
    // registers `ins` and `outs` audio ports (as many as the other clients
    // have, for -1) and the MIDI port, and activates it when `activating`;
    // false without a server, or when it does not answer in time. A client
    // opened after the wait is taken by the next open that asks for the same
    // ports.
    bool openClient(int ins, int outs, bool activating = false);
    // The client a given-up open left, if it has the ports asked for and its
    // server is still there; one that has not is closed.
    std::shared_ptr<Link> takeLate(int ins, int outs);
    // Gives the client up, if any: the device touches it no more, and it is
    // closed on the server calls' thread after every call on it (once the
    // library's thread that told of a shutdown has ended, however long the
    // server takes), its ports with it.
    void closeClient();
    // Sets the server's callbacks and activates the client.
    bool activate();
    // Connects the chosen channels to the other client's ports of the same
    // index, as the framework's JACK device connects them, in place of the
    // channels an earlier open chose; a connection made before by someone
    // else stays theirs.
    void connectChosen();
    // Takes up what the server told of ports since the last look: new
    // connections are kept, a returning port gets its kept connections, and
    // a connection broken while both its ends exist is forgotten. Message
    // thread, on the watch.
    void takePortNews();
    // Drops what the server told of ports before now: the connections are
    // set afresh (an open on purpose, a reopen after the server's return).
    void forgetPortNews();
    // Our ports as the connections kept see them; none without a client.
    jackclient::OwnPorts ownPorts() const;
    // Every live connection of our ports.
    juce::Array<Connection> liveConnections() const;
    // Makes each kept connection whose two ends exist and that is not made.
    void makeKeptConnections();
    // Looks for cycles; a client left without any for stallMs is opened again.
    void watchCycles();
    // Closes the device after the server's shutdown notice, its last cycle
    // or a call it did not answer, reports `message` (when `report`), and
    // waits to open it again.
    void suspend(const char* message, bool report = true);
    // Opens the device again as it was, once the server answers.
    bool reopen();
    juce::Array<Connection>& connections();
    // The name this device goes by now, as the kept names see it.
    void takeName(const juce::String& name);

    std::shared_ptr<Link> link;
    std::shared_ptr<Kept> kept;
    juce::String ownName;
    bool deviceIsOpen = false;
    juce::String lastError;
    // Cycles of the clients before the one open now.
    std::uint32_t cyclesBefore = 0;
    std::uint32_t cyclesSeen = 0;
    double lastCycleMs = 0.0;
    bool stallReported = false;
    // The last openClient found no server (none answered, or one of its
    // clients has gone with it and is not closed yet).
    bool noServerFound = false;
    std::function<void()> notifyChannelsChanged;
    // A client opened after its open was given up, for the next open.
    std::shared_ptr<jackcalls::LateKeep<Link>> late;
    // Closed by the device itself (the server went away, stopped calling the
    // client or did not answer), to be opened again by the watch.
    bool waiting = false;
    // What the watch's looks need of the connections kept between two news.
    jackclient::ConnectionKeeper keeper{watchMs};
    // The audio ports the client registers: inputs, outputs (-1: as many as
    // the other clients have).
    std::pair<int, int> portCounts{-1, -1};
    // The channels last chosen in open(), and whether they have been
    // connected on a server yet (an open while the server was away has not).
    juce::BigInteger chosenInputs, chosenOutputs;
    bool chosenConnected = true;
    // The callback the device played when it was suspended, or that was
    // started while it waited.
    juce::AudioIODeviceCallback* resumeWith = nullptr;
    std::unique_ptr<Watch> watch;

    JUCE_DECLARE_NON_COPYABLE(JackAudioMidiDevice)
};

// The "JACK" device type: the servers' clients with audio ports, as the
// framework's own type lists them, but for the clients of this app's own
// devices (another instance's are listed), each opened as a
// JackAudioMidiDevice.
class JackAudioMidiDeviceType : public juce::AudioIODeviceType {
public:
    JackAudioMidiDeviceType();
    void scanForDevices() override;
    juce::StringArray getDeviceNames(bool wantInputNames) const override;
    int getDefaultDeviceIndex(bool) const override { return 0; }
    int getIndexOfDevice(juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice(const juce::String& outputDeviceName,
                                      const juce::String& inputDeviceName) override;

private:
    struct Found {
        juce::StringArray inputs, outputs;
        bool answered = false;
    };
    juce::StringArray inputNames, outputNames;
    // What a scan given up on found once it ended, for the next scan that
    // the server does not answer in time.
    std::shared_ptr<jackcalls::LateKeep<Found>> lateScan =
        std::make_shared<jackcalls::LateKeep<Found>>([](const std::shared_ptr<Found>&) {});
    // The app's client's names and connections for the whole run, shared by
    // every device this type makes.
    std::shared_ptr<JackAudioMidiDevice::Kept> kept = std::make_shared<JackAudioMidiDevice::Kept>();
    // A device's word that its channels changed, told to the type's listeners
    // from the message loop once the device's own call has returned (a
    // listener may close the device, the device manager among them). A list
    // that names neither of the device's clients is of a scan made while the
    // server was away: the type scans again first, so that the listeners see
    // the server's devices of now.
    struct ChannelNews : juce::AsyncUpdater {
        explicit ChannelNews(JackAudioMidiDeviceType& t) : type(t) {}
        ~ChannelNews() override { cancelPendingUpdate(); }
        void tell(const juce::String& input, const juce::String& output) {
            inputClient = input;
            outputClient = output;
            triggerAsyncUpdate();
        }
        void handleAsyncUpdate() override {
            if (!type.inputNames.contains(inputClient) && !type.outputNames.contains(outputClient))
                type.scanForDevices();
            type.callDeviceChangeListeners();
        }
        JackAudioMidiDeviceType& type;
        juce::String inputClient, outputClient;
    };
    ChannelNews channelNews{*this};
};

// The application's device manager: the framework's device types, with its
// JACK type replaced by ours.
class AppDeviceManager : public juce::AudioDeviceManager {
public:
    void createAudioDeviceTypes(juce::OwnedArray<juce::AudioIODeviceType>& types) override;
};

}  // namespace tarnwick::appkit
