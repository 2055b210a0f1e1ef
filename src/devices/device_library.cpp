// The device scan, rig packs and bare capture files.

#include "devices/device_library.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>

#include <nlohmann/json.hpp>

#include "cabinets/user_irs.h"
#include "stage/qorm.h"

namespace velomamp::device {
namespace {

using Lib = DeviceLibrary;

juce::String lowerTrimmed(std::string_view text) {
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size())).trim().toLowerCase();
}

juce::String toText(const std::string& text) {
    return juce::String::fromUTF8(text.data(), int(text.size()));
}

// Entries are looked up inside a pack, never outside it: names that are absolute or
// climb to a parent folder are refused, inside archives as well as folders.
bool isSafeEntryName(const juce::String& name) {
    if (name.isEmpty() || name.startsWithChar('/') || name.startsWithChar('\\') ||
        juce::File::isAbsolutePath(name))
        return false;
    juce::StringArray parts;
    parts.addTokens(name, "/\\", "");
    return !parts.contains("..");
}

// The whole file, or an empty block when it is missing, not a regular file, larger
// than the entry limit, or cannot be read.
juce::MemoryBlock readWholeFile(const juce::File& file) {
    juce::MemoryBlock block;
    // Only regular files have a size worth testing: a pipe or a device named
    // like a capture would block the scan or stream without end.
    if (!cabs::isRegularFile(file) || file.getSize() > Lib::maxEntryBytes) return block;
    juce::FileInputStream in(file);
    if (!in.openedOk()) return block;
    // The limit holds even if the file grows between the size test and the read.
    in.readIntoMemoryBlock(block, Lib::maxEntryBytes + 1);
    if (static_cast<std::int64_t>(block.getSize()) > Lib::maxEntryBytes) block.reset();
    return block;
}

juce::MemoryBlock readZipMember(const juce::File& archive, const juce::String& entryName) {
    juce::MemoryBlock block;
    // Opening a pipe named like an archive would wait for a writer without end.
    if (!cabs::isRegularFile(archive)) return block;
    juce::ZipFile zip(archive);
    const int index = zip.getIndexOfFileName(entryName, true);
    const auto* entry = zip.getEntry(index);
    if (entry == nullptr || entry->uncompressedSize > Lib::maxEntryBytes) return block;
    std::unique_ptr<juce::InputStream> stream(zip.createStreamForEntry(index));
    if (stream == nullptr) return block;
    // The declared size may lie; never read more than the limit allows.
    stream->readIntoMemoryBlock(block, Lib::maxEntryBytes + 1);
    if (static_cast<std::int64_t>(block.getSize()) > Lib::maxEntryBytes) block.reset();
    return block;
}

// A metadata value as the listing shows it: texts as they are, numbers and flags
// as JUCE writes them (what the listing showed when the metadata was read through
// juce::JSON), anything else empty.
std::string metaValueText(const nlohmann::json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
    if (value.is_number_integer() || value.is_number_unsigned()) return value.dump();
    if (value.is_number_float()) return juce::var(value.get<double>()).toString().toStdString();
    return {};
}

Lib::Metadata namMetadata(const juce::MemoryBlock& bytes) {
    Lib::Metadata meta;
    const auto* text = static_cast<const char*>(bytes.getData());
    // Refuse absurd nesting before the parser builds its tree. nlohmann-json reads
    // any integer too large for 64 bits as a double; JUCE's parser overflowed on it.
    if (bytes.isEmpty() || !qorm::checkNesting(text, bytes.getSize())) return meta;
    const auto doc = nlohmann::json::parse(text, text + bytes.getSize(), nullptr, false, false);
    if (!doc.is_object()) return meta;
    const auto metadata = doc.find("metadata");
    if (metadata == doc.end() || !metadata->is_object()) return meta;
    for (const auto& [key, value] : metadata->items()) meta[key] = metaValueText(value);
    return meta;
}

}  // namespace

// ---- Classes -------------------------------------------------------------------------

std::int32_t DeviceLibrary::toneClassOf(std::string_view text) {
    const auto t = lowerTrimmed(text);
    if (t == "edge") return 1;
    if (t == "crunch") return 2;
    if (t == "hi-gain" || t == "high-gain") return 3;
    if (t == "modern") return 4;
    return 0;
}

std::int32_t DeviceLibrary::gearClassOf(std::string_view text) {
    const auto t = lowerTrimmed(text);
    if (t.isEmpty()) return 2;
    if (t == "pedal") return 0;
    if (t == "preamp" || t == "amp") return 1;
    return 3;
}

std::string DeviceLibrary::metaText(const Metadata& meta, const std::string& key) {
    const auto it = meta.find(key);
    return it == meta.end() ? std::string() : it->second;
}

// ---- Pack items ------------------------------------------------------------------------

bool DeviceLibrary::isPackArchive(const juce::File& item) {
    return item.existsAsFile() && item.getFileName().endsWithIgnoreCase(".velomrig.zip");
}

bool DeviceLibrary::isPackFolder(const juce::File& item) {
    return item.isDirectory() && item.getChildFile("rig.json").existsAsFile();
}

juce::MemoryBlock DeviceLibrary::readEntry(const Pack& pack, const juce::String& entryName) {
    try {
        if (pack.bare) return readWholeFile(pack.path);
        if (!isSafeEntryName(entryName)) return {};
        if (pack.zipped) return readZipMember(pack.path, entryName);
        return readWholeFile(pack.path.getChildFile(entryName));
    } catch (...) {
        return {};
    }
}

std::optional<DeviceLibrary::Pack> DeviceLibrary::readRigPack(const juce::File& item, bool factory,
                                                              const juce::StringArray& folderPath) {
    Pack pack;
    pack.path = item;
    pack.zipped = isPackArchive(item);
    pack.factory = factory;
    pack.folders = folderPath;
    pack.modified = item.getLastModificationTime().toMilliseconds();

    const auto bytes = readEntry(pack, "rig.json");
    if (bytes.isEmpty()) return std::nullopt;
    const auto* data = static_cast<const char*>(bytes.getData());
    const std::string_view text(data, strnlen(data, bytes.getSize()));
    if (text.empty()) return std::nullopt;

    bool accepted = false;
    try {
        pack.rig = parsePack(text, accepted);
    } catch (...) {
        accepted = false;
    }
    if (!accepted || pack.rig.chain.empty()) return std::nullopt;

    pack.name = item.getFileName().upToFirstOccurrenceOf(".", false, false).trim();
    pack.alias = toText(pack.rig.name).trim();
    pack.rigId = toText(pack.rig.rigId).trim();
    pack.familyId = toText(pack.rig.familyId).trim();
    if (pack.name.isEmpty()) pack.name = pack.alias;

    const auto known = std::find_if(pack.rig.chain.begin(), pack.rig.chain.end(),
                                    [](const Stage& s) { return s.kind != 3; });
    if (known != pack.rig.chain.end()) {
        pack.toneClass = toneClassOf(known->toneType);
        pack.gearClass = gearClassOf(known->slot);
    }
    return pack;
}

DeviceLibrary::Pack DeviceLibrary::readBareModel(const juce::File& file, bool factory,
                                                 const juce::StringArray& folderPath) {
    Metadata meta;
    try {
        const auto bytes = readWholeFile(file);
        if (file.hasFileExtension("qorm"))
            meta = qorm::readMeta(bytes.getData(), bytes.getSize());
        else
            meta = namMetadata(bytes);
    } catch (...) {
        meta.clear();
    }

    Pack pack;
    pack.path = file;
    pack.bare = true;
    pack.factory = factory;
    pack.folders = folderPath;
    pack.toneClass = toneClassOf(metaText(meta, "tone_type"));
    const auto slot = metaText(meta, "slot");
    pack.gearClass = gearClassOf(slot.empty() ? metaText(meta, "gear_type") : slot);
    const auto gearModel = metaText(meta, "gear_model");
    pack.name = gearModel.empty() ? file.getFileNameWithoutExtension() : toText(gearModel);
    pack.alias = toText(metaText(meta, "alias")).trim();

    pack.rig.name = pack.shownName().toStdString();
    Stage stage;
    stage.kind = 0;
    stage.toneType = metaText(meta, "tone_type");
    stage.circuit = metaText(meta, "device");
    stage.controlSet.model = pack.rig.name;
    CaptureFile capture;
    capture.file = file.getFileName().toStdString();
    stage.controlSet.files.push_back(std::move(capture));
    pack.rig.chain.push_back(std::move(stage));
    return pack;
}

// ---- Scan ------------------------------------------------------------------------------

void DeviceLibrary::add(Pack&& pack) {
    packs.add(std::move(pack));
}

void DeviceLibrary::clear() {
    packs.clear();
}

void DeviceLibrary::scanFolders(const juce::String& productKey, int gearFilter, const FolderRoots& roots) {
    const auto factory = factoryFolder(productKey, roots);
    const auto devices = devicesFolder(productKey, roots);
    if (devices != juce::File() && !devices.isDirectory()) (void)devices.createDirectory();
    const auto set = readFactorySet(factory, productKey);
    clear();
    scan(gearFilter, factory, devices, set);
}

void DeviceLibrary::scan(int gearFilter, const juce::File& factoryFolder, const juce::File& devicesFolder,
                         const juce::StringArray& factorySet) {
    clear();
    scanLevel(factoryFolder, true, {}, 0, &factorySet);
    scanLevel(devicesFolder, false, {}, 8, nullptr);

    packs.removeIf([](const Pack& p) { return p.gearClass == 3; });

    juce::Array<Pack> merged;
    for (auto& p : packs) {
        int q = -1;
        if (!p.bare && p.rigId.isNotEmpty())
            for (int i = 0; i < merged.size() && q < 0; ++i)
                if (!merged.getReference(i).bare && merged.getReference(i).rigId == p.rigId) q = i;
        if (q < 0) {
            merged.add(std::move(p));
            continue;
        }
        const Pack& existing = merged.getReference(q);
        const bool sameOrigin = p.factory == existing.factory;
        const bool replaces = (p.factory && !existing.factory) ||
                              (sameOrigin && p.modified > existing.modified) ||
                              (sameOrigin && p.modified == existing.modified &&
                               p.name.toStdString() < existing.name.toStdString());
        if (replaces) merged.getReference(q) = std::move(p);
    }
    packs = std::move(merged);

    if (gearFilter != 2)
        packs.removeIf([gearFilter](const Pack& p) { return p.gearClass != gearFilter && p.gearClass != 2; });

    putInDisplayOrder();
}

namespace {

// The folder's path with every symbolic link resolved.
juce::String resolvedPath(const juce::File& folder) {
    std::error_code error;
    const auto path = std::filesystem::canonical(folder.getFullPathName().toStdString(), error);
    return error ? folder.getFullPathName() : juce::String(path.string());
}

// One folder level of the scan. `visited` holds the resolved path of every folder
// this scan has entered, so a symbolic link back into one of them is not followed
// round a loop, and a folder reached through many links is read once: eight levels
// of ten links each had made 10^8 paths to walk.
void scanLevelInto(DeviceLibrary& library, const juce::File& folder, bool factory,
                   const juce::StringArray& folderPath, int depth, const juce::StringArray* setFilter,
                   std::set<juce::String>& visited) {
    if (!folder.isDirectory()) return;
    visited.insert(resolvedPath(folder));

    for (const auto& child : folder.findChildFiles(juce::File::findFilesAndDirectories, false, "*")) {
        if (setFilter != nullptr && !setFilter->contains(child.getFileName())) continue;
        if (Lib::isPackArchive(child) || Lib::isPackFolder(child)) {
            if (auto pack = Lib::readRigPack(child, factory, folderPath)) library.add(std::move(*pack));
            continue;
        }
        if (child.existsAsFile() && child.hasFileExtension("nam;qorm")) {
            library.add(Lib::readBareModel(child, factory, folderPath));
            continue;
        }
        if (depth > 0 && child.isDirectory()) {
            if (visited.count(resolvedPath(child)) != 0) continue;
            auto path = folderPath;
            path.add(child.getFileName());
            scanLevelInto(library, child, factory, path, depth - 1, nullptr, visited);
        }
    }
}

}  // namespace

void DeviceLibrary::scanLevel(const juce::File& folder, bool factory, const juce::StringArray& folderPath,
                              int depth, const juce::StringArray* setFilter) {
    std::set<juce::String> visited;
    scanLevelInto(*this, folder, factory, folderPath, depth, setFilter, visited);
}

}  // namespace velomamp::device
