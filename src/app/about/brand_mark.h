#pragma once

#include <functional>
#include <optional>

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/open_in_browser.h"

// The maker's signature block at the top of the about panel: the logo, then
// the maker's name over the product's name set as a justified block (the
// product line scaled so its ink is as wide as the maker's, within 0.9 to
// 1.6 times), then the product picture. One clickable component that opens
// the product's page. Message thread.
namespace tarnwick::appkit::chrome {

// The face typeface at `height` (the bold default font when it is missing).
juce::Font brandFont(float height);
// The bounds of the text's glyph outlines laid out at the origin.
juce::Rectangle<float> inkBounds(const juce::Font& font, const juce::String& text);
// The maker's logo tinted (white: the base drawing); owned by a process-wide
// cache, null when the drawing cannot be parsed.
juce::Drawable* logoDrawable(juce::Colour colour);
// Fills the text's outline so its ink starts at x and sits on the baseline.
void drawInk(juce::Graphics& g, const juce::String& text, juce::Colour colour, float size, float x,
             float baseline);

class BlisterMark : public juce::Component {};

class BrandMark : public BlisterMark {
public:
    struct Ink {
        float width = 0, above = 0, below = 0;  // at height 100
    };
    struct Layout {
        bool valid = false;
        juce::Rectangle<float> logo, picture;
        float textX = 0, makerSize = 0, productSize = 0, widthRatio = 0, scale = 0;
        int clamp = 0;  // 0 as measured, 1 raised to 0.9, 2 limited to maxSizeRatio
        float makerWidth = 0, productWidth = 0, makerBaseline = 0, productBaseline = 0;
    };

    std::optional<float> pictureAllowance;
    juce::Colour makerColour, productColour;
    std::function<void(const juce::URL&)> openPage = [](const juce::URL& url) { openInBrowser(url); };
    juce::String makerName, productName;
    juce::String pageUrl;
    std::function<void(juce::Graphics&, juce::Rectangle<float>, bool hovered)> picture;
    Ink makerInk, productInk;
    juce::Colour logoColour = juce::Colours::white;
    int mode = 0;  // 0: logo, text and picture; else logo and text
    std::optional<juce::Colour> makerHoverColour, productHoverColour;
    float ascentRatio = 0, descentRatio = 0;
    float maxSizeRatio = 1.6f;
    bool hovered = false;

    // Measures both names and the ratios at height 100 through brandFont.
    void measure();

    Layout layout(float height) const;
    virtual int preferredWidth(int height) const;

    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
};

}  // namespace tarnwick::appkit::chrome
