#include "devices/neutral_value.h"

#include "devices/player/rig_player.h"

namespace velomamp::device {

// The processor's defaults and the player's seeded settings are one rule.
long wholeNumberOf(const std::string& text) noexcept {
    return stepNumber(text).value_or(-1);
}

std::string neutralValue(const DeviceLibrary::Control& control) {
    return controlText(control);
}

}  // namespace velomamp::device
