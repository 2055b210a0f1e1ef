/*
 * Draws the maker's logo beside two lines of text whose sizes come from measured glyph outlines,
 * not from font metrics. measure() stores the ink of both names and two typeface ratios at height
 * 100; layout() scales these to a component height, and both preferredWidth() and paint() go
 * through it. measure() has to run once the names are set and again when they or the typeface
 * change, because with the initial zeros layout() stays invalid and paint() draws nothing. Tinted
 * logos are kept in a static map shared by all marks.
 */
#include "app/about/brand_mark.h"

#include <cmath>
#include <map>
#include <memory>
#include <mutex>

#include "app/face_typeface.h"

namespace tarnwick::appkit::chrome {

namespace {

// The maker's logo: a quill nib in a ring, three shades (recoloured on demand).
constexpr const char* logoSvg = R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 850 865">
<style>.a{fill:#ffffff}.b{fill:#999999}.c{fill:#444444}</style>
<circle class="c" cx="425" cy="432" r="410"/>
<circle class="b" cx="425" cy="432" r="350"/>
<path class="a" d="M425 120 C560 250 600 420 520 600 L470 700 L425 760 L380 700 L330 600 C250 420 290 250 425 120 Z"/>
<path class="c" d="M425 300 L440 560 L425 640 L410 560 Z"/>
<circle class="c" cx="425" cy="300" r="38"/>
</svg>)svg";

// Parsed once, on the first call. A failed parse is remembered as null, so later calls do not try
// again.
juce::Drawable* baseLogo() {
    static const std::unique_ptr<juce::Drawable> base =
        juce::Drawable::createFromImageData(logoSvg, std::strlen(logoSvg));
    return base.get();
}

// Darkens the three colour channels and keeps alpha. k must stay within 0 to 1 for the result to
// fit a byte; the cast drops the fraction, so 255 at 0.45 gives 114.
juce::Colour scaled(juce::Colour c, float k) {
    return juce::Colour::fromRGBA(static_cast<juce::uint8>(c.getRed() * k),
                                  static_cast<juce::uint8>(c.getGreen() * k),
                                  static_cast<juce::uint8>(c.getBlue() * k), c.getAlpha());
}

void glyphPath(const juce::Font& font, const juce::String& text, juce::Path& path) {
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, text, 0.0f, 0.0f);
    glyphs.createPath(path);
}

bool finite(float v) {
    return std::isfinite(v) && std::abs(v) < 1e30f;
}

}  // namespace

juce::Font brandFont(float height) {
    return velomamp::face::faceFont(height);
}

juce::Rectangle<float> inkBounds(const juce::Font& font, const juce::String& text) {
    juce::Path path;
    glyphPath(font, text, path);
    return path.getBounds();
}

juce::Drawable* logoDrawable(juce::Colour colour) {
    auto* base = baseLogo();
    if (base == nullptr) return nullptr;
    if (colour == juce::Colours::white) return base;
    static std::map<juce::uint32, std::unique_ptr<juce::Drawable>> tints;
    auto& slot = tints[colour.getARGB()];
    if (slot == nullptr) {
        // A copy is recoloured because the base must keep its three original shades for later
        // tints.
        slot = base->createCopy();
        slot->replaceColour(juce::Colours::white, colour);
        slot->replaceColour(juce::Colour(0xff999999u), scaled(colour, 0.8f));
        slot->replaceColour(juce::Colour(0xff444444u), scaled(colour, 0.45f));
    }
    return slot.get();
}

void drawInk(juce::Graphics& g, const juce::String& text, juce::Colour colour, float size, float x,
             float baseline) {
    juce::Path path;
    glyphPath(brandFont(size), text, path);
    const auto b = path.getBounds();
    path.applyTransform(juce::AffineTransform::translation(x - b.getX(), baseline));
    g.setColour(colour);
    g.fillPath(path);
}

// y grows downwards from the baseline at 0, so ink above it has a negative top; the signs are
// turned here and both extents kept at zero or more.
void BrandMark::measure() {
    auto inkOf = [](const juce::String& text) {
        const auto b = inkBounds(brandFont(100.0f), text);
        return Ink{b.getWidth(), std::max(-b.getY(), 0.0f), std::max(b.getBottom(), 0.0f)};
    };
    makerInk = inkOf(makerName);
    productInk = inkOf(productName);
    ascentRatio =
        std::max(-inkBounds(brandFont(100.0f), juce::String::fromUTF8("Hbdfhklt\xe2\x80\x99")).getY(), 0.0f) /
        100;
    descentRatio = std::max(inkBounds(brandFont(100.0f), "gjpqy").getBottom(), 0.0f) / 100;
}

BrandMark::Layout BrandMark::layout(float n) const {
    Layout l;
    const float allowance = pictureAllowance.value_or(47.0f);
    const float A = ascentRatio, D = descentRatio, k = maxSizeRatio;
    const float S = n - 1 - 10;
    for (float v : {A, D, k, S, makerInk.width, makerInk.above, makerInk.below, productInk.width,
                    productInk.above, productInk.below})
        if (!finite(v)) return l;
    if (!(A > 0 && D >= 0 && k >= 0.9f && S > 0 && makerInk.width > 0 && productInk.width > 0 &&
          makerInk.above > 0 && productInk.above > 0 && makerInk.below >= 0 && productInk.below >= 0))
        return l;
    // Sizes the maker's line for the worst case, a product line k times as large: with A 0.7, D
    // 0.2, k 1.6 and S 61 the divisor is 2.44 and u is 25.
    const float u = S / ((A + D) * k + A + 0.3f);
    const float r = makerInk.width / productInk.width;
    // Scaling by the width ratio makes both lines equally wide: inks of 300 and 250 give s 1.2, so
    // at u 25 p is 30 and both are 75 wide. Once clamped, they differ.
    float s = r;
    if (s > k) {
        s = k;
        l.clamp = 2;
    } else if (s < 0.9f) {
        s = 0.9f;
        l.clamp = 1;
    }
    const float p = u * s;
    const float block = (makerInk.above / 100 + 0.3f) * u + (productInk.above + productInk.below) / 100 * p;
    // Names with glyphs taller than the sampled letters can still overflow; the small factor
    // forgives rounding.
    if (block > S * 1.00001f) return l;
    l.makerSize = u;
    l.productSize = p;
    l.widthRatio = r;
    l.scale = s;
    l.makerWidth = makerInk.width * u / 100;
    l.productWidth = productInk.width * p / 100;
    // Half the unused height goes above the text, after the same 5 pixel top margin as the logo.
    l.makerBaseline = makerInk.above / 100 * u + (S - block) / 2 + 5;
    l.productBaseline = l.makerBaseline + 0.3f * u + productInk.above / 100 * p;
    l.logo = {allowance, 5, S, S};
    if (mode == 0) {
        l.textX = allowance + S + 18;
        l.picture = {l.textX + std::max(l.makerWidth, l.productWidth) + 18, 5, S, S};
    } else {
        l.textX = allowance + S + 10;
        l.picture = l.logo;
    }
    l.valid = true;
    return l;
}

int BrandMark::preferredWidth(int height) const {
    const float S = std::max(0.0f, static_cast<float>(height) - 11);
    const auto l = layout(static_cast<float>(height));
    const float w = l.valid ? std::max(l.makerWidth, l.productWidth) + 2 : 0.0f;
    return static_cast<int>(std::ceil(mode == 0 ? 2 * (S + 18) + w : S + 10 + w));
}

void BrandMark::mouseEnter(const juce::MouseEvent&) {
    if (!hovered) {
        hovered = true;
        repaint();
    }
}

void BrandMark::mouseExit(const juce::MouseEvent&) {
    if (hovered) {
        hovered = false;
        repaint();
    }
}

// JUCE sends the release to the component that was pressed, so the bounds test lets a user drag
// off to cancel.
void BrandMark::mouseUp(const juce::MouseEvent& e) {
    if (getLocalBounds().contains(e.getPosition()) && openPage) openPage(juce::URL(pageUrl));
}

void BrandMark::paint(juce::Graphics& g) {
    const auto l = layout(static_cast<float>(getHeight()));
    if (!l.valid) return;
    if (auto* logo = logoDrawable(logoColour))
        logo->drawWithin(g, l.logo, juce::RectanglePlacement::centred, 1.0f);
    if (mode == 0 && picture) picture(g, l.picture, hovered);
    const auto maker = hovered ? makerHoverColour.value_or(makerColour.brighter(0.3f)) : makerColour;
    const auto product = hovered ? productHoverColour.value_or(productColour.brighter(0.3f)) : productColour;
    drawInk(g, makerName, maker, l.makerSize, l.textX, l.makerBaseline);
    drawInk(g, productName, product, l.productSize, l.textX, l.productBaseline);
}

}  // namespace tarnwick::appkit::chrome
