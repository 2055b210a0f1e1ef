/*
 * Builds the paths of the factory and user folders from a FolderRoots value, reads set lists from
 * them, and turns relative names into files below a given folder. The path builders take their
 * roots as an argument, so the same rules hold for an installed program and for a temporary tree.
 * A missing root or file comes back as an empty value, which the other functions here accept as
 * input.
 */
#include "cabinets/ir_folders.h"

#include <filesystem>

#include "constants/products.h"

namespace velomamp::cabs {
namespace {

// A set list is a few hundred lines; anything far larger is not one.
constexpr juce::int64 maxSetListBytes = 1 << 20;

}  // namespace

FolderRoots FolderRoots::system() {
    return forExecutable(juce::File::getSpecialLocation(juce::File::currentExecutableFile));
}

FolderRoots FolderRoots::forExecutable(const juce::File& executable) {
    FolderRoots roots;
    roots.userData = velomamp::userDataFolder();
    // For /opt/x/bin/app this gives /opt/x/share. It is added first so that a factory folder
    // shipped beside the program wins over one under /usr.
    roots.shareRoots.add(executable.getParentDirectory().getSiblingFile("share"));
    roots.shareRoots.add(juce::File("/usr/local/share"));
    roots.shareRoots.add(juce::File("/usr/share"));
    return roots;
}

juce::Array<juce::File> factoryFolderCandidates(const juce::String& productKey, const FolderRoots& roots) {
    juce::Array<juce::File> candidates;
    for (const auto& root : roots.shareRoots)
        if (root != juce::File())
            candidates.add(
                velomamp::productDataFolder(productKey.toStdString(), root).getChildFile("Factory"));
    return candidates;
}

juce::File factoryFolder(const juce::String& productKey, const FolderRoots& roots) {
    const auto candidates = factoryFolderCandidates(productKey, roots);
    for (const auto& candidate : candidates)
        if (candidate.isDirectory()) return candidate;
    // The fallback may name a folder that does not exist; readIrSet then finds no list there and
    // returns no entries.
    return candidates.isEmpty() ? juce::File() : candidates.getFirst();
}

juce::StringArray readIrSet(const juce::File& folder, const juce::String& name) {
    juce::StringArray entries;
    if (folder == juce::File()) return entries;
    // createLegalFileName drops path separators, so the name cannot add folder levels below
    // "sets".
    const auto list =
        folder.getChildFile("sets").getChildFile(juce::File::createLegalFileName(name) + ".txt");
    // A pipe or device named like a list would block or never end.
    if (!std::filesystem::is_regular_file(list.getFullPathName().toStdString()) ||
        list.getSize() > maxSetListBytes)
        return entries;
    juce::StringArray lines;
    lines.addLines(list.loadFileAsString());
    for (auto line : lines) {
        line = line.trim();
        if (line.isNotEmpty() && !line.startsWith("#")) entries.add(line);
    }
    return entries;
}

juce::String factoryIrPath(const char* group, const juce::String& fileName) {
    return "IRs/" + juce::String::fromUTF8(group != nullptr ? group : "") + "/" + fileName;
}

juce::File userIrFolder(const juce::String& productKey, const FolderRoots& roots) {
    if (roots.userData == juce::File()) return {};
    const auto folder =
        velomamp::productDataFolder(productKey.toStdString(), roots.userData).getChildFile("IRs");
    if (!folder.isDirectory()) (void)folder.createDirectory();
    return folder;
}

std::optional<juce::File> resolveUserIrFile(const juce::File& irsFolder, const juce::String& relativePath) {
    if (irsFolder == juce::File() || relativePath.isEmpty()) return std::nullopt;
    // getChildFile takes an absolute path as a replacement for the folder, so a leading slash has
    // to be refused before the loop.
    if (relativePath.containsChar('\\') || relativePath.startsWithChar('/')) return std::nullopt;
    juce::File file = irsFolder;
    // Tokens between separators are kept even when empty, so "a//b.wav" and "a/" both yield an
    // empty part and are refused.
    for (const auto& part : juce::StringArray::fromTokens(relativePath, "/", "")) {
        // JUCE reads a leading "~" as the home folder, which would leave the folder.
        if (part.isEmpty() || part == "." || part == ".." || part.startsWithChar('~')) return std::nullopt;
        file = file.getChildFile(part);
    }
    // This compares paths and does not look at the disk, so the returned file may not exist.
    if (!file.isAChildOf(irsFolder)) return std::nullopt;
    return file;
}

}  // namespace velomamp::cabs
