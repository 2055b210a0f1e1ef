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
// There are two kinds of call. A try (an open, an activation, a connection,
// a scan) may be refused or dropped: while the server seems not to answer
// (a call has overrun its time, or a waiter gave up on a call that has not
// ended yet), the next tries are refused at once, and a try whose waiter gave
// up before it began is not run at all, so a server that does not answer
// collects none of them, and the message thread waits on it once at most
// until it answers again. A must (a client's close, the connections a client
// keeps) is never dropped: it runs once, after every call queued before it,
// however long the server takes (behind a call that never returns, never),
// so what a client's server threads reach (handed to its close as captures)
// lives until the client is closed.
//
// A call that holds the thread past the give-up time (a server, or the
// library itself, that will not let it return) is given up for good: the
// log says so, the thread is left in it (never joined, never killed), and the
// next calls reach the server through a new thread, as after any restart.
// What the call captured is its own and stays alive with it. The calls queued
// behind it stay behind it, unrun, for as long as it holds its thread: the
// musts among them close or connect clients opened before it (of a server
// that does not answer, or in a library that holds that thread), one of them
// maybe the very client the held call is in, which no other thread may touch
// while that call is inside it. Should the call return after all, its late
// step runs, what was queued behind it goes on (in its order, before
// anything queued since) on the thread in its place, and the thread given up
// ends. So a must is never dropped nor run twice, and still runs only after
// every call queued before it.
//
// A try not ended in its time goes on by itself: what it touches must be its
// own (captured by value, or shared), and what it leaves (an opened client
// nobody takes any more) is undone by its `late` step, which runs on the same
// thread right after it. The thread is never joined: a process that quits
// while the server does not answer leaves it in its call, and the server
// drops the client once the process has gone.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace tarnwick::appkit::jackcalls {

// How long the message thread waits for a call, in milliseconds.
inline constexpr int waitMs = 300;

// How long a call may hold the server calls' thread before it is given up for
// good, in milliseconds; tests shorten it. Well over what a server that
// answers takes (a close waits 1.5 s at most for the library's thread that
// told of a shutdown) and over a patchbay's freeze of a few seconds.
extern std::atomic<int> giveUpMs;

// A try: runs `call` on the server calls' thread and waits up to `ms` for it
// (and for the calls queued before it). True once it has run. False when it
// had not ended in time: should it have begun, `late` runs on that thread
// after it, and otherwise neither ever runs; or when it was refused because
// the server seems not to answer (nothing runs).
bool run(std::function<void()> call, std::function<void()> late = {}, int ms = waitMs);

// A must: queues `call`, which runs whatever happens, once every call queued
// before it has ended, and waits up to `ms` for it (not at all while the
// server seems not to answer). True once it has run.
bool runSurely(std::function<void()> call, int ms = waitMs);

// What a try opened after its waiter gave up on it, kept for the caller's next
// try to take at once. Undone instead, a server that answers only slowly
// (each open past the wait) would never have the app in: every open given up
// and closed in turn. What nobody takes is undone with `undo` on the server
// calls' thread: one that comes while another is kept, one the caller does
// not want when it looks, and all once the caller has gone.
template <typename T>
class LateKeep {
public:
    explicit LateKeep(std::function<void(const std::shared_ptr<T>&)> undoIt) : undo(std::move(undoIt)) {}

    // From a late step (server calls' thread).
    void keep(std::shared_ptr<T> late) {
        {
            const std::lock_guard<std::mutex> hold(lock);
            if (open && kept == nullptr) {
                kept = std::move(late);
                return;
            }
        }
        undo(late);
    }

    // The one kept, if any, taken out (message thread).
    std::shared_ptr<T> take() {
        const std::lock_guard<std::mutex> hold(lock);
        return std::exchange(kept, nullptr);
    }

    // One taken and not wanted after all, undone after every call queued.
    void drop(std::shared_ptr<T> unwanted) {
        if (unwanted != nullptr) runSurely([u = std::move(unwanted), undoIt = undo] { undoIt(u); });
    }

    // The caller goes: what is kept is undone, and so is what comes later.
    void close() {
        std::shared_ptr<T> left;
        {
            const std::lock_guard<std::mutex> hold(lock);
            open = false;
            left = std::exchange(kept, nullptr);
        }
        drop(std::move(left));
    }

private:
    std::function<void(const std::shared_ptr<T>&)> undo;
    std::mutex lock;
    std::shared_ptr<T> kept;
    bool open = true;
};

// Whether the server seems not to answer: the call in progress has overrun
// its time, or a call whose waiter gave up on it has not ended yet (on the
// thread of now: one given up for good is past).
bool stuck();

// Calls queued and not yet begun on the thread of now (the tests' look at
// what a stopped server collects).
int queued();

}  // namespace tarnwick::appkit::jackcalls
