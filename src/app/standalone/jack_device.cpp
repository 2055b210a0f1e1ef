#include "app/standalone/jack_device.h"

#include <algorithm>
#include <thread>
#include <utility>

#include <jack/jack.h>
#include <jack/midiport.h>

#include "app/standalone/jack_client.h"
#include "app/standalone/jack_log.h"
#include "app/standalone/jack_server_calls.h"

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

// A client of the server and what the server's threads touch of it: the
// ports and buffers its process thread reads, the flags its notification
// thread sets. The device and the server calls share it, so that it outlives
// a device whose client the server did not let go in time.
struct JackAudioMidiDevice::Link {
    jack_client_t* client = nullptr;
    juce::Array<jack_port_t*> inputPorts, outputPorts;
    jack_port_t* midiPort = nullptr;
    juce::HeapBlock<float*> inputBuffers, outputBuffers;
    juce::MidiBuffer midi;
    // The channels the process passes on; they change only while no callback
    // is set.
    juce::BigInteger activeInputs, activeOutputs;
    std::atomic<juce::AudioIODeviceCallback*> callback{nullptr};
    std::atomic<bool> inProcess{false};
    std::atomic<int> xruns{0};
    // Counted at every process cycle; the watch reads it.
    std::atomic<std::uint32_t> cycles{0};
    jackclient::ShutdownNotice notice;
    jackclient::PortNews news;
    // The audio ports asked for (inputs, outputs; -1 as in registerPorts),
    // and whether the client is active.
    std::pair<int, int> asked{-1, -1};
    std::atomic<bool> active{false};

    // Opens the client under `wanted` (the plain name when empty), or under
    // the server's next free name when another client holds `wanted`; false
    // without a server (`noServer` says so), or when the name is refused for
    // another reason (it is tried again later). Server calls' thread.
    bool open(const juce::String& wanted) {
        client = jackclient::openNamed(wanted, clientName, notice, &noServer);
        return client != nullptr;
    }
    bool noServer = false;

    // Registers `ins` and `outs` audio ports (for -1, one per port of the
    // other client) and the MIDI port. Server calls' thread.
    void registerPorts(int ins, int outs, const juce::String& inputClient, const juce::String& outputClient) {
        if (ins < 0) ins = portsOf(client, inputClient, false).size();
        if (outs < 0) outs = portsOf(client, outputClient, true).size();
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
    }

    // The other client's ports that our ports of the same direction connect
    // to (its outputs for our inputs), by short name.
    static juce::StringArray portsOf(jack_client_t* client, const juce::String& name, bool outputs) {
        juce::StringArray found;
        const PortList ports(client, outputs ? JackPortIsInput : JackPortIsOutput);
        for (int i = 0; ports.names != nullptr && ports.names[i] != nullptr; ++i)
            if (clientOf(ports.names[i]) == name)
                found.add(juce::String::fromUTF8(ports.names[i]).fromFirstOccurrenceOf(":", false, false));
        return found;
    }

    // Sets the server's callbacks (the process, port news: flags only, taken
    // up by the watch; the xruns) and activates the client; a client the
    // server does not activate is closed. Server calls' thread.
    bool activateNow() {
        jack_set_process_callback(client, &JackAudioMidiDevice::processCallback, this);
        news.listenTo(client);
        jack_set_xrun_callback(
            client,
            [](void* self) {
                static_cast<Link*>(self)->xruns.fetch_add(1, std::memory_order_relaxed);
                return 0;
            },
            this);
        active = jack_activate(client) == 0;
        if (!active) close();
        return active;
    }

    // Closes the client, after a shutdown notice only once the library's
    // thread that told of it has ended. Server calls' thread.
    void close() { jackclient::close(client, notice); }

    void process(int frames) noexcept;
};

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
        } else if (device.link != nullptr && device.link->notice.given()) {
            if (device.link->notice.ended()) device.suspend(serverGoneMessage);
        } else if (device.link != nullptr) {
            device.takePortNews();
            device.watchCycles();
        }
    }
    JackAudioMidiDevice& device;
};

JackAudioMidiDevice::JackAudioMidiDevice(const juce::String& inName, const juce::String& outName,
                                         std::function<void()> channelsChanged, std::shared_ptr<Kept> keptByType)
    : juce::AudioIODevice(outName.isEmpty() ? inName : outName, "JACK"),
      inputClient(inName),
      outputClient(outName),
      kept(keptByType != nullptr ? std::move(keptByType) : std::make_shared<Kept>()),
      notifyChannelsChanged(std::move(channelsChanged)),
      late(std::make_shared<jackcalls::LateKeep<Link>>([](const std::shared_ptr<Link>& l) { l->close(); })),
      watch(std::make_unique<Watch>(*this)) {
    // The name the app's client had last, unless another device of this run
    // holds it now.
    if (!kept->inUse.contains(kept->lastName)) takeName(kept->lastName);
    openClient(-1, -1);
}

void JackAudioMidiDevice::takeName(const juce::String& name) {
    kept->inUse.removeString(ownName);
    ownName = name;
    if (name.isNotEmpty()) kept->inUse.add(name);
}

juce::Array<JackAudioMidiDevice::Connection>& JackAudioMidiDevice::connections() {
    return kept->connections[ownName];
}

const juce::Array<JackAudioMidiDevice::Connection>& JackAudioMidiDevice::keptConnections() const {
    static const juce::Array<Connection> none;
    const auto found = kept->connections.find(ownName);
    return found != kept->connections.end() ? found->second : none;
}

std::shared_ptr<JackAudioMidiDevice::Link> JackAudioMidiDevice::takeLate(int ins, int outs) {
    auto parked = late->take();
    if (parked == nullptr) return nullptr;
    // Of other ports, or of a server that has gone since: opened anew.
    if (parked->asked != std::make_pair(ins, outs) || parked->notice.given()) {
        late->drop(std::move(parked));
        return nullptr;
    }
    return parked;
}

bool JackAudioMidiDevice::openClient(int ins, int outs, bool activating) {
    noServerFound = false;
    auto next = takeLate(ins, outs);
    if (next == nullptr) {
        auto fresh = std::make_shared<Link>();
        fresh->asked = {ins, outs};
        const juce::String wanted = ownName, inName = inputClient, outName = outputClient;
        const bool ran = jackcalls::run(
            [fresh, wanted, ins, outs, inName, outName, activating] {
                if (!fresh->open(wanted)) return;
                fresh->registerPorts(ins, outs, inName, outName);
                if (activating) fresh->activateNow();
            },
            // Not taken in time: the next open takes it, from a server that
            // answers, only slowly.
            [fresh, keep = late] {
                if (fresh->client != nullptr) keep->keep(fresh);
            });
        if (!ran || fresh->client == nullptr) {
            noServerFound = ran && fresh->noServer;
            return false;
        }
        next = fresh;
    } else {
        // The cycles a client kept active ran before the device had it.
        cyclesBefore -= next->cycles.load(std::memory_order_relaxed);
    }
    link = next;
    portCounts = {link->inputPorts.size(), link->outputPorts.size()};
    const auto given = juce::String::fromUTF8(jack_get_client_name(link->client));
    if (ownName.isNotEmpty() && given != ownName) {
        juce::Logger::writeToLog("Audio: the JACK client name \"" + ownName + "\" is taken; the app is \"" + given +
                                 "\" now");
        // The connections kept, and the device's own wiring among them, go
        // with the client to its new name.
        for (auto* byName : {&kept->connections, &kept->chosen}) {
            auto moved = (*byName)[ownName];
            jackclient::rename(moved, ownName, given);
            byName->erase(ownName);
            (*byName)[given] = moved;
        }
    }
    takeName(given);
    return true;
}

void JackAudioMidiDevice::closeClient() {
    if (link == nullptr) return;
    // The device touches the client no more, and counts its cycles on.
    auto gone = std::exchange(link, nullptr);
    cyclesBefore += gone->cycles.load(std::memory_order_relaxed);
    // After a shutdown notice the close waits there for the library's thread
    // that told of it; a server that does not answer keeps the call, and the
    // client with what its server threads reach, until it does (or the
    // process ends). Queued behind every call on the client, and before any
    // open, so the name is free again for the next.
    jackcalls::runSurely([gone] { gone->close(); });
}

JackAudioMidiDevice::~JackAudioMidiDevice() {
    close();
    // No notification reaches the device once it has let go of the client.
    closeClient();
    late->close();
    watch = nullptr;
    kept->inUse.removeString(ownName);
}

const juce::MidiBuffer& JackAudioMidiDevice::cycleMidi() const noexcept {
    static const juce::MidiBuffer none;
    return link != nullptr ? link->midi : none;
}

juce::String JackAudioMidiDevice::midiPortName() const {
    return link != nullptr && link->midiPort != nullptr ? juce::String::fromUTF8(jack_port_name(link->midiPort))
                                                        : juce::String();
}

bool JackAudioMidiDevice::isWaiting() const noexcept {
    return waiting || (link != nullptr && link->notice.given());
}

std::uint32_t JackAudioMidiDevice::cyclesRun() const noexcept {
    return cyclesBefore + (link != nullptr ? link->cycles.load(std::memory_order_relaxed) : 0u);
}

juce::StringArray JackAudioMidiDevice::portsOf(const juce::String& name, bool outputs) const {
    return link != nullptr ? Link::portsOf(link->client, name, outputs) : juce::StringArray();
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
    if (link != nullptr) rates.add(jack_get_sample_rate(link->client));
    return rates;
}

juce::Array<int> JackAudioMidiDevice::getAvailableBufferSizes() {
    juce::Array<int> sizes;
    if (link != nullptr) sizes.add(static_cast<int>(jack_get_buffer_size(link->client)));
    return sizes;
}

int JackAudioMidiDevice::getCurrentBufferSizeSamples() {
    return link != nullptr ? static_cast<int>(jack_get_buffer_size(link->client)) : 0;
}

double JackAudioMidiDevice::getCurrentSampleRate() {
    return link != nullptr ? jack_get_sample_rate(link->client) : 0.0;
}

bool JackAudioMidiDevice::isPlaying() {
    return link != nullptr && link->callback.load() != nullptr;
}

int JackAudioMidiDevice::getXRunCount() const noexcept {
    return link != nullptr ? link->xruns.load(std::memory_order_relaxed) : 0;
}

juce::BigInteger JackAudioMidiDevice::chosenWithPorts(const juce::BigInteger& chosen, int ports) {
    if (ports < 0) return chosen;
    auto active = chosen;
    active.setRange(ports, juce::jmax(0, chosen.getHighestBit() + 1 - ports), false);
    return active;
}

// Also while the device waits for its server: the device manager keeps what
// a device says is active as the channels to open it with next.
juce::BigInteger JackAudioMidiDevice::getActiveOutputChannels() const {
    return chosenWithPorts(chosenOutputs, portCounts.second);
}

juce::BigInteger JackAudioMidiDevice::getActiveInputChannels() const {
    return chosenWithPorts(chosenInputs, portCounts.first);
}

juce::String JackAudioMidiDevice::open(const juce::BigInteger& inputChannels,
                                       const juce::BigInteger& outputChannels, double, int) {
    chosenInputs = inputChannels;
    chosenOutputs = outputChannels;
    chosenConnected = false;
    // A server that has just gone (its notice not yet taken up) or is still
    // away: the device stays, waits for it and comes back as it was.
    if (link != nullptr && link->notice.given() && !waiting) suspend(serverGoneMessage);
    if (!waiting) {
        lastError.clear();
        close();
        // A client given up to a server that did not answer, or none yet:
        // a new one.
        if (link == nullptr) openClient(portCounts.first, portCounts.second, true);
        if (link != nullptr && !activate()) closeClient();
        // No server, or one that does not answer: waited for as after it
        // went away.
        if (link == nullptr) waiting = true;
    }
    if (waiting) {
        close();
        // No error for the caller, which would close the device for it: the
        // callback started next hears why it does not play yet.
        lastError.clear();
        watch->waitForServer();
        return {};
    }
    link->xruns.store(0, std::memory_order_relaxed);
    connectChosen();
    // A device opened on purpose keeps what it has just connected (the
    // deactivation before took every connection down, and with no word of
    // it) beside what its name kept.
    forgetPortNews();
    for (const auto& c : liveConnections()) connections().addIfNotAlreadyThere(c);
    makeKeptConnections();
    updateActivePorts();
    watch->watchServer();
    return lastError;
}

void JackAudioMidiDevice::connectChosen() {
    if (link == nullptr) return;
    // The chosen channels connect to the other client's ports of the same
    // index. The device's own wiring of an earlier open that is not chosen
    // now (the ports of a client chosen away from, or channels no longer
    // chosen) goes with that choice; what a peer or the player connected by
    // hand stays kept, also where the device's choice makes the same
    // connection: the device's own is only what it made alone.
    juce::Array<Connection> wiring;
    const auto wire = [&](const juce::String& other, bool outputs, const juce::BigInteger& chosen) {
        const auto names = portsOf(other, outputs);
        const auto& ours = outputs ? link->outputPorts : link->inputPorts;
        for (int i = 0; i < names.size() && i < ours.size(); ++i) {
            if (!chosen[i]) continue;
            const auto own = juce::String::fromUTF8(jack_port_name(ours[i]));
            const auto full = other + ":" + names[i];
            wiring.add(outputs ? Connection(own, full) : Connection(full, own));
        }
    };
    wire(inputClient, false, chosenInputs);
    wire(outputClient, true, chosenOutputs);
    auto& own = kept->chosen[ownName];
    juce::Array<Connection> made;
    for (const auto& c : wiring)
        if (own.contains(c) || !connections().contains(c)) made.add(c);
    for (const auto& c : own)
        if (!made.contains(c)) connections().removeFirstMatchingValue(c);
    for (const auto& c : made) connections().addIfNotAlreadyThere(c);
    own = made;
    chosenConnected = true;
}

bool JackAudioMidiDevice::activate() {
    if (!link->active) {
        auto l = link;
        if (!jackcalls::run([l] { l->activateNow(); })) {
            // The server does not answer: the client is given up to it.
            closeClient();
            return false;
        }
        if (!link->active) return false;
    }
    deviceIsOpen = true;
    // The name the next device of the run opens under: the one of a device
    // that played (the dialog makes devices of its own only to ask them).
    kept->lastName = ownName;
    cyclesSeen = cyclesRun();
    lastCycleMs = juce::Time::getMillisecondCounterHiRes();
    return true;
}

void JackAudioMidiDevice::tellOfShutdown() {
    if (link != nullptr) link->notice.tell();
}

void JackAudioMidiDevice::suspend(const char* message, bool report) {
    auto* running = link != nullptr ? link->callback.load() : nullptr;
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
    if (!openClient(portCounts.first, portCounts.second, true)) {
        // A server that stopped calling the client (stopped by a signal, say)
        // and is gone now (killed meanwhile) is waited for as one that went
        // away, and said to be.
        if (noServerFound && lastError == stalledMessage) {
            lastError = serverGoneMessage;
            if (resumeWith != nullptr) resumeWith->audioDeviceError(lastError);
        }
        return false;
    }
    if (!activate()) {
        closeClient();
        return false;
    }
    waiting = false;
    forgetPortNews();
    // Channels chosen while the server was away are connected now.
    if (!chosenConnected) connectChosen();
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
    if (link != nullptr && deviceIsOpen && link->notice.given()) {
        // The server has gone: a client of its is closed, never deactivated
        // (the library reads what the server shared, gone with it).
        closeClient();
    } else if (link != nullptr && deviceIsOpen) {
        auto l = link;
        // A server that does not answer keeps the client: it is given up to
        // it, and the next open makes a new one.
        if (!jackcalls::run([l] { l->active = jack_deactivate(l->client) != 0; })) closeClient();
    }
    deviceIsOpen = false;
}

void JackAudioMidiDevice::start(juce::AudioIODeviceCallback* next) {
    if (!deviceIsOpen || link == nullptr) {
        // Opened while the server is away: this callback plays once it is
        // back, and hears why it does not yet.
        if (waiting && next != resumeWith) {
            resumeWith = next;
            if (next != nullptr) next->audioDeviceError(serverGoneMessage);
        }
        return;
    }
    if (next == link->callback.load()) return;
    if (next != nullptr) next->audioDeviceAboutToStart(this);
    auto* old = link->callback.exchange(next);
    // A cycle that picked up the old callback may still run it; it is done
    // with it once it leaves. (A cycle takes a few milliseconds at most.)
    while (link->inProcess.load()) std::this_thread::yield();
    if (old != nullptr) old->audioDeviceStopped();
}

int JackAudioMidiDevice::getOutputLatencyInSamples() {
    return link != nullptr ? longestLatency(link->outputPorts, JackPlaybackLatency) : 0;
}

int JackAudioMidiDevice::getInputLatencyInSamples() {
    return link != nullptr ? longestLatency(link->inputPorts, JackCaptureLatency) : 0;
}

jackclient::OwnPorts JackAudioMidiDevice::ownPorts() const {
    if (link == nullptr) return {};
    jackclient::OwnPorts own{std::shared_ptr<jack_client_t*>(link, &link->client), link->inputPorts,
                             &link->news};
    own.ports.addArray(link->outputPorts);
    own.ports.add(link->midiPort);
    return own;
}

juce::Array<JackAudioMidiDevice::Connection> JackAudioMidiDevice::liveConnections() const {
    return jackclient::ConnectionKeeper::liveOf(ownPorts().ports);
}

void JackAudioMidiDevice::forgetPortNews() {
    keeper.forgetNews(ownPorts());
}

void JackAudioMidiDevice::makeKeptConnections() {
    jackclient::ConnectionKeeper::makeKept(ownPorts(), connections());
}

void JackAudioMidiDevice::takePortNews() {
    // A server that went away takes our connections down with it: what the
    // ports had stays kept for its return.
    if (link == nullptr || waiting || link->notice.given()) return;
    keeper.takeNews(ownPorts(), connections());
}

void JackAudioMidiDevice::watchCycles() {
    if (!deviceIsOpen || link == nullptr) return;
    const auto seen = cyclesRun();
    const double now = juce::Time::getMillisecondCounterHiRes();
    if (seen != cyclesSeen) {
        cyclesSeen = seen;
        lastCycleMs = now;
        stallReported = false;
        return;
    }
    // Half a second, or three cycles of a very long period.
    const double rate = jack_get_sample_rate(link->client);
    const double period = rate > 0.0 ? 1000.0 * jack_get_buffer_size(link->client) / rate : 0.0;
    if (now - lastCycleMs < juce::jmax(static_cast<double>(stallMs), 3.0 * period)) return;
    // Said once a stall, however many opens it takes to end it.
    suspend(stalledMessage, !stallReported);
    stallReported = true;
    reopen();
}

void JackAudioMidiDevice::updateActivePorts() {
    if (link == nullptr || waiting || link->notice.given()) return;
    // The channels chosen, whatever else is connected to their ports: the
    // settings dialog ticks the active channels and flips a tick from them,
    // so a channel the player connected by hand and unticked in the dialog
    // would otherwise stay ticked, its own wiring gone for good.
    const auto ins = getActiveInputChannels();
    const auto outs = getActiveOutputChannels();
    if (ins == link->activeInputs && outs == link->activeOutputs) return;
    // The callback sizes its buffers for the active channels: it starts again.
    auto* running = link->callback.load();
    stop();
    link->activeInputs = ins;
    link->activeOutputs = outs;
    if (running != nullptr) start(running);
    if (notifyChannelsChanged) notifyChannelsChanged();
}

int JackAudioMidiDevice::processCallback(unsigned int frames, void* link) noexcept {
    if (link != nullptr) static_cast<Link*>(link)->process(static_cast<int>(frames));
    return 0;
}

void JackAudioMidiDevice::Link::process(int frames) noexcept {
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
    // An output not chosen plays silence to whatever is connected to it by
    // hand (its buffer would repeat what it held last).
    for (int i = 0; i < outputPorts.size(); ++i)
        if (auto* out = static_cast<float*>(jack_port_get_buffer(outputPorts.getUnchecked(i), n))) {
            if (activeOutputs[i])
                outputBuffers[outs++] = out;
            else
                juce::zeromem(out, sizeof(float) * static_cast<size_t>(n));
        }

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
    auto found = std::make_shared<Found>();
    // The app's own client is no device of its own (chosen, its outputs would
    // feed its inputs); another instance's client is listed as any other
    // program's.
    const auto own = kept->inUse;
    const bool ran = jackcalls::run(
        [found, own] {
            found->answered = jackclient::lookAtServer("JuceJackDummy", [&](jack_client_t* client) {
                jacklog::clientGotIn();
                const PortList sources(client, JackPortIsOutput);
                for (int i = 0; sources.names != nullptr && sources.names[i] != nullptr; ++i) {
                    const auto name = clientOf(sources.names[i]);
                    if (!own.contains(name)) found->inputs.addIfNotAlreadyThere(name);
                }
                const PortList sinks(client, JackPortIsInput);
                for (int i = 0; sinks.names != nullptr && sinks.names[i] != nullptr; ++i) {
                    const auto name = clientOf(sinks.names[i]);
                    if (!own.contains(name)) found->outputs.addIfNotAlreadyThere(name);
                }
            });
        },
        [found, keep = lateScan] {
            if (found->answered) keep->keep(found);
        });
    // One that answers only after the wait lists what it found then; one
    // that does not answer lists what it listed last.
    auto answer = lateScan->take();
    if (ran) answer = found;
    if (answer == nullptr) return;
    inputNames = answer->inputs;
    outputNames = answer->outputs;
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
    return new JackAudioMidiDevice(
        inputDeviceName, outputDeviceName,
        [this, inputDeviceName, outputDeviceName] { channelNews.tell(inputDeviceName, outputDeviceName); }, kept);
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
