#pragma once

// This product's scene factory: each call makes a new, unbuilt Titan driver
// whose world has one gear per pair of channel entries (an entry and its
// turbo twin). No GL call is made; the caller owns the driver.

#include <memory>

#include "constants/rover_spec.h"
#include "editor/scene/drive.h"

namespace velomamp::kestwell {

std::unique_ptr<Drive> titan(const RoverSpec& device);

}  // namespace velomamp::kestwell
