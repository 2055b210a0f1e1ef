#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include "cabinets/cabinet_state.h"
#include "cabinets/drawn_cab_record.h"
#include "cabinets/embedded_ir_store.h"

// A drawn cabinet becomes the cabinet response in two steps: a request renders
// its definition on the processor's one-thread cabinet pool, and an adoption on
// the message thread stores the WAV bytes in the embedded store and points the
// state keys at them. From then on it is an ordinary embedded response.
namespace velomamp::cabs {

// The process-wide cache of renders by definition text. Without an entry it
// looks up (two null pointers when there is none); with one it stores or
// replaces and returns what it stored. Any thread; its own mutex.
DrawnCab drawnCabCache(const juce::String& text, const std::optional<DrawnCab>& entry = std::nullopt);

// What adoptions write in their processor besides the state tree: the reload
// request of the timer's cabinet sync and the latest drawn cabinet's store key
// and microphone parts (handed to the engine with that response).
struct DrawnCabMarks {
    std::atomic<bool> cabIrChanged{false};  // the sync takes it with an exchange to false
    juce::String drawnKey;                  // message thread only
    std::shared_ptr<const CabParts> drawnParts;
};

// Makes a rendered cabinet the tree's response: raises cabIrChanged, stores the
// bytes, then (when the store took them) sets drawnKey and drawnParts and
// "cab_ir_user" = the key, "cab_ir_name" = the box, "cab_ir_from" = the
// definition's normal-form text, in this order and without undo. The key, or
// empty when the store refused the bytes (the keys then stay). Message thread.
juce::String adoptDrawnCab(juce::ValueTree tree, const cabir::State& state, const juce::MemoryBlock& wav,
                           std::shared_ptr<const CabParts> parts, EmbeddedIrStore& store,
                           DrawnCabMarks& marks);

// Whether a finished render of text may still become tree's response: the tree
// still asks for exactly that definition, and no response of the store is
// chosen instead. A "cab_ir_user" that names bytes the store lacks does not
// count as chosen: that is the restored drawn cabinet the render replaces.
bool drawnCabStillWanted(const juce::ValueTree& tree, const juce::String& text, const EmbeddedIrStore& store);

// The processor's requests for drawn cabinets (requestDrawnOnce), bound to its
// cabinet pool, alive token, render and state. The object must live as long as
// the pool may run its jobs (the processor drains the pool first when it goes).
class DrawnCabRequests {
public:
    // Renders a definition at full length; pool thread.
    using Render = std::function<DrawnCab(const cabir::State&)>;
    // Hands a call to the message thread; juce::MessageManager::callAsync
    // when not given.
    using Post = std::function<void(std::function<void()>)>;

    struct Host {
        std::function<juce::ValueTree()> stateTree;  // the processor's parameter-state tree
        EmbeddedIrStore* store = nullptr;
        DrawnCabMarks* marks = nullptr;
        // Runs the adoption as one edit of the processor's workspace: opens a
        // gesture, calls adopt, closes it, keeps a state that counted as saved
        // saved, and tells the host the non-parameter state changed. Without
        // it the adoption runs alone.
        std::function<void(const std::function<void()>& adopt)> asEdit;
    };

    DrawnCabRequests(juce::ThreadPool& pool, std::weak_ptr<const void> alive, Render render, Host host,
                     Post post = {});

    // Queues the render of an accepted definition (and the text it came from)
    // and returns at once. The render comes from the cache when this process
    // rendered the text before; a new render is cached when it gave bytes. On
    // the message thread the result is adopted while drawnCabStillWanted holds
    // and the processor lives; a failed render is logged with its reason and
    // changes nothing. Message thread.
    void requestDrawnOnce(const cabir::State& state, const juce::String& text);

private:
    void finish(const cabir::State& state, const juce::String& text, const DrawnCab& drawn);

    juce::ThreadPool& pool;
    std::weak_ptr<const void> alive;
    Render render;
    Host host;
    Post post;
};

}  // namespace velomamp::cabs
