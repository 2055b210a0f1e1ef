#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <juce_data_structures/juce_data_structures.h>

namespace velomamp {

// The live state beside a few snapshot slots (the active one's content is the
// live state itself), an undo and redo history per slot with a debounced
// automatic commit, and a revision counter that tells the interface and the
// state saver that something changed. Message thread only; every tree it holds
// is a fresh copy, never the live parameter tree's node.
class Workspace {
public:
    struct Entry {
        juce::ValueTree state;  // the state before the change
        juce::String label;     // empty for automatic commits
        int kind = 0;
    };

    struct SlotHistory {
        std::vector<Entry> undo;  // oldest first; the back is undone next
        std::vector<Entry> redo;  // the back is redone next
        juce::ValueTree baseline;
        juce::ValueTree pending;
        int stableTicks = 0;
    };

    // Entry kinds.
    static constexpr int kindCommit = 0;
    static constexpr int kindStore = 4;
    static constexpr int kindHold = 6;
    // Event codes.
    static constexpr int eventSelect = 1;
    static constexpr int eventUndo = 2;
    static constexpr int eventRedo = 3;
    static constexpr int eventStore = 4;
    static constexpr int eventRestore = 5;

    Workspace(std::function<juce::ValueTree()> captureLive,
              std::function<void(const juce::ValueTree&)> applyLive, int slots = 4, int history = 64,
              int debounce = 12);

    void tick();
    void commit();
    void applyEntry();
    void pushHistory(SlotHistory& history, Entry entry) const;
    void reset();
    void beginGesture();
    void endGesture();
    void storeEntry(int index, const juce::ValueTree& state, const juce::String& label);
    void clear();
    juce::ValueTree toValueTree() const;

    // The console's steps through the history and the registers (defined in
    // workspace_steps.cpp). Each closes an open labelled edit first; a step
    // with nothing to do, or one started while another runs, changes nothing
    // and tells no listener.
    void undo();
    void redo();
    void selectSlot(int slot);
    // The inner switch of selectSlot: the live state goes into the active
    // register, and the new register's stored state, when it holds one,
    // becomes the live state (its store then empties).
    void switchSlot(int slot);

    SlotHistory& current() { return histories[static_cast<size_t>(active)]; }
    juce::ValueTree live() const { return capture ? capture() : juce::ValueTree(); }
    void bumpRevision();

    std::function<void(int)> onEvent;
    std::function<void()> onChange;
    std::function<void(int, int)> onCountMismatch;
    std::function<juce::ValueTree()> capture;
    std::function<void(const juce::ValueTree&)> apply;
    // The slots a workspace has; the saved state holds as many.
    static constexpr int slotCount = 4;
    int count = slotCount;
    int maxHistory = 64;
    int debounceTicks = 12;
    std::vector<std::optional<juce::ValueTree>> snaps;
    int active = 0;
    std::vector<SlotHistory> histories;
    int holdDepth = 0;
    int gestureDepth = 0;
    juce::String holdLabel;
    juce::ValueTree gestureStartLive;
    juce::ValueTree gestureStartWorkspace;
    bool busy = false;
    std::uint64_t revision = 0;

private:
    void commitAs(const juce::String& label, int kind);
    void fire(int event);
};

}  // namespace velomamp
