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
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    bool givenUp = false;
};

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

    bool overrun() const {
        const auto since = startedAt.load();
        return since != 0 && Clock::now().time_since_epoch().count() - since >
                                 std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(waitMs)).count();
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
            startedAt.store(Clock::now().time_since_epoch().count());
            if (next->call) next->call();
            startedAt.store(0);
            bool late = false;
            {
                const std::lock_guard<std::mutex> hold(next->lock);
                next->done = true;
                late = next->givenUp;
            }
            next->ended.notify_all();
            if (late && next->late) next->late();
        }
    }

    std::mutex lock;
    std::condition_variable waiting;
    std::deque<std::shared_ptr<Call>> calls;
    // When the call in progress began (the clock's count), 0 between calls.
    std::atomic<Clock::rep> startedAt{0};
};

// Made once and never destroyed: a call still in a server that does not
// answer holds the thread when the process ends.
Worker& worker() {
    static Worker* const one = new Worker;
    return *one;
}

}  // namespace

bool run(std::function<void()> call, std::function<void()> late, int ms) {
    auto& w = worker();
    if (w.overrun()) {
        if (late) post(std::move(late));
        return false;
    }
    auto job = std::make_shared<Call>();
    job->call = std::move(call);
    job->late = std::move(late);
    w.queue(job);
    std::unique_lock<std::mutex> hold(job->lock);
    if (job->ended.wait_for(hold, std::chrono::milliseconds(ms), [&] { return job->done; })) return true;
    job->givenUp = true;
    return false;
}

void post(std::function<void()> call) {
    auto job = std::make_shared<Call>();
    job->call = std::move(call);
    worker().queue(std::move(job));
}

bool stuck() {
    return worker().overrun();
}

}  // namespace tarnwick::appkit::jackcalls
