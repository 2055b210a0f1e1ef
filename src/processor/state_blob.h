#pragma once

#include <functional>
#include <string_view>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include "app/checked_state.h"
#include "cabinets/embedded_ir_store.h"
#include "cabinets/toml_writer.h"
#include "constants/product_hooks.h"
#include "processor/state_names.h"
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

// Every text this program writes into a state's attributes, but a cabinet's
// text ("cab_ir_from"), is a name or shorter: a file's name (a response, a
// preset), a device's or a measured control's name (never stored longer than
// a file's name may be), a content key, a number. Linux's 255 bytes a file
// name takes bound them all.
constexpr std::size_t maxNameBytes = 255;

// The framework's writer spells a character outside its small legal set as an
// entity: "&quot;" (6 characters) for a character of one byte at most,
// "&#2047;" (7) for one of two, "&#65535;" (8) for three, "&#1114111;" (10)
// for four; so a text of n UTF-8 bytes is written in at most 6 n characters.
constexpr std::size_t maxWrittenPerByte = 6;

// What a state the program builds writes beside its cabinet text and its
// response: some 3.5 KB of parameters and channel store, and its names (the
// response's, the device's and its six positions', the preset's, one per
// stored channel: 15 here), each at most maxNameBytes spelt out as entities,
// some 28 KB in all.
constexpr std::size_t ownStateBytes = 32 * 1024;
// What a state taken in from outside (a saved state's live state or a slot's,
// a preset) may carry of parts the program does not know (see OwnNames),
// written back: held to this when it is taken in (see boundCarriedText). Its
// own parts are bounded apart from these, by ownStateBytes, so a state the
// program wrote after any load is taken in again as it was written.
constexpr std::size_t carriedStateBytes = 32 * 1024;

// The largest blob this program writes, and so the most a file that is one of
// its saved states can hold. Nearly all of it can be embedded responses: each
// state the workspace writes (the live one and the other slots' stored ones,
// one per slot) names at most one user response, of at most
// EmbeddedIrStore::maxEntryBytes, written as binary text in an "IR" element of
// its own (whose tags take under 64 characters). The one long text a state
// keeps is its cabinet's: a drawn cabinet's definition (at most
// toml::limits::maxTextBytes, as its writer and reader hold it) or a path; a
// longer one is not taken in, and written with its entities it takes at most
// maxWrittenPerByte times that. The rest of a state is its own parts (at
// most ownStateBytes) and what it carried in of parts the program does not
// know (every attribute of it at most maxNameBytes, and at most
// carriedStateBytes in all, entities included): stateAllowanceBytes. The
// frame (header, declaration, workspace and slot elements, the responses'
// element) the program writes afresh, carrying nothing of a state it read:
// frameBytes leaves room to spare.
constexpr std::size_t stateAllowanceBytes = ownStateBytes + carriedStateBytes;
constexpr std::size_t largestStateOfASlotBytes = base64TextBytes(cabs::EmbeddedIrStore::maxEntryBytes) + 64 +
                                                 maxWrittenPerByte * toml::limits::maxTextBytes +
                                                 stateAllowanceBytes;
constexpr std::size_t frameBytes = 64 * 1024;
constexpr std::size_t largestBlobBytes =
    static_cast<std::size_t>(Workspace::slotCount) * largestStateOfASlotBytes + frameBytes;

// The most elements and attributes a state of a slot holds beside its
// cabinet text (one attribute): they are all in what it carries and what the
// program writes into it (stateAllowanceBytes), where an element is written
// in 4 characters at the least ("<a/>") and an attribute in 5 (` a=""`). The
// writer writes no texts.
constexpr std::size_t largestStateOfASlotNodes = stateAllowanceBytes / 4;
// The most elements and attributes a blob this program writes holds: each
// slot's state, and the frame, whose elements and attributes (its responses'
// among them) are within a quarter of its bytes as well, with room for the
// slots' cabinet texts. A tree of each takes some hundred bytes, so a text of
// more of them is refused before it is built (a few tens of megabytes at
// this bound, where 60 MB of empty elements built 2 GB).
constexpr std::size_t largestBlobNodes =
    static_cast<std::size_t>(Workspace::slotCount) * largestStateOfASlotNodes + frameBytes / 4;

// The characters the framework's writer makes of `text` as an attribute's
// value, its entities included. Any thread.
std::size_t writtenTextBytes(const juce::String& text);

// The characters the framework's writer makes of `node` in the single-line
// form of a saved state (`except`, an attribute of `node` itself, left out).
// Any thread.
std::size_t writtenBytes(const juce::ValueTree& node, const juce::Identifier& except = {});

// What the processor writes into a state of `product` itself, the channel
// store's names aside (the channel model adds those): the "PARAM" of each of
// the parameters, and the parameters' ids as the channel records' names.
OwnNames processorStateNames(const Product& product, const juce::AudioProcessorValueTreeState& parameters);

// Holds what a state taken in from outside carries to what the program
// writes back within largestBlobBytes, never dropping a part of its own (see
// OwnNames). A cabinet text longer than toml::limits::maxTextBytes and any
// other attribute, at any depth, longer than maxNameBytes are dropped; then,
// while the parts the program does not know would be written in more than
// carriedStateBytes, the largest of them goes. Each drop is logged. When the
// state's own parts are written in more than ownStateBytes beside its cabinet
// text, more than the program writes of a state (a file made by hand),
// nothing more is dropped and the reason is given: such a state is not taken.
// `what` names the state in the log and the reason, which says that the
// bound is on its settings, not on the size of the file (a saved state's is
// many times it, with its responses and its other slots). Any thread.
juce::String boundCarriedText(juce::ValueTree& state, const OwnNames& own, const juce::String& what,
                              TakenFrom from = TakenFrom::savedState);

// boundCarriedText for each state a restored tree brings in: the live state
// and each slot's stored state of a "Workspace", or a bare "state" (a preset,
// a state of the old form) itself, its product header and responses taken
// out. The first reason given, empty when there is none. Any thread.
juce::String boundCarriedStates(juce::ValueTree& tree, const OwnNames& own, TakenFrom from);

// The reason boundCarriedStates would give for the tree as decode gives it
// (a bare state's responses and product header still in it), without
// changing it: asked before a state is taken. Any thread.
juce::String refusalOfOwnParts(const juce::ValueTree& tree, const OwnNames& own, TakenFrom from);

// The tree's binary form: magic "VC2!", the text length, single-line XML
// text and a zero byte. An empty block when the tree cannot become XML.
// Any thread.
juce::MemoryBlock encode(const juce::ValueTree& tree);

// The tree a blob holds when it is one this program wrote: a "Workspace"
// whose "Live" has a child, or a bare "state". Otherwise an invalid tree and
// `refusal` says why, and whether the blob is no state of this program at
// all. Binary properties claiming more than their text holds, more than one
// response file, or more than `binaryLimit` in all are dropped (logged). Any
// thread; touches nothing but the bytes. They are given without the one
// byte-order mark a state may begin with (withoutByteOrderMark): a mark still
// in front of them or of their text is refused as a second one.
juce::ValueTree decode(const void* data, int size, tarnwick::appkit::StateRefusal& refusal,
                       std::size_t binaryLimit = cabs::EmbeddedIrStore::maxTotalBytes);

// The bytes of a state given from outside without a UTF-8 byte-order mark at
// their very start, where a text editor that saved the file writes one, or
// else at the very start of their text, where XML has it: one mark there is
// no part of the state (a mark anywhere else is read as before). `data`
// itself when it has none; the bytes past a mark at their start; for a mark
// before the text, the header and the text after the mark, its length three
// less, written into `unmarked` (a copy of the whole state, for a text only a
// hand-made file holds so). Any thread.
std::string_view withoutByteOrderMark(const void* data, int size, juce::MemoryBlock& unmarked);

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
