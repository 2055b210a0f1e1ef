#pragma once

// Where the product keeps its data: the user's product data folder (which holds the
// "Devices" folder) and the system-wide factory data folder with its set lists.
// The roots come in as a value so that tests can point every path at a temporary
// folder instead of the real system.

#include <juce_core/juce_core.h>

namespace velomamp::device {

struct FolderRoots {
    juce::File userData;                 // the user's application-data folder
    juce::Array<juce::File> shareRoots;  // system data roots searched for the factory folder, in order

    // `~/.config` (or $XDG_CONFIG_HOME); `<executable folder>/../share`,
    // `/usr/local/share`, `/usr/share`.
    static FolderRoots system();
    // The same for a program installed as `executable` (system() passes the
    // running one); the build lays out its factory folder by this rule.
    static FolderRoots forExecutable(const juce::File& executable);
};

// The "Devices" folder in the product's data folder below the roots' user data
// folder; an empty File when there is none. Builds the path only.
juce::File devicesFolder(const juce::String& productKey, const FolderRoots& roots = FolderRoots::system());

// <share root>/Quillfen/Amps/<product folder>/Factory for every share root, in order.
juce::Array<juce::File> factoryFolderCandidates(const juce::String& productKey,
                                                const FolderRoots& roots = FolderRoots::system());

// The first candidate that is an existing folder; else the first candidate; else an
// empty File. Creates nothing.
juce::File factoryFolder(const juce::String& productKey, const FolderRoots& roots = FolderRoots::system());

// The product's factory set list: the trimmed lines of <folder>/sets/<key>.txt that are
// neither empty nor start with "#", in file order; empty when the file is missing.
juce::StringArray readFactorySet(const juce::File& folder, const juce::String& productKey);

}  // namespace velomamp::device
