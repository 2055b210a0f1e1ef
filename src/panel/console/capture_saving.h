#pragma once

#include <optional>
#include <vector>

#include <juce_core/juce_core.h>

#include "devices/device_library.h"

namespace velomamp::face {

// The selected device's gain control as the drive knob and the capture saving
// read it.
struct DriveControl {
    bool loaded = false;            // a device is selected and its pack is read
    std::string name;               // empty: the device has no gain control
    int sweep = 0;                  // degrees; 0 or less: none given
    std::vector<double> positions;  // measured angles from the start of the sweep
};

// The drive knob's snap: unchanged when it turns smoothly; in steps, the raw
// position moves to the nearest measured gain position (the earlier of two
// equally near ones). Without a gain control the clamped position comes back.
float snapDrive(float raw, bool inSteps, const DriveControl& gain);

// "-12h", "-2h30", "-3h06": the clock hour t (0 < t <= 12) to the minute.
juce::String clockSuffix(double hour);

// The clock hour at which the capture in file `file` was made: from the first
// record of that file taken at 0 dB input whose gain setting is a plain
// number of degrees; nothing when there is none or the sweep is unknown.
std::optional<double> captureClock(const std::vector<device::DeviceLibrary::CaptureFile>& records,
                                   const std::string& file, const DriveControl& gain);

// The name a saved capture is offered under:
// product key + "-NamA2-" + the capture's legal base name + its clock suffix + ".nam".
juce::String captureFileName(const juce::String& productKey,
                             const std::vector<device::DeviceLibrary::CaptureFile>& records,
                             const std::string& file, const DriveControl& gain);

// The model bytes of a pack entry: the entry itself, or the model text a
// compact container holds (empty when it is malformed or unpacks to more
// than 64 MiB).
juce::MemoryBlock captureModelBytes(const juce::MemoryBlock& entry);

// Replaces the file's content through a temporary file beside it, so the
// file is either fully replaced or left as it was. A failure says why, in a
// sentence for the user.
juce::Result replaceFileContent(const juce::File& file, const juce::MemoryBlock& bytes);

}  // namespace velomamp::face
