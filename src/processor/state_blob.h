#pragma once

#include <functional>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include "app/checked_state.h"
#include "cabinets/embedded_ir_store.h"
#include "constants/product_hooks.h"

namespace velomamp {

class Workspace;

// The saved state's tree and its encoding, and the migrations older states
// need. Pure tree work: the processor binds these to its own members. Message
// thread unless said otherwise.
namespace state {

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
