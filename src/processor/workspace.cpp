/*
 * Keeps an undo history for each snapshot slot by comparing captures of the live state with a
 * stored baseline. A tick, an explicit commit or a store pushes the old state onto a slot's undo
 * list, then moves the baseline forward. Open gestures and holds change when that happens: a
 * gesture leaves no history entry, while a hold gathers its edits into one. The busy flag stops
 * listeners and callbacks from re-entering the guarded methods.
 */
#include "processor/workspace.h"

#include <algorithm>
#include <utility>

namespace velomamp {

namespace {

bool equal(const juce::ValueTree& a, const juce::ValueTree& b) {
    return a.isEquivalentTo(b);
}

// Sets the flag for one call; the caller has already checked it was clear.
struct BusyScope {
    explicit BusyScope(bool& f) : flag(f) { flag = true; }
    // Clears the flag on each early return too. Scopes must not nest on one flag, since the inner
    // one would clear it while the outer call still runs.
    ~BusyScope() { flag = false; }
    bool& flag;
};

}  // namespace

Workspace::Workspace(std::function<juce::ValueTree()> captureLive,
                     std::function<void(const juce::ValueTree&)> applyLive, int slots, int history,
                     int debounce)
    : capture(std::move(captureLive)),
      apply(std::move(applyLive)),
      count(std::max(1, slots)),
      maxHistory(std::max(1, history)),
      debounceTicks(std::max(1, debounce)) {
    // Both lists must have their size before reset, which indexes the active slot's history and
    // calls the capture function.
    snaps.resize(static_cast<size_t>(count));
    histories.resize(static_cast<size_t>(count));
    reset();
}

void Workspace::bumpRevision() {
    ++revision;
    if (onChange) onChange();
}

void Workspace::fire(int event) {
    if (onEvent) onEvent(event);
}

void Workspace::tick() {
    if (busy) return;
    BusyScope scope(busy);
    auto now = live();
    auto& h = current();
    if (!h.baseline.isValid()) {
        h.pending = now;
        h.baseline = now;
        h.stableTicks = 0;
        return;
    }
    if (gestureDepth > 0) {
        // Without a hold the baseline follows the gesture, so its movement never becomes an undo
        // entry. With one, the baseline stays at the state before the hold.
        if (holdDepth == 0) {
            h.pending = now;
            h.baseline = now;
            h.stableTicks = 0;
        }
        return;
    }
    if (holdDepth > 0) {
        h.pending = now;
        return;
    }
    if (!equal(now, h.pending)) {
        h.pending = now;
        h.stableTicks = 0;
        return;
    }
    if (equal(now, h.baseline)) return;
    // With a debounce of 12, the tick that first sees a change sets the count to 0, and the
    // twelfth unchanged tick after it commits. Further movement starts the count again.
    if (++h.stableTicks < debounceTicks) return;
    pushHistory(h, {h.baseline, {}, kindCommit});
    h.baseline = now;
    h.stableTicks = 0;
    bumpRevision();
}

void Workspace::commitAs(const juce::String& label, int kind) {
    if (gestureDepth > 0) return;
    auto& h = current();
    if (!h.baseline.isValid()) return;
    auto now = live();
    if (equal(now, h.baseline)) return;
    // The entry holds the baseline, which is the state to return to, not the state just captured.
    pushHistory(h, {h.baseline, label, kind});
    h.baseline = now;
    h.pending = now;
    h.stableTicks = 0;
    bumpRevision();
}

void Workspace::commit() {
    commitAs({}, kindCommit);
}

void Workspace::applyEntry() {
    auto label = std::exchange(holdLabel, juce::String());
    commitAs(label, kindHold);
}

void Workspace::pushHistory(SlotHistory& history, Entry entry) const {
    history.undo.push_back(std::move(entry));
    // With a limit of 64, a 65th entry gives an excess of 1 and the oldest goes. A new edit also
    // ends the redo line.
    const auto excess = static_cast<long>(history.undo.size()) - maxHistory;
    if (excess > 0) history.undo.erase(history.undo.begin(), history.undo.begin() + excess);
    history.redo.clear();
}

void Workspace::reset() {
    auto& h = current();
    auto now = live();
    h.baseline = now;
    h.pending = now;
    h.stableTicks = 0;
}

void Workspace::beginGesture() {
    if (busy) return;
    BusyScope scope(busy);
    if (gestureDepth == 0) {
        // This must precede the depth increment, because commitAs does nothing while a gesture is
        // open.
        if (holdDepth == 0) commit();
        gestureStartLive = live();
        gestureStartWorkspace = toValueTree();
    }
    ++gestureDepth;
}

void Workspace::endGesture() {
    if (busy || gestureDepth == 0) return;
    BusyScope scope(busy);
    if (--gestureDepth > 0) return;
    const bool liveChanged = gestureStartLive.isValid() && !equal(live(), gestureStartLive);
    const bool workspaceChanged =
        gestureStartWorkspace.isValid() && !equal(toValueTree(), gestureStartWorkspace);
    // The redo states followed from the live state before the gesture, so they go once that has
    // changed, though no undo entry is added.
    if (liveChanged) current().redo.clear();
    if (workspaceChanged) bumpRevision();
    if (holdDepth == 0) reset();
}

void Workspace::storeEntry(int index, const juce::ValueTree& state, const juce::String& label) {
    if (index < 0 || index >= count || !state.isValid()) return;
    if (index == active) {
        commit();
        auto before = live();
        if (apply) apply(state);
        // Captured again because what apply leaves live may differ from the state passed in; a
        // store without effect adds no entry.
        auto after = live();
        if (equal(after, before)) return;
        auto& h = current();
        h.pending = after;
        h.baseline = after;
        h.stableTicks = 0;
        // Inside a gesture the revision waits for endGesture, which compares whole workspaces.
        if (gestureDepth > 0) return;
        pushHistory(h, {before, label, kindStore});
        ++revision;
        fire(eventStore);
        if (onChange) onChange();
        return;
    }
    commit();
    auto& slot = snaps[static_cast<size_t>(index)];
    auto& h = histories[static_cast<size_t>(index)];
    if (slot && equal(*slot, state)) return;
    if (gestureDepth > 0) {
        h.redo.clear();
        slot = state.createCopy();
        return;
    }
    // Filling an empty slot adds no entry, as there is no earlier content to restore.
    if (slot) pushHistory(h, {*slot, label, kindStore});
    slot = state.createCopy();
    ++revision;
    fire(eventStore);
    if (onChange) onChange();
}

void Workspace::clear() {
    if (busy) return;
    BusyScope scope(busy);
    holdDepth = 0;
    gestureDepth = 0;
    holdLabel.clear();
    // Set before reset, so the fresh baseline lands in slot 0.
    active = 0;
    for (auto& s : snaps) s.reset();
    for (auto& h : histories) h = SlotHistory{};
    reset();
    bumpRevision();
}

juce::ValueTree Workspace::toValueTree() const {
    juce::ValueTree root("Workspace");
    root.setProperty("schema", 1, nullptr);
    root.setProperty("count", count, nullptr);
    root.setProperty("active", juce::jlimit(0, count - 1, active), nullptr);
    juce::ValueTree liveNode("Live");
    auto now = live();
    if (now.isValid()) liveNode.appendChild(now, nullptr);
    root.appendChild(liveNode, nullptr);
    juce::ValueTree snapsNode("Snaps");
    for (int i = 0; i < count; ++i) {
        juce::ValueTree snap("Snap");
        snap.setProperty("i", i, nullptr);
        const auto& slot = snaps[static_cast<size_t>(i)];
        // The active slot's node stays childless because its content is under Live. Stored trees
        // are copied, since appending would give the slot's own tree a parent.
        if (i != active && slot && slot->isValid()) snap.appendChild(slot->createCopy(), nullptr);
        snapsNode.appendChild(snap, nullptr);
    }
    root.appendChild(snapsNode, nullptr);
    return root;
}

}  // namespace velomamp
