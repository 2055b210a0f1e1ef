#pragma once

// Where the product keeps its files: the user's product data folder (settings,
// presets, "Devices", "IRs") and the system-wide factory folder with its set
// lists, which the device library and the cabinet library both read. The roots
// come in as a value so that tests can point every path at a temporary folder
// instead of the real system.

#include <optional>

#include <juce_core/juce_core.h>

namespace velomamp::cabs {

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

// <share root>/Quillfen/Amps/<product folder>/Factory for every share root, in
// order. Builds the paths only.
juce::Array<juce::File> factoryFolderCandidates(const juce::String& productKey,
                                                const FolderRoots& roots = FolderRoots::system());

// The first candidate that is an existing folder; else the first candidate; else
// an empty File. Creates nothing.
juce::File factoryFolder(const juce::String& productKey, const FolderRoots& roots = FolderRoots::system());

// A product's set list: the trimmed lines of <folder>/sets/<legal name>.txt that
// are neither empty nor start with "#", in file order; empty when the file is
// missing or is not a regular file of a sensible size.
juce::StringArray readIrSet(const juce::File& folder, const juce::String& name);

// "IRs/<group>/<file name>", relative to the factory folder.
juce::String factoryIrPath(const char* group, const juce::String& fileName);

// The product data folder's "IRs" folder below the roots' user data folder,
// created when missing (a failure to create is ignored); an empty File without
// a user data folder.
juce::File userIrFolder(const juce::String& productKey, const FolderRoots& roots = FolderRoots::system());

// A user response named by a state or preset ("cab_ir_from": a path relative to
// the IRs folder with "/" separators). The file only when the name stays inside
// irsFolder: empty names, absolute paths, backslashes, home prefixes ("~") and
// ".", ".." or empty components are refused. Links the user
// placed inside the folder are followed, as the folder scan follows them.
std::optional<juce::File> resolveUserIrFile(const juce::File& irsFolder, const juce::String& relativePath);

}  // namespace velomamp::cabs
