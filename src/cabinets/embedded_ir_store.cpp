/*
 * Keeps response files in memory under keys derived from their content and carries them through
 * the saved state. Both ways in, add and the restore, check an entry's size and compute its key
 * before taking the mutex, then share insert, which looks for duplicates and checks the total.
 * Saving writes only the bytes, since the restore works the keys out again.
 */
#include "cabinets/embedded_ir_store.h"

#include <algorithm>
#include <cstdint>

namespace velomamp::cabs {

juce::String embeddedIrKey(const void* bytes, std::size_t size) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= p[i];
        hash *= 0x100000001b3ull;
    }
    // The hex text has no leading zeros of its own, so padding keeps the first part at 16 digits;
    // the cast to signed changes no bits.
    return juce::String::toHexString(static_cast<juce::int64>(hash)).paddedLeft('0', 16) + "-" +
           juce::String(static_cast<juce::uint64>(size));
}

juce::String embeddedIrKey(const juce::MemoryBlock& bytes) {
    return embeddedIrKey(bytes.getData(), bytes.getSize());
}

juce::String EmbeddedIrStore::add(const juce::MemoryBlock& bytes) {
    if (bytes.getSize() == 0 || bytes.getSize() > maxEntryBytes) return {};
    const auto key = embeddedIrKey(bytes);
    std::lock_guard<std::mutex> lock(mutex);
    return insert(key, bytes) ? key : juce::String();
}

bool EmbeddedIrStore::insert(const juce::String& key, const juce::MemoryBlock& bytes) {
    // Checked ahead of the limit, so a full store still accepts bytes it already has.
    if (entries.find(key) != entries.end()) return true;
    // The min keeps the unsigned difference from wrapping. With a limit of 100 and 90 held there
    // is room for 10: a block of 10 goes in, one of 11 is refused.
    if (bytes.getSize() > totalLimit - std::min(bytesHeld, totalLimit)) {
        juce::Logger::writeToLog("Cabinet response " + key +
                                 " not stored: the embedded responses already hold " +
                                 juce::String(static_cast<juce::uint64>(bytesHeld)) + " bytes of at most " +
                                 juce::String(static_cast<juce::uint64>(totalLimit)));
        return false;
    }
    entries.emplace(key, bytes);
    bytesHeld += bytes.getSize();
    return true;
}

const juce::MemoryBlock* EmbeddedIrStore::find(const juce::String& key) const {
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = entries.find(key);
    return it == entries.end() ? nullptr : &it->second;
}

void EmbeddedIrStore::forEach(
    const std::function<void(const juce::String&, const juce::MemoryBlock&)>& visit) const {
    std::lock_guard<std::mutex> lock(mutex);
    // The mutex is not recursive, so visit must not call add, find or size on this store.
    for (const auto& [key, bytes] : entries) visit(key, bytes);
}

std::size_t EmbeddedIrStore::size() const {
    std::lock_guard<std::mutex> lock(mutex);
    return entries.size();
}

std::size_t EmbeddedIrStore::totalBytes() const {
    std::lock_guard<std::mutex> lock(mutex);
    return bytesHeld;
}

void writeEmbeddedIrs(const EmbeddedIrStore& store, juce::ValueTree& state) {
    juce::ValueTree irs("EmbeddedIRs");
    store.forEach([&irs](const juce::String&, const juce::MemoryBlock& bytes) {
        juce::ValueTree ir("IR");
        ir.setProperty("data", juce::var(bytes), nullptr);
        irs.appendChild(ir, nullptr);
    });
    state.appendChild(irs, nullptr);
}

void restoreEmbeddedIrs(EmbeddedIrStore& store, juce::ValueTree& tree) {
    // Runs backwards because removing child i shifts the ones after it, which have been visited by
    // then.
    for (int i = tree.getNumChildren(); --i >= 0;) {
        auto child = tree.getChild(i);
        if (!child.hasType("EmbeddedIRs")) continue;
        for (const auto& ir : child) {
            const auto* bytes = ir.getProperty("data").getBinaryData();
            if (bytes == nullptr || bytes->getSize() == 0 ||
                bytes->getSize() > EmbeddedIrStore::maxEntryBytes)
                continue;
            const auto key = embeddedIrKey(*bytes);
            std::lock_guard<std::mutex> lock(store.mutex);
            store.insert(key, *bytes);
        }
        tree.removeChild(i, nullptr);
    }
}

void writeUserIrKeys(juce::ValueTree& tree, const juce::File& file, const juce::File& irsFolder,
                     const juce::String& key) {
    tree.setProperty("cab_ir_name", file.getFileNameWithoutExtension(), nullptr);
    tree.setProperty("cab_ir_from", file.getRelativePathFrom(irsFolder).replaceCharacter('\\', '/'), nullptr);
    tree.setProperty("cab_ir_user", key, nullptr);
}

}  // namespace velomamp::cabs
