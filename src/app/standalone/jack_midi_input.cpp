#include "app/standalone/jack_midi_input.h"

#include <cerrno>

#include <jack/jack.h>
#include <jack/midiport.h>

#include "app/standalone/jack_log.h"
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

struct JackMidiInput::Client {
    Client() { sem_init(&arrived, 0, 0); }
    ~Client() { sem_destroy(&arrived); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    jack_client_t* handle = nullptr;
    jack_port_t* port = nullptr;
    MidiHandoff handoff;
    // Posted by the JACK thread when it queued something while the reader
    // was not already woken (sem_post neither locks nor allocates); the
    // reader sleeps on it.
    sem_t arrived{};
    std::atomic<bool> woken{false};
};

std::unique_ptr<JackMidiInput> JackMidiInput::open(juce::MidiInputCallback& target,
                                                   const juce::String& clientName) {
    auto client = std::make_shared<Client>();
    auto opened = std::make_shared<bool>(false);
    const bool ran = jackcalls::run(
        [client, opened, name = clientName] {
            jack_status_t status{};
            client->handle = jack_client_open(name.toRawUTF8(), JackNoStartServer, &status);
            if (client->handle == nullptr) return;
            jacklog::clientGotIn();
            client->port = jack_port_register(client->handle, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
            *opened = client->port != nullptr &&
                      jack_set_process_callback(client->handle, &JackMidiInput::process, client.get()) == 0 &&
                      jack_activate(client->handle) == 0;
            if (!*opened) {
                jack_client_close(client->handle);
                client->handle = nullptr;
            }
        },
        // Opened after the wait: nobody reads it.
        [client, opened] {
            if (*opened) jack_client_close(client->handle);
        });
    if (!ran || !*opened) return nullptr;
    return std::unique_ptr<JackMidiInput>(new JackMidiInput(target, std::move(client)));
}

JackMidiInput::JackMidiInput(juce::MidiInputCallback& callback, std::shared_ptr<Client> opened)
    : juce::Thread("JACK MIDI input"), target(callback), client(std::move(opened)) {
    startThread();
}

JackMidiInput::~JackMidiInput() {
    // The reader goes first: what the server's thread still queues is read
    // by nobody, so the client may outlive the input.
    signalThreadShouldExit();
    sem_post(&client->arrived);
    stopThread(2000);
    jackcalls::run([gone = client] {
        jack_deactivate(gone->handle);
        jack_client_close(gone->handle);
    });
}

juce::String JackMidiInput::portName() const {
    return juce::String::fromUTF8(jack_port_name(client->port));
}

// The JACK thread: copy this cycle's short messages into the ring and wake
// the reader once.
int JackMidiInput::process(unsigned int frames, void* arg) noexcept {
    auto& self = *static_cast<Client*>(arg);
    void* buffer = jack_port_get_buffer(self.port, frames);
    const auto count = jack_midi_get_event_count(buffer);
    bool queued = false;
    for (jack_nframes_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, i) == 0)
            queued = self.handoff.push(event.buffer, event.size) || queued;
    }
    if (queued && !self.woken.exchange(true)) sem_post(&self.arrived);
    return 0;
}

void JackMidiInput::run() {
    while (!threadShouldExit()) {
        if (sem_wait(&client->arrived) != 0 && errno == EINTR) continue;
        // Cleared before the drain: a message queued after this point posts
        // again, one queued before it is drained now.
        client->woken.store(false);
        client->handoff.drainTo(target);
    }
}

}  // namespace tarnwick::appkit
