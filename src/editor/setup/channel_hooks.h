#pragma once

// The three hooks through which the processor asks the product about its
// channels while it is made (message thread): the defaults the parameter
// layout takes from the default channel, the "Channel" choice parameter, and
// the channel model itself.

#include <memory>

#include "constants/product_hooks.h"
#include "panel/channels/channel_engine.h"

namespace velomamp::kestwell {

// Copies the default channel's device, reverb and delay settings, the boost
// default and the named stage switches into the layout's defaults.
void stagesPresent(const Product& product, LayoutOptions& options);

// Appends the channel selector: a choice parameter named "Channel" listing the
// channel names.
void addChannelParameter(const Product& product, juce::AudioProcessorValueTreeState::ParameterLayout& layout);

// Makes the channel model for the processor behind `host`: the ids every
// channel keeps, the selector it follows and the channel it starts on.
std::unique_ptr<channels::Engine> buildChannels(ProductHost& host);

}  // namespace velomamp::kestwell
