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
// There is one such thread for the whole run, and a call that holds it
// holds every call after it, however long: no other thread is made to go
// round it. The JACK library takes one lock of the process for every
// client's open and close, so while a call is held inside an open or a close
// (a close on a stopped server, or the library's own close deadlock) no
// thread of the process can open or close any client, on any server: a
// thread made in its place would wait on that lock, and the opens queued
// behind it would run all at once when it frees, each under the next free
// name. Held elsewhere (an activation, a connection), the call waits on the
// server itself, which a new thread would reach no sooner. So the calls
// wait, in their order, and once the held call returns (the server goes on,
// or its socket closes as a new server replaces it) the closes queued behind
// it run first, the tries given up meanwhile are dropped, and the next open
// finds the client's name free. A call that has held the thread past the
// no-answer time is told by `unanswered`, so the player hears once that the
// server does not answer, and what to do should it never return.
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

// How long a call may hold the server calls' thread before the server is
// said not to answer, in milliseconds; tests shorten it. Well over what a
// server that answers takes (a close waits 1.5 s at most for the library's
// thread that told of a shutdown) and over a patchbay's freeze of a few
// seconds.
extern std::atomic<int> noAnswerMs;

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
// its time, or a call whose waiter gave up on it has not ended yet.
bool stuck();

// Whether the call in progress has held the thread past noAnswerMs: the
// server (or the library) has not answered it for that long, and nothing
// reaches a server until it does.
bool unanswered();

// Calls queued and not yet begun (the tests' look at what a stopped server
// collects).
int queued();

}  // namespace tarnwick::appkit::jackcalls
