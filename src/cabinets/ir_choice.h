#pragma once

#include <cstdint>
#include <memory>

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include "cabinets/drawn_cab_record.h"
#include "cabinets/embedded_ir_store.h"
#include "cabinets/factory_ir_library.h"

// Which response is in force, as the processor's state says, and the record of
// what was last installed. Everything here runs on the message thread.
namespace velomamp::cabs {

// One resolved choice; a plain value.
struct IrChoice {
    std::int32_t factoryIndex = 29;
    const juce::MemoryBlock* data =
        nullptr;               // owned by the store; set when the user or drawn response is there
    juce::String userKey;      // "cab_ir_user", when its bytes were found
    juce::String name;         // "cab_ir_name", when found
    juce::String origin;       // "cab_ir_from", when found
    juce::String missingName;  // non-empty: the chosen response is not available

    // Reads the parameter-state tree's "cab_ir_user", "cab_ir_name" and
    // "cab_ir_from", the "cab_ir" parameter's value in its natural range
    // (rounded to nearest, clamped to the table) and the store. cabinetMode
    // is the product engine's cabinet-mode answer (false without an engine):
    // true keeps the factory list out of the choice.
    static IrChoice fromState(const juce::ValueTree& tree, float cabIrValue, const EmbeddedIrStore& store,
                              const CabinetProduct& product, bool cabinetMode,
                              FactoryIrLibrary& factory = FactoryIrLibrary::shared());

    // "missing:" + missingName, "factory:" + index, or "user:" + key.
    juce::String sourceTag() const;
};

// What the cabinet sync last installed (the processor's installed-response
// record).
struct InstalledIr {
    std::shared_ptr<const juce::MemoryBlock> bytes;  // empty when silent
    std::int32_t installCount = 0;
    bool installed = false;
    std::shared_ptr<const CabParts> parts;  // only with the latest drawn cabinet
    juce::String tag;

    // installCabIr: nothing when a response with this tag is installed (false);
    // otherwise takes the bytes and parts (releasing the previous ones), counts
    // the install, marks it installed and keeps the tag (true).
    bool install(std::shared_ptr<const juce::MemoryBlock> newBytes, const juce::String& newTag,
                 std::shared_ptr<const CabParts> newParts);
};

// Reads a user file, decodes it, stores it and points the tree at it
// (writeUserIrKeys; skipped for an invalid tree). The key, or empty when the
// file is unreadable, over 8 MiB, not a response decodeIr accepts, or the store
// refuses it. Serves loading a chosen file and adoptFirstUserIr.
juce::String storeUserIrFile(EmbeddedIrStore& store, juce::ValueTree& tree, const juce::File& file,
                             const juce::File& irsFolder);

// For a bass-chain product: gives every "state" node of the tree that has no
// user response the first usable file of irsFolder (folders first, natural
// order). Nothing for other products or when no file is usable.
void adoptFirstUserIr(juce::ValueTree tree, EmbeddedIrStore& store, const CabinetProduct& product,
                      const juce::File& irsFolder);

}  // namespace velomamp::cabs
