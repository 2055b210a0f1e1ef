#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

// The responses that travel inside the saved state: user files and drawn
// cabinets, whole and byte for byte, under a content key.
namespace velomamp::cabs {

// The content key of a response file: its 64-bit FNV-1a hash as 16 lower-case
// hex digits, "-", and the byte count ("e71fa2190541574b-3" for "abc"). Any thread.
juce::String embeddedIrKey(const juce::MemoryBlock& bytes);
juce::String embeddedIrKey(const void* bytes, std::size_t size);

// One per processor. Entries are added, never replaced and never removed, so a
// block found in the store stays where it is while the store lives. Every map
// access holds `mutex`; hashing happens outside it. Message thread (and the
// state reader).
class EmbeddedIrStore {
public:
    static constexpr std::size_t maxEntryBytes = 8388608;  // 8 MiB, one response file
    // All entries together. A state or preset can carry any number of
    // responses; past this the store refuses more (and logs why) rather than
    // let a crafted state take all memory.
    static constexpr std::size_t maxTotalBytes = std::size_t(128) << 20;

    explicit EmbeddedIrStore(std::size_t totalLimit = maxTotalBytes) : totalLimit(totalLimit) {}

    // Stores a copy of bytes under its key and returns the key; a present
    // entry stays as it is (same key). Empty for 0 bytes, more than
    // maxEntryBytes, or when the store is full.
    juce::String add(const juce::MemoryBlock& bytes);

    // With `mutex` held by the caller: adds key -> a copy of bytes unless the
    // key is present. False when the store is full (logged) and nothing was
    // stored; true when the entry is (or already was) there.
    // (The limit is maxTotalBytes unless a test asks for a smaller one.)
    bool insert(const juce::String& key, const juce::MemoryBlock& bytes);

    // The stored block for key, or null. Takes the mutex.
    const juce::MemoryBlock* find(const juce::String& key) const;

    // Every entry in key order, under the mutex.
    void forEach(const std::function<void(const juce::String&, const juce::MemoryBlock&)>& visit) const;

    std::size_t size() const;
    std::size_t totalBytes() const;
    std::size_t getTotalLimit() const noexcept { return totalLimit; }

    mutable std::mutex mutex;

private:
    std::map<juce::String, juce::MemoryBlock> entries;
    std::size_t bytesHeld = 0;
    std::size_t totalLimit;
};

// The saved state's copy of the store: an "EmbeddedIRs" child of state with one
// "IR" child per entry, the bytes in its "data" property.
void writeEmbeddedIrs(const EmbeddedIrStore& store, juce::ValueTree& state);

// Fills the store from every "EmbeddedIRs" child of a restored tree (each "IR"
// whose "data" holds 1 .. 8 MiB, under its content key) and removes those
// children. Entries past the store's total are refused (logged).
void restoreEmbeddedIrs(EmbeddedIrStore& store, juce::ValueTree& tree);

// Points the state at a stored user file: "cab_ir_name" = the file name without
// extension, "cab_ir_from" = its path relative to irsFolder with "/"
// separators, "cab_ir_user" = key, in this order, without undo.
void writeUserIrKeys(juce::ValueTree& tree, const juce::File& file, const juce::File& irsFolder,
                     const juce::String& key);

}  // namespace velomamp::cabs
