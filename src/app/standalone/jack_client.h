#pragma once

// What every JACK client of the app does alike, the audio device's and the
// MIDI input's: open under the name it had, take its server's shutdown notice
// and close only once the library's thread that told of it has ended, and
// keep the connections of its ports for its name through server restarts.

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

#include <juce_core/juce_core.h>

struct _jack_client;
struct _jack_port;

namespace tarnwick::appkit::jackclient {

// The client under which a client asks the server whether another holds its
// name, never one of the names the app's clients take themselves.
inline constexpr const char* nameCheckClient = "JuceJackNameCheck";

// The library's open of a client by name and options (a jack_options_t),
// with what it says of a refusal (a jack_status_t) in `status`; tests put
// one that refuses in its place. The server calls' thread.
extern _jack_client* (*openOnServer)(const char* name, int options, int* status);

// The library's close of a client, as `close` calls it; tests put a recorder
// in its place. The server calls' thread.
extern void (*closeOnServer)(_jack_client* client);

// The server's shutdown notice of a client. The library gives it on a thread
// of its own, at times its real-time one: `tell` only stores.
//
// Closing the client cancels the library's notification thread wherever it
// is, and the server's last notices (its own clients leaving) follow its
// shutdown notice on that thread; cancelled inside the library's lock for
// them, it left that lock held and every later client of the process hung.
// The thread that told of the shutdown ends once the server's socket closes:
// the client is closed after it, or after a second and a half should it not
// end.
struct ShutdownNotice {
    // The library's callback (its argument a ShutdownNotice).
    static void told(void* notice);
    // Any thread, wait-free.
    void tell() noexcept;
    // The server has gone, or the library has freed the client.
    bool given() const noexcept { return gone.load() || freed.load(); }
    // Whether the client may be closed now: no notice, or its thread ended.
    bool ended() const;

    std::atomic<bool> gone{false};
    // The library closed and freed the client itself (see goneClientsOpen):
    // it is let go of without a close.
    std::atomic<bool> freed{false};
    // The thread (its system id) that told of the shutdown, and when.
    std::atomic<int> thread{0};
    std::atomic<double> atMs{0.0};
};

// Opens a client under `wanted`, exactly, or under `plain` (the server's next
// free name when another holds it) when `wanted` is empty or another client
// holds it, with `notice` as its shutdown notice; null without a server
// (`noServer` then says so), or when `wanted` is refused for another reason
// (a loaded server refuses one now and then: it is tried again later, so
// that two instances do not trade names). Never starts a server. The client
// is closed through `close`, with the same notice, which must live until
// then. The server calls' thread.
_jack_client* openNamed(const juce::String& wanted, const char* plain, ShutdownNotice& notice,
                        bool* noServer = nullptr);

// The library keeps one view of its server for the whole process: once any
// client has heard that its server went away, the next open of a client
// (one that fails for want of a server too) first closes and frees every
// client of the process still open, under their holders' feet, and a close
// of one of them after that crashes in the library. So while a client of
// the app's whose server has gone is still open, no client is opened: such
// an open is refused as one without a server, and tried again by its caller
// once the client has been closed, as its holder's watch closes it. Should
// the library free the clients all the same (its server gone a moment
// before an open, too late for the notice to tell), it says so in a line of
// its own; every client then open is taken as gone and freed, and closed no
// more through the library.
//
// The app's clients open now whose server has gone (their notice given)
// and that have not been closed yet. Any thread.
int goneClientsOpen();

// Closes `client` once `notice` allows (one the library freed is only let
// go of), and forgets it; nothing for null. The server calls' thread.
void close(_jack_client*& client, const ShutdownNotice& notice);

// Opens a client under `name` for a look at the server (whether a name is
// taken, which ports there are), has `look` read it and closes it as every
// client of the app's is closed: through closeOnServer, after a shutdown
// notice only once the library's thread that told of it has ended. Closed
// at once, one whose server had just gone was closed while that thread was
// still in the library, met the library's close deadlock and held the server
// calls' thread with it (a server that goes during the close itself still
// may hold it: the server calls give such a call up). False without a
// server (nothing is looked at). The server calls' thread.
bool lookAtServer(const char* name, const std::function<void(_jack_client*)>& look);

// A connection of a client's port, (source, destination) by full port names.
using Connection = std::pair<juce::String, juce::String>;

// Moves the connections of the client `from`'s ports to the client `to`
// (the name the server gave when another client held `from`).
void rename(juce::Array<Connection>& connections, const juce::String& from, const juce::String& to);

// What the server tells of ports on the client's notification thread, which
// the library ends by cancelling it wherever it is: flags only, taken up on
// the message thread.
struct PortNews {
    // Has the library raise the flags for `client`; before its activation.
    void listenTo(_jack_client* client);
    // A connection of any port was made or broken, a port appeared.
    std::atomic<bool> connected{false}, appeared{false};
};

// An open client as the connections kept see it: the client (shared with
// what owns it, so that a connection made later on the server calls' thread
// finds it there, or null once it is closed), its own ports and its news.
struct OwnPorts {
    std::shared_ptr<_jack_client*> client;
    juce::Array<_jack_port*> ports;
    PortNews* news = nullptr;
    bool isOpen() const { return client != nullptr && *client != nullptr && news != nullptr; }
};

// Keeps a connection of a client's ports until it is broken while both its
// ends exist: a peer that leaves (or a server that goes) takes the
// connection down with it, and it is made again when the peer's port comes
// back, whichever of the two returns first. What is kept belongs to the
// client's name and is held by the owner (it outlives each client); this
// holds what the looks between two news need. Message thread.
class ConnectionKeeper {
public:
    // How often the owner takes up the news, in milliseconds.
    explicit ConnectionKeeper(int lookMs) : lookMs(lookMs) {}

    // Every live connection of the ports.
    static juce::Array<Connection> liveOf(const juce::Array<_jack_port*>& ports);
    // Whether the server has a port of that full name.
    static bool portExists(const OwnPorts& own, const juce::String& name);
    // Makes the connections on the server: later should it not answer now
    // (the client's close, if any, comes after).
    static void connectOnServer(const OwnPorts& own, juce::Array<Connection> wanted);
    // Makes each kept connection whose two ends exist and that is not made.
    static void makeKept(const OwnPorts& own, const juce::Array<Connection>& kept);

    // Takes up what the server told of ports since the last look: new
    // connections are kept, a returning port gets its kept connections, and
    // a connection broken while both its ends exist is forgotten. True when
    // the server told of anything.
    bool takeNews(const OwnPorts& own, juce::Array<Connection>& kept);
    // Drops what the server told of ports before now: the connections are
    // set afresh (an open on purpose, a reopen after the server's return).
    void forgetNews(const OwnPorts& own);

private:
    // A connection broken while both its ends still exist a moment later was
    // broken by someone: it is no longer kept.
    void settleBroken(const OwnPorts& own, juce::Array<Connection>& kept);

    int lookMs;
    // Connections the server said were broken, with when: kept unless both
    // ends are still there at the next look.
    juce::Array<std::pair<Connection, double>> brokenAt;
};

}  // namespace tarnwick::appkit::jackclient
