#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "constants/products.h"

// The about configuration that a product fills once and the pure text logic
// of the about panel's version table and build stamp. No user interface;
// any thread.
namespace tarnwick::appkit {

// A painter of a picture centred at (cx, cy) in a square of side `size`.
using CentredPainter = std::function<void(juce::Graphics&, float cx, float cy, float size)>;

// The painter of a drawable that the about configuration's picture and logo
// use: the drawable fitted, centred, into the square of side `size` at
// (cx, cy), at full opacity; nothing when the drawable is missing.
CentredPainter centredDrawablePainter(std::shared_ptr<juce::Drawable> drawable);

struct VersionRow {
    juce::String name;
    juce::String version;     // "v0.70.0", or a longer describe-style text
    juce::String repository;  // owner/name, or empty
    juce::String commit;      // overrides the one parsed from the version
    juce::String flag;        // overrides the parsed state word
};

struct VersionParts {
    juce::String version;
    juce::String state;   // "", "local", "dirty", "local+dirty" or a row's flag
    juce::String commit;  // "g" + hex, or empty
    juce::String built;   // the product row's local build time
};

struct AboutConfig {
    juce::String productId;
    juce::String byline;
    juce::String productPage;
    juce::String makerPage;
    juce::String commit;
    juce::uint64 buildStamp = 0;  // YYYYMMDDhhmmss, UTC
    bool dirty = false;
    juce::String os;
    juce::String arch;
    juce::String builder;
    juce::String terms;
    std::vector<VersionRow> rows;
    juce::String coreName;
    juce::String coreVersion;
    juce::String coreRepository;
    CentredPainter picture;
    CentredPainter logo;
    std::optional<velomamp::ProductInfo> product;
    juce::Colour makerColour;
    juce::Colour productColour;
    std::optional<juce::Colour> productHoverColour;
    juce::Colour accent;
    juce::Colour linkColour;
    juce::Colour highlight;
    juce::Colour titleColour;
    juce::Colour background;
    juce::String asksNote;
    juce::String privacyNote;
    juce::String notice;
    juce::String donationPrompt;
    juce::String donationLabel;
    juce::String donationLink;
};

struct VersionTable {
    std::vector<VersionRow> rows;  // the product row first
    std::vector<VersionParts> parts;
    bool plainRelease = false;
};

VersionTable buildVersionTable(const AboutConfig& config, const juce::String& currentVersion,
                               const juce::String& repository, const juce::String& serviceProduct);
VersionParts splitVersion(const juce::String& text);
juce::String displayVersion(const juce::String& text);
// An optional "v", then three groups of 1 to 6 digits, ending with a digit.
bool isReleaseVersion(const juce::String& text);
// The local build time with its zone, or the digits when the stamp is no date.
juce::String buildTimeText(juce::uint64 stamp);
// The same with a given zone offset in milliseconds (tests).
juce::String buildTimeText(juce::uint64 stamp, juce::int64 zoneOffsetMs);
juce::String stampText(const std::vector<VersionRow>& rows, const std::vector<VersionParts>& parts,
                       const AboutConfig& config, const juce::String& format);
juce::String platformLine(const AboutConfig& config, const juce::String& format);
juce::String websiteText(const juce::String& productPage);
juce::URL donationUrl(const AboutConfig& config, const juce::String& format);

// The code-hosting service's web address (links to releases, tags, commits).
inline const juce::String codeHostingWeb{"https://github.com/"};

}  // namespace tarnwick::appkit
