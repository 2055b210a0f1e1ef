#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "panel/console/face_layout.h"

namespace velomamp::face {

// The faceplate's background: the product's art with what the console's
// layout puts on it (knob labels and tone curves, key captions, group
// captions, the key plate), the maker and product names, and the history
// marks (undo, redo, the current register). The layout part is drawn once
// into a cache at the screen's pixel scale and drawn again only when the
// layout, the texts or the scale change; the history marks are drawn over
// the cache on every paint. A product editor derives from it and draws its
// own art (drawFace, drawHistory). Message thread.
class Picture : public juce::Component {
public:
    Picture();
    ~Picture() override;

    // The maker in capitals and the product's spaced name. Drops the cache.
    void setTexts(const juce::String& maker, const juce::String& product);
    const juce::String& makerName() const noexcept { return maker; }
    const juce::String& productName() const noexcept { return product; }

    // The history marks; returns whether any changed. The caller repaints
    // historyArea() when they did.
    bool setHistory(bool canGoBack, bool canGoForward, int snapshot);
    bool canGoBack() const noexcept { return back; }
    bool canGoForward() const noexcept { return forward; }
    int snapshot() const noexcept { return register_; }
    // What a change of the history marks repaints (local coordinates); the
    // whole picture unless the product draws them in a smaller place.
    virtual juce::Rectangle<int> historyArea() const;

    // Replaces the picture's copy of the faceplate layout, drops the cache
    // and repaints.
    void setLayout(const FaceLayout& newLayout);
    const FaceLayout& layout() const noexcept { return face; }

    // Whether the next paint renders the layout part again.
    bool isCacheValid() const noexcept { return cache.isValid(); }

    // The colour of the face's drawn marks; the web export's tone sweeps use it.
    virtual juce::Colour ink() const { return juce::Colour(0xffc9b8f5u); }
    // The static picture alone, without what is drawn over it or the history
    // marks, into a context that draws in local coordinates at `scale` pixels
    // per unit (the web export); by default the cached part.
    virtual void drawPicture(juce::Graphics& g, float scale);

    void paint(juce::Graphics& g) override;
    void resized() override;

protected:
    // Draws the cached part at the picture's own size (local coordinates).
    virtual void drawFace(juce::Graphics& g) = 0;
    // Draws what follows the history marks, over the cache, every paint.
    virtual void drawHistory(juce::Graphics&) {}
    // Makes the next paint render the cached part again.
    void dropCache();

private:
    juce::String maker, product;
    bool back = false, forward = false;
    int register_ = 0;
    FaceLayout face;
    juce::Image cache;
    float cacheScale = 0.0f;
};

}  // namespace velomamp::face
