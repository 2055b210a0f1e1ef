#pragma once

#include <functional>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include "app/checked_state.h"
#include "cabinets/embedded_ir_store.h"
#include "cabinets/toml_writer.h"
#include "constants/product_hooks.h"
#include "processor/workspace.h"

namespace velomamp {

// The saved state's tree and its encoding, and the migrations older states
// need. Pure tree work: the processor binds these to its own members. Message
// thread unless said otherwise.
namespace state {

// The characters the framework's text form of `bytes` binary bytes takes:
// their count in decimal (at most 20 digits), a dot, then 4 characters for
// every 3 bytes.
constexpr std::size_t base64TextBytes(std::size_t bytes) {
    return 20 + 1 + (bytes * 8 + 5) / 6;
}

// The largest blob this program writes, and so the most a file that is one of
// its saved states can hold. Nearly all of it can be embedded responses: each
// state the workspace writes (the live one and the other slots' stored ones,
// one per slot) names at most one user response, of at most
// EmbeddedIrStore::maxEntryBytes, written as binary text in an "IR" element of
// its own (whose tags take under 64 characters). The rest of a state is some
// 3.5 KB of parameters and names; the one long text it can hold is a drawn
// cabinet's definition, at most toml::limits::maxTextBytes, each byte of which
// an attribute may spell as a 6-character entity ("&quot;"). 64 KiB more per
// state, and as much for the frame (header, declaration, workspace and slot
// elements), leave room for names spelt out as entities and for the channel
// store.
constexpr std::size_t stateAllowanceBytes = 64 * 1024;
constexpr std::size_t largestStateOfASlotBytes = base64TextBytes(cabs::EmbeddedIrStore::maxEntryBytes) + 64 +
                                                 6 * toml::limits::maxTextBytes + stateAllowanceBytes;
constexpr std::size_t largestBlobBytes =
    static_cast<std::size_t>(Workspace::slotCount) * largestStateOfASlotBytes + stateAllowanceBytes;

// The tree's binary form: magic "VC2!", the text length, single-line XML
// text and a zero byte. An empty block when the tree cannot become XML.
// Any thread.
juce::MemoryBlock encode(const juce::ValueTree& tree);

// The tree a blob holds when it is one this program wrote: a "Workspace"
// whose "Live" has a child, or a bare "state". Otherwise an invalid tree and
// `refusal` says why, and whether the blob is no state of this program at
// all. Binary properties claiming more than their text holds, more than one
// response file, or more than `binaryLimit` in all are dropped (logged). Any
// thread; touches nothing but the bytes.
juce::ValueTree decode(const void* data, int size, tarnwick::appkit::StateRefusal& refusal,
                       std::size_t binaryLimit = cabs::EmbeddedIrStore::maxTotalBytes);

// True when the tree's "chain" fits the product: a bass product needs "bass",
// any other anything but "bass".
bool checkProductChain(const Product& product, const juce::ValueTree& tree);

// "product" = the descriptor's id, "chain" = "bass" or "guitar".
void writeProductHeader(const Product& product, juce::ValueTree& tree);
void stripProductHeader(juce::ValueTree& tree);

// An "EmbeddedIRs" last child with one "IR" per distinct "cab_ir_user" key
// the tree's "state" nodes name and the store holds, in the order first met.
void embedCabIrs(const cabs::EmbeddedIrStore& store, juce::ValueTree& tree);

// Adds offset to the "value" of node's "PARAM" child with this id, clamped.
void addClampedOffset(juce::ValueTree& node, const juce::String& id, float offset, float low, float high);

// The product's legacy input offset subtracted from "in_trim" and
// "gate_threshold" of every "state" node, then dropped.
void migrateLegacyParameters(const Product& product, juce::ValueTree& tree);

// A state made while another factory cabinet was the default, and still on
// it, moves to the current default (its choice, its response file, its
// channels' cabinet names). `defaultBytes` gives the current default file's
// bytes (empty when it is not installed); they go into `store`.
void migrateLegacyCab(const Product& product, juce::ValueTree& tree, cabs::EmbeddedIrStore& store,
                      const std::function<juce::MemoryBlock()>& defaultBytes);

// Refuses the parts of a restored tree that would damage the processor's own
// parameter tree: a live state or a snapshot that is not of the parameter
// tree's type is emptied (the live tree, or the slot, stays as it is), and
// from every part that is, each "PARAM" whose value is not a finite number
// inside its parameter's range is removed, so that parameter keeps the value
// it has when the part is applied. Each refusal is logged.
void refuseUnfitParts(juce::ValueTree& tree, const juce::AudioProcessorValueTreeState& parameters);

// Fills the workspace's active index and slots from a "Workspace" tree and
// applies its live state. Nothing for another tree.
void restoreWorkspace(Workspace& workspace, const juce::ValueTree& tree);

// The number of slots a saved tree had: "count", else the "Snaps" children,
// else `current`.
int savedSlotCount(const juce::ValueTree& tree, int current);

// A "Workspace" tree whose "Live" exists and has a child.
bool isWorkspaceTree(const juce::ValueTree& tree);

}  // namespace state
}  // namespace velomamp
