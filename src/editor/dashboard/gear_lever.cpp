/*
 * Turns pointer movement into a fractional notch position and draws the lever there. press records
 * where the handle was grabbed, dragTo moves the position directly, and release picks the nearest
 * notch as the spring's target; the first two need no timer, while timerCallback runs the spring
 * and the glow until both rest. index changes as soon as a notch is reached, so onChange can fire
 * during the drag. Notch lines are in face units and pointer positions in the lever's own, with
 * leverBox.y between them.
 */
#include "editor/dashboard/gear_lever.h"

#include <algorithm>
#include <cmath>

#include "panel/widgets/widget_motion.h"

namespace velomamp::kestwell {
namespace {

const juce::Colour orange{0xffff8a3du};
constexpr float detentReach = 0.22f;  // a drag this close to a notch snaps into it

int nearestNotch(float p) {
    return static_cast<int>(std::nearbyint(p));
}

}  // namespace

GearLever::GearLever(const Setup& s, int notches) : setup(&s) {
    detents = std::max(notches, 1);
    const auto& lines = s.cabin->notches;
    notchYs.assign(lines.begin(), lines.begin() + std::min<std::ptrdiff_t>(
                                                      detents, static_cast<std::ptrdiff_t>(lines.size())));
    // Repeats the last line when the cabin has fewer lines than notches, so each index below
    // detents is valid.
    while (static_cast<int>(notchYs.size()) < detents)
        notchYs.push_back(notchYs.empty() ? 0.0f : notchYs.back());
    stiffness = 260.0f;
    damping = 22.0f;
    setMouseCursor(juce::MouseCursor::UpDownResizeCursor);
}

GearLever::~GearLever() = default;

float GearLever::notchY(float p) const {
    if (detents == 1) return notchYs[0];
    p = std::clamp(p, 0.0f, static_cast<float>(detents - 1));
    // Stopping at the second last notch keeps i + 1 valid; at the last position the fraction is
    // then 1. Lines at 100, 140 and 200 put position 1.25 at 155.
    const int i = std::min(static_cast<int>(p), detents - 2);
    return notchYs[static_cast<std::size_t>(i)] +
           (p - static_cast<float>(i)) *
               (notchYs[static_cast<std::size_t>(i + 1)] - notchYs[static_cast<std::size_t>(i)]);
}

float GearLever::pixelOf(float p) const {
    return notchY(p) - setup->cabin->leverBox.y;
}

float GearLever::positionAt(float y) const {
    const float b = y + setup->cabin->leverBox.y;
    if (b <= notchYs[0] || detents == 1) return 0.0f;
    for (int i = 0; i + 1 < detents; ++i) {
        const float from = notchYs[static_cast<std::size_t>(i)];
        const float to = notchYs[static_cast<std::size_t>(i + 1)];
        // b lies above from here, since the earlier tests failed, and is at most to. The divisor
        // is therefore positive even where repeated notch lines coincide.
        if (b <= to) return static_cast<float>(i) + (b - from) / (to - from);
    }
    return static_cast<float>(detents - 1);
}

juce::Rectangle<float> GearLever::handle() const {
    const auto& cabin = *setup->cabin;
    const float w = cabin.leverWidth;
    const float h = leverImage.isValid() ? w * static_cast<float>(leverImage.getHeight()) /
                                               static_cast<float>(leverImage.getWidth())
                                         : w / 3.0f;
    const float d = std::abs(position - std::round(position));
    // Moves the handle sideways from the slot into the notch: s is 1 on a notch and 0 from a fifth
    // of a step away. Position 1.1 gives 0.5, halfway between slotX and notchX.
    const float s = std::clamp(1.0f - 5.0f * d, 0.0f, 1.0f);
    const float centreX = cabin.slotX + s * (cabin.notchX - cabin.slotX) - cabin.leverBox.x;
    const float top = notchY(position) - cabin.leverBox.y + cabin.collarSink - h;
    return {centreX - w / 2.0f, top, w, h};
}

void GearLever::mouseEnter(const juce::MouseEvent&) {
    glowTarget = 1.0f;
    startTimerHz(face::animationHz);
}

void GearLever::mouseExit(const juce::MouseEvent&) {
    // The glow stays during a drag that leaves the lever; release takes it away if the pointer
    // ends outside.
    if (dragging) return;
    glowTarget = 0.0f;
    startTimerHz(face::animationHz);
}

void GearLever::mouseDown(const juce::MouseEvent& e) {
    press(e.position);
}

void GearLever::mouseDrag(const juce::MouseEvent& e) {
    if (e.mouseWasDraggedSinceMouseDown()) dragTo(e.position.y);
}

void GearLever::mouseUp(const juce::MouseEvent& e) {
    release(e.position.y, e.mouseWasDraggedSinceMouseDown(),
            !isMouseOver(true) && !getLocalBounds().toFloat().contains(e.position));
}

void GearLever::press(juce::Point<float> point) {
    dragging = true;
    // Stops the spring so it cannot pull against the pointer; release starts the timer again,
    // which also finishes a glow still fading.
    stopTimer();
    const auto r = handle();
    const float px = point.x, py = point.y;
    const bool onHandle = px >= r.getX() && px < r.getRight() && py >= r.getY() &&
                          py < r.getY() + std::max(0.85f * r.getHeight(), 0.0f);
    // Keeps the grabbed point under the pointer, so the handle does not jump. A press elsewhere
    // has no offset, and a click there sends the lever to the notch nearest the pointer.
    grabOffset = onHandle ? pixelOf(position) - py : 0.0f;
}

void GearLever::dragTo(float y) {
    if (!dragging) return;
    float p = positionAt(y + grabOffset);
    const int n = nearestNotch(p);
    // Position 1.8 is 0.2 from notch 2 and snaps to it, while 1.75 stays free. A new index is
    // reported just from a snapped position.
    if (std::abs(p - static_cast<float>(n)) < detentReach) p = static_cast<float>(n);
    position = target = p;
    velocity = 0.0f;
    if (p == static_cast<float>(n) && n != index) {
        index = n;
        if (onChange) onChange(n);
    }
    repaint();
    if (onMove) onMove(position);
}

void GearLever::release(float y, bool dragged, bool outside) {
    if (!dragging) return;
    if (outside) {
        glowTarget = 0.0f;
        startTimerHz(face::animationHz);
    }
    const float p = dragged ? position : positionAt(y + grabOffset);
    dragging = false;
    const int n = std::clamp(nearestNotch(p), 0, detents - 1);
    const int previous = index;
    index = n;
    target = static_cast<float>(n);
    startTimerHz(face::animationHz);
    // Compared with the index before the release, so a notch already reported during the drag is
    // not reported twice.
    if (n != previous && onChange) onChange(n);
    if (onRelease) onRelease();
}

void GearLever::timerCallback() {
    const bool settled =
        face::springStep(position, velocity, target, stiffness, damping, face::animationStep);
    const bool glowSettled =
        face::springStep(glow, glowVelocity, glowTarget, glowStiffness, glowDamping, face::animationStep);
    // Both springs have stepped by now; calling them inside this condition could skip one of them.
    if (glowSettled && settled) stopTimer();
    repaint();
    if (onMove) onMove(position);
}

void GearLever::paint(juce::Graphics& g) {
    const auto r = handle();
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    const float h85 = std::max(0.85f * h, 0.0f);
    const auto shadow = [&g](float alpha, float sx, float sy, float sw, float sh, float corner) {
        g.setColour(juce::Colours::black.withAlpha(alpha));
        g.fillRoundedRectangle(sx, sy, std::max(sw, 0.0f), std::max(sh, 0.0f), std::max(corner, 0.0f));
    };
    shadow(0.12f, x, y + 2.0f, w + 6.0f, h85 + 6.0f, 3.0f + h85 / 2.0f);
    shadow(0.18f, x + 1.5f, y + 3.5f, w + 3.0f, h85 + 3.0f, 1.5f + h85 / 2.0f);
    shadow(0.25f, x + 3.0f, y + 5.0f, w, h85, h85 / 2.0f);

    if (leverImage.isValid() && glowImage.isValid()) {
        // The spring can overshoot, so the glow is clamped before it is used for colour and alpha.
        const float k = std::clamp(glow, 0.0f, 1.0f);
        // The glow image extends 26 lever-image pixels past each side: a lever 52 wide from a
        // 104-pixel image gets a margin of 13.
        const float m = w / static_cast<float>(leverImage.getWidth()) * 26.0f;
        g.setColour(setup->light.interpolatedWith(orange, k).withAlpha(0.6f + 0.4f * k));
        g.drawImage(glowImage, {x - m, y - m, w + 2.0f * m, h + 2.0f * m},
                    juce::RectanglePlacement::stretchToFit, true);
    }
    // The glow's colour can leave an alpha below 1, which would make the lever image translucent.
    g.setOpacity(1.0f);
    if (leverImage.isValid()) {
        g.drawImage(leverImage, r, juce::RectanglePlacement::stretchToFit);
    } else {
        g.setColour(juce::Colour(0xff2a2a30u));
        g.fillRoundedRectangle(x, y, w, h85, h85 / 2.0f);
    }
}

}  // namespace velomamp::kestwell
