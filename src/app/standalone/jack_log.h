#pragma once

// The JACK library's own messages ("Cannot connect to server socket ...",
// "jack server is not running or cannot be started") in the app's log, each
// line once an outage. While no server answers, every try to reach one (the
// device's and the device type's, once a second each) has the library say the
// same few lines again; printed as they came, they buried the app's own lines
// at about ten a second. A line said is kept until a client of ours gets in
// again, and is said again only after that.
//
// The library calls its handlers from any of its threads, its real-time one
// too: the handler copies the line into a fixed table with atomics only (no
// lock, no allocation, no log), and a timer on the message thread writes the
// new lines to the log, as "JACK: <line>".

namespace tarnwick::appkit::jacklog {

// How many distinct lines an outage keeps (later ones are dropped), and the
// longest line kept, in bytes (a longer one is cut).
inline constexpr int capacity = 64;
inline constexpr int lineBytes = 256;

// Routes the library's error and info messages here and starts the timer
// that logs them; once per process, later calls do nothing. Message thread.
void install();

// A client of ours got in: the outage, if any, is over, and its lines may be
// said again at the next one. Any thread, wait-free.
void clientGotIn() noexcept;

// How many times the library has said that it closes and frees the clients
// of a server that went away (it does so within an open; see
// jackclient::goneClientsOpen). Any thread, wait-free.
unsigned clientsFreedByLibrary() noexcept;

// The handler's part: keeps `line` unless it was said already this outage.
// Any thread, wait-free, allocates nothing.
void take(const char* line) noexcept;

// The timer's part: logs the lines kept since the last call, and frees what
// an earlier outage kept. Message thread.
void drain();

}  // namespace tarnwick::appkit::jacklog
