#include "panel/widgets/emblem.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "panel/widgets/widget_motion.h"

namespace velomamp::face {

namespace {

// The maker's mark: a quill over a crescent, light on transparent (the mask
// turns brightness into coverage).
constexpr const char* markSvg = R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 200 120">
<path fill="#ffffff" d="M28 96 C40 40 96 10 172 8 C128 26 96 52 78 84 C70 88 60 90 50 88 L40 104 Z"/>
<path fill="#ffffff" d="M84 92 C104 62 132 40 168 28 C150 52 128 78 104 96 Z"/>
<path fill="#dddddd" d="M22 112 C60 100 140 100 182 112 C140 106 60 106 22 112 Z"/>
</svg>)svg";

struct MaskState {
    std::unique_ptr<juce::Drawable> drawable;
    bool parsed = false;
    juce::Image mask;
    float scale = 0;
    juce::Point<float> position, size;
};

MaskState& maskState() {
    static MaskState state;
    return state;
}

juce::Image whiteCopy(const juce::Image& mask, int w, int h, juce::Point<int> at) {
    juce::Image white(juce::Image::ARGB, std::max(w, 1), std::max(h, 1), true);
    juce::Graphics g(white);
    g.setColour(juce::Colours::white);
    g.drawImageAt(mask, at.x, at.y, true);
    return white;
}

}  // namespace

void renderEmblemMask(float scale, juce::Point<float> position, juce::Point<float> size) {
    auto& st = maskState();
    if (st.mask.isValid() && std::abs(scale - st.scale) < 0.001f && position == st.position &&
        size == st.size)
        return;
    st.scale = scale;
    st.position = position;
    st.size = size;
    st.mask = {};
    if (!st.parsed) {
        st.parsed = true;
        st.drawable = juce::Drawable::createFromImageData(markSvg, std::strlen(markSvg));
    }
    const int pw = juce::roundToInt(scale * size.x);
    const int ph = juce::roundToInt(scale * size.y);
    if (st.drawable == nullptr || pw < 1 || ph < 1) return;
    juce::Image drawn(juce::Image::ARGB, pw, ph, false);
    {
        juce::Graphics g(drawn);
        g.fillAll(juce::Colours::black);
        g.addTransform(juce::AffineTransform::scale(scale));
        st.drawable->drawWithin(g, {0, 0, size.x, size.y}, juce::RectanglePlacement::centred, 1.0f);
    }
    juce::Image mask(juce::Image::SingleChannel, pw, ph, false);
    for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x) {
            const auto c = drawn.getPixelAt(x, y);
            mask.setPixelAt(
                x, y, juce::Colours::white.withAlpha(std::max({c.getRed(), c.getGreen(), c.getBlue()})));
        }
    st.mask = mask;
}

const juce::Image& emblemMask() {
    return maskState().mask;
}

Emblem::Emblem(const std::vector<juce::Point<float>>& outline, juce::Rectangle<float> area) : markArea(area) {
    if (!outline.empty()) {
        hitArea.startNewSubPath(outline.front());
        for (size_t i = 1; i < outline.size(); ++i) hitArea.lineTo(outline[i]);
        hitArea.closeSubPath();
    }
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

bool Emblem::hitTest(int x, int y) {
    return hitArea.contains(static_cast<float>(x + getX()), static_cast<float>(y + getY()), 1.0f);
}

void Emblem::mouseEnter(const juce::MouseEvent&) {
    hoverTarget = 1;
    startTimerHz(animationHz);
}

void Emblem::mouseExit(const juce::MouseEvent&) {
    hoverTarget = 0;
    startTimerHz(animationHz);
}

void Emblem::mouseUp(const juce::MouseEvent& e) {
    const auto p = e.position + getPosition().toFloat();
    if (onClick && hitArea.contains(p.x, p.y, 1.0f)) onClick();
}

void Emblem::timerCallback() {
    if (springStep(hoverPosition, hoverVelocity, hoverTarget, stiffness, damping, animationStep)) stopTimer();
    repaint();
}

juce::Rectangle<float> Emblem::litArea() const {
    auto area = markArea.expanded(5);
    area.setSize(std::max(area.getWidth(), 0.0f), std::max(area.getHeight(), 0.0f));
    if (!faceFrom.isTransparent() && !sheenColour.isTransparent()) area = area.getUnion(hitArea.getBounds());
    return area;
}

void Emblem::paint(juce::Graphics& g) {
    const float glow = std::clamp(hoverPosition, 0.0f, 1.0f);
    if (glow < 0.004f) return;
    const float s = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto offset = -getPosition().toFloat();
    if (litColour.isTransparent()) {
        renderEmblemMask(s, markArea.getPosition(), {markArea.getWidth(), markArea.getHeight()});
        if (!emblemMask().isValid()) return;
        g.setColour(juce::Colour(0xff4a36a2u).withAlpha(0.5f * glow));
        g.drawImage(emblemMask(), markArea.translated(offset.x, offset.y),
                    juce::RectanglePlacement::stretchToFit, true);
        return;
    }
    const auto lit = renderLit(s);
    if (!lit.isValid()) return;
    g.setOpacity(glow);
    const auto area = (faceFrom.isTransparent() || sheenColour.isTransparent())
                          ? juce::Rectangle<float>(markArea.expanded(5))
                          : markArea.expanded(5).getUnion(hitArea.getBounds());
    g.drawImage(lit, area.translated(offset.x, offset.y), juce::RectanglePlacement::stretchToFit, false);
}

juce::Image Emblem::renderLit(float s) {
    if (litColour.isTransparent()) return {};
    if (litCache.isValid() && std::abs(s - litCacheScale) < 0.001f) return litCache;
    renderEmblemMask(s, markArea.getPosition(), {markArea.getWidth(), markArea.getHeight()});
    const auto& mask = emblemMask();
    if (!mask.isValid()) return {};
    const int mw = mask.getWidth(), mh = mask.getHeight();
    juce::Image picture;
    if (faceFrom.isTransparent()) {
        const int p = juce::roundToInt(5 * s);
        const auto white = whiteCopy(mask, mw + 2 * p, mh + 2 * p, {p, p});
        picture = juce::Image(juce::Image::ARGB, mw + 2 * p, mh + 2 * p, true);
        juce::Graphics g(picture);
        juce::DropShadow(litColour.withAlpha(0.55f), std::max(1, juce::roundToInt(4 * s)), {0, 0})
            .drawForImage(g, white);
        const juce::Point<float> centre{p + mw / 2.0f, p + mh / 2.0f};
        g.setGradientFill(juce::ColourGradient(
            litColour.interpolatedWith(juce::Colours::white, 0.45f).withAlpha(0.92f), centre,
            litColour.withAlpha(0.55f), {centre.x, p - 0.1f * static_cast<float>(mh)}, true));
        g.drawImageAt(mask, p, p, true);
    } else {
        const auto area = litArea();
        const int pw = std::max(1, juce::roundToInt(s * area.getWidth()));
        const int ph = std::max(1, juce::roundToInt(s * area.getHeight()));
        picture = juce::Image(juce::Image::ARGB, pw, ph, true);
        juce::Graphics g(picture);
        const auto toPicture = juce::AffineTransform::translation(-area.getX(), -area.getY()).scaled(s);
        if (!sheenColour.isTransparent()) {
            const auto c = markArea.getCentre();
            const auto hb = hitArea.getBounds();
            float r = 0;
            for (auto corner : {hb.getTopLeft(), hb.getTopRight(), hb.getBottomLeft(), hb.getBottomRight()})
                r = std::max(r, c.getDistanceFrom(corner));
            auto from = c.transformedBy(toPicture);
            auto to = juce::Point<float>(c.x + r, c.y).transformedBy(toPicture);
            g.setGradientFill(juce::ColourGradient(sheenColour, from,
                                                   sheenColour.withMultipliedAlpha(1.0f / 3.0f), to, true));
            auto sheen = hitArea;
            sheen.applyTransform(toPicture);
            g.fillPath(sheen);
        }
        const juce::Point<int> at{juce::roundToInt(s * (markArea.getX() - area.getX())),
                                  juce::roundToInt(s * (markArea.getY() - area.getY()))};
        const auto white = whiteCopy(mask, pw, ph, at);
        if (!outerHaloColour.isTransparent())
            juce::DropShadow(outerHaloColour, std::max(1, juce::roundToInt(outerHaloRadius * s)), {0, 0})
                .drawForImage(g, white);
        if (!innerHaloColour.isTransparent())
            juce::DropShadow(innerHaloColour, std::max(1, juce::roundToInt(innerHaloRadius * s)), {0, 0})
                .drawForImage(g, white);
        g.setGradientFill(
            juce::ColourGradient(faceFrom, {at.x + mw / 2.0f, at.y + mh / 2.0f}, faceTo, at.toFloat(), true));
        g.drawImageAt(mask, at.x, at.y, true);
    }
    litCache = picture;
    litCacheScale = s;
    return picture;
}

void drawEmbossedMark(juce::Graphics& g, const EmbossStyle& style, juce::Rectangle<float> area, float scale) {
    renderEmblemMask(scale, area.getPosition(), {area.getWidth(), area.getHeight()});
    const auto& mask = emblemMask();
    if (!mask.isValid()) return;
    const float k = 1.0f / std::max(scale, 1.0f);
    const float f = 1.6f * k;
    g.setColour(juce::Colours::black.withAlpha(style.darkAlpha));
    g.drawImage(mask, area.translated(-0.5f * f, -f), juce::RectanglePlacement::stretchToFit, true);
    g.setColour(style.edge.withAlpha(style.edgeAlpha));
    g.drawImage(mask, area.translated(0.4f * f, f), juce::RectanglePlacement::stretchToFit, true);
    g.setGradientFill(juce::ColourGradient(style.top, area.getCentreX(), area.getY(), style.bottom,
                                           area.getCentreX(), area.getBottom(), false));
    g.drawImage(mask, area, juce::RectanglePlacement::stretchToFit, true);
}

}  // namespace velomamp::face
