#include "app/standalone/jack_server_calls.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include <juce_core/juce_core.h>

namespace tarnwick::appkit::jackcalls {

namespace {

using Clock = std::chrono::steady_clock;

class Worker;

// One call with its waiter.
struct Call {
    std::function<void()> call, late;
    bool must = false;
    std::mutex lock;
    std::condition_variable ended;
    bool begun = false;
    bool done = false;
    bool givenUp = false;
    // The thread whose count of calls given up it is in, once its waiter
    // gave up (the call may run on the next thread after that one's end).
    Worker* countedOn = nullptr;
};

Worker& current();

// A server calls' thread and its queue. Never destroyed: one given up for
// good is kept (each new one holds the one before), its thread still in
// the call it was given up in.
class Worker {
public:
    explicit Worker(Worker* replaced = nullptr) : before(replaced) { std::thread([this] { loop(); }).detach(); }

    // On a thread given up for good, the call goes to the one in its place.
    void queue(std::shared_ptr<Call> call) {
        {
            const std::lock_guard<std::mutex> hold(lock);
            if (!givenUpForGood) {
                calls.push_back(std::move(call));
                waiting.notify_one();
                return;
            }
        }
        current().queue(std::move(call));
    }

    // The calls a thread given up for good left unbegun, queued before any
    // of this thread's.
    void adopt(std::deque<std::shared_ptr<Call>> left) {
        if (left.empty()) return;
        {
            const std::lock_guard<std::mutex> hold(lock);
            if (!givenUpForGood) {
                calls.insert(calls.begin(), std::make_move_iterator(left.begin()),
                             std::make_move_iterator(left.end()));
                waiting.notify_one();
                return;
            }
        }
        current().adopt(std::move(left));
    }

    // A waiter that gave up has seen the server not answer: until the call it
    // left has ended (or been dropped), nothing waits on the server again.
    // The step's own time alone would not say so soon enough: it began after
    // its waiter started to wait (later still behind other calls), so when
    // the waiter gives up it has not overrun yet, and the next waiter of the
    // same pass would wait its whole time as well.
    bool overrun() const { return abandoned.load() > 0 || heldFor(waitMs); }

    // Called with the call's lock held, as its waiter gives up on it.
    void gaveUp(Call& call) {
        call.countedOn = this;
        ++abandoned;
    }

    int pending() {
        const std::lock_guard<std::mutex> hold(lock);
        return static_cast<int>(calls.size());
    }

    // Gives the thread up for good when its step has held it past the give-up
    // time: it takes no call any more, and once its step returns (if ever) it
    // ends that call and hands what is queued behind it on. True when it was
    // given up now.
    bool giveUpIfHeld() {
        if (!heldFor(giveUpMs.load())) return false;
        const std::lock_guard<std::mutex> hold(lock);
        // The step's end clears its start under the lock: still held here.
        if (givenUpForGood || !heldFor(giveUpMs.load())) return false;
        givenUpForGood = true;
        return true;
    }

private:
    bool heldFor(int ms) const {
        const auto since = startedAt.load();
        return since != 0 && Clock::now().time_since_epoch().count() - since >
                                 std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(ms)).count();
    }

    void loop() {
        for (;;) {
            std::shared_ptr<Call> next;
            {
                std::unique_lock<std::mutex> hold(lock);
                waiting.wait(hold, [this] { return givenUpForGood || !calls.empty(); });
                if (givenUpForGood) break;
                next = std::move(calls.front());
                calls.pop_front();
            }
            {
                // A try nobody waits for any more is dropped before it begins.
                const std::lock_guard<std::mutex> hold(next->lock);
                if (next->givenUp && !next->must) {
                    --next->countedOn->abandoned;
                    continue;
                }
                next->begun = true;
            }
            timed(next->call);
            bool late = false;
            {
                const std::lock_guard<std::mutex> hold(next->lock);
                next->done = true;
                late = next->givenUp;
            }
            next->ended.notify_all();
            if (late) {
                timed(next->late);
                --next->countedOn->abandoned;
            }
        }
        // Given up for good, and back: what it had queued goes on, in its
        // order, on the thread in its place, and this one ends.
        std::deque<std::shared_ptr<Call>> left;
        {
            const std::lock_guard<std::mutex> hold(lock);
            left.swap(calls);
        }
        current().adopt(std::move(left));
    }

    // Runs a step with its start noted, so that one the server holds counts
    // as overrun, the late steps too.
    void timed(const std::function<void()>& step) {
        if (!step) return;
        startedAt.store(Clock::now().time_since_epoch().count());
        step();
        const std::lock_guard<std::mutex> hold(lock);
        startedAt.store(0);
    }

    // The one it took the place of, kept reachable.
    [[maybe_unused]] Worker* const before;
    std::mutex lock;
    std::condition_variable waiting;
    std::deque<std::shared_ptr<Call>> calls;
    bool givenUpForGood = false;
    // When the step in progress began (the clock's count), 0 between steps.
    std::atomic<Clock::rep> startedAt{0};
    // Calls whose waiters gave up on them here and that have not ended yet.
    std::atomic<int> abandoned{0};
};

// The server calls' thread of now: a new one in place of one that a call has
// held past the give-up time. Made once each and never destroyed: a call
// still in a server that does not answer holds the thread when the process
// ends.
Worker& current() {
    static std::mutex picking;
    static Worker* one = new Worker;
    Worker* replaced = nullptr;
    Worker* now = nullptr;
    {
        const std::lock_guard<std::mutex> hold(picking);
        if (one->giveUpIfHeld()) {
            replaced = one;
            one = new Worker(replaced);
        }
        now = one;
    }
    if (replaced != nullptr)
        juce::Logger::writeToLog("Audio: a JACK server call has not returned in " +
                                 juce::String(giveUpMs.load() / 1000.0, 1) +
                                 " s; it is given up, and the next calls reach the server through a new thread");
    return *now;
}

// Queues the call and waits for it up to `ms`; on a timeout the call is given
// up (a try that has not begun is then dropped, one that has ends with its
// late step).
bool queueAndWait(std::shared_ptr<Call> job, Worker& worker, int ms) {
    worker.queue(job);
    std::unique_lock<std::mutex> hold(job->lock);
    if (ms > 0 && job->ended.wait_for(hold, std::chrono::milliseconds(ms), [&] { return job->done; }))
        return true;
    if (job->done) return true;
    job->givenUp = true;
    worker.gaveUp(*job);
    return false;
}

}  // namespace

std::atomic<int> giveUpMs{8000};

bool run(std::function<void()> call, std::function<void()> late, int ms) {
    auto& worker = current();
    if (worker.overrun()) return false;
    auto job = std::make_shared<Call>();
    job->call = std::move(call);
    job->late = std::move(late);
    return queueAndWait(std::move(job), worker, ms);
}

bool runSurely(std::function<void()> call, int ms) {
    auto& worker = current();
    auto job = std::make_shared<Call>();
    job->call = std::move(call);
    job->must = true;
    return queueAndWait(std::move(job), worker, worker.overrun() ? 0 : ms);
}

bool stuck() {
    return current().overrun();
}

int queued() {
    return current().pending();
}

}  // namespace tarnwick::appkit::jackcalls
