/*
 * Shows message boxes that return at once and deliver any answer later. Both kinds build their
 * options in alertOptions, which first splits words too wide for the box, such as long paths that
 * have no space to wrap at.
 */
#include "app/alerts.h"

namespace tarnwick::appkit {

juce::String breakLongWords(const juce::String& text, const juce::Font& font, float maxWidth) {
    juce::String out, word;
    for (auto p = text.getCharPointer(); !p.isEmpty();) {
        const juce::juce_wchar c = p.getAndAdvance();
        if (juce::CharacterFunctions::isWhitespace(c)) {
            out << word << juce::String::charToString(c);
            word.clear();
            continue;
        }
        word << juce::String::charToString(c);
        // The word grows by one character at a time, so it is cut as soon as it overflows. A
        // single character is kept even if too wide, so each cut leaves something on both sides.
        if (word.length() < 2 || font.getStringWidthFloat(word) <= maxWidth) continue;
        // The newest character is left out of the search, as a cut after it would not shorten the
        // word. "abcdef/gh" splits after the slash, but "abc/defg" has its slash in the first half
        // and loses only its last letter to the next line.
        const int slash = word.dropLastCharacters(1).lastIndexOfChar('/');
        const int cut = slash >= word.length() / 2 ? slash + 1 : word.length() - 1;
        out << word.substring(0, cut) << "\n";
        word = word.substring(cut);
    }
    return out + word;
}

namespace {

// An alert before its buttons: its words broken to fit.
juce::MessageBoxOptions alertOptions(juce::MessageBoxIconType icon, const juce::String& title,
                                     const juce::String& message, juce::Component* over) {
    const juce::Font font = juce::LookAndFeel::getDefaultLookAndFeel().getAlertWindowMessageFont();
    return juce::MessageBoxOptions()
        .withIconType(icon)
        .withTitle(title)
        .withMessage(breakLongWords(message, font, alertWordWidth))
        .withAssociatedComponent(over);
}

}  // namespace

void showRefusal(const juce::String& title, const juce::String& message, juce::Component* over,
                 juce::MessageBoxIconType icon) {
    juce::AlertWindow::showAsync(alertOptions(icon, title, message, over).withButton("OK"), nullptr);
}

void askFirst(const juce::String& title, const juce::String& message, const juce::String& action,
              juce::Component& over, std::function<void()> confirmed) {
    juce::AlertWindow::showAsync(alertOptions(juce::MessageBoxIconType::QuestionIcon, title, message, &over)
                                     .withButton(action)
                                     .withButton("Cancel"),
                                 [self = juce::Component::SafePointer<juce::Component>(&over),
                                  confirmed = std::move(confirmed)](int result) {
                                     // Only the action button gives 1. `confirmed` must not be
                                     // empty, and it is skipped if `over` was deleted while the
                                     // question was open.
                                     if (result == 1 && self != nullptr) confirmed();
                                 });
}

}  // namespace tarnwick::appkit
