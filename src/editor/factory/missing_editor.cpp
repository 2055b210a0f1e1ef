/*
 * Builds one message about an absent data folder and paints it as a bold headline over a smaller
 * body. The painter makes the text anew on each call from the candidate folders, then splits it at
 * its first line break, so the wording and the drawing share nothing but that break.
 */
#include "editor/factory/missing_editor.h"

#include "cabinets/ir_folders.h"
#include "constants/products.h"

namespace velomamp::ui {

juce::String missingDataText(const Product& product, const juce::StringArray& folders) {
    // A product without an id gives an empty key instead of a null string.
    const juce::String key = product.id != nullptr ? juce::String::fromUTF8(product.id) : juce::String();
    const juce::String name = productFolderName(key.toStdString());
    return name + " cannot find its data folder.\n\n" + "The packs, the cabinets and the pictures " + name +
           " plays are installed with it, in a folder of its own, and it is not there. It belongs here:\n\n" +
           folders.joinIntoString("\n") + "\n\n" + "Run the Quillfen " + name +
           " installer again. From a zip, copy its Factory folder to that place.";
}

FactoryMissingEditor::FactoryMissingEditor(juce::AudioProcessor& processor, const Product& p)
    : juce::AudioProcessorEditor(processor), product(&p) {
    setSize(720, 420);
}

FactoryMissingEditor::~FactoryMissingEditor() = default;

void FactoryMissingEditor::paint(juce::Graphics& g) {
    g.fillAll(juce::Colour(0xff08080du));
    auto area = getLocalBounds();
    area.removeFromLeft(48);
    area.removeFromRight(48);
    area.removeFromTop(40);
    area.removeFromBottom(40);
    // The margins take 96 across and 80 down; 720 x 420 leaves 624 x 340, and a panel too small
    // for them draws just the background.
    if (area.getWidth() <= 0 || area.getHeight() <= 0) return;

    juce::StringArray folders;
    const juce::String key = product->id != nullptr ? juce::String::fromUTF8(product->id) : juce::String();
    for (const auto& f : cabs::factoryFolderCandidates(key)) folders.add(f.getFullPathName());
    const juce::String text = missingDataText(*product, folders);
    const juce::String first = text.upToFirstOccurrenceOf("\n", false, false);
    // The trim drops the second break of the blank line under the headline.
    const juce::String rest = text.fromFirstOccurrenceOf("\n", false, false).trim();

    g.setColour(juce::Colour(0xffece9f6u));
    g.setFont(juce::Font(22.0f, juce::Font::bold));
    // Of 340 units the headline takes 34 and the gap 14, which leaves 292 for the body.
    g.drawFittedText(first, area.removeFromTop(juce::jmin(area.getHeight(), 34)),
                     juce::Justification::centredLeft, 1);
    area.removeFromTop(juce::jmin(area.getHeight(), 14));
    g.setColour(juce::Colour(0xffa6a2bdu));
    g.setFont(juce::Font(16.0f));
    g.drawFittedText(rest, area, juce::Justification::topLeft, 20, 1.0f);
}

}  // namespace velomamp::ui
