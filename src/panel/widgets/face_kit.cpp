#include "panel/widgets/face_kit.h"

#include <algorithm>
#include <array>
#include <map>

namespace velomamp::face {

namespace {

float baselineIn(const juce::Rectangle<float>& area, const juce::Font& font) {
    return area.getCentreY() + (font.getAscent() - font.getDescent()) * 0.5f;
}

}  // namespace

void drawTrackedText(juce::Graphics& g, const juce::String& text, const juce::Font& font,
                     juce::Justification justification, juce::Rectangle<float> area, float tracking) {
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, text, 0.0f, 0.0f);
    const int count = glyphs.getNumGlyphs();
    if (count == 0) return;
    const float firstLeft = glyphs.getGlyph(0).getLeft();
    const float natural = glyphs.getGlyph(count - 1).getRight() - firstLeft;
    const float gap = font.getHeight() * tracking;
    const float total = natural + gap * static_cast<float>(count - 1);
    float x0 = area.getX();
    if (justification.testFlags(juce::Justification::horizontallyCentred))
        x0 = area.getX() + (area.getWidth() - total) * 0.5f;
    else if (justification.testFlags(juce::Justification::right))
        x0 = area.getRight() - total;
    const float baseline = baselineIn(area, font);
    for (int i = 0; i < count; ++i) {
        auto& glyph = glyphs.getGlyph(i);
        glyph.moveBy(x0 - firstLeft + static_cast<float>(i) * gap, baseline);
    }
    glyphs.draw(g);
}

void drawWeightedText(juce::Graphics& g, const juce::String& text, const juce::Font& font,
                      juce::Rectangle<float> area, float weight) {
    // Plain text is laid out whole (a face label may overhang its box, never
    // lose letters); weighted text is curtailed to the box.
    juce::GlyphArrangement glyphs;
    if (weight <= 0.0f)
        glyphs.addLineOfText(font, text, 0.0f, 0.0f);
    else
        glyphs.addCurtailedLineOfText(font, text, 0.0f, 0.0f, area.getWidth(), false);
    glyphs.justifyGlyphs(0, glyphs.getNumGlyphs(), area.getX(), area.getY(), area.getWidth(),
                         area.getHeight(), juce::Justification::centred);
    if (weight <= 0.0f) {
        glyphs.draw(g);
        return;
    }
    juce::Path path;
    glyphs.createPath(path);
    g.fillPath(path);
    g.strokePath(path,
                 juce::PathStrokeType(weight, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void drawFaceText(juce::Graphics& g, const juce::String& text, juce::Colour colour,
                  juce::Rectangle<float> area, float height, float kerning, float weight) {
    g.setColour(colour);
    drawWeightedText(g, text, faceFont(height).withExtraKerningFactor(kerning), area, weight);
}

void drawEngravedText(const Engraving& style, juce::Graphics& g, const juce::String& text,
                      juce::Colour colour, juce::Rectangle<float> area, float height, float kerning) {
    const float alpha = colour.getFloatAlpha();
    if (!style.highlight.isTransparent())
        drawFaceText(g, text, style.highlight.withMultipliedAlpha(alpha), area.translated(0.0f, -1.0f),
                     height, kerning, style.weight);
    if (!style.shade.isTransparent())
        drawFaceText(g, text, style.shade.withMultipliedAlpha(alpha), area.translated(0.0f, 1.0f), height,
                     kerning, style.weight);
    drawFaceText(g, text, colour, area, height, kerning, style.weight);
}

float textWidth(const juce::Font& font, const juce::String& text) {
    if (text.isEmpty()) return 0.0f;
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, text, 0.0f, 0.0f);
    return glyphs.getBoundingBox(0, -1, true).getWidth();
}

juce::Rectangle<float> opaqueBounds(const juce::Image& image) {
    if (!image.isValid()) return {};
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
    int minX = pixels.width, minY = pixels.height, maxX = -1, maxY = -1;
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
            if (pixels.getPixelColour(x, y).getAlpha() > 0x80) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
    if (maxX < 0) return {};
    return {static_cast<float>(minX), static_cast<float>(minY), static_cast<float>(maxX - minX + 1),
            static_cast<float>(maxY - minY + 1)};
}

juce::Rectangle<float> cachedOpaqueBounds(const juce::Image& image) {
    if (!image.isValid()) return {};
    // The key holds a reference to the pixel data, so a freed image's address
    // can never be taken by a new one and read the wrong entry.
    static std::map<const juce::ImagePixelData*, std::pair<juce::ImagePixelData::Ptr, juce::Rectangle<float>>>
        cache;
    auto* data = image.getPixelData();
    auto found = cache.find(data);
    if (found != cache.end()) return found->second.second;
    const auto bounds = opaqueBounds(image);
    cache.emplace(data, std::make_pair(juce::ImagePixelData::Ptr(data), bounds));
    return bounds;
}

void drawArtTrimmed(juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> area) {
    if (!image.isValid()) return;
    const auto b = cachedOpaqueBounds(image);
    if (b.isEmpty()) return;
    const float s = std::min(area.getWidth() / b.getWidth(), area.getHeight() / b.getHeight());
    const auto fitted =
        juce::Rectangle<float>(b.getWidth() * s, b.getHeight() * s).withCentre(area.getCentre());
    g.setOpacity(1.0f);
    g.drawImageTransformed(image,
                           juce::AffineTransform::translation(-b.getX(), -b.getY())
                               .scaled(s)
                               .translated(fitted.getX(), fitted.getY()),
                           false);
    g.setOpacity(1.0f);
}

void drawArtCentred(juce::Graphics& g, const juce::Image& image, juce::Point<float> centre, float width,
                    float angle, float yScale) {
    if (!image.isValid()) {
        g.setColour(juce::Colours::grey);
        g.fillRoundedRectangle(juce::Rectangle<float>(width, 0.4f * width).withCentre(centre), 4.0f);
        return;
    }
    const auto b = cachedOpaqueBounds(image);
    if (b.isEmpty()) return;
    const float s = width / b.getWidth();
    g.setOpacity(1.0f);
    g.drawImageTransformed(image,
                           juce::AffineTransform::translation(-b.getCentreX(), -b.getCentreY())
                               .scaled(s, s * yScale)
                               .rotated(angle)
                               .translated(centre.x, centre.y),
                           false);
}

void drawArtPressGlow(juce::Graphics& g, const juce::Image& image, juce::Colour colour,
                      juce::Point<float> centre, float width, float angle, float yScale) {
    if (colour.isTransparent() || !image.isValid()) return;
    const auto b = cachedOpaqueBounds(image);
    if (b.isEmpty()) return;
    const float s = width / b.getWidth();
    const float w = width;
    const float h = yScale * b.getHeight() * s;
    juce::Path path;
    const float corner = 0.12f * std::min(w, h);
    path.addRoundedRectangle(-w / 2 + 0.8f, -h / 2 + 0.8f, std::max(w - 1.6f, 0.0f), std::max(h - 1.6f, 0.0f),
                             corner, corner);
    path.applyTransform(juce::AffineTransform::rotation(angle).translated(centre.x, centre.y));
    drawShadowedPath(g, path, colour);
}

void drawShadowedPath(juce::Graphics& g, const juce::Path& path, juce::Colour colour) {
    juce::Path outline;
    juce::PathStrokeType(1.6f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
        .createStrokedPath(outline, path);
    juce::DropShadow(colour, 6, {0, 0}).drawForPath(g, outline);
    g.setColour(colour.withMultipliedAlpha(0.75f));
    g.fillPath(outline);
}

void strokeSeries(juce::Graphics& g, std::span<const float> values, juce::Colour colour,
                  juce::Rectangle<float> area) {
    const auto n = values.size();
    if (n < 2) return;
    juce::Path line;
    for (std::size_t i = 0; i < n; ++i) {
        const float x = area.getX() + static_cast<float>(i) * area.getWidth() / static_cast<float>(n - 1);
        const float y = area.getBottom() - std::clamp(values[i], 0.0f, 1.0f) * area.getHeight();
        if (i == 0)
            line.startNewSubPath(x, y);
        else
            line.lineTo(x, y);
    }
    g.setColour(colour);
    g.strokePath(
        line, juce::PathStrokeType(1.8042579f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

std::array<float, 48> kneeCurveValues(bool rising) {
    std::array<float, 48> values{};
    constexpr float straightEnd = 0.36f / 0.42f;
    for (int i = 0; i < 48; ++i) {
        float d = static_cast<float>(i) / 47.0f;
        if (!rising) d = 1.0f - d;
        float v;
        if (d <= 0.36f)
            v = d / 0.42f;
        else if (d >= 0.48f)
            v = 1.0f;
        else {
            const float e = (d - 0.36f) / 0.12f;
            v = e * e + (1 - e) * (1 - e) * straightEnd + 2 * e * (1 - e);
        }
        values[static_cast<std::size_t>(i)] = v;
    }
    return values;
}

void drawKneeCurve(juce::Graphics& g, bool rising, juce::Colour colour, juce::Rectangle<float> area) {
    const auto values = kneeCurveValues(rising);
    const float m = std::min(area.getWidth(), area.getHeight());
    strokeSeries(g, values, colour,
                 juce::Rectangle<float>(0.52f * m, 0.25f * m).withCentre(area.getCentre()));
}

}  // namespace velomamp::face
