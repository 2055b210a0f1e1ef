/*
 * Drives a spring-animated push button and a lamp with peak hold, both from JUCE timers. The
 * button's mouse handlers and setOn change only the state and the spring targets; the timer then
 * moves the springs, repaints, and stops itself once both have settled. Code that changes a target
 * must therefore start the timer again. The lamp's timer keeps running, turning a polled level
 * into a brightness that paint uses as opacity.
 */
#include "panel/widgets/push_button.h"

#include <algorithm>

#include "constants/palette_brand.h"
#include "panel/widgets/widget_motion.h"

namespace velomamp::face {

PushButton::PushButton(juce::String word) : text(std::move(word)) {
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

void PushButton::restTargets() {
    press.target = on ? latchedTravel : 0.0f;
    glow.target = on ? 1.0f : 0.0f;
    startTimerHz(animationHz);
}

// Repeats the hover call under a resting pointer, so that an owner showing something about the
// state can refresh it.
void PushButton::hoverAgain() {
    if (onHover && isMouseOver()) onHover(true);
}

void PushButton::setOn(bool v) {
    if (v == on) return;
    on = v;
    // While the button is held the cap stays fully down, whatever the new state; mouseUp then
    // sends it to its resting place. The glow follows the state at once.
    press.target = pressed ? 1.0f : (v ? latchedTravel : 0.0f);
    glow.target = v ? 1.0f : 0.0f;
    startTimerHz(animationHz);
    hoverAgain();
}

void PushButton::mouseEnter(const juce::MouseEvent&) {
    repaint();
    if (onHover) onHover(true);
}

void PushButton::mouseExit(const juce::MouseEvent&) {
    repaint();
    if (onHover) onHover(false);
}

void PushButton::mouseDown(const juce::MouseEvent& e) {
    // A disabled button never sets `pressed`, so the matching mouseUp does nothing either.
    if (!isEnabled()) return;
    if (isPopupClick(e.mods) && onPopup) {
        onPopup();
        return;
    }
    pressed = true;
    press.target = 1.0f;
    glow.target = on ? 1.0f : 0.0f;
    startTimerHz(animationHz);
}

void PushButton::mouseUp(const juce::MouseEvent& e) {
    if (!pressed) return;
    // Cleared before the callbacks, so a setOn made from inside one picks the resting travel and
    // not the held one.
    pressed = false;
    if (getLocalBounds().contains(e.getPosition())) {
        if (latching) {
            on = !on;
            // Set before onToggle, so the owner is called with the new state and targets already
            // in place.
            restTargets();
            if (onToggle) onToggle(on);
            hoverAgain();
        } else if (onClick) {
            onClick();
        }
    }
    // Also covers a release outside the button, which springs back without a click. It runs after
    // the callbacks, so they must leave the button alive.
    restTargets();
}

void PushButton::enablementChanged() {
    setMouseCursor(isEnabled() ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    hoverAgain();
    repaint();
}

void PushButton::timerCallback() {
    const bool pressSettled = springStep(press.position, press.velocity, press.target, press.stiffness,
                                         press.damping, animationStep);
    const bool glowSettled =
        springStep(glow.position, glow.velocity, glow.target, glow.stiffness, glow.damping, animationStep);
    // Both springs are stepped above before this test. Putting the calls inside the && would hold
    // the glow still until the cap had settled.
    if (pressSettled && glowSettled) stopTimer();
    repaint();
}

void PushButton::paint(juce::Graphics& g) {
    // The layer fades everything drawn inside it, an owner's painter included, and must be matched
    // by the end call at the bottom.
    if (!isEnabled()) g.beginTransparencyLayer(0.3f);
    const auto bounds = getLocalBounds().toFloat();
    const float gl = std::clamp(glow.position, 0.0f, 1.0f);
    if (painter) {
        painter(g, bounds, pressed || on, gl);
    } else {
        const auto c = bounds.getCentre();
        // The default drawing is laid out on a 40 unit square fitted to the shorter side: an 80 by
        // 60 button gives u = 1.5 and a ring 37.5 px across.
        const float u = std::min(bounds.getWidth(), bounds.getHeight()) / 40.0f;
        // Leaves room for the spring to swing a little past fully down.
        const float p = std::clamp(press.position, 0.0f, 1.2f);
        auto circle = [](juce::Point<float> at, float d) {
            return juce::Rectangle<float>(d, d).withCentre(at);
        };

        g.setGradientFill(
            juce::ColourGradient(juce::Colour(0xff8f8c9cu), c + juce::Point<float>(-6 * u, -9 * u),
                                 juce::Colour(0xff1e1d25u), c + juce::Point<float>(8 * u, 12 * u), true));
        g.fillEllipse(circle(c, 34 * u));
        g.setColour(juce::Colour(0xff07060au));
        g.fillEllipse(circle(c, 28 * u));
        juce::Path ring;
        ring.addEllipse(circle(c, 25 * u));
        if (gl > 0.01f)
            juce::DropShadow(Palette::accent.withAlpha(0.9f * gl), std::max(1, juce::roundToInt(7 * u)),
                             {0, 0})
                .drawForPath(g, ring);
        g.setColour(Palette::accent.interpolatedWith(juce::Colour(0xff2a2140u), 1.0f - gl));
        g.strokePath(ring, juce::PathStrokeType(1.8f * u));

        // Pressing shrinks the cap and moves it down: latched at 0.45 it is 19.1 units wide and
        // 0.36 units lower.
        const float d = 20 * u * (1 - 0.1f * p);
        const auto cc = c + juce::Point<float>(0, 0.8f * u * p);
        const auto cap = circle(cc, d);
        g.setGradientFill(juce::ColourGradient(
            juce::Colour(0xffb9b5c6u).interpolatedWith(juce::Colour(0xff6c6878u), 0.5f * p),
            cc + juce::Point<float>(-3 * u, -4 * u), juce::Colour(0xff24222cu),
            cc + juce::Point<float>(5 * u, 6 * u), true));
        g.fillEllipse(cap);
        if (gl > 0.01f) {
            g.setGradientFill(juce::ColourGradient(Palette::lavender.withAlpha(0.75f * gl), cc,
                                                   Palette::accent.withAlpha(0.0f),
                                                   cc + juce::Point<float>(d / 2, 0), true));
            g.fillEllipse(cap);
        }
        g.setColour(juce::Colour(0xff0b0a10u));
        g.drawEllipse(cap, 1.0f);
    }
    if (!isEnabled()) g.endTransparencyLayer();
}

Lamp::Lamp(const juce::Image& artImage, std::function<float()> levelFn, double hold, double release)
    : art(&artImage), level(std::move(levelFn)), holdMs(hold), releaseMs(std::max(release, 1.0)) {
    setInterceptsMouseClicks(false, false);
    startTimerHz(30);
}

void Lamp::poll(double now) {
    const float l = level ? std::clamp(level(), 0.0f, 1.0f) : 0.0f;
    double age = 0;
    // An equal level also renews the time, so a steady level never starts to fade.
    if (l >= peak) {
        peak = l;
        peakTime = now;
    } else {
        age = now - peakTime;
        // The old peak has fully faded, so the current level becomes the new peak with a hold of
        // its own.
        if (age > holdMs + releaseMs) {
            peak = l;
            peakTime = now;
            age = 0;
        }
    }
    float held = peak;
    // With a hold of 100 ms and a release of 400 ms, a peak of 0.8 is still 0.8 at 100 ms, 0.4 at
    // 300 ms and 0 at 500 ms.
    if (age > holdMs) held *= static_cast<float>(std::max(1.0 - (age - holdMs) / releaseMs, 0.0));
    // A fading peak never shows less than the level that is there now.
    const float shown = std::max(held, l);
    // Small changes are skipped to save repaints, but a step to or from exactly 0 is always taken,
    // so the lamp does go fully dark.
    if (std::abs(shown - brightness) > 0.01f || ((shown == 0.0f) != (brightness == 0.0f))) {
        brightness = shown;
        repaint();
    }
}

void Lamp::timerCallback() {
    poll(juce::Time::getMillisecondCounterHiRes());
}

void Lamp::paint(juce::Graphics& g) {
    if (art != nullptr && art->isValid()) {
        if (brightness > 0.0f) {
            g.setOpacity(brightness);
            g.drawImage(*art, getLocalBounds().toFloat());
        }
        // With valid art a dark lamp draws nothing, leaving what lies behind it visible.
        return;
    }
    if (dotSize <= 0.0f) return;
    const auto dot =
        juce::Rectangle<float>(dotSize, dotSize).withCentre(getLocalBounds().toFloat().getCentre());
    g.setColour(juce::Colour(0xff070709u));
    g.fillEllipse(dot);
    g.setColour(juce::Colours::white.withAlpha(0.16f));
    g.drawEllipse(dot.withSizeKeepingCentre(std::max(dotSize - 1.2f, 0.0f), std::max(dotSize - 1.2f, 0.0f)),
                  0.9f);
    if (brightness > 0.0f) {
        juce::Path lit;
        // The lit part is inset by 12% a side, so a 10 px dot lights 7.6 px and keeps its dark
        // rim.
        lit.addEllipse(dot.reduced(0.12f * dotSize));
        const auto colour = dotColour.withAlpha(brightness);
        juce::DropShadow(colour, std::max(1, juce::roundToInt(0.9f * dotSize)), {0, 0}).drawForPath(g, lit);
        g.setColour(colour);
        g.fillPath(lit);
    }
}

}  // namespace velomamp::face
