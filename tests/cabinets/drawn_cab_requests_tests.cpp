/*
 * Follows a drawn cabinet from its definition text to the response a processor uses. A request
 * renders on a thread pool, the result is posted to the message thread, and there it is adopted
 * into the state tree if the state still asks for it. `Posts` stands in for the message thread and
 * `Processor` for the host, so a test decides when and in which order results arrive. The usual
 * order is `asks`, `requestDrawnOnce`, `waitFor`, then `run` or `runAll`. The render cache is
 * shared by the whole program, so these tests use distances of their own.
 */
#include "cabinets/drawn_cab_requests.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "cabinets/cabinet_toml.h"

namespace {

using velomamp::cabs::DrawnCab;
using velomamp::cabs::DrawnCabMarks;
using velomamp::cabs::DrawnCabRequests;
using velomamp::cabs::EmbeddedIrStore;

// A definition the catalogue accepts, made unique by its first microphone's
// distance (the render cache lives for the whole test program).
std::pair<cabir::State, juce::String> definition(double distance) {
    cabir::State state;
    state.box = "4x12-closed";
    // The text keeps three decimals of the distance. Two distances that differ in the fourth would
    // give the same text and so share one cached render.
    state.mic_a.distance = distance;
    const auto text = juce::String::fromUTF8(writeCabinetToml(state).c_str());
    // The state handed back is the one read from the text, not the one built above, so state and
    // text agree after rounding.
    const auto [checked, ok] = cabir::State::fromText(text);
    EXPECT_TRUE(ok) << text;
    return {checked, text};
}

// The WAV a fake render gives for a definition: bytes that differ per text.
std::shared_ptr<const juce::MemoryBlock> fakeWav(const cabir::State& state) {
    // The bytes follow from the state alone, so a test can call this again to work out the key it
    // expects in the tree.
    const auto text = writeCabinetToml(state);
    return std::make_shared<const juce::MemoryBlock>(text.data(), text.size());
}

// The message thread of a test: posted calls wait in a queue until the test
// runs them, in the order it chooses.
class Posts {
public:
    // The returned function is called from pool threads, hence the lock. It keeps a pointer to
    // this object, so `Posts` has to be declared before the processors that use it and outlive
    // them.
    DrawnCabRequests::Post poster() {
        return [this](std::function<void()> call) {
            std::lock_guard<std::mutex> lock(mutex);
            calls.push_back(std::move(call));
            ready.notify_all();
        };
    }
    // Waits until n calls are queued.
    bool waitFor(std::size_t n) {
        std::unique_lock<std::mutex> lock(mutex);
        // The time limit turns a call that never comes into a failed assertion instead of a
        // hanging test. Calls already run still count, so after one `run` the next wait is for 2.
        return ready.wait_for(lock, std::chrono::seconds(20), [&] { return calls.size() >= n; });
    }
    void run(std::size_t index) {
        std::function<void()> call;
        {
            std::lock_guard<std::mutex> lock(mutex);
            call = std::move(calls[index]);
            // The slot is filled with an empty call, not erased. Indices stay valid, and a later
            // `runAll` passes over it without running the work twice or calling a moved-from
            // function.
            calls[index] = [] {};
        }
        // Runs outside the lock, because a call that posts again would otherwise wait for a mutex
        // its own thread holds.
        call();
    }
    void runAll() {
        // The size is asked again on each pass, so calls posted by a running call are run as well.
        for (std::size_t i = 0; i < size(); ++i) run(i);
    }
    std::size_t size() {
        std::lock_guard<std::mutex> lock(mutex);
        return calls.size();
    }

private:
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::function<void()>> calls;
};

// One processor's side of the requests.
struct Processor {
    // With a single thread, the jobs of one processor run in the order they were requested. The
    // racing test below relies on this for its indices.
    juce::ThreadPool pool{1};
    // The number behind the pointer is not read here; what matters is how long the object lives.
    std::shared_ptr<const int> alive = std::make_shared<const int>(0);
    EmbeddedIrStore store;
    DrawnCabMarks marks;
    juce::ValueTree tree{"state"};
    // Atomic because the render function counts on a pool thread while the test reads on its own.
    std::atomic<int> renders{0};
    int edits = 0;
    // A plain flag, so a test changes it while no render is running: before the first request, or
    // after its result has been posted.
    bool failRender = false;
    std::unique_ptr<DrawnCabRequests> requests;

    explicit Processor(Posts& posts) {
        DrawnCabRequests::Host host;
        // A `juce::ValueTree` is a handle to shared data. The copy returned here lets an adoption
        // write into this processor's own tree.
        host.stateTree = [this] { return tree; };
        host.store = &store;
        host.marks = &marks;
        // Counts adoptions. A result that is thrown away must leave this at its old value.
        host.asEdit = [this](const std::function<void()>& adopt) {
            ++edits;
            adopt();
        };
        requests = std::make_unique<DrawnCabRequests>(
            pool, alive,
            [this](const cabir::State& state) {
                ++renders;
                // A failed render has no bytes and no parts, just a message.
                if (failRender) return DrawnCab{nullptr, nullptr, "forced failure"};
                return DrawnCab{fakeWav(state), std::make_shared<const velomamp::cabs::CabParts>(), {}};
            },
            host, posts.poster());
    }
    // Stops the pool and waits without a time limit. The render function uses members of this
    // object, and this body runs before they are destroyed, so no job can reach a dead member.
    ~Processor() { pool.removeAllJobs(true, -1); }

    // Puts the tree in the condition of a state that asks for a definition. The user key is empty
    // unless given, which means that no response has been chosen yet.
    void asks(const juce::String& text, const juce::String& user = {}) {
        tree.setProperty("cab_ir_user", user, nullptr);
        tree.setProperty("cab_ir_from", text, nullptr);
    }
};

TEST(DrawnCabCache, LooksUpStoresAndReplaces) {
    const juce::String text = "cache test text";
    // With the text alone the cache looks up, and a miss gives null bytes. With a result as second
    // argument it stores, replaces what was there and returns the stored entry.
    EXPECT_EQ(velomamp::cabs::drawnCabCache(text).wav, nullptr);
    const auto first = std::make_shared<const juce::MemoryBlock>("a", 1);
    const auto second = std::make_shared<const juce::MemoryBlock>("b", 1);
    EXPECT_EQ(velomamp::cabs::drawnCabCache(text, DrawnCab{first, nullptr, {}}).wav, first);
    EXPECT_EQ(velomamp::cabs::drawnCabCache(text).wav, first);
    velomamp::cabs::drawnCabCache(text, DrawnCab{second, nullptr, {}});
    EXPECT_EQ(velomamp::cabs::drawnCabCache(text).wav, second);
    EXPECT_EQ(velomamp::cabs::drawnCabCache("other text").wav, nullptr);
}

TEST(AdoptDrawnCab, StoresTheBytesAndPointsTheStateAtThem) {
    auto [state, text] = definition(0.101);
    EmbeddedIrStore store;
    DrawnCabMarks marks;
    juce::ValueTree tree("state");
    const juce::MemoryBlock wav("RIFFdrawn", 9);
    auto parts = std::make_shared<const velomamp::cabs::CabParts>();
    const auto key = velomamp::cabs::adoptDrawnCab(tree, state, wav, parts, store, marks);
    EXPECT_EQ(key, velomamp::cabs::embeddedIrKey(wav));
    // 16 hash digits, a hyphen and the byte count. The block has 9 bytes, so the count is one
    // digit and the key has 18 characters.
    EXPECT_EQ(key.length(), 16 + 2);
    EXPECT_TRUE(marks.cabIrChanged.load());
    EXPECT_EQ(marks.drawnKey, key);
    EXPECT_EQ(marks.drawnParts, parts);
    // Properties keep the order in which they were first set, so this pins the user key as the
    // first one written.
    EXPECT_EQ(tree.getPropertyName(0).toString(), "cab_ir_user");
    EXPECT_EQ(tree["cab_ir_user"].toString(), key);
    EXPECT_EQ(tree["cab_ir_name"].toString(), "4x12-closed");
    EXPECT_EQ(tree["cab_ir_from"].toString(), juce::String::fromUTF8(writeCabinetToml(state).c_str()));

    marks.cabIrChanged = false;
    // The same bytes give the same key and no second entry in the store.
    EXPECT_EQ(velomamp::cabs::adoptDrawnCab(tree, state, wav, nullptr, store, marks), key);
    EXPECT_EQ(store.size(), 1u);

    // Bytes the store refuses leave the keys, but the sync is asked to look again.
    marks.cabIrChanged = false;
    juce::ValueTree other("state");
    EXPECT_EQ(velomamp::cabs::adoptDrawnCab(other, state, juce::MemoryBlock(), nullptr, store, marks), "");
    EXPECT_TRUE(marks.cabIrChanged.load());
    EXPECT_EQ(other.getNumProperties(), 0);
    EXPECT_EQ(marks.drawnKey, key);
}

TEST(DrawnCabRequests, RendersOncePerTextAndAdoptsWhileTheStateAsks) {
    Posts posts;
    Processor first(posts), second(posts);
    const auto [state, text] = definition(0.102);
    first.asks(text);
    second.asks(text);
    first.requests->requestDrawnOnce(state, text);
    // Waits for the first result before the second processor asks. Otherwise two pools would race,
    // and the render count checked below would depend on timing.
    ASSERT_TRUE(posts.waitFor(1));
    second.requests->requestDrawnOnce(state, text);
    ASSERT_TRUE(posts.waitFor(2));
    posts.runAll();
    EXPECT_EQ(first.renders + second.renders, 1);  // the second found the cached render
    for (auto* p : {&first, &second}) {
        EXPECT_EQ(p->tree["cab_ir_user"].toString(), velomamp::cabs::embeddedIrKey(*fakeWav(state)));
        EXPECT_EQ(p->edits, 1);
        EXPECT_NE(p->marks.drawnParts, nullptr);
        EXPECT_TRUE(p->marks.cabIrChanged.load());
    }
}

TEST(DrawnCabRequests, AdoptsNothingOnceTheStateWantsSomethingElse) {
    Posts posts;
    Processor p(posts);
    const auto [state, text] = definition(0.103);
    const auto userKey = p.store.add(juce::MemoryBlock("user file", 9));

    // A user response chosen meanwhile, then another definition.
    p.asks(text);
    p.requests->requestDrawnOnce(state, text);
    ASSERT_TRUE(posts.waitFor(1));
    // The chosen key belongs to bytes that are in the store, so it counts as a real choice and the
    // finished render must not replace it.
    p.asks(text, userKey);
    posts.run(0);
    EXPECT_EQ(p.tree["cab_ir_user"].toString(), userKey);
    // Clears the user key again. This time the result is dropped because the state asks for
    // another text than the one rendered.
    p.asks("another definition");
    p.requests->requestDrawnOnce(state, text);
    ASSERT_TRUE(posts.waitFor(2));
    posts.run(1);
    EXPECT_EQ(p.tree["cab_ir_user"].toString(), "");
    EXPECT_EQ(p.edits, 0);
    EXPECT_FALSE(p.marks.cabIrChanged.load());
}

TEST(DrawnCabRequests, ARestoredDrawnCabinetWhoseBytesAreMissingIsAdopted) {
    Posts posts;
    Processor p(posts);
    const auto [state, text] = definition(0.104);
    // The saved state named bytes that did not come back with it.
    p.asks(text, "0123456789abcdef-42");
    p.requests->requestDrawnOnce(state, text);
    ASSERT_TRUE(posts.waitFor(1));
    posts.runAll();
    EXPECT_EQ(p.tree["cab_ir_user"].toString(), velomamp::cabs::embeddedIrKey(*fakeWav(state)));
    EXPECT_NE(p.store.find(p.tree["cab_ir_user"].toString()), nullptr);
}

TEST(DrawnCabRequests, AFailedRenderChangesNothingAndIsNotCached) {
    Posts posts;
    Processor p(posts);
    const auto [state, text] = definition(0.105);
    p.asks(text);
    p.failRender = true;
    p.requests->requestDrawnOnce(state, text);
    ASSERT_TRUE(posts.waitFor(1));
    posts.runAll();
    EXPECT_EQ(p.tree["cab_ir_user"].toString(), "");
    EXPECT_EQ(p.store.size(), 0u);
    EXPECT_FALSE(p.marks.cabIrChanged.load());
    p.failRender = false;
    p.requests->requestDrawnOnce(state, text);
    ASSERT_TRUE(posts.waitFor(2));
    posts.runAll();
    // A cached failure would have answered the second request and left the count at 1.
    EXPECT_EQ(p.renders, 2);
    EXPECT_NE(p.tree["cab_ir_user"].toString(), "");
}

TEST(DrawnCabRequests, ARequestOutlivingItsProcessorDoesNothing) {
    Posts posts;
    juce::ValueTree tree;
    {
        Processor p(posts);
        const auto [state, text] = definition(0.106);
        p.asks(text);
        // The handle keeps the tree's data alive after the processor is gone, so the test can
        // still look for a late write.
        tree = p.tree;
        p.requests->requestDrawnOnce(state, text);
        // The call has to be in the queue before the processor is destroyed. Its destructor may
        // remove a waiting job, and then there would be nothing left to run.
        ASSERT_TRUE(posts.waitFor(1));
    }
    posts.runAll();  // the processor and its requests are gone
    EXPECT_EQ(tree["cab_ir_user"].toString(), "");
}

TEST(DrawnCabRequests, OnlyTheDefinitionTheStateAsksForLastIsAdopted) {
    // Two requests race: whichever result reaches the message thread first,
    // the state ends with the response of the definition it asks for.
    for (const bool newerFirst : {false, true}) {
        SCOPED_TRACE(newerFirst ? "newer result first" : "older result first");
        Posts posts;
        Processor p(posts);
        // Both passes use fresh distances, since a text from the first pass would be found in the
        // cache during the second.
        const auto [older, olderText] = definition(newerFirst ? 0.111 : 0.112);
        const auto [newer, newerText] = definition(newerFirst ? 0.113 : 0.114);
        p.asks(olderText);
        p.requests->requestDrawnOnce(older, olderText);
        p.asks(newerText);
        p.requests->requestDrawnOnce(newer, newerText);
        ASSERT_TRUE(posts.waitFor(2));
        // Index 0 is the older result and index 1 the newer, whichever is run first.
        posts.run(newerFirst ? 1 : 0);
        posts.run(newerFirst ? 0 : 1);
        EXPECT_EQ(p.tree["cab_ir_user"].toString(), velomamp::cabs::embeddedIrKey(*fakeWav(newer)));
        EXPECT_EQ(p.tree["cab_ir_from"].toString(), juce::String::fromUTF8(writeCabinetToml(newer).c_str()));
        // One edit in both orders: the older result is dropped even when it arrives while nothing
        // has been adopted.
        EXPECT_EQ(p.edits, 1);
    }
    // The user goes back to the first definition before either result arrives:
    // the first is adopted, and the second then finds a response chosen.
    Posts posts;
    Processor p(posts);
    const auto [a, aText] = definition(0.115);
    const auto [b, bText] = definition(0.116);
    p.asks(aText);
    p.requests->requestDrawnOnce(a, aText);
    p.asks(bText);
    p.requests->requestDrawnOnce(b, bText);
    p.asks(aText);
    ASSERT_TRUE(posts.waitFor(2));
    posts.runAll();
    EXPECT_EQ(p.tree["cab_ir_user"].toString(), velomamp::cabs::embeddedIrKey(*fakeWav(a)));
    EXPECT_EQ(p.edits, 1);
}

}  // namespace
