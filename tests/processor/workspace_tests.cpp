/*
 * These tests drive an undo history, its slots and its saved form by hand, with no real timer. An
 * edit to the live tree is noticed by tick() and, after enough quiet ticks, the state before it
 * becomes an undo entry; commit() does this at once. Holds gather edits into one labelled entry,
 * gestures let edits through without one, and stores, undo, redo and slot switches work on the
 * same lists. Several tests write fields such as holdDepth directly, so they rely on what the
 * fields mean as well as on the calls.
 */
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "processor/workspace.h"

namespace {

using velomamp::Workspace;

// A live "state" tree with one property per parameter, and a workspace over it
// that counts its callbacks.
struct Rig {
    // Must stay above ws: the workspace already reads the state while it is being constructed,
    // through lambdas that use this member.
    juce::ValueTree state{"state"};
    Workspace ws{
        [this] { return state.createCopy(); },
        [this](const juce::ValueTree& t) { state.copyPropertiesAndChildrenFrom(t.createCopy(), nullptr); }};
    int changes = 0;
    std::vector<int> events;

    // clear() takes the baseline again now that the properties are set; the one from construction
    // saw an empty tree, and the first tick would take gain and bass for an edit. The change count
    // is reset afterwards, but the revision that clear() adds stays, so tests save the revision
    // first or add one.
    Rig() {
        state.setProperty("gain", 0.5, nullptr);
        state.setProperty("bass", 0.5, nullptr);
        ws.onChange = [this] { ++changes; };
        ws.onEvent = [this](int e) { events.push_back(e); };
        ws.clear();
        changes = 0;
    }
    void set(const char* id, double v) { state.setProperty(id, v, nullptr); }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) ws.tick();
    }
    Workspace::SlotHistory& history() { return ws.current(); }
    juce::ValueTree withGain(double v) const {
        auto t = state.createCopy();
        t.setProperty("gain", v, nullptr);
        return t;
    }
};

TEST(Workspace, ConstructionRaisesCountsToOne) {
    // One number is negative and two are zero, and each is raised to 1, so there is a slot for
    // current() to return.
    Workspace ws{[] { return juce::ValueTree("state"); }, [](const juce::ValueTree&) {}, 0, -3, 0};
    EXPECT_EQ(ws.count, 1);
    EXPECT_EQ(ws.maxHistory, 1);
    EXPECT_EQ(ws.debounceTicks, 1);
    EXPECT_EQ(ws.snaps.size(), 1u);
    EXPECT_EQ(ws.histories.size(), 1u);
    EXPECT_TRUE(ws.current().baseline.isValid());
}

// The tick that first sees a change only starts the wait; twelve more without a change commit it.
// With an edit at tick 0, ticks 1 to 12 are the quiet ones, so 13 ticks give an entry and 12 give
// none. A further edit starts the wait again: the long turn is last seen changing at tick 59, so
// ticks 60 to 71 must pass, 72 in all.
TEST(Workspace, DebounceTable) {
    struct Case {
        const char* name;
        std::vector<int> editsAtTick;  // ticks at which "gain" changes
        int totalTicks;
        size_t entries;
    };
    const Case cases[] = {
        {"one edit, eleven quiet ticks after the first seeing", {0}, 12, 0},
        {"one edit, twelve quiet ticks after the first seeing", {0}, 13, 1},
        {"continuous turn for two seconds, then left",
         [] {
             std::vector<int> v;
             for (int i = 0; i < 60; ++i) v.push_back(i);
             return v;
         }(),
         60 + 11, 0},
        {"continuous turn, then twelve quiet ticks",
         [] {
             std::vector<int> v;
             for (int i = 0; i < 60; ++i) v.push_back(i);
             return v;
         }(),
         60 + 12, 1},
        {"two edits 100 ms apart", {0, 3}, 3 + 13, 1},
        {"two edits far apart", {0, 30}, 30 + 13, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        const auto before = rig.state.createCopy();
        size_t next = 0;
        for (int t = 0; t < c.totalTicks; ++t) {
            // The edit comes before the tick of the same number, so that tick is the one that sees
            // it.
            if (next < c.editsAtTick.size() && c.editsAtTick[next] == t) {
                rig.set("gain", 0.1 + 0.01 * t);
                ++next;
            }
            rig.ws.tick();
        }
        EXPECT_EQ(rig.history().undo.size(), c.entries);
        EXPECT_EQ(rig.changes, static_cast<int>(c.entries));
        // Edits merged into one entry go back to the state before the first of them, not to a
        // value on the way.
        if (c.entries == 1) {
            EXPECT_TRUE(rig.history().undo.front().state.isEquivalentTo(before));
            EXPECT_EQ(rig.history().undo.front().kind, Workspace::kindCommit);
            EXPECT_TRUE(rig.history().undo.front().label.isEmpty());
        }
    }
}

// Each entry holds the state before its edit: the first 0.5, the second 1, and the sixty-fifth 64.
// Adding the last one to a list of 64 pushes the 0.5 out at the front.
TEST(Workspace, HistoryKeepsTheNewestSixtyFourAndNewEntriesEmptyRedo) {
    Rig rig;
    for (int i = 1; i <= 65; ++i) {
        rig.set("gain", i);
        rig.ticks(13);
    }
    ASSERT_EQ(rig.history().undo.size(), 64u);
    // The first entry (gain 0.5) was dropped; the oldest left holds gain 1.
    EXPECT_EQ(static_cast<double>(rig.history().undo.front().state["gain"]), 1.0);
    // The revision counts commits, not the length of the list: 65 of them, plus one from the
    // clear() in Rig.
    EXPECT_EQ(rig.ws.revision, 65u + 1u);

    rig.history().redo.push_back({rig.state.createCopy(), "x", 0});
    rig.set("gain", 100);
    rig.ws.commit();
    EXPECT_TRUE(rig.history().redo.empty());
    EXPECT_EQ(rig.history().undo.size(), 64u);
}

// While holdDepth is above zero the timer leaves the edit alone, here for 200 ticks where 13 would
// normally do. Writing the depth back records nothing by itself; applyEntry() makes the entry from
// the state before the hold and uses up the label.
TEST(Workspace, HoldIsNeverCommittedByTheTimerAndReleasesOneLabelledEntry) {
    Rig rig;
    rig.ws.holdDepth = 1;
    rig.ws.holdLabel = "Sweep";
    rig.set("gain", 0.9);
    rig.ticks(200);
    EXPECT_TRUE(rig.history().undo.empty());
    rig.ws.holdDepth = 0;
    rig.ws.applyEntry();
    ASSERT_EQ(rig.history().undo.size(), 1u);
    EXPECT_EQ(rig.history().undo[0].kind, Workspace::kindHold);
    EXPECT_EQ(rig.history().undo[0].label, "Sweep");
    EXPECT_EQ(static_cast<double>(rig.history().undo[0].state["gain"]), 0.5);
    EXPECT_TRUE(rig.ws.holdLabel.isEmpty());

    // Nothing to record still clears the label.
    rig.ws.holdLabel = "Again";
    rig.ws.applyEntry();
    EXPECT_EQ(rig.history().undo.size(), 1u);
    EXPECT_TRUE(rig.ws.holdLabel.isEmpty());
}

// A gesture changes things without leaving undo entries, and the timer finds nothing to record
// afterwards. Only the outermost endGesture() reports, with one revision and one onChange if
// anything changed, however much it was. The redo list is emptied only when the live state
// changed; storing a slot leaves it.
TEST(Workspace, GesturesTable) {
    struct Case {
        const char* name;
        bool changeLive;
        bool storeSlot;
        int depth;
    };
    const Case cases[] = {
        {"nothing changed", false, false, 1},
        {"live changed", true, false, 1},
        {"slot stored", false, true, 1},
        {"both, nested three deep", true, true, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.history().redo.push_back({rig.state.createCopy(), "r", 2});
        const auto revision = rig.ws.revision;
        for (int d = 0; d < c.depth; ++d) rig.ws.beginGesture();
        EXPECT_EQ(rig.ws.gestureDepth, c.depth);
        if (c.changeLive) rig.set("gain", 0.2);
        if (c.storeSlot) rig.ws.storeEntry(1, rig.withGain(0.7), "s");
        rig.ticks(30);
        for (int d = 0; d < c.depth; ++d) {
            // Checked before each call, so it covers both the 30 ticks and the inner ends: with
            // three levels it looks at depths 3, 2 and 1.
            EXPECT_EQ(rig.ws.revision, revision) << "inner endGesture " << d;
            rig.ws.endGesture();
        }
        EXPECT_EQ(rig.ws.gestureDepth, 0);
        EXPECT_TRUE(rig.history().undo.empty());
        EXPECT_TRUE(rig.ws.histories[1].undo.empty());
        EXPECT_EQ(rig.history().redo.empty(), c.changeLive);
        EXPECT_EQ(rig.ws.revision, revision + (c.changeLive || c.storeSlot ? 1u : 0u));
        EXPECT_EQ(rig.changes, c.changeLive || c.storeSlot ? 1 : 0);
        // Outside a gesture storeEntry() sends eventStore; within one it stays silent, and the end
        // sends nothing either.
        EXPECT_TRUE(rig.events.empty());
        // Afterwards the timer sees no edit.
        rig.ticks(30);
        EXPECT_TRUE(rig.history().undo.empty());
    }
}

// beginGesture() first records what was edited before it; otherwise that edit would vanish into
// the gesture and could not be undone.
TEST(Workspace, GestureCommitsEarlierEditsAndIgnoresUnbalancedEnds) {
    Rig rig;
    rig.set("bass", 0.1);
    rig.ws.beginGesture();
    EXPECT_EQ(rig.history().undo.size(), 1u);
    rig.ws.endGesture();
    rig.ws.endGesture();  // at depth 0: nothing
    EXPECT_EQ(rig.ws.gestureDepth, 0);

    // Re-entrant calls from a callback leave the depth alone.
    rig.ws.onChange = [&rig] { rig.ws.beginGesture(); };
    rig.set("bass", 0.2);
    // The thirteenth tick commits and so calls onChange, which tries to begin a gesture that
    // nobody ends. Had it counted, the depth would be left at 1 and the timer would commit no
    // more.
    rig.ticks(13);
    EXPECT_EQ(rig.ws.gestureDepth, 0);
}

// One workspace runs through all the cases, so each builds on what the earlier ones left. The
// revision is counted from the start: two stores into slot 2 and one into the active slot make
// three, and stores that change nothing add none.
TEST(Workspace, StoreEntryTable) {
    Rig rig;
    const auto revision = rig.ws.revision;

    // Into the active slot with a tree equal to the live state: nothing.
    rig.ws.storeEntry(0, rig.state.createCopy(), "same");
    EXPECT_EQ(rig.ws.revision, revision);
    EXPECT_TRUE(rig.history().undo.empty());
    EXPECT_TRUE(rig.events.empty());

    // Into an empty inactive slot: no entry there, one revision, event 4.
    rig.ws.storeEntry(2, rig.withGain(0.8), "two");
    EXPECT_TRUE(rig.ws.histories[2].undo.empty());
    EXPECT_EQ(rig.ws.revision, revision + 1);
    EXPECT_EQ(rig.events, std::vector<int>{Workspace::eventStore});
    ASSERT_TRUE(rig.ws.snaps[2].has_value());
    EXPECT_EQ(static_cast<double>((*rig.ws.snaps[2])["gain"]), 0.8);

    // Storing over it keeps the old content as an entry of kind 4.
    rig.ws.storeEntry(2, rig.withGain(0.9), "again");
    ASSERT_EQ(rig.ws.histories[2].undo.size(), 1u);
    EXPECT_EQ(rig.ws.histories[2].undo[0].kind, Workspace::kindStore);
    EXPECT_EQ(rig.ws.histories[2].undo[0].label, "again");
    EXPECT_EQ(static_cast<double>(rig.ws.histories[2].undo[0].state["gain"]), 0.8);
    // The same content again: nothing.
    rig.ws.storeEntry(2, rig.withGain(0.9), "same");
    EXPECT_EQ(rig.ws.histories[2].undo.size(), 1u);

    // Into the active slot with other content: applied, one entry of the state before.
    rig.ws.storeEntry(0, rig.withGain(0.3), "live");
    EXPECT_EQ(static_cast<double>(rig.state["gain"]), 0.3);
    ASSERT_EQ(rig.history().undo.size(), 1u);
    EXPECT_EQ(static_cast<double>(rig.history().undo[0].state["gain"]), 0.5);
    EXPECT_EQ(rig.ws.revision, revision + 3);
    // The store moved the baseline along with the live state, so the timer does not record the
    // same change a second time.
    rig.ticks(30);
    EXPECT_EQ(rig.history().undo.size(), 1u);

    // Out of range or invalid: nothing.
    const auto now = rig.ws.revision;
    rig.ws.storeEntry(-1, rig.withGain(0.1), {});
    rig.ws.storeEntry(4, rig.withGain(0.1), {});
    rig.ws.storeEntry(1, juce::ValueTree(), {});
    EXPECT_EQ(rig.ws.revision, now);
    EXPECT_FALSE(rig.ws.snaps[1].has_value());
}

TEST(Workspace, StoredSlotIsACopyNotTheCallersNode) {
    Rig rig;
    auto given = rig.withGain(0.8);
    rig.ws.storeEntry(1, given, {});
    // A juce::ValueTree is a handle to a shared node; if the slot kept the caller's node, this
    // write would change its content to 0.
    given.setProperty("gain", 0.0, nullptr);
    EXPECT_EQ(static_cast<double>((*rig.ws.snaps[1])["gain"]), 0.8);
}

TEST(Workspace, ToValueTreeForm) {
    Rig rig;
    rig.ws.storeEntry(1, rig.withGain(0.1), {});
    rig.ws.storeEntry(3, rig.withGain(0.3), {});
    rig.ws.active = 2;
    const auto tree = rig.ws.toValueTree();
    EXPECT_EQ(tree.getType().toString(), "Workspace");
    EXPECT_EQ(tree.getPropertyName(0).toString(), "schema");
    EXPECT_EQ(static_cast<int>(tree["schema"]), 1);
    EXPECT_EQ(static_cast<int>(tree["count"]), 4);
    EXPECT_EQ(static_cast<int>(tree["active"]), 2);
    ASSERT_EQ(tree.getNumChildren(), 2);
    const auto live = tree.getChild(0);
    EXPECT_EQ(live.getType().toString(), "Live");
    ASSERT_EQ(live.getNumChildren(), 1);
    EXPECT_TRUE(live.getChild(0).isEquivalentTo(rig.state));
    // For a ValueTree, == asks whether both handles mean the same node, so this shows that the
    // saved form holds a copy.
    EXPECT_FALSE(live.getChild(0) == rig.state);
    const auto snaps = tree.getChild(1);
    ASSERT_EQ(snaps.getNumChildren(), 4);
    const int children[] = {0, 1, 0, 1};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(snaps.getChild(i).getType().toString(), "Snap");
        EXPECT_EQ(static_cast<int>(snaps.getChild(i)["i"]), i);
        EXPECT_EQ(snaps.getChild(i).getNumChildren(), children[i]);
    }
    // An active index beyond the slots is clamped on writing: 9 becomes 3, the last of four.
    rig.ws.active = 9;
    EXPECT_EQ(static_cast<int>(rig.ws.toValueTree()["active"]), 3);
}

// clear() empties slots and histories and ends open holds and gestures, but takes the live state
// as it stands for the new baseline. The revision goes up by one instead of back to zero, so a
// reader comparing revisions notices the clear, and no event is sent.
TEST(Workspace, ClearAfterEdits) {
    Rig rig;
    rig.ws.storeEntry(1, rig.withGain(0.1), {});
    rig.set("gain", 0.2);
    rig.ticks(13);
    rig.ws.active = 1;
    rig.ws.holdDepth = 2;
    rig.ws.gestureDepth = 1;
    rig.ws.holdLabel = "x";
    const auto revision = rig.ws.revision;
    rig.events.clear();
    rig.ws.clear();
    EXPECT_EQ(rig.ws.active, 0);
    EXPECT_EQ(rig.ws.holdDepth, 0);
    EXPECT_EQ(rig.ws.gestureDepth, 0);
    EXPECT_TRUE(rig.ws.holdLabel.isEmpty());
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(rig.ws.snaps[static_cast<size_t>(i)].has_value());
        EXPECT_TRUE(rig.ws.histories[static_cast<size_t>(i)].undo.empty());
    }
    EXPECT_TRUE(rig.history().baseline.isEquivalentTo(rig.state));
    EXPECT_EQ(rig.ws.revision, revision + 1);
    EXPECT_TRUE(rig.events.empty());
}

// ---- steps: undo, redo, register switches ----------------------------------

double gainOf(const juce::ValueTree& t) {
    return static_cast<double>(t["gain"]);
}

TEST(WorkspaceSteps, UndoAndRedoMoveOneEntryBetweenTheListsKeepingLabelAndKind) {
    Rig rig;
    rig.set("gain", 0.6);
    rig.ws.commit();
    rig.ws.holdDepth = 1;
    rig.ws.holdLabel = "Tap tempo";
    rig.set("gain", 0.7);
    rig.ws.holdDepth = 0;
    rig.ws.applyEntry();
    ASSERT_EQ(rig.history().undo.size(), 2u);
    const auto revision = rig.ws.revision;
    rig.changes = 0;

    rig.ws.undo();
    EXPECT_DOUBLE_EQ(gainOf(rig.state), 0.6);
    ASSERT_EQ(rig.history().undo.size(), 1u);
    ASSERT_EQ(rig.history().redo.size(), 1u);
    EXPECT_EQ(rig.history().redo[0].label, "Tap tempo");
    EXPECT_EQ(rig.history().redo[0].kind, Workspace::kindHold);
    EXPECT_DOUBLE_EQ(gainOf(rig.history().redo[0].state), 0.7);
    EXPECT_TRUE(rig.history().baseline.isEquivalentTo(rig.state));

    rig.ws.redo();
    EXPECT_DOUBLE_EQ(gainOf(rig.state), 0.7);
    ASSERT_EQ(rig.history().undo.size(), 2u);
    EXPECT_TRUE(rig.history().redo.empty());
    EXPECT_EQ(rig.history().undo[1].label, "Tap tempo");
    EXPECT_EQ(rig.history().undo[1].kind, Workspace::kindHold);
    EXPECT_DOUBLE_EQ(gainOf(rig.history().undo[1].state), 0.6);
    EXPECT_EQ(rig.events, (std::vector<int>{Workspace::eventUndo, Workspace::eventRedo}));
    EXPECT_EQ(rig.changes, 2);
    EXPECT_EQ(rig.ws.revision, revision + 2);

    // A new plain change after an undo empties the redo list.
    rig.ws.undo();
    rig.set("gain", 0.1);
    rig.ws.commit();
    EXPECT_TRUE(rig.history().redo.empty());
}

TEST(WorkspaceSteps, StepsWithNothingToDoTellNoListener) {
    struct Case {
        const char* name;
        std::function<void(Rig&)> run;
    };
    const Case cases[] = {
        {"undo with an empty list", [](Rig& r) { r.ws.undo(); }},
        {"redo with an empty list", [](Rig& r) { r.ws.redo(); }},
        {"undo while busy",
         [](Rig& r) {
             // An entry is added so that busy, and not an empty list, is what stops the undo.
             r.history().undo.push_back({r.withGain(0.1), {}, 0});
             r.ws.busy = true;
             r.ws.undo();
             r.ws.busy = false;
             r.history().undo.clear();
         }},
        {"select the active register", [](Rig& r) { r.ws.selectSlot(0); }},
        {"select register 4 of four", [](Rig& r) { r.ws.selectSlot(4); }},
        {"select register -1", [](Rig& r) { r.ws.selectSlot(-1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        const auto before = rig.state.createCopy();
        const auto revision = rig.ws.revision;
        c.run(rig);
        EXPECT_TRUE(rig.state.isEquivalentTo(before));
        EXPECT_EQ(rig.ws.active, 0);
        EXPECT_EQ(rig.ws.revision, revision);
        EXPECT_EQ(rig.changes, 0);
        EXPECT_TRUE(rig.events.empty());
    }
}

// Redo adds the live state to a full undo list of 1, 2 and 3, so the 1 drops off the front and the
// list ends as 2, 3 and 0.5.
TEST(WorkspaceSteps, RedoAtTheLengthLimitDropsTheOldestUndoEntry) {
    Rig rig;
    rig.ws.maxHistory = 3;
    for (int i = 1; i <= 3; ++i) rig.history().undo.push_back({rig.withGain(i), {}, 0});
    rig.history().redo.push_back({rig.withGain(9), "r", 0});
    rig.ws.redo();
    ASSERT_EQ(rig.history().undo.size(), 3u);
    EXPECT_DOUBLE_EQ(gainOf(rig.history().undo.front().state), 2.0);
    EXPECT_DOUBLE_EQ(gainOf(rig.history().undo.back().state), 0.5);
    EXPECT_DOUBLE_EQ(gainOf(rig.state), 9.0);
}

// undo() ends the hold, even from depth 2, and records its edit first. Without that the 0.8 would
// be lost, with no redo entry to bring it back.
TEST(WorkspaceSteps, OpenLabelledEditIsRecordedBeforeAnUndo) {
    Rig rig;
    rig.ws.holdDepth = 2;
    rig.ws.holdLabel = "Tap tempo";
    rig.set("gain", 0.8);
    rig.ws.undo();
    EXPECT_EQ(rig.ws.holdDepth, 0);
    // The run became its entry, and the undo took it straight back.
    EXPECT_DOUBLE_EQ(gainOf(rig.state), 0.5);
    ASSERT_EQ(rig.history().redo.size(), 1u);
    EXPECT_EQ(rig.history().redo[0].label, "Tap tempo");
    EXPECT_DOUBLE_EQ(gainOf(rig.history().redo[0].state), 0.8);
}

// The active slot's content is the live state, so its own snap is empty. A switch fills the snap
// of the slot being left and uses up that of the slot being entered. An uncommitted edit is
// recorded first, in the history of the slot being left.
TEST(WorkspaceSteps, RegisterSwitchKeepsEachRegistersStateAndHistory) {
    Rig rig;
    rig.set("gain", 0.6);
    rig.ws.commit();  // register A's history: one entry
    rig.ws.selectSlot(1);
    EXPECT_EQ(rig.ws.active, 1);
    // B held nothing, so the live state stays; A's store took it.
    EXPECT_DOUBLE_EQ(gainOf(rig.state), 0.6);
    ASSERT_TRUE(rig.ws.snaps[0].has_value());
    EXPECT_DOUBLE_EQ(gainOf(*rig.ws.snaps[0]), 0.6);
    EXPECT_TRUE(rig.history().undo.empty());
    EXPECT_EQ(rig.events, (std::vector<int>{Workspace::eventSelect}));

    rig.set("gain", 0.2);
    rig.ws.selectSlot(0);
    EXPECT_DOUBLE_EQ(gainOf(rig.state), 0.6);
    EXPECT_FALSE(rig.ws.snaps[0].has_value());
    ASSERT_TRUE(rig.ws.snaps[1].has_value());
    EXPECT_DOUBLE_EQ(gainOf(*rig.ws.snaps[1]), 0.2);
    // B's uncommitted edit went into B's history, A's entry is still A's.
    EXPECT_EQ(rig.ws.histories[1].undo.size(), 1u);
    EXPECT_EQ(rig.history().undo.size(), 1u);
    EXPECT_TRUE(rig.history().baseline.isEquivalentTo(rig.state));
    EXPECT_EQ(rig.events, (std::vector<int>{Workspace::eventSelect, Workspace::eventSelect}));
}

// The listener is called while the step is still under way, so the undo and the switch inside it
// do nothing. Had they worked, the remaining undo entry would be gone, slot 2 would be active and
// the listener would have run more than once.
TEST(WorkspaceSteps, ListenerCannotStartAStepInsideAStep) {
    Rig rig;
    rig.set("gain", 0.6);
    rig.ws.commit();
    rig.set("gain", 0.7);
    rig.ws.commit();
    int inner = 0;
    rig.ws.onEvent = [&](int) {
        ++inner;
        rig.ws.undo();
        rig.ws.selectSlot(2);
    };
    rig.ws.undo();
    EXPECT_EQ(inner, 1);
    EXPECT_EQ(rig.history().undo.size(), 1u);
    EXPECT_EQ(rig.ws.active, 0);
}

}  // namespace
