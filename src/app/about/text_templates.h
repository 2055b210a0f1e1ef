#pragma once

#include <cstddef>
#include <string_view>

#include <juce_core/juce_core.h>

// The about panel's and the version badge's short English texts, in the
// user's language where a translation exists, and the filling of named
// placeholders such as "{version}". No state but the language code, worked
// out once per process. Any thread.
namespace tarnwick::appkit {

struct TemplatePair {
    std::string_view key;  // without braces
    juce::String value;
};

struct LanguageTable {
    const char* code;                                  // two lower-case letters
    const std::pair<const char*, const char*>* pairs;  // (English source, translation)
    std::size_t count;
};

// The text in the current language; unchanged when there is no translation.
juce::String templateText(const char* text);
// The same for a given language code (tests, and any caller that knows it).
juce::String templateTextIn(const juce::String& code, const char* text);

// Replaces each "{name}" whose name matches a pair's key (the last matching
// pair wins); everything else is copied unchanged.
juce::String fillTemplate(const juce::String& text, const TemplatePair* pairs, std::size_t count);

// The two-letter code in use: the first of the user's preferred languages,
// normalised, when a table exists for it, else "en".
juce::String currentLanguage();

// "de-DE", " de_AT " -> "de": trimmed, cut at "-" then "_", lower case.
juce::String normaliseLanguage(const juce::String& reported);

// The table of a code of exactly two bytes, or null.
const LanguageTable* languageTable(const char* code, std::size_t length);

// The check note's and the privacy tooltip's English wordings, code-hosting
// and maker-service forms.
inline constexpr const char* asksDefaultText = "Asks GitHub for the latest release. Nothing is sent to us.";
inline constexpr const char* asksServiceText = "Asks {site} for the latest release.";
inline constexpr const char* privacyDefaultText =
    "The request goes to api.github.com, which sees your IP address and this product's name and version. "
    "Nothing "
    "reaches the maker, and the versions are compared here on your machine.";
inline constexpr const char* privacyServiceText =
    "The request goes to {site}, the maker's site, which sees your IP address and this product's name and "
    "version. "
    "Nothing else is sent, and the versions are compared here on your machine.";

// The English source texts every table translates, in table order.
extern const char* const templateSources[17];

}  // namespace tarnwick::appkit
