#include <utility>

#include "processor/workspace.h"

namespace velomamp {

namespace {

struct BusyScope {
    explicit BusyScope(bool& f) : flag(f) { flag = true; }
    ~BusyScope() { flag = false; }
    bool& flag;
};

void trimFront(std::vector<Workspace::Entry>& list, int maxLength) {
    const auto excess = static_cast<long>(list.size()) - maxLength;
    if (excess > 0) list.erase(list.begin(), list.begin() + excess);
}

}  // namespace

// Undo and redo are one move between the two lists: the entry taken off one
// list is restored, and the live state it replaces goes onto the other with
// the same label and kind, so a redo after an undo gives back both lists.
static void step(Workspace& ws, bool back) {
    if (ws.busy) return;
    BusyScope scope(ws.busy);
    if (ws.holdDepth != 0) {
        ws.holdDepth = 0;
        ws.applyEntry();
    }
    ws.commit();
    auto& h = ws.current();
    auto& from = back ? h.undo : h.redo;
    auto& to = back ? h.redo : h.undo;
    if (from.empty()) return;
    auto entry = std::move(from.back());
    from.pop_back();
    to.push_back({ws.live(), entry.label, entry.kind});
    trimFront(to, ws.maxHistory);
    if (ws.apply) ws.apply(entry.state);
    ws.reset();
    ++ws.revision;
    if (ws.onEvent) ws.onEvent(back ? Workspace::eventUndo : Workspace::eventRedo);
    if (ws.onChange) ws.onChange();
}

void Workspace::undo() {
    step(*this, true);
}

void Workspace::redo() {
    step(*this, false);
}

void Workspace::selectSlot(int slot) {
    if (busy) return;
    BusyScope scope(busy);
    if (slot < 0 || slot >= count || slot == active) return;
    if (!capture || !apply) return;
    if (holdDepth != 0) {
        holdDepth = 0;
        applyEntry();
    }
    commit();
    switchSlot(slot);
    reset();
    ++revision;
    fire(eventSelect);
    if (onChange) onChange();
}

void Workspace::switchSlot(int slot) {
    if (!capture || !apply || slot < 0 || slot >= count) return;
    snaps[static_cast<size_t>(active)] = capture();
    active = slot;
    auto& stored = snaps[static_cast<size_t>(slot)];
    if (stored) {
        const auto state = std::move(*stored);
        stored.reset();
        apply(state);
    }
}

}  // namespace velomamp
