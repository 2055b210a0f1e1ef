/*
 * Turns strings held in memory into the rig packs and capture files that device tests load. The
 * JSON builders return text, and the pack builders store it under "rig.json" beside the caller's
 * entries, either as a plain folder or as a zip archive, so one test can feed the same content
 * through both forms. Disk writes go below the path the caller passes, usually one made by
 * folderOf.
 */
#pragma once

// Builders of rig packs and capture files in temporary folders.

#include <string>
#include <utility>
#include <vector>

#include <juce_core/juce_core.h>

#include "support/fixtures.h"

namespace devtest {

using Entries = std::vector<std::pair<juce::String, std::string>>;

inline juce::File folderOf(const velotest::TempDir& dir) {
    return juce::File(dir.path().string());
}

// Writes `bytes` to `file`, creating its folders.
inline void writeBytes(const juce::File& file, const std::string& bytes) {
    // An entry may name a subfolder, and the write fails if its folder does not exist yet.
    file.getParentDirectory().createDirectory();
    file.replaceWithData(bytes.data(), bytes.size());
}

// A minimal accepted "rig.json" with one neural stage.
inline std::string rigJson(const std::string& rigId, const std::string& name, const std::string& slot = "amp",
                           const std::string& toneType = "clean", const std::string& familyId = "") {
    // Arguments are pasted in unescaped, so a quote or backslash in one breaks the JSON. The
    // opening brace must stay the first character: the nesting test cuts it off with substr(1) to
    // splice in another member.
    return R"({"format":"velomrig","schema":3,"rig_id":")" + rigId + R"(","name":")" + name +
           R"(","family_id":")" + familyId + R"(","chain":[{"kind":"nam","slot":")" + slot +
           R"(","tone_type":")" + toneType + R"(","files":[{"file":"a.nam"}]}]})";
}

// A pack folder holding "rig.json" and the given entries.
inline juce::File folderPack(const juce::File& parent, const juce::String& name, const std::string& rig,
                             const Entries& entries = {}) {
    const auto folder = parent.getChildFile(name);
    writeBytes(folder.getChildFile("rig.json"), rig);
    // Written after the description, so an entry also called "rig.json" replaces it.
    for (const auto& [entry, bytes] : entries) writeBytes(folder.getChildFile(entry), bytes);
    return folder;
}

// A zip archive holding exactly the given members.
inline juce::File zipFile(const juce::File& file, const Entries& entries) {
    juce::ZipFile::Builder builder;
    // The builder owns each stream and reads it only in writeToStream; `true` makes the stream
    // keep its own copy of the bytes.
    for (const auto& [entry, bytes] : entries)
        builder.addEntry(new juce::MemoryInputStream(bytes.data(), bytes.size(), true), 9, entry,
                         juce::Time::getCurrentTime());
    file.getParentDirectory().createDirectory();
    // FileOutputStream appends to an existing file, which would leave old bytes ahead of the new
    // archive.
    file.deleteFile();
    juce::FileOutputStream out(file);
    builder.writeToStream(out, nullptr);
    return file;
}

inline juce::File zipPack(const juce::File& parent, const juce::String& name, const std::string& rig,
                          Entries entries = {}) {
    // `entries` is a by-value copy, so the caller's list stays unchanged.
    entries.insert(entries.begin(), {"rig.json", rig});
    return zipFile(parent.getChildFile(name), entries);
}

inline std::string namWithMeta(const std::string& metadataJson) {
    return R"({"version":"0.5.0","architecture":"Linear","config":{},"weights":[],"metadata":)" +
           metadataJson + "}";
}

inline std::string asString(const juce::MemoryBlock& block) {
    // Passing the size keeps zero bytes inside the data.
    return std::string(static_cast<const char*>(block.getData()), block.getSize());
}

}  // namespace devtest
