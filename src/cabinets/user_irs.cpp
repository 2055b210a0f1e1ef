/*
 * Finds WAV and AIFF files below a folder and loads a single one into memory within a size limit.
 * scanUserIrs builds a sorted tree, flattenIrTree turns it into a list in the same order, and
 * readUserIrFile works on its own and checks the file afresh.
 */
#include "cabinets/user_irs.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "cabinets/embedded_ir_store.h"

namespace velomamp::cabs {

// Passing the error code makes a failed query return false instead of throwing. Links are
// followed, so a link to a regular file counts.
bool isRegularFile(const juce::File& file) {
    std::error_code error;
    return std::filesystem::is_regular_file(file.getFullPathName().toStdString(), error);
}

// Resolves links, giving one folder the same text by whichever route it is reached; empty on
// failure.
std::string realPath(const juce::File& file) {
    std::error_code error;
    auto path = std::filesystem::canonical(file.getFullPathName().toStdString(), error);
    return error ? std::string() : path.string();
}

namespace {

IrTreeNode scanFolder(const juce::File& folder, std::set<std::string>& scanned) {
    IrTreeNode node{folder, true, {}};
    for (const auto& child : folder.findChildFiles(juce::File::findFilesAndDirectories, false, "*",
                                                   juce::File::FollowSymlinks::yes)) {
        if (child.isHidden()) continue;
        if (child.isDirectory()) {
            const auto real = realPath(child);
            // Inserting before the descent ends link cycles: a link back to a parent resolves to a
            // path already in the set. A folder reachable twice appears only where it is met
            // first.
            if (real.empty() || !scanned.insert(real).second) continue;
            node.children.push_back(scanFolder(child, scanned));
        } else if (isRegularFile(child) && child.hasFileExtension("wav;aif;aiff") &&
                   !child.getFileName().startsWith(".")) {
            node.children.push_back(IrTreeNode{child, false, {}});
        }
    }
    std::sort(node.children.begin(), node.children.end(), [](const IrTreeNode& a, const IrTreeNode& b) {
        // Folders come first, then names in natural order without regard to case, so IR 2 precedes
        // IR 10.
        if (a.isFolder != b.isFolder) return a.isFolder;
        return a.file.getFileName().compareNatural(b.file.getFileName(), false) < 0;
    });
    return node;
}

}  // namespace

IrTreeNode scanUserIrs(const juce::File& folder) {
    std::set<std::string> scanned;
    // Enters the root as well, so a link to it from below is skipped.
    if (const auto real = realPath(folder); !real.empty()) scanned.insert(real);
    return scanFolder(folder, scanned);
}

void flattenIrTree(const IrTreeNode& node, juce::Array<juce::File>& files) {
    for (const auto& child : node.children) {
        if (child.isFolder)
            flattenIrTree(child, files);
        else
            files.add(child.file);
    }
}

std::optional<juce::MemoryBlock> readUserIrFile(const juce::File& file) {
    if (!isRegularFile(file)) return std::nullopt;
    const auto size = file.getSize();
    if (size < 1 || size > static_cast<juce::int64>(EmbeddedIrStore::maxEntryBytes)) return std::nullopt;
    juce::MemoryBlock bytes;
    juce::FileInputStream in(file);
    if (!in.openedOk()) return std::nullopt;
    // Reads at most one byte past the limit, whatever the file grew to meanwhile.
    if (in.readIntoMemoryBlock(bytes, static_cast<juce::int64>(EmbeddedIrStore::maxEntryBytes) + 1) <= 0 ||
        bytes.getSize() > EmbeddedIrStore::maxEntryBytes)
        return std::nullopt;
    return bytes;
}

}  // namespace velomamp::cabs
