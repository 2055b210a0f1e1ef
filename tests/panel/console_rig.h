#pragma once

// What the console tests build a console from: this product's record with its
// channel model and a layout of every faceplate part on the design surface
// (chantest::installChannelDevices puts the channels' devices in place).

#include <juce_gui_basics/juce_gui_basics.h>

#include "constants/product_hooks.h"
#include "panel/console/console.h"

namespace consoletest {

velomamp::Product consoleProduct();

velomamp::face::Console::Places testPlaces();

}  // namespace consoletest
