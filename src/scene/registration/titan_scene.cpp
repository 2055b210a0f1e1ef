/*
 * Creates the Titan driver with half as many gears as channel entries, rounded down.
 */
#include "scene/registration/titan_scene.h"

#include "scene/drive/titan_drive.h"

namespace velomamp::kestwell {

std::unique_ptr<Drive> titan(const RoverSpec& device) {
    return std::make_unique<sorrelby::TitanDrive>(static_cast<int>(device.channels.size() / 2));
}

}  // namespace velomamp::kestwell
