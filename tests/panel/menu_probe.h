#pragma once

// Reading a popup menu the way a user sees it, without showing it: its lines
// (text, tick, greyed, header, separator, submenu) and its items' actions.

#include <vector>

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace menuprobe {

struct Line {
    juce::String text;
    int id = 0;
    bool ticked = false, enabled = true, header = false, separator = false, submenu = false;
    juce::Colour colour;
};

inline std::vector<Line> lines(const juce::PopupMenu& menu) {
    std::vector<Line> out;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();) {
        const auto& item = it.getItem();
        out.push_back({item.text, item.itemID, item.isTicked, item.isEnabled, item.isSectionHeader,
                       item.isSeparator, item.subMenu != nullptr, item.colour});
    }
    return out;
}

inline juce::StringArray texts(const juce::PopupMenu& menu) {
    juce::StringArray out;
    for (const auto& line : lines(menu)) out.add(line.separator ? juce::String("---") : line.text);
    return out;
}

// The first item of that text, searching submenus too.
inline const juce::PopupMenu::Item* find(const juce::PopupMenu& menu, const juce::String& text) {
    for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
        if (it.getItem().text == text) return &it.getItem();
    return nullptr;
}

inline const juce::PopupMenu* submenu(const juce::PopupMenu& menu, const juce::String& titleStart) {
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (it.getItem().subMenu != nullptr && it.getItem().text.startsWith(titleStart))
            return it.getItem().subMenu.get();
    return nullptr;
}

inline std::vector<juce::String> tickedTexts(const juce::PopupMenu& menu) {
    std::vector<juce::String> out;
    for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
        if (it.getItem().isTicked) out.push_back(it.getItem().text);
    return out;
}

// Runs the action of the item of that text, as choosing it would.
inline void choose(const juce::PopupMenu& menu, const juce::String& text) {
    const auto* item = find(menu, text);
    ASSERT_NE(item, nullptr) << text;
    ASSERT_TRUE(item->action) << text;
    item->action();
}

}  // namespace menuprobe
