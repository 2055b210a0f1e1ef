/*
 * Keeps the static part of the face in a bitmap and draws that bitmap on paint. Changes to the
 * texts, the layout or the size go through dropCache, which empties the bitmap and repaints, so
 * the next paint renders it again through drawFace. Changes to the history marks leave it alone,
 * since drawHistory runs after the bitmap is drawn.
 */
#include "panel/console/picture.h"

namespace velomamp::face {

Picture::Picture() {
    setInterceptsMouseClicks(false, false);
}

Picture::~Picture() = default;

void Picture::setTexts(const juce::String& makerText, const juce::String& productText) {
    if (maker == makerText && product == productText) return;
    maker = makerText;
    product = productText;
    dropCache();
}

bool Picture::setHistory(bool canGoBackNow, bool canGoForwardNow, int snapshotNow) {
    if (back == canGoBackNow && forward == canGoForwardNow && register_ == snapshotNow) return false;
    back = canGoBackNow;
    forward = canGoForwardNow;
    register_ = snapshotNow;
    return true;
}

juce::Rectangle<int> Picture::historyArea() const {
    return getLocalBounds();
}

void Picture::setLayout(const FaceLayout& newLayout) {
    face = newLayout;
    dropCache();
}

void Picture::dropCache() {
    cache = {};
    repaint();
}

void Picture::resized() {
    dropCache();
}

// drawFace reads the pixel scale from the context itself.
void Picture::drawPicture(juce::Graphics& g, float) {
    drawFace(g);
}

void Picture::paint(juce::Graphics& g) {
    if (getWidth() <= 0 || getHeight() <= 0) return;
    // The layer is scaled to the window, so the cache is drawn at the
    // screen's pixel scale to stay sharp.
    const float scale = juce::jmax(0.05f, g.getInternalContext().getPhysicalPixelScaleFactor());
    // A scale change beyond 0.001, as on a move to another screen, renders again; smaller float
    // differences do not.
    if (!cache.isValid() || std::abs(scale - cacheScale) > 1.0e-3f) {
        const int w = juce::jmax(1, juce::roundToInt(static_cast<float>(getWidth()) * scale));
        const int h = juce::jmax(1, juce::roundToInt(static_cast<float>(getHeight()) * scale));
        cache = juce::Image(juce::Image::ARGB, w, h, true);
        cacheScale = scale;
        juce::Graphics cg(cache);
        // The transform comes from the rounded bitmap size, not the raw scale, so the art reaches
        // the bitmap's edges: 301 units at 1.25 give 376 pixels and a factor of 376/301.
        cg.addTransform(
            juce::AffineTransform::scale(static_cast<float>(w) / static_cast<float>(getWidth()),
                                         static_cast<float>(h) / static_cast<float>(getHeight())));
        drawFace(cg);
    }
    g.drawImage(cache, getLocalBounds().toFloat());
    drawHistory(g);
}

}  // namespace velomamp::face
