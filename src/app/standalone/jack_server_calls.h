#pragma once

// The calls that wait on a JACK server (a client's open and close, its
// activation, a port's registration, a connection) run on one thread of
// their own, one after another, and the message thread waits for each a
// moment at most. A server that stops answering (stopped by a signal, or
// hung) holds every such call until it runs again, and the window, the
// quit and the device watch would hold with it; the calls that only read
// the server's shared graph (ports, connections, the rate) need no server
// and stay where they are.
//
// A call not ended in its time goes on by itself: what it touches must be
// its own (captured by value, or shared), and what it leaves (an opened
// client nobody takes any more) is undone by its `late` step, which runs on
// the same thread right after it. The thread is never joined: a process
// that quits while the server does not answer leaves it in its call, and
// the server drops the client once the process has gone.

#include <functional>

namespace tarnwick::appkit::jackcalls {

// How long the message thread waits for a call, in milliseconds.
inline constexpr int waitMs = 300;

// Runs `call` on the server calls' thread and waits up to `ms` for it (and
// for the calls queued before it). True once it has run; false when it had
// not ended in time, or was not started because the call before it has
// overrun its own time (the server does not answer): `late` then runs on
// that thread after `call`, or in its place.
bool run(std::function<void()> call, std::function<void()> late = {}, int ms = waitMs);

// Queues `call` on that thread without waiting for it.
void post(std::function<void()> call);

// Whether the call in progress has overrun its time (the server seems not to
// answer).
bool stuck();

}  // namespace tarnwick::appkit::jackcalls
