#include "app/standalone/jack_server_calls.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace tarnwick::appkit::jackcalls {

namespace {

using Clock = std::chrono::steady_clock;

// One call with its waiter.
struct Call {
    std::function<void()> call, late;
    bool must = false;
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    bool givenUp = false;
};

// The server calls' thread and its queue: one for the whole run, never
// joined, never destroyed (a call still in a server that does not answer
// holds the thread when the process ends).
class Worker {
public:
    Worker() { std::thread([this] { loop(); }).detach(); }

    void queue(std::shared_ptr<Call> call) {
        {
            const std::lock_guard<std::mutex> hold(lock);
            calls.push_back(std::move(call));
        }
        waiting.notify_one();
    }

    // A waiter that gave up has seen the server not answer: until the call it
    // left has ended (or been dropped), nothing waits on the server again.
    // The step's own time alone would not say so soon enough: it began after
    // its waiter started to wait (later still behind other calls), so when
    // the waiter gives up it has not overrun yet, and the next waiter of the
    // same pass would wait its whole time as well.
    bool overrun() const { return abandoned.load() > 0 || heldFor(waitMs); }

    bool heldFor(int ms) const {
        const auto since = startedAt.load();
        return since != 0 && Clock::now().time_since_epoch().count() - since >
                                 std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(ms)).count();
    }

    // Called with the call's lock held, as its waiter gives up on it.
    void gaveUp() { ++abandoned; }

    int pending() {
        const std::lock_guard<std::mutex> hold(lock);
        return static_cast<int>(calls.size());
    }

private:
    void loop() {
        for (;;) {
            std::shared_ptr<Call> next;
            {
                std::unique_lock<std::mutex> hold(lock);
                waiting.wait(hold, [this] { return !calls.empty(); });
                next = std::move(calls.front());
                calls.pop_front();
            }
            {
                // A try nobody waits for any more is dropped before it begins.
                const std::lock_guard<std::mutex> hold(next->lock);
                if (next->givenUp && !next->must) {
                    --abandoned;
                    continue;
                }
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
                --abandoned;
            }
        }
    }

    // Runs a step with its start noted, so that one the server holds counts
    // as overrun, the late steps too.
    void timed(const std::function<void()>& step) {
        if (!step) return;
        startedAt.store(Clock::now().time_since_epoch().count());
        step();
        startedAt.store(0);
    }

    std::mutex lock;
    std::condition_variable waiting;
    std::deque<std::shared_ptr<Call>> calls;
    // When the step in progress began (the clock's count), 0 between steps.
    std::atomic<Clock::rep> startedAt{0};
    // Calls whose waiters gave up on them and that have not ended yet.
    std::atomic<int> abandoned{0};
};

Worker& worker() {
    static Worker* const one = new Worker;
    return *one;
}

// Queues the call and waits for it up to `ms`; on a timeout the call is given
// up (a try that has not begun is then dropped, one that has ends with its
// late step).
bool queueAndWait(std::shared_ptr<Call> job, int ms) {
    auto& calls = worker();
    calls.queue(job);
    std::unique_lock<std::mutex> hold(job->lock);
    if (ms > 0 && job->ended.wait_for(hold, std::chrono::milliseconds(ms), [&] { return job->done; }))
        return true;
    if (job->done) return true;
    job->givenUp = true;
    calls.gaveUp();
    return false;
}

}  // namespace

std::atomic<int> noAnswerMs{8000};

bool run(std::function<void()> call, std::function<void()> late, int ms) {
    if (worker().overrun()) return false;
    auto job = std::make_shared<Call>();
    job->call = std::move(call);
    job->late = std::move(late);
    return queueAndWait(std::move(job), ms);
}

bool runSurely(std::function<void()> call, int ms) {
    auto job = std::make_shared<Call>();
    job->call = std::move(call);
    job->must = true;
    return queueAndWait(std::move(job), worker().overrun() ? 0 : ms);
}

bool stuck() {
    return worker().overrun();
}

bool unanswered() {
    return worker().heldFor(noAnswerMs.load());
}

int queued() {
    return worker().pending();
}

}  // namespace tarnwick::appkit::jackcalls
