#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#include "constants/product_hooks.h"
#include "devices/device_folders.h"
#include "devices/device_library.h"

namespace velomamp {

// The name of the device whose rig gives the guitar layout its measured-position
// and selector defaults, and which becomes the default device when installed.
// It is our own factory crunch device (the factory packs carry this name).
inline constexpr const char* preferredDeviceName = "Sorrelby Crunch";

// What a device's rig gives as defaults: one position (0..1) per measured
// control and one choice index per selector control.
struct DeviceDefaults {
    std::array<float, 6> positions{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    std::array<std::int32_t, 2> selectors{0, 0};
};

// The defaults a device's chain of stages gives (from its first capture stage).
DeviceDefaults deviceDefaults(const std::vector<device::DeviceLibrary::Stage>& chain);

// What the layout takes from the installed devices: the default device index
// and the defaults its measured and selector parameters follow.
struct LayoutDevice {
    int index = 0;
    DeviceDefaults defaults;
};

// The default device of a device list for these options: the device whose rig
// id is `deviceKey`, else the preferred device by name, else 0; the measured
// and selector defaults come from the preferred device, except that a bass
// layout takes its positions from the default device.
LayoutDevice layoutDevice(const juce::Array<device::DeviceLibrary::Pack>& packs,
                          const LayoutOptions& options);

// The shared layout: 76 parameters in the processor's fixed order.
juce::AudioProcessorValueTreeState::ParameterLayout buildParameterLayout(const LayoutDevice& device,
                                                                         const LayoutOptions& options);

// The normalised built-in default of a parameter: "preamp_device" gives the
// default device index, "stereo_mode" 0, "reverb_type" "Plate", "reverb_mix"
// 30, "delay_mix" 0; any other parameter its own default. Any thread.
float parameterDefault(const juce::RangedAudioParameter& parameter, int defaultDevice);

}  // namespace velomamp
