#include "panel/console/cab_import.h"

#include "cabinets/ir_decode.h"
#include "cabinets/user_irs.h"
#include "panel/channels/channels.h"

namespace velomamp::face {

namespace {

using channels::Channels;

bool isCabinetFile(const juce::File& file) {
    return file.existsAsFile() && file.hasFileExtension("wav;aif;aiff") &&
           !file.getFileName().startsWith(".");
}

bool readsAsResponse(const juce::MemoryBlock& bytes) {
    return cabs::decodeIr(bytes.getData(), bytes.getSize()) != nullptr;
}

// The one check every response passes before it is added, whether dropped
// alone, found in a dropped folder or read from an archive: at most 8 MiB
// (`size`, which may exceed what was read) and readable as a response. What
// fails is named under `shown` in what the import refused.
bool admits(const juce::String& shown, juce::int64 size, const std::optional<juce::MemoryBlock>& bytes,
            CabImportResult& result) {
    if (size > maxCabinetBytes) {
        result.tooLarge.add(shown);
        return false;
    }
    if (!bytes || !readsAsResponse(*bytes)) {
        result.notResponses.add(shown);
        return false;
    }
    return true;
}

// Copies `file` to `target` when it passes the check (regular files only: a
// pipe or device is not read).
bool importFile(const juce::File& file, const juce::File& target, const juce::File& library,
                CabImportResult& result) {
    const juce::int64 size = file.getSize();
    const auto bytes = size > maxCabinetBytes ? std::nullopt : cabs::readUserIrFile(file);
    if (!admits(file.getFileName(), size, bytes, result)) return false;
    // replaceWithData renames a finished file into place, so a link planted at
    // the target is replaced, never written through.
    return target.isAChildOf(library) && target.getParentDirectory().createDirectory() &&
           target.replaceWithData(bytes->getData(), bytes->getSize());
}

// An archive entry's path as legal name parts; empty when any part is empty
// or hidden (which also rules out climbing with "..").
juce::StringArray entryParts(const juce::String& name) {
    juce::StringArray parts;
    parts.addTokens(name.replaceCharacter('\\', '/'), "/", "");
    for (auto& part : parts) {
        part = juce::File::createLegalFileName(part.trim());
        if (part.isEmpty() || part.startsWith(".")) return {};
    }
    return parts;
}

bool countsAsResponse(const juce::String& name) {
    const juce::String lower = name.toLowerCase();
    return !name.endsWith("/") &&
           (lower.endsWith(".wav") || lower.endsWith(".aif") || lower.endsWith(".aiff"));
}

// Reads an entry whole, stopping one byte past the limit whatever the archive
// claims its size to be.
std::optional<juce::MemoryBlock> readEntry(juce::ZipFile& zip, int index) {
    std::unique_ptr<juce::InputStream> in(zip.createStreamForEntry(index));
    if (in == nullptr) return std::nullopt;
    juce::MemoryBlock bytes;
    in->readIntoMemoryBlock(bytes, maxCabinetBytes + 1);
    return bytes;
}

void importArchive(const juce::File& archive, const juce::File& library, CabImportResult& result) {
    juce::ZipFile zip(archive);
    struct Entry {
        int index;
        juce::StringArray parts;
    };
    std::vector<Entry> entries;
    for (int i = 0; i < zip.getNumEntries(); ++i) {
        const auto* entry = zip.getEntry(i);
        if (entry == nullptr || !countsAsResponse(entry->filename)) continue;
        auto parts = entryParts(entry->filename);
        if (!parts.isEmpty()) entries.push_back({i, std::move(parts)});
    }
    if (entries.empty()) return;

    bool common = true;
    for (const auto& e : entries)
        common = common && e.parts.size() >= 2 && e.parts[0] == entries.front().parts[0];
    const juce::String folderName =
        common ? entries.front().parts[0]
               : juce::File::createLegalFileName(archive.getFileName().dropLastCharacters(4));
    const juce::File destination = Channels::uniqueChildFile(library, folderName);

    for (const auto& e : entries) {
        juce::File target = destination;
        for (int p = common ? 1 : 0; p < e.parts.size(); ++p) target = target.getChildFile(e.parts[p]);
        if (!target.isAChildOf(library)) continue;
        const juce::String shown = target.getFileName();
        const auto bytes = readEntry(zip, e.index);
        if (!bytes || !admits(shown, static_cast<juce::int64>(bytes->getSize()), bytes, result)) continue;
        if (!target.getParentDirectory().createDirectory()) continue;
        juce::FileOutputStream out(target, 16384);
        if (!out.openedOk()) continue;
        out.setPosition(0);
        out.truncate();
        out.write(bytes->getData(), bytes->getSize());
    }
}

}  // namespace

CabImportResult copyCabinetFiles(const juce::StringArray& paths, const juce::File& library) {
    CabImportResult result;
    for (const auto& path : paths) {
        if (!juce::File::isAbsolutePath(path)) continue;
        const juce::File file(path);
        if (file.isAChildOf(library)) continue;
        if (isCabinetFile(file)) {
            importFile(file, Channels::uniqueChildFile(library, file.getFileName()), library, result);
        } else if (file.isDirectory()) {
            if (!library.createDirectory()) continue;
            Channels::copyIrTree(file, Channels::uniqueChildFile(library, file.getFileName()),
                                 [&](const juce::File& from, const juce::File& to) {
                                     // The dropped folder may hold the library itself.
                                     return !from.isAChildOf(library) &&
                                            importFile(from, to, library, result);
                                 });
        } else if (cabs::isRegularFile(file) && file.hasFileExtension("zip")) {
            // (A regular one only: the archive reader would wait on a pipe for ever.)
            importArchive(file, library, result);
        }
    }
    return result;
}

juce::String refusedCabinetsMessage(const CabImportResult& result) {
    juce::StringArray parts;
    if (!result.tooLarge.isEmpty())
        parts.add(result.tooLarge.joinIntoString("\n") +
                  "\n\nA cabinet is kept inside the session it plays in, and an IR over " + juce::String(8) +
                  " MB does not fit.");
    if (!result.notResponses.isEmpty())
        parts.add(result.notResponses.joinIntoString("\n") +
                  "\n\nThese do not read as WAV or AIFF responses.");
    return parts.joinIntoString("\n\n");
}

}  // namespace velomamp::face
