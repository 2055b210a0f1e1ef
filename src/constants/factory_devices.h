#pragma once

// The captured devices the product installs in its factory folder.
namespace velomamp {

// The shown name of the device whose rig description gives the guitar
// products' measured-position and selector defaults.
inline constexpr const char* defaultDeviceName = "Sorrelby Crunch";

}  // namespace velomamp
