#pragma once

// Where the product keeps its data: the user's product data folder (which holds the
// "Devices" folder) and the system-wide factory data folder with its set lists, as
// the cabinet library builds them for both libraries.

#include <juce_core/juce_core.h>

#include "cabinets/ir_folders.h"

namespace velomamp::device {

using FolderRoots = velomamp::cabs::FolderRoots;
using velomamp::cabs::factoryFolder;
using velomamp::cabs::factoryFolderCandidates;

// The "Devices" folder in the product's data folder below the roots' user data
// folder; an empty File when there is none. Builds the path only.
juce::File devicesFolder(const juce::String& productKey, const FolderRoots& roots = FolderRoots::system());

// The product's factory set list (the cabinet library's set-list reader under the
// product key).
inline juce::StringArray readFactorySet(const juce::File& folder, const juce::String& productKey) {
    return velomamp::cabs::readIrSet(folder, productKey);
}

}  // namespace velomamp::device
