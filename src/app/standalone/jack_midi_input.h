#pragma once

// A MIDI input on a JACK server: on Linux the framework reads MIDI only from
// the ALSA sequencer, and its JACK audio device has no MIDI ports, so a
// machine whose only sound server is JACK would have no MIDI input at all.
// This opens one JACK MIDI input port (a JACK client of its own) and hands
// what arrives to a MIDI input callback, as the framework's MIDI inputs do.

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>

#include <semaphore.h>

#include <juce_audio_devices/juce_audio_devices.h>

#include "app/standalone/jack_client.h"
#include "app/standalone/jack_server_calls.h"

namespace tarnwick::appkit {

// Short MIDI messages passed from a real-time thread to an ordinary one: a
// fixed ring of fixed-size messages, one writer and one reader, no locks and
// no allocation on either side.
class MidiHandoff {
public:
    static constexpr int capacity = 512;
    // The longest message kept: every channel message and every system
    // common or real-time message fits; system exclusive does not.
    static constexpr std::size_t longest = 3;

    // Writer side (real-time safe). False when the message is empty, longer
    // than `longest` or the ring is full; such a message is dropped.
    bool push(const juce::uint8* bytes, std::size_t size) noexcept;

    // Reader side: hands every queued message to `target` as a message from
    // no particular device, stamped with the time it is handed on (the
    // collectors behind such a callback place messages by that time).
    // Returns how many were handed on.
    int drainTo(juce::MidiInputCallback& target);

    // Messages refused because the ring was full or they did not fit.
    int dropped() const noexcept { return lost.load(std::memory_order_relaxed); }

private:
    struct Message {
        std::array<juce::uint8, longest> bytes{};
        juce::uint8 size = 0;
    };
    juce::AbstractFifo fifo{capacity};
    std::array<Message, capacity> slots{};
    std::atomic<int> lost{0};
};

// A server that goes away under the input (stopped, killed, restarted by a
// patchbay) is noted from its shutdown notice; the client is closed once the
// library's thread that told of it has ended, and opened again, under the
// name it had, once the server answers, its port with the connections it had
// (kept as the audio device keeps its own: a peer that comes back later is
// connected again). An input opened before its server waits for it the same
// way. Messages keep coming to the same target through every client the
// input opens.
class JackMidiInput : private juce::Thread, private juce::Timer {
public:
    // How often the input looks for its server's shutdown notice, and how
    // often it then tries to reach the server again, in milliseconds.
    static constexpr int watchMs = 200;
    static constexpr int retryMs = 1000;

    // Opens the client `clientName` (or the server's next free name) with one
    // MIDI input port "midi_in" on the JACK server the environment names
    // (JACK_DEFAULT_SERVER, else the default one), without starting a
    // server. Where no server answers (in a moment) the input waits for one,
    // and opens the client once it is up. Never null. `target` must outlive
    // the input. Message thread, as is everything below.
    static std::unique_ptr<JackMidiInput> open(juce::MidiInputCallback& target,
                                               const juce::String& clientName);

    // Waits a moment at most for the server to let the client go; a server
    // that does not answer keeps it until it does.
    ~JackMidiInput() override;

    // The port's full name ("<client>:midi_in"), as other clients connect
    // to; empty while the server is away.
    juce::String portName() const;
    // True from the server's going away (or the input's opening without
    // one) until the client is open again.
    bool isWaiting() const;
    // Whether a client of the input's has been open (a server it waits for
    // went away, rather than never came).
    bool hasBeenOpen() const { return ownName.isNotEmpty(); }
    // Whether it holds a client, open or gone with its server and not yet
    // let go of.
    bool hasClient() const { return client != nullptr; }

    // The server's shutdown notice for the client open now, as the library
    // gives it on a thread of its own (tests give it from one of theirs).
    void tellOfShutdown();
    // The port's connections kept for a server or a peer that comes back.
    const juce::Array<jackclient::Connection>& keptConnections() const { return connections; }

private:
    // What the reader takes messages from, fed by every client in turn.
    struct Inbox;
    // A client with what its process thread touches, shared with the server
    // calls that may end after the input.
    struct Client;
    using LateClients = jackcalls::LateKeep<Client>;
    JackMidiInput(juce::MidiInputCallback& target, const juce::String& plain, std::shared_ptr<Inbox> inbox,
                  std::shared_ptr<LateClients> late, std::shared_ptr<Client> client);
    // Opens a client under `name` exactly (the plain `plain` for an empty one,
    // or when another client holds `name`); null when no server answers in
    // time. One opened after the wait is kept in `late`, and taken by the
    // next open while its server is still there.
    static std::shared_ptr<Client> openClient(const juce::String& name, const juce::String& plain,
                                              const std::shared_ptr<Inbox>& inbox,
                                              const std::shared_ptr<LateClients>& late);
    // Closes the client, after every call on it, once its notices allow.
    void giveUp();
    // The client's port as the connections kept see it; none without one.
    jackclient::OwnPorts ownPorts() const;
    void timerCallback() override;
    void run() override;
    static int process(unsigned int frames, void* client) noexcept;

    juce::MidiInputCallback& target;
    std::shared_ptr<Inbox> inbox;
    std::shared_ptr<LateClients> late;
    std::shared_ptr<Client> client;
    // The name asked for first, and the one the server gave (asked for again).
    juce::String plainName, ownName;
    // The port's connections, kept for the client's name through every
    // client the input opens.
    juce::Array<jackclient::Connection> connections;
    jackclient::ConnectionKeeper keeper{watchMs};

    JUCE_DECLARE_NON_COPYABLE(JackMidiInput)
};

}  // namespace tarnwick::appkit
