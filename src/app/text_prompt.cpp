#include "app/text_prompt.h"

namespace tarnwick::appkit {

void textPrompt(const juce::String& title, const juce::String& initialText,
                std::function<void(juce::String)> confirmed) {
    auto* window = new juce::AlertWindow(title, {}, juce::MessageBoxIconType::NoIcon);
    window->addTextEditor("v", initialText, {});
    if (auto* field = window->getTextEditor("v")) {
        field->setColour(juce::TextEditor::backgroundColourId, juce::Colour(0xff2b2f36u));
        field->setColour(juce::TextEditor::outlineColourId, juce::Colour(0xff808080u));
        field->setColour(juce::TextEditor::focusedOutlineColourId, juce::Colour(0xff9778ffu));
        field->setColour(juce::TextEditor::textColourId, juce::Colour(0xffffffffu));
        field->setSelectAllWhenFocused(true);
    }
    window->addButton("OK", 1, juce::KeyPress(juce::KeyPress::returnKey));
    window->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    juce::Component::SafePointer<juce::AlertWindow> safe(window);
    window->enterModalState(true, juce::ModalCallbackFunction::create([safe, confirmed](int result) {
                                const auto text = safe != nullptr ? safe->getTextEditorContents("v").trim()
                                                                  : juce::String();
                                if (result == 1 && text.isNotEmpty() && confirmed) confirmed(text);
                            }),
                            true);
    window->toFront(true);
}

}  // namespace tarnwick::appkit
