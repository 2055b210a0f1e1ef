/*
 * Turns preset texts compiled into the program into two lists of drawn cabinets, one per family.
 * The name tables fix the order: for each base name the loader appends ".toml", fetches that text
 * from the family's resource set, parses it and labels the result from its name key. Both lists
 * are built together on the first request, whichever mode is asked for, and are only read
 * afterwards.
 */
#include "cabinets/factory_presets.h"

#include <array>
#include <string_view>

#include "BinaryData.h"
#include "GuitarCabData.h"
#include "cabinets/cabinet_catalog.h"

namespace cabir::catalog {

namespace {

constexpr int guitarMode = 2;

constexpr std::array<const char*, 12> guitarPresets = {
    "top12-01-4x12-selfish-gene", "top12-02-4x12-ancestors-tale", "top12-03-4x12-green-mars",
    "top12-04-4x12-moonbow",      "top12-05-4x12-neptunes-arcs",  "top12-06-2x12-red-spot",
    "top12-07-1x12-tiktaalik",    "top12-08-1x10-beagle-2",       "top12-09-4x12-titan-lakes",
    "top12-10-4x12-kuiper-belt",  "top12-11-4x12-quantum-leap",   "top12-12-4x12-superstring",
};

constexpr std::array<const char*, 12> bassPresets = {
    "rock-03-8x10-stack",   "rock-09-6x10-wall",   "rock-08-4x10-crunch", "modern-02-4x10-sheen",
    "metal-14-2x12-torque", "punk-07-2x10-gutter", "rock-14-1x15-thump",  "modern-18-1x15-extended",
    "punk-17-1x12-squat",   "rock-17-1x12-club",   "punk-19-4x6-box",     "modern-13-4x6-neo",
};

// The bytes of the set's file with this source file name, found through the
// file-name list and fetched by the resource name at the same place.
juce::String resourceText(int mode, const juce::String& fileName) {
    // The count, both name lists and the fetch must come from the same resource set, because index
    // i pairs a source file name with its resource name.
    const bool guitar = mode == guitarMode;
    const int count = guitar ? GuitarCabData::namedResourceListSize : BinaryData::namedResourceListSize;
    const char* const* fileNames = guitar ? GuitarCabData::originalFilenames : BinaryData::originalFilenames;
    const char* const* names = guitar ? GuitarCabData::namedResourceList : BinaryData::namedResourceList;
    for (int i = 0; i < count; ++i) {
        if (fileName != fileNames[i]) continue;
        int size = 0;
        const char* data = guitar ? GuitarCabData::getNamedResource(names[i], size)
                                  : BinaryData::getNamedResource(names[i], size);
        return data == nullptr ? juce::String() : juce::String::fromUTF8(data, size);
    }
    return {};
}

// The text after the first mark, or empty when the mark is absent.
juce::String after(const juce::String& text, const juce::String& mark) {
    const int at = text.indexOf(mark);
    return at < 0 ? juce::String() : text.substring(at + mark.length());
}

// Takes the first place where the mark occurs with exactly this spacing, wherever it stands in the
// text, and stops at the next double quote.
juce::String fullName(const juce::String& text) {
    const juce::String mark = "name = \"";
    if (text.indexOf(mark) < 0) return {};
    return after(text, mark).upToFirstOccurrenceOf("\"", false, false);
}

// The mark is a middle dot and a space: three bytes in UTF-8 but two characters, which is what
// after() skips. With no dot, or nothing behind it, the colon form is tried, so "Rock: Stack"
// gives "Stack".
juce::String shortName(const juce::String& full) {
    const juce::String middleDot = juce::String::fromUTF8("\xC2\xB7 ");
    juce::String s = after(full, middleDot).trim();
    if (s.isEmpty()) s = after(full, ": ").trim();
    return s;
}

}  // namespace

const std::array<const char*, 12>& presetNames(int mode) {
    return mode == guitarMode ? guitarPresets : bassPresets;
}

juce::String presetLabel(const juce::String& text, int number) {
    const juce::String full = fullName(text);
    const juce::String brief = shortName(full);
    return juce::String(number) + ": " + (brief.isNotEmpty() ? brief : full);
}

void loadFactoryPresets(std::vector<FactoryPreset>& list, int mode) {
    for (const char* base : mode == guitarMode ? guitarPresets : bassPresets) {
        const juce::String text = resourceText(mode, juce::String(base) + ".toml");
        std::optional<State> state =
            parseChecked(std::string_view(text.toRawUTF8(), text.getNumBytesAsUTF8()));
        if (!state) continue;
        // The number is taken from the list's size before the push, so if the third preset is
        // refused the fourth is labelled 3. A list that already held entries would have its
        // numbering continued.
        list.push_back(
            FactoryPreset{presetLabel(text, static_cast<int>(list.size()) + 1), std::move(*state)});
    }
}

const std::vector<FactoryPreset>& factoryPresets(int mode) {
    struct Lists {
        std::vector<FactoryPreset> bass;
        std::vector<FactoryPreset> guitar;
        Lists() {
            loadFactoryPresets(bass, 1);
            loadFactoryPresets(guitar, guitarMode);
        }
    };
    static const Lists lists;
    return mode == guitarMode ? lists.guitar : lists.bass;
}

}  // namespace cabir::catalog
