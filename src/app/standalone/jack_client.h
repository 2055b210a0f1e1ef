#pragma once

// What every JACK client of the app does alike, the audio device's and the
// MIDI input's: open under the name it had, and take its server's shutdown
// notice and close only once the library's thread that told of it has ended.

#include <atomic>

#include <juce_core/juce_core.h>

struct _jack_client;

namespace tarnwick::appkit::jackclient {

// The client under which a client asks the server whether another holds its
// name, never one of the names the app's clients take themselves.
inline constexpr const char* nameCheckClient = "JuceJackNameCheck";

// The library's open of a client by name and options (a jack_options_t);
// tests put one that refuses in its place. The server calls' thread.
extern _jack_client* (*openOnServer)(const char* name, int options);

// Opens a client under `wanted`, exactly, or under `plain` (the server's next
// free name when another holds it) when `wanted` is empty or another client
// holds it; null without a server, or when `wanted` is refused for another
// reason (a loaded server refuses one now and then: it is tried again later,
// so that two instances do not trade names). Never starts a server. The
// server calls' thread.
_jack_client* openNamed(const juce::String& wanted, const char* plain);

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
    bool given() const noexcept { return gone.load(); }
    // Whether the client may be closed now: no notice, or its thread ended.
    bool ended() const;

    std::atomic<bool> gone{false};
    // The thread (its system id) that told of the shutdown, and when.
    std::atomic<int> thread{0};
    std::atomic<double> atMs{0.0};
};

// Closes `client` once `notice` allows, and forgets it; nothing for null.
// The server calls' thread.
void close(_jack_client*& client, const ShutdownNotice& notice);

}  // namespace tarnwick::appkit::jackclient
