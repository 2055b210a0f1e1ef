#include "app/standalone/jack_device.h"

#include <algorithm>
#include <thread>
#include <utility>

#include <sys/syscall.h>
#include <unistd.h>

#include <jack/jack.h>
#include <jack/midiport.h>

#include "app/standalone/jack_log.h"

namespace tarnwick::appkit {

namespace {

// The full port names of a server, freed with the server's own free.
struct PortList {
    PortList(jack_client_t* client, unsigned long flags)
        : names(client != nullptr ? jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, flags) : nullptr) {}
    ~PortList() {
        if (names != nullptr) jack_free(static_cast<void*>(names));
    }
    PortList(const PortList&) = delete;
    PortList& operator=(const PortList&) = delete;
    const char** names;
};

// The longest latency the server reports for any of the ports, in samples.
int longestLatency(const juce::Array<jack_port_t*>& ports, jack_latency_callback_mode_t mode) {
    int latency = 0;
    for (auto* port : ports) {
        jack_latency_range_t range{};
        jack_port_get_latency_range(port, mode, &range);
        latency = juce::jmax(latency, static_cast<int>(range.max));
    }
    return latency;
}

juce::String clientOf(const char* port) {
    return juce::String::fromUTF8(port).upToFirstOccurrenceOf(":", false, false);
}

}  // namespace

// Looks for the server's shutdown notice and for cycles while the device is
// open, and for the server itself once the device waits for it. Message
// thread.
class JackAudioMidiDevice::Watch : private juce::Timer {
public:
    explicit Watch(JackAudioMidiDevice& d) : device(d) {}
    ~Watch() override { stopTimer(); }
    void watchServer() { startTimer(watchMs); }
    void waitForServer() { startTimer(retryMs); }
    void stop() { stopTimer(); }

private:
    void timerCallback() override {
        if (device.waiting) {
            device.reopen();
        } else if (device.serverGone.load()) {
            if (device.noticesEnded()) device.suspend(serverGoneMessage);
        } else if (device.client != nullptr) {
            device.takePortNews();
            device.watchCycles();
        }
    }
    JackAudioMidiDevice& device;
};

JackAudioMidiDevice::JackAudioMidiDevice(const juce::String& inName, const juce::String& outName,
                                         std::function<void()> channelsChanged)
    : juce::AudioIODevice(outName.isEmpty() ? inName : outName, "JACK"),
      inputClient(inName),
      outputClient(outName),
      notifyChannelsChanged(std::move(channelsChanged)),
      watch(std::make_unique<Watch>(*this)) {
    openClient(-1, -1);
}

bool JackAudioMidiDevice::openClient(int ins, int outs) {
    jack_status_t status{};
    if (ownName.isEmpty()) {
        client = jack_client_open(clientName, JackNoStartServer, &status);
    } else {
        // The name it had, so that the patchbay's view of this instance and
        // its connections stay its own; when another client has taken it, the
        // server's next free name.
        client = jack_client_open(ownName.toRawUTF8(),
                                  static_cast<jack_options_t>(JackNoStartServer | JackUseExactName), &status);
        // The library reports a taken name as any other failure: a client of
        // the plain name asks the server whether another has the name. A
        // refusal of another kind is tried again later under the name.
        if (client == nullptr) {
            client = jack_client_open(clientName, JackNoStartServer, &status);
            const auto given = client != nullptr ? juce::String::fromUTF8(jack_get_client_name(client)) : ownName;
            if (given != ownName) {
                char* holder = jack_get_uuid_for_client_name(client, ownName.toRawUTF8());
                if (holder == nullptr) {
                    jack_client_close(client);
                    client = nullptr;
                    return false;
                }
                jack_free(holder);
                juce::Logger::writeToLog("Audio: the JACK client name \"" + ownName + "\" is taken; the app is \"" +
                                         given + "\" now");
                const auto rename = [&](juce::String& port) {
                    if (port.startsWith(ownName + ":")) port = given + port.substring(ownName.length());
                };
                for (auto& [from, to] : connections) {
                    rename(from);
                    rename(to);
                }
            }
        }
    }
    if (client == nullptr) return false;
    jacklog::clientGotIn();
    ownName = juce::String::fromUTF8(jack_get_client_name(client));
    // A port per channel of the other clients, or as many as before.
    if (ins < 0) ins = getInputChannelNames().size();
    if (outs < 0) outs = getOutputChannelNames().size();
    portCounts = {ins, outs};
    inputPorts.clearQuick();
    outputPorts.clearQuick();
    for (int i = 0; i < ins; ++i)
        inputPorts.add(jack_port_register(client, ("in_" + juce::String(i + 1)).toRawUTF8(),
                                          JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
    for (int i = 0; i < outs; ++i)
        outputPorts.add(jack_port_register(client, ("out_" + juce::String(i + 1)).toRawUTF8(),
                                           JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0));
    midiPort = jack_port_register(client, midiPortShortName, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    inputBuffers.calloc(static_cast<size_t>(ins + 2));
    outputBuffers.calloc(static_cast<size_t>(outs + 2));
    midi.ensureSize(static_cast<size_t>(midiCapacity));
    return true;
}

void JackAudioMidiDevice::closeClient() {
    // After a shutdown notice, not before the library's thread that told of
    // it has ended (see noticesEnded; the watch waits for it without
    // blocking, every other close here).
    if (client != nullptr && serverGone.load())
        while (!noticesEnded()) juce::Thread::sleep(10);
    if (client != nullptr) jack_client_close(client);
    client = nullptr;
    inputPorts.clearQuick();
    outputPorts.clearQuick();
    midiPort = nullptr;
}

JackAudioMidiDevice::~JackAudioMidiDevice() {
    close();
    // No notification arrives once the client is closed.
    closeClient();
    watch = nullptr;
}

juce::String JackAudioMidiDevice::midiPortName() const {
    return midiPort != nullptr ? juce::String::fromUTF8(jack_port_name(midiPort)) : juce::String();
}

juce::StringArray JackAudioMidiDevice::portsOf(const juce::String& name, bool outputs) const {
    juce::StringArray found;
    const PortList ports(client, outputs ? JackPortIsInput : JackPortIsOutput);
    for (int i = 0; ports.names != nullptr && ports.names[i] != nullptr; ++i)
        if (clientOf(ports.names[i]) == name)
            found.add(juce::String::fromUTF8(ports.names[i]).fromFirstOccurrenceOf(":", false, false));
    return found;
}

// Our outputs feed the other client's inputs, and the reverse.
juce::StringArray JackAudioMidiDevice::getOutputChannelNames() {
    return portsOf(outputClient, true);
}
juce::StringArray JackAudioMidiDevice::getInputChannelNames() {
    return portsOf(inputClient, false);
}

juce::Array<double> JackAudioMidiDevice::getAvailableSampleRates() {
    juce::Array<double> rates;
    if (client != nullptr) rates.add(jack_get_sample_rate(client));
    return rates;
}

juce::Array<int> JackAudioMidiDevice::getAvailableBufferSizes() {
    juce::Array<int> sizes;
    if (client != nullptr) sizes.add(static_cast<int>(jack_get_buffer_size(client)));
    return sizes;
}

int JackAudioMidiDevice::getCurrentBufferSizeSamples() {
    return client != nullptr ? static_cast<int>(jack_get_buffer_size(client)) : 0;
}

double JackAudioMidiDevice::getCurrentSampleRate() {
    return client != nullptr ? jack_get_sample_rate(client) : 0.0;
}

juce::String JackAudioMidiDevice::open(const juce::BigInteger& inputChannels,
                                       const juce::BigInteger& outputChannels, double, int) {
    // A server that has just gone (its notice not yet taken up) or is still
    // away: the device stays, waits for it and comes back as it was.
    if (serverGone.load() && client != nullptr && !waiting) suspend(serverGoneMessage);
    if (waiting) {
        close();
        // No error for the caller, which would close the device for it: the
        // callback started next hears why it does not play yet.
        lastError.clear();
        watch->waitForServer();
        return {};
    }
    if (client == nullptr) {
        lastError = "No JACK client running";
        return lastError;
    }
    lastError.clear();
    close();
    xruns.store(0, std::memory_order_relaxed);
    if (!activate()) {
        lastError = "The JACK client could not be activated";
        return lastError;
    }

    // The chosen channels connect to the other client's ports of the same
    // index, as the framework's JACK device connects them.
    const auto connect = [this](const juce::String& other, bool outputs, const juce::BigInteger& chosen) {
        const auto names = portsOf(other, outputs);
        for (int i = 0; i < names.size(); ++i) {
            if (!chosen[i]) continue;
            const auto full = other + ":" + names[i];
            if (outputs && i < outputPorts.size())
                jack_connect(client, jack_port_name(outputPorts[i]), full.toRawUTF8());
            else if (!outputs && i < inputPorts.size())
                jack_connect(client, full.toRawUTF8(), jack_port_name(inputPorts[i]));
        }
    };
    if (!inputChannels.isZero()) connect(inputClient, false, inputChannels);
    if (!outputChannels.isZero()) connect(outputClient, true, outputChannels);
    // A device opened on purpose keeps what it has just connected (the
    // deactivation before took every connection down, and with no word of it).
    forgetPortNews();
    connections = liveConnections();
    updateActivePorts();
    watch->watchServer();
    return lastError;
}

bool JackAudioMidiDevice::activate() {
    jack_set_process_callback(client, &JackAudioMidiDevice::processCallback, this);
    // Port news comes on the server's notification thread, which the library
    // ends by cancelling it wherever it is: flags only, taken up by the watch.
    jack_set_port_connect_callback(
        client, [](jack_port_id_t, jack_port_id_t, int, void* self) {
            static_cast<JackAudioMidiDevice*>(self)->portsConnected.store(true);
        }, this);
    jack_set_port_registration_callback(
        client, [](jack_port_id_t, int registered, void* self) {
            if (registered != 0) static_cast<JackAudioMidiDevice*>(self)->portAppeared.store(true);
        }, this);
    // A thread of the server's, at times its real-time one: a flag only.
    jack_on_shutdown(client, [](void* arg) {
        if (arg == nullptr) return;
        auto& self = *static_cast<JackAudioMidiDevice*>(arg);
        self.noticeThread.store(static_cast<int>(::syscall(SYS_gettid)));
        self.noticedAtMs.store(juce::Time::getMillisecondCounterHiRes());
        self.serverGone.store(true);
    }, this);
    jack_set_xrun_callback(client, [](void* self) {
        static_cast<JackAudioMidiDevice*>(self)->xruns.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }, this);
    if (jack_activate(client) != 0) return false;
    deviceIsOpen = true;
    cyclesSeen = cycles.load(std::memory_order_relaxed);
    lastCycleMs = juce::Time::getMillisecondCounterHiRes();
    return true;
}

bool JackAudioMidiDevice::noticesEnded() const {
    // Closing the client cancels the library's notification thread wherever
    // it is, and the server's last notices (its own clients leaving) follow
    // its shutdown notice on that thread; cancelled inside the library's lock
    // for them, it left that lock held and every later client of the process
    // hung. The thread that told of the shutdown ends once the server's
    // socket closes: the client is closed after it, or after a second and a
    // half should it not end.
    const int thread = noticeThread.load();
    const bool ended = thread == 0 || !juce::File("/proc/self/task/" + juce::String(thread)).exists();
    return ended || juce::Time::getMillisecondCounterHiRes() - noticedAtMs.load() >= 1500.0;
}

void JackAudioMidiDevice::suspend(const char* message, bool report) {
    auto* running = callback.load();
    if (running == nullptr) running = resumeWith;
    stop();
    // The server's process thread has ended with the server (or is asleep on
    // a cycle that never comes, and goes with the client); what the library
    // still holds for the client goes with it, and its ports go with the
    // server.
    closeClient();
    deviceIsOpen = false;
    waiting = true;
    resumeWith = running;
    lastError = message;
    watch->waitForServer();
    if (report && running != nullptr) running->audioDeviceError(lastError);
}

bool JackAudioMidiDevice::reopen() {
    if (!openClient(portCounts.first, portCounts.second)) return false;
    // A server that goes away again from here on is noticed again.
    serverGone.store(false);
    noticeThread.store(0);
    if (!activate()) {
        closeClient();
        return false;
    }
    waiting = false;
    forgetPortNews();
    makeKeptConnections();
    lastError.clear();
    watch->watchServer();
    updateActivePorts();
    if (auto* next = std::exchange(resumeWith, nullptr)) start(next);
    return true;
}

void JackAudioMidiDevice::close() {
    stop();
    watch->stop();
    resumeWith = nullptr;
    if (client != nullptr && deviceIsOpen) {
        jack_deactivate(client);
        jack_set_process_callback(client, &JackAudioMidiDevice::processCallback, nullptr);
    }
    deviceIsOpen = false;
}

void JackAudioMidiDevice::start(juce::AudioIODeviceCallback* next) {
    if (!deviceIsOpen) {
        // Opened while the server is away: this callback plays once it is
        // back, and hears why it does not yet.
        if (waiting && next != resumeWith) {
            resumeWith = next;
            if (next != nullptr) next->audioDeviceError(serverGoneMessage);
        }
        return;
    }
    if (next == callback.load()) return;
    if (next != nullptr) next->audioDeviceAboutToStart(this);
    auto* old = callback.exchange(next);
    // A cycle that picked up the old callback may still run it; it is done
    // with it once it leaves. (A cycle takes a few milliseconds at most.)
    while (inProcess.load()) std::this_thread::yield();
    if (old != nullptr) old->audioDeviceStopped();
}

int JackAudioMidiDevice::getOutputLatencyInSamples() {
    return longestLatency(outputPorts, JackPlaybackLatency);
}

int JackAudioMidiDevice::getInputLatencyInSamples() {
    return longestLatency(inputPorts, JackCaptureLatency);
}

juce::Array<JackAudioMidiDevice::Connection> JackAudioMidiDevice::liveConnections() const {
    juce::Array<Connection> live;
    const auto add = [&live](jack_port_t* port, bool source) {
        if (port == nullptr) return;
        const auto own = juce::String::fromUTF8(jack_port_name(port));
        const char** peers = jack_port_get_connections(port);
        for (int i = 0; peers != nullptr && peers[i] != nullptr; ++i) {
            const auto other = juce::String::fromUTF8(peers[i]);
            live.add(source ? Connection(own, other) : Connection(other, own));
        }
        if (peers != nullptr) jack_free(static_cast<void*>(peers));
    };
    for (auto* port : inputPorts) add(port, false);
    for (auto* port : outputPorts) add(port, true);
    add(midiPort, false);
    return live;
}

void JackAudioMidiDevice::forgetPortNews() {
    portsConnected.store(false);
    portAppeared.store(false);
    brokenAt.clearQuick();
}

bool JackAudioMidiDevice::portExists(const juce::String& name) const {
    return client != nullptr && jack_port_by_name(client, name.toRawUTF8()) != nullptr;
}

void JackAudioMidiDevice::makeKeptConnections() {
    if (client == nullptr) return;
    const auto live = liveConnections();
    for (const auto& [from, to] : connections)
        if (!live.contains({from, to}) && portExists(from) && portExists(to))
            jack_connect(client, from.toRawUTF8(), to.toRawUTF8());
}

void JackAudioMidiDevice::takePortNews() {
    // A server that went away takes our connections down with it: what the
    // ports had stays kept for its return.
    if (client == nullptr || waiting || serverGone.load()) return;
    const bool appeared = portAppeared.exchange(false);
    const bool changed = portsConnected.exchange(false);
    if (appeared || changed) {
        auto live = liveConnections();
        for (const auto& c : live) connections.addIfNotAlreadyThere(c);
        // A peer's port that comes back gets its connections again.
        if (appeared) {
            makeKeptConnections();
            live = liveConnections();
        }
        // A kept connection that is not made while both its ends are there
        // was broken by someone, unless a peer was leaving (its port goes a
        // moment after its connections): the next look tells.
        const double now = juce::Time::getMillisecondCounterHiRes();
        for (const auto& c : connections)
            if (!live.contains(c) && portExists(c.first) && portExists(c.second) &&
                std::none_of(brokenAt.begin(), brokenAt.end(), [&](const auto& b) { return b.first == c; }))
                brokenAt.add({c, now});
        updateActivePorts();
    }
    settleBrokenConnections();
}

void JackAudioMidiDevice::settleBrokenConnections() {
    if (brokenAt.isEmpty()) return;
    const auto live = liveConnections();
    const double now = juce::Time::getMillisecondCounterHiRes();
    for (int i = brokenAt.size(); --i >= 0;) {
        const auto [c, when] = brokenAt.getReference(i);
        if (now - when < watchMs / 2) continue;
        if (!live.contains(c) && portExists(c.first) && portExists(c.second)) connections.removeFirstMatchingValue(c);
        brokenAt.remove(i);
    }
}

void JackAudioMidiDevice::watchCycles() {
    if (!deviceIsOpen) return;
    const auto seen = cycles.load(std::memory_order_relaxed);
    const double now = juce::Time::getMillisecondCounterHiRes();
    if (seen != cyclesSeen) {
        cyclesSeen = seen;
        lastCycleMs = now;
        stallReported = false;
        return;
    }
    // Half a second, or three cycles of a very long period.
    const double rate = client != nullptr ? jack_get_sample_rate(client) : 0.0;
    const double period = rate > 0.0 ? 1000.0 * jack_get_buffer_size(client) / rate : 0.0;
    if (now - lastCycleMs < juce::jmax(static_cast<double>(stallMs), 3.0 * period)) return;
    // Said once a stall, however many opens it takes to end it.
    suspend(stalledMessage, !stallReported);
    stallReported = true;
    reopen();
}

void JackAudioMidiDevice::updateActivePorts() {
    if (client == nullptr || waiting || serverGone.load()) return;
    juce::BigInteger ins, outs;
    for (int i = 0; i < outputPorts.size(); ++i)
        if (jack_port_connected(outputPorts[i]) > 0) outs.setBit(i);
    for (int i = 0; i < inputPorts.size(); ++i)
        if (jack_port_connected(inputPorts[i]) > 0) ins.setBit(i);
    if (ins == activeInputs && outs == activeOutputs) return;
    // The callback sizes its buffers for the active channels: it starts again.
    auto* running = callback.load();
    stop();
    activeInputs = ins;
    activeOutputs = outs;
    if (running != nullptr) start(running);
    if (notifyChannelsChanged) notifyChannelsChanged();
}

int JackAudioMidiDevice::processCallback(unsigned int frames, void* self) noexcept {
    if (self != nullptr) static_cast<JackAudioMidiDevice*>(self)->process(static_cast<int>(frames));
    return 0;
}

void JackAudioMidiDevice::process(int frames) noexcept {
    const auto n = static_cast<jack_nframes_t>(frames);
    cycles.fetch_add(1, std::memory_order_relaxed);
    inProcess.store(true);
    auto* running = callback.load();
    if (running == nullptr) {
        // Stopped: the active channels may be changing on the message
        // thread, so every output is silenced without reading them.
        for (auto* port : outputPorts)
            if (auto* out = static_cast<float*>(jack_port_get_buffer(port, n)))
                juce::zeromem(out, sizeof(float) * static_cast<size_t>(n));
        inProcess.store(false);
        return;
    }

    // The active channels change only while no callback is set (see
    // updateActivePorts), so they are steady here.
    int ins = 0, outs = 0;
    for (int i = 0; i < inputPorts.size(); ++i)
        if (activeInputs[i])
            if (auto* in = static_cast<float*>(jack_port_get_buffer(inputPorts.getUnchecked(i), n)))
                inputBuffers[ins++] = in;
    for (int i = 0; i < outputPorts.size(); ++i)
        if (activeOutputs[i])
            if (auto* out = static_cast<float*>(jack_port_get_buffer(outputPorts.getUnchecked(i), n)))
                outputBuffers[outs++] = out;

    // This cycle's MIDI, within the buffer's reserved room.
    midi.clear();
    if (midiPort != nullptr)
        if (void* buffer = jack_port_get_buffer(midiPort, n)) {
            const auto count = jack_midi_get_event_count(buffer);
            for (jack_nframes_t i = 0; i < count; ++i) {
                jack_midi_event_t event;
                if (jack_midi_event_get(&event, buffer, i) != 0 || event.size == 0) continue;
                const int bytes = static_cast<int>(event.size);
                if (midi.data.size() + bytes + 6 > midiCapacity) break;
                midi.addEvent(event.buffer, bytes, static_cast<int>(event.time));
            }
        }

    if (ins + outs > 0)
        running->audioDeviceIOCallbackWithContext(inputBuffers.getData(), ins, outputBuffers.getData(), outs,
                                                  frames, {});
    inProcess.store(false);
}

// The library's own lines go to the app's log from the first device type on.
JackAudioMidiDeviceType::JackAudioMidiDeviceType() : juce::AudioIODeviceType("JACK") {
    jacklog::install();
}

void JackAudioMidiDeviceType::scanForDevices() {
    inputNames.clear();
    outputNames.clear();
    jack_status_t status{};
    auto* client = jack_client_open("JuceJackDummy", JackNoStartServer, &status);
    if (client == nullptr) return;
    jacklog::clientGotIn();
    {
        const PortList sources(client, JackPortIsOutput);
        for (int i = 0; sources.names != nullptr && sources.names[i] != nullptr; ++i) {
            const auto name = clientOf(sources.names[i]);
            if (name != JackAudioMidiDevice::clientName) inputNames.addIfNotAlreadyThere(name);
        }
        const PortList sinks(client, JackPortIsInput);
        for (int i = 0; sinks.names != nullptr && sinks.names[i] != nullptr; ++i) {
            const auto name = clientOf(sinks.names[i]);
            if (name != JackAudioMidiDevice::clientName) outputNames.addIfNotAlreadyThere(name);
        }
    }
    jack_client_close(client);
}

juce::StringArray JackAudioMidiDeviceType::getDeviceNames(bool wantInputNames) const {
    return wantInputNames ? inputNames : outputNames;
}

int JackAudioMidiDeviceType::getIndexOfDevice(juce::AudioIODevice* device, bool asInput) const {
    if (auto* d = dynamic_cast<JackAudioMidiDevice*>(device))
        return asInput ? inputNames.indexOf(d->inputClient) : outputNames.indexOf(d->outputClient);
    return -1;
}

juce::AudioIODevice* JackAudioMidiDeviceType::createDevice(const juce::String& outputDeviceName,
                                                           const juce::String& inputDeviceName) {
    if (inputNames.indexOf(inputDeviceName) < 0 && outputNames.indexOf(outputDeviceName) < 0) return nullptr;
    return new JackAudioMidiDevice(inputDeviceName, outputDeviceName, [this] { callDeviceChangeListeners(); });
}

void AppDeviceManager::createAudioDeviceTypes(juce::OwnedArray<juce::AudioIODeviceType>& types) {
    juce::AudioDeviceManager::createAudioDeviceTypes(types);
    for (int i = 0; i < types.size(); ++i)
        if (types[i]->getTypeName() == "JACK") {
            types.set(i, new JackAudioMidiDeviceType(), true);
            return;
        }
    types.add(new JackAudioMidiDeviceType());
}

}  // namespace tarnwick::appkit
