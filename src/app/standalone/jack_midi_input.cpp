#include "app/standalone/jack_midi_input.h"

#include <cerrno>

#include <jack/jack.h>
#include <jack/midiport.h>

#include "app/standalone/jack_client.h"
#include "app/standalone/jack_server_calls.h"

namespace tarnwick::appkit {

bool MidiHandoff::push(const juce::uint8* bytes, std::size_t size) noexcept {
    if (size == 0 || size > longest) {
        lost.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    const auto scope = fifo.write(1);
    if (scope.blockSize1 + scope.blockSize2 == 0) {
        lost.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    auto& slot =
        slots[static_cast<std::size_t>(scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)];
    std::copy(bytes, bytes + size, slot.bytes.begin());
    slot.size = static_cast<juce::uint8>(size);
    return true;
}

int MidiHandoff::drainTo(juce::MidiInputCallback& target) {
    int handed = 0;
    for (;;) {
        Message message;
        {
            const auto scope = fifo.read(1);
            if (scope.blockSize1 + scope.blockSize2 == 0) break;
            message =
                slots[static_cast<std::size_t>(scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)];
        }
        // The framework's collectors need a time stamp on the same clock as
        // a MIDI device's messages.
        const juce::MidiMessage m(message.bytes.data(), message.size,
                                  juce::Time::getMillisecondCounterHiRes() * 0.001);
        target.handleIncomingMidiMessage(nullptr, m);
        ++handed;
    }
    return handed;
}

struct JackMidiInput::Inbox {
    Inbox() { sem_init(&arrived, 0, 0); }
    ~Inbox() { sem_destroy(&arrived); }
    Inbox(const Inbox&) = delete;
    Inbox& operator=(const Inbox&) = delete;

    MidiHandoff handoff;
    // Posted by the JACK thread when it queued something while the reader
    // was not already woken (sem_post neither locks nor allocates); the
    // reader sleeps on it.
    sem_t arrived{};
    std::atomic<bool> woken{false};
};

struct JackMidiInput::Client {
    jack_client_t* handle = nullptr;
    jack_port_t* port = nullptr;
    // The name the server gave, and the port's full name.
    juce::String name, portName;
    std::shared_ptr<Inbox> inbox;
    jackclient::ShutdownNotice notice;
    jackclient::PortNews news;
};

std::shared_ptr<JackMidiInput::Client> JackMidiInput::openClient(const juce::String& name,
                                                                 const juce::String& plain,
                                                                 const std::shared_ptr<Inbox>& inbox,
                                                                 const std::shared_ptr<LateClients>& late) {
    if (auto parked = late->take()) {
        if (!parked->notice.given()) return parked;
        late->drop(std::move(parked));
    }
    auto client = std::make_shared<Client>();
    client->inbox = inbox;
    auto opened = std::make_shared<bool>(false);
    const bool ran = jackcalls::run(
        [client, opened, name, plain] {
            client->handle = jackclient::openNamed(name, plain.toRawUTF8(), client->notice);
            if (client->handle == nullptr) return;
            client->port = jack_port_register(client->handle, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
            *opened = client->port != nullptr &&
                      jack_set_process_callback(client->handle, &JackMidiInput::process, client.get()) == 0;
            if (*opened) client->news.listenTo(client->handle);
            *opened = *opened && jack_activate(client->handle) == 0;
            if (*opened) {
                client->name = juce::String::fromUTF8(jack_get_client_name(client->handle));
                client->portName = juce::String::fromUTF8(jack_port_name(client->port));
            } else {
                jackclient::close(client->handle, client->notice);
            }
        },
        // Opened after the wait: the next open takes it.
        [client, opened, late] {
            if (*opened) late->keep(client);
        });
    if (!ran || !*opened) return nullptr;
    return client;
}

std::unique_ptr<JackMidiInput> JackMidiInput::open(juce::MidiInputCallback& target,
                                                   const juce::String& clientName) {
    auto inbox = std::make_shared<Inbox>();
    auto late = std::make_shared<LateClients>(
        [](const std::shared_ptr<Client>& c) { jackclient::close(c->handle, c->notice); });
    auto client = openClient({}, clientName, inbox, late);
    return std::unique_ptr<JackMidiInput>(
        new JackMidiInput(target, clientName, std::move(inbox), std::move(late), std::move(client)));
}

JackMidiInput::JackMidiInput(juce::MidiInputCallback& callback, const juce::String& plain,
                             std::shared_ptr<Inbox> box, std::shared_ptr<LateClients> lateClients,
                             std::shared_ptr<Client> opened)
    : juce::Thread("JACK MIDI input"),
      target(callback),
      inbox(std::move(box)),
      late(std::move(lateClients)),
      client(std::move(opened)),
      plainName(plain),
      ownName(client != nullptr ? client->name : juce::String()) {
    startThread();
    // No server yet: looked for as after one went away.
    startTimer(client != nullptr ? watchMs : retryMs);
}

JackMidiInput::~JackMidiInput() {
    stopTimer();
    // The reader goes first: what the server's thread still queues is read
    // by nobody, so the client may outlive the input.
    signalThreadShouldExit();
    sem_post(&inbox->arrived);
    stopThread(2000);
    giveUp();
    late->close();
}

void JackMidiInput::giveUp() {
    if (auto gone = std::exchange(client, nullptr))
        jackcalls::runSurely([gone] { jackclient::close(gone->handle, gone->notice); });
}

void JackMidiInput::timerCallback() {
    if (client != nullptr) {
        // A server that went away took the port's connections down with it:
        // they stay kept for its return.
        if (!client->notice.given()) {
            keeper.takeNews(ownPorts(), connections);
        } else if (client->notice.ended()) {
            giveUp();
            startTimer(retryMs);
        }
        return;
    }
    auto opened = openClient(ownName, plainName, inbox, late);
    if (opened == nullptr) return;
    // Another client took the name meanwhile: the connections go with the
    // port to the name the server gave.
    if (ownName.isNotEmpty() && opened->name != ownName)
        jackclient::rename(connections, ownName, opened->name);
    client = std::move(opened);
    ownName = client->name;
    keeper.forgetNews(ownPorts());
    jackclient::ConnectionKeeper::makeKept(ownPorts(), connections);
    startTimer(watchMs);
}

jackclient::OwnPorts JackMidiInput::ownPorts() const {
    if (client == nullptr) return {};
    return {std::shared_ptr<jack_client_t*>(client, &client->handle), {client->port}, &client->news};
}

void JackMidiInput::tellOfShutdown() {
    if (client != nullptr) client->notice.tell();
}

juce::String JackMidiInput::portName() const {
    return client != nullptr && !client->notice.given() ? client->portName : juce::String();
}

bool JackMidiInput::isWaiting() const {
    return client == nullptr || client->notice.given();
}

// The JACK thread: copy this cycle's short messages into the ring and wake
// the reader once.
int JackMidiInput::process(unsigned int frames, void* arg) noexcept {
    auto& self = *static_cast<Client*>(arg);
    auto& box = *self.inbox;
    void* buffer = jack_port_get_buffer(self.port, frames);
    const auto count = jack_midi_get_event_count(buffer);
    bool queued = false;
    for (jack_nframes_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, i) == 0)
            queued = box.handoff.push(event.buffer, event.size) || queued;
    }
    if (queued && !box.woken.exchange(true)) sem_post(&box.arrived);
    return 0;
}

void JackMidiInput::run() {
    while (!threadShouldExit()) {
        if (sem_wait(&inbox->arrived) != 0 && errno == EINTR) continue;
        // Cleared before the drain: a message queued after this point posts
        // again, one queued before it is drained now.
        inbox->woken.store(false);
        inbox->handoff.drainTo(target);
    }
}

}  // namespace tarnwick::appkit
