#pragma once

// What the console tests build a console from: this product's record with its
// channel model, a layout of every faceplate part on the design surface, and
// the three channel devices installed under a user data folder.

#include <juce_gui_basics/juce_gui_basics.h>

#include "constants/product_hooks.h"
#include "devices/device_folders.h"
#include "panel/console/console.h"

namespace consoletest {

velomamp::Product consoleProduct();

velomamp::face::Console::Places testPlaces();

// Writes a rig description for each device the product's channels name.
void installChannelDevices(const velomamp::device::FolderRoots& roots);

}  // namespace consoletest
