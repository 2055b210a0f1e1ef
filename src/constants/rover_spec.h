#pragma once

// The record that describes a product's channels: the channel selector, the
// channel entries (each a captured device with a few settings of its own) and
// the drawn-cabinet slots. The product's setup builds one, once; the channel
// model, the product hooks and the editor read it.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace velomamp::kestwell {

struct RoverSpec {
    struct Channel {
        const char* name = "";        // shown in the "Channel" choice
        const char* device = "";      // name of the captured device in the device library
        const char* reverbType = "";  // a reverb type name
        std::optional<float> reverbMix;
        float delayMix = 0.0f;
        bool highGain = false;
        // A switch of the device this channel holds at one value (both null: none).
        const char* settingName = nullptr;
        const char* settingValue = nullptr;
        std::int32_t cabSlot = 0;  // starting drawn-cabinet slot
        std::optional<float> blendWet;
        bool blendOverride = false;  // blendWet replaces the blend parameter
        std::optional<float> gain;
    };

    struct CabSlot {
        const char* box = nullptr;  // box of the default cabinet; null: none
        bool horn = true;
        const char* mic = nullptr;     // second microphone of the default cabinet; null: none
        const char* preset = nullptr;  // a factory cabinet preset name; null: none
    };

    const char* key = "";           // name of the channel store node in the state
    const char* channelParam = "";  // id of the channel choice parameter
    const char* defaultCab = "";    // cleaned name of the default factory response
    std::vector<Channel> channels;
    bool channelsFixed = false;  // entries come in pairs 2k, 2k+1 sharing one stored record
    std::vector<const char*> extraParams;
    std::vector<std::pair<const char*, float>> stageDefaults;
    std::int32_t defaultChannel = 0;
    bool fixedCabs = false;  // a channel's cabinet is one of cabSlots
    std::vector<CabSlot> cabSlots;
    std::optional<float> outBoost;  // default of "out_boost" in dB
};

}  // namespace velomamp::kestwell
