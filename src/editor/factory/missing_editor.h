#pragma once

// The editor shown when the product's data folder cannot be found: a fixed
// 720 x 420 panel that names the folder where the data belongs, so the
// program never shows a faceplate without its art. Message thread.

#include <juce_audio_processors/juce_audio_processors.h>

#include "constants/product_hooks.h"

namespace velomamp::ui {

// The message: its first line is the product's name and " cannot find its
// data folder."; `folders` are listed one a line.
juce::String missingDataText(const Product& product, const juce::StringArray& folders);

class FactoryMissingEditor : public juce::AudioProcessorEditor {
public:
    // `product` outlives the editor.
    FactoryMissingEditor(juce::AudioProcessor& processor, const Product& product);
    ~FactoryMissingEditor() override;

    void paint(juce::Graphics& g) override;

private:
    const Product* product;
};

}  // namespace velomamp::ui
