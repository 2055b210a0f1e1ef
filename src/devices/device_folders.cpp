#include "devices/device_folders.h"

#include "constants/products.h"

namespace velomamp::device {
namespace {

// <root>/Quillfen/Amps/<product folder>, the same shape as the user's data folder.
juce::File makerFolder(const juce::File& root, const juce::String& productKey) {
    return velomamp::productDataFolder(productKey.toStdString(), root);
}

}  // namespace

FolderRoots FolderRoots::system() {
    return forExecutable(juce::File::getSpecialLocation(juce::File::currentExecutableFile));
}

FolderRoots FolderRoots::forExecutable(const juce::File& executable) {
    FolderRoots roots;
    roots.userData = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory);
    roots.shareRoots.add(executable.getParentDirectory().getSiblingFile("share"));
    roots.shareRoots.add(juce::File("/usr/local/share"));
    roots.shareRoots.add(juce::File("/usr/share"));
    return roots;
}

juce::File devicesFolder(const juce::String& productKey, const FolderRoots& roots) {
    if (roots.userData == juce::File()) return {};
    return makerFolder(roots.userData, productKey).getChildFile("Devices");
}

juce::Array<juce::File> factoryFolderCandidates(const juce::String& productKey, const FolderRoots& roots) {
    juce::Array<juce::File> candidates;
    for (const auto& root : roots.shareRoots)
        if (root != juce::File()) candidates.add(makerFolder(root, productKey).getChildFile("Factory"));
    return candidates;
}

juce::File factoryFolder(const juce::String& productKey, const FolderRoots& roots) {
    const auto candidates = factoryFolderCandidates(productKey, roots);
    for (const auto& candidate : candidates)
        if (candidate.isDirectory()) return candidate;
    return candidates.isEmpty() ? juce::File() : candidates.getFirst();
}

juce::StringArray readFactorySet(const juce::File& folder, const juce::String& productKey) {
    juce::StringArray entries;
    if (folder == juce::File()) return entries;
    const auto list =
        folder.getChildFile("sets").getChildFile(juce::File::createLegalFileName(productKey) + ".txt");
    juce::StringArray lines;
    lines.addLines(list.loadFileAsString());
    for (auto line : lines) {
        line = line.trim();
        if (line.isNotEmpty() && !line.startsWith("#")) entries.add(line);
    }
    return entries;
}

}  // namespace velomamp::device
