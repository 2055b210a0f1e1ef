// The editor's wiring: the painters of the keys it draws, the knob rings,
// the gate and limiter faders, the searchlight and wiper keys, and the
// WINDOW and SCREEN menus.

#include <algorithm>
#include <cmath>

#include "app/settings_store.h"
#include "constants/area_choice_lists.h"
#include "constants/settings_ids.h"
#include "constants/settings_rules.h"
#include "editor/art/face_images.h"
#include "editor/dashboard/face_text.h"
#include "editor/kestwell/kestwell_editor.h"
#include "processor/amp_processor.h"

namespace velomamp::kestwell {

namespace {

using Rect = juce::Rectangle<float>;
using Point = juce::Point<float>;

// Used both to measure a label and to draw it; if the two differed, the squeeze would be worked
// out for the wrong width.
constexpr float keyText = 16.328125f;

juce::Colour pressColour() {
    return juce::Colour(0xffff8a3du).withAlpha(0.8f);
}

// The largest rectangle of the sprite's opaque aspect that fits the box; the
// box itself without a sprite.
Rect fitted(const juce::Image& sprite, Rect box) {
    // Without a sprite, or with one that has no opaque pixels, the box itself is returned; the
    // second test also keeps the division below from having a zero divisor.
    if (!sprite.isValid()) return box;
    const Rect opaque = face::cachedOpaqueBounds(sprite);
    if (opaque.isEmpty()) return box;
    // The smaller ratio wins, so the shape touches the box on one axis and stays inside on the
    // other: 100 x 50 opaque in a 60 x 60 box gives k = 0.6 and a centred 60 x 30.
    const float k = std::min(box.getWidth() / opaque.getWidth(), box.getHeight() / opaque.getHeight());
    return box.withSizeKeepingCentre(opaque.getWidth() * k, opaque.getHeight() * k);
}

void pressShape(juce::Graphics& g, const juce::Path& shape) {
    face::drawShadowedPath(g, shape, pressColour());
}

void pressedRoundRect(juce::Graphics& g, Rect area) {
    const Rect r = area.reduced(2.0f);
    juce::Path p;
    p.addRoundedRectangle(r.getX(), r.getY(), std::max(r.getWidth(), 0.0f), std::max(r.getHeight(), 0.0f),
                          4.0f);
    pressShape(g, p);
}

void pressedEllipse(juce::Graphics& g, Rect area) {
    juce::Path p;
    p.addEllipse(area.reduced(2.0f));
    pressShape(g, p);
}

// A headlamp and its beams in a box, facing left or right.
void drawHeadlamp(juce::Graphics& g, Rect r, bool left, juce::Colour colour) {
    // The drawing takes half the width and 34% of the height, centred: a 60 x 60 box gives s = 30,
    // t = 20.4 and a lamp 12.6 deep.
    const float s = r.getWidth() / 2.0f, t = 0.34f * r.getHeight();
    const float x0 = r.getX() + (r.getWidth() - s) / 2.0f, y0 = r.getY() + (r.getHeight() - t) / 2.0f;
    const float lamp = 0.42f * s;
    juce::Path outline, beams;
    if (left) {
        // The flat side of the lamp stands at a and the curve bulges away from the beams. Control
        // points 1.3 lamp depths out make the curve peak at 0.975 of a depth, so it just stays
        // within the drawing's width. The right-facing branch is the mirror image.
        const float a = x0 + s - lamp;
        outline.startNewSubPath(a, y0);
        outline.cubicTo(a + 1.3f * lamp, y0, a + 1.3f * lamp, y0 + t, a, y0 + t);
    } else {
        const float a = x0 + lamp;
        outline.startNewSubPath(a, y0);
        outline.cubicTo(x0 - 0.3f * lamp, y0, x0 - 0.3f * lamp, y0 + t, a, y0 + t);
    }
    outline.closeSubPath();
    // Four beams at even steps, symmetric about the middle of the lamp.
    for (const float k : {0.12f, 0.373333f, 0.626667f, 0.88f}) {
        const float y = y0 + k * t;
        if (left) {
            beams.startNewSubPath(x0, y);
            // Beams stop a tenth of s short of the lamp's flat side, 3 units when s is 30.
            beams.lineTo(x0 + 0.9f * s - lamp, y);
        } else {
            beams.startNewSubPath(x0 + lamp + 0.1f * s, y);
            beams.lineTo(x0 + s, y);
        }
    }
    g.setColour(colour);
    g.strokePath(outline, juce::PathStrokeType(1.6f));
    g.strokePath(beams,
                 juce::PathStrokeType(1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

}  // namespace

// ---- painters ------------------------------------------------------------------

void KestwellEditor::installPainters() {
    // The painters are stored in the keys and run long after this method returns, so they capture
    // pointers and copies of the local values. The art and the setup behind those pointers must
    // stay alive as long as a key can paint.
    const Setup* s = setup;
    const Cabin& cabin = *s->cabin;
    const FaceImages* art = &faceImage(*s);
    const face::Engraving engraving{s->labelStyle.shadow, s->labelStyle.highlight, s->labelStyle.last};
    // Unlit labels get an alpha of at least 0.75: a style minimum of 0.6 is raised to 0.75, while
    // 0.9 is kept.
    const juce::Colour label = s->labelStyle.label.withAlpha(std::max(s->labelStyle.minAlpha, 0.75f));
    const juce::Colour lit = s->labelStyle.lit;
    // An engraved key label about the centre of its fitted rectangle.
    const auto keyLabel = [engraving](juce::Graphics& g, const juce::String& text, Rect fit,
                                      juce::Colour colour) {
        const juce::String upper = text.toUpperCase();
        // The upper-case text is measured because that is what gets drawn, and its room is 62% of
        // the fitted key's width rather than of the whole box.
        const float squeeze =
            squeezeFor(face::textWidth(labelFont(keyText, 0.04f), upper), 0.62f * fit.getWidth());
        drawSqueezedEngraved(g, engraving, upper, colour, Rect(80, 20).withCentre(fit.getCentre()), keyText,
                             0.04f, squeeze);
    };

    // Undo and redo come first, then the four register keys, which share one painter. A key the
    // face does not have is null and is skipped.
    std::array<face::PushButton*, 6> history{undoKey.get(), redoKey.get()};
    for (size_t i = 0; i < 4; ++i) history[2 + i] = registerKeys[i].get();
    const float pressRadius = cabin.pressGlowRadius;
    for (face::PushButton* key : history) {
        if (key == nullptr) continue;
        key->painter = [key, art, pressRadius](juce::Graphics& g, Rect box, bool on, float) {
            // The glow is painted before the sprite so that the toggle lies on top of it.
            if (key->pressed) {
                juce::Path p;
                p.addEllipse(Rect(2.0f * pressRadius, 2.0f * pressRadius).withCentre(box.getCentre()));
                pressShape(g, p);
            }
            // The toggle images are stored with the on state first, the reverse of the key and
            // turbo images.
            const juce::Image& sprite = art->toggle[on ? 0 : 1];
            if (!sprite.isValid()) return;
            const Rect opaque = face::opaqueBounds(sprite);
            if (opaque.getWidth() <= 0.0f) return;
            // Scales the sprite until its opaque part is 20 wide and puts that part's left edge 10
            // left of the centre. With 40 opaque pixels starting at x = 5, k is 0.5 and dx is the
            // centre less 12.5.
            const float k = 20.0f / opaque.getWidth();
            const float dx = box.getCentreX() - 10.0f - opaque.getX() * k;
            // When on, the opaque part ends 10 below the centre; when off, it starts 10 above it.
            // Sprites of different heights therefore still line up at their anchored edge.
            const float dy = on ? box.getCentreY() + 10.0f - opaque.getBottom() * k
                                : box.getCentreY() - 10.0f - opaque.getY() * k;
            g.drawImageTransformed(sprite, juce::AffineTransform::scale(k).translated(dx, dy));
        };
    }

    for (int j = 0; j < 8; ++j) {
        face::PushButton* key = keys[static_cast<size_t>(j)].get();
        if (key == nullptr) continue;
        // A cabin without searchlights gives a negative slot, which matches no j.
        const bool searchlight = j == cabin.searchlightLeftKey || j == cabin.searchlightRightKey;
        const bool leftLamp = j == cabin.searchlightLeftKey;
        const bool onKeys = cabin.onKeys;
        key->painter = [this, key, art, j, searchlight, leftLamp, onKeys, keyLabel, label, lit](
                           juce::Graphics& g, Rect box, bool on, float) {
            const juce::Image& sprite = art->key[on ? 1 : 0];
            const Rect fit = fitted(sprite, box);
            face::drawArtTrimmed(g, sprite, box);
            const juce::Colour colour = on ? lit : label;
            // The order of the tests decides the face: the first two keys show knee curves, then
            // come the headlamps, and the rest carry text if the cabin puts captions on its keys.
            // Otherwise the sprite stays bare.
            if (j < 2) {
                face::drawKneeCurve(g, j == 0, colour, fit);
            } else if (searchlight) {
                drawHeadlamp(g, fit, leftLamp, colour);
            } else if (onKeys) {
                // The label is read while painting, so a name changed later appears at the next
                // repaint without a new painter.
                keyLabel(g, keyLabels[static_cast<size_t>(j)], fit, colour);
            }
            if (key->pressed && key->isEnabled()) pressedRoundRect(g, fit);
        };
    }

    turboKey.painter = [this, art](juce::Graphics& g, Rect box, bool on, float) {
        const juce::Image& sprite = art->turbo[on ? 1 : 0];
        face::drawArtTrimmed(g, sprite, box);
        if (turboKey.pressed && turboKey.isEnabled()) pressedEllipse(g, fitted(sprite, box));
    };
    learnKey.painter = [this, art](juce::Graphics& g, Rect box, bool on, float) {
        // The learning flag, set when the learn glass shows or hides, lights this key as well as
        // its own on state.
        const juce::Image& sprite = art->turbo[on || learning ? 1 : 0];
        face::drawArtTrimmed(g, sprite, box);
        if (learnKey.pressed && learnKey.isEnabled()) pressedEllipse(g, fitted(sprite, box));
    };
}

// Makes the drive ring first and the tone rings after it in knob order. faceBuilt depends on this:
// it leaves ring 0 alone and pairs ring i with the bounds at i - 1.
void KestwellEditor::makeRings() {
    const Cabin& cabin = *setup->cabin;
    // The layer gets a reference to the ring before ownership moves into the vector; the ring
    // itself does not move, so the reference stays good.
    const auto addRing = [this](std::unique_ptr<face::KnobRing> ring) {
        layer.addAndMakeVisible(*ring);
        rings.push_back(std::move(ring));
    };
    addRing(std::make_unique<face::KnobRing>(driveKnob, setup->light, cabin.drive.centre, cabin.drive.radius,
                                             cabin.drive.width));
    // Tone rings start with the measures of the first tone; faceBuilt gives them their scaled size
    // and their place.
    for (auto& knob : knobs)
        if (knob != nullptr)
            addRing(std::make_unique<face::KnobRing>(*knob, setup->light, cabin.tones[0].centre,
                                                     cabin.tones[0].radius, cabin.tones[0].width));
    // Newly added children land above an open sheet, so the sheet is raised again, without taking
    // the keyboard focus.
    if (sheet != nullptr) sheet->toFront(false);
    std::vector<Rect> placed;
    // Places the new rings from the layout already held, so they need not wait for another face
    // build.
    for (const auto& knob : faceLayout.knobs) placed.push_back(knob.knobBounds);
    faceBuilt(placed);
}

// Ties a fader that works from 0 to 1 to a parameter in plain units between lo and hi, in both
// directions. For the gate, from -70 to -40, a value of -55 puts the fader at 0.5.
void KestwellEditor::bindFader(face::ColumnFader& fader, Rect area, const char* parameter,
                               const char* switchId, float lo, float hi, std::function<void()> popup,
                               const juce::String& label) {
    const Cabin& cabin = *setup->cabin;
    const float faderScale = cabin.faderRatios[0];
    const float pad = cabin.faderRatios[1];
    fader.unit = faderScale;
    fader.capSize = faderScale * cabin.faderCapLength;
    fader.pressColour = pressColour();
    auto& parameters = processor.parameters();
    juce::RangedAudioParameter* p = parameters.getParameter(parameter);
    if (p != nullptr) {
        // The parameter's own 0 to 1 range need not match lo and hi, so the default goes through
        // plain units first.
        const float plainDefault = p->convertFrom0to1(p->getDefaultValue());
        fader.defaultValue = (plainDefault - lo) / (hi - lo);
    }
    face::ColumnFader* f = &fader;
    juce::ParameterAttachment* attachment = watch(parameter, [f, lo, hi](float value) {
        // The parameter may hold values outside the fader's range; the cap then rests at the
        // nearer end.
        const float position = std::clamp((value - lo) / (hi - lo), 0.0f, 1.0f);
        // Values that leave the cap where it is cause no repaint.
        if (std::abs(position - f->value) >= 1e-6f) {
            f->value = position;
            f->repaint();
        }
    });
    if (attachment != nullptr) {
        // The begin and end calls bracket a drag so the host records it as one edit;
        // setValueAsPartOfGesture relies on being called between them.
        fader.onGestureStart = [attachment] { attachment->beginGesture(); };
        fader.onChange = [attachment, lo, hi](float x) {
            // The inverse of the mapping above: 0.5 on the gate fader becomes -70 + 0.5 * 30 =
            // -55.
            attachment->setValueAsPartOfGesture(lo + x * (hi - lo));
        };
        fader.onGestureEnd = [attachment] { attachment->endGesture(); };
        // Runs the watcher once with the current value, so the cap starts in the right place.
        attachment->sendInitialUpdate();
    }
    fader.onPopup = std::move(popup);
    sayLever(fader, label, [p] { return p != nullptr ? p->convertFrom0to1(p->getValue()) : 0.0f; });
    // With its switch off the fader is dimmed to 0.6 but can still be moved.
    if (auto* sw = watch(switchId, [f](float value) { f->setAlpha(value > 0.5f ? 1.0f : 0.6f); }))
        sw->sendInitialUpdate();
    layer.addAndMakeVisible(fader);
    if (sheet != nullptr) sheet->toFront(false);
    // Must be the same test as in faderBounds, or the fader would be laid out along one axis and
    // dragged along the other.
    fader.horizontal = area.getWidth() > area.getHeight();
    fader.setMouseCursor(fader.horizontal ? juce::MouseCursor::LeftRightResizeCursor
                                          : juce::MouseCursor::UpDownResizeCursor);
    fader.setBounds(faderBounds(area, pad, cabin.faderWidth * faderScale));
}

void KestwellEditor::makeSearchlights() {
    const Cabin& cabin = *setup->cabin;
    // Bit 0 is the left lamp and bit 1 the right, so a stored 2 lights the right one alone.
    const int bits = settings::searchlights(settings().get(EditorKeys::searchlights, {}));
    const std::array<int, 2> slots{cabin.searchlightLeftKey, cabin.searchlightRightKey};
    const std::array<const char*, 2> names{"SEARCHLIGHT LEFT", "SEARCHLIGHT RIGHT"};
    for (size_t k = 0; k < 2; ++k) {
        const auto slot = static_cast<size_t>(slots[k]);
        // A negative slot turns into a huge unsigned number and fails the size test, which skips
        // that lamp.
        if (slot >= keys.size() || keys[slot] == nullptr) continue;
        face::PushButton& key = *keys[slot];
        fixedKeys[slot] = true;
        keyLabels[slot] = names[k];
        // The handler stays empty while the face is rebuilt and the stored state restored, so no
        // toggle raised meanwhile can write half-restored lamps to the settings.
        key.onToggle = nullptr;
        key.setEnabled(true);
        buildFace();
        key.latching = true;
        key.setOn((bits >> k & 1) != 0);
        key.onToggle = [this](bool) { searchlightToggled(); };
    }
    // Restoring bypasses searchlightToggled, so the windscreen has to be told here.
    windscreen->lights = bits;
}

// Works out both bits afresh from the keys instead of flipping one, so the stored value cannot
// drift from what the keys show.
void KestwellEditor::searchlightToggled() {
    const Cabin& cabin = *setup->cabin;
    const auto litKey = [this](int slot) {
        return slot >= 0 && slot < 8 && keys[static_cast<size_t>(slot)] != nullptr &&
               keys[static_cast<size_t>(slot)]->on;
    };
    const int bits =
        settings::searchlightsValue(litKey(cabin.searchlightLeftKey), litKey(cabin.searchlightRightKey));
    settings().set(EditorKeys::searchlights, bits);
    windscreen->lights = bits;
    dashboard->repaint();
}

// The four keys act as one selector. None of them latches; chosenWiper holds the choice, and each
// painter compares its own index with it.
void KestwellEditor::makeWiperKeys() {
    const Cabin& cabin = *setup->cabin;
    chosenWiper = settings::wipers(settings().get(EditorKeys::wipers, {}));
    const FaceImages* art = &faceImage(*setup);
    const Setup* s = setup;
    const face::Engraving engraving{s->labelStyle.shadow, s->labelStyle.highlight, s->labelStyle.last};
    const juce::Colour label = s->labelStyle.label.withAlpha(std::max(s->labelStyle.minAlpha, 0.75f));
    // The position in this list is the number saved in the settings and sent to the windscreen, so
    // reordering it would change what a stored choice means.
    const char* texts[] = {"OFF", "INT", "LO", "HI"};
    for (int j = 0; j < 4; ++j) {
        auto key = std::make_unique<face::PushButton>(texts[j]);
        face::PushButton* k = key.get();
        key->latching = false;
        key->painter = [this, k, j, art, engraving, label, s](juce::Graphics& g, Rect box, bool on, float) {
            const bool down = on || chosenWiper == j;
            const juce::Image& sprite = art->key[down ? 1 : 0];
            const Rect fit = fitted(sprite, box);
            face::drawArtTrimmed(g, sprite, box);
            const float squeeze =
                squeezeFor(face::textWidth(labelFont(keyText, 0.04f), k->text), 0.62f * fit.getWidth());
            drawSqueezedEngraved(g, engraving, k->text, down ? s->labelStyle.lit : label,
                                 Rect(80, 20).withCentre(fit.getCentre()), keyText, 0.04f, squeeze);
            if (k->pressed) pressedRoundRect(g, fit);
        };
        key->onClick = [this, j] { chooseWiper(j); };
        layer.addAndMakeVisible(*key);
        const Point c = cabin.wiperKeys[static_cast<size_t>(j)];
        key->setBounds(Rect(cabin.wiperKeySize, cabin.wiperKeySize).withCentre(c).toNearestInt());
        wiperKeys.push_back(std::move(key));
    }
    // Set directly rather than through chooseWiper, which would write the setting back.
    windscreen->wipers = chosenWiper;
}

void KestwellEditor::chooseWiper(int j) {
    chosenWiper = j;
    settings().set(EditorKeys::wipers, j);
    windscreen->wipers = j;
    // The whole row is repainted because the key chosen before must come up as the new one goes
    // down.
    for (auto& key : wiperKeys) key->repaint();
}

// ---- menus ---------------------------------------------------------------------

void KestwellEditor::addWindowSections(juce::PopupMenu& menu) {
    const int m = windscreen->landscapeMode;
    // In a plug-in the window belongs to the host, so full screen is offered just in the
    // standalone program.
    if (processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone) {
        menu.addSectionHeader("WINDOW");
        addChoice(menu, "Full screen", fullScreen, [](Console& c) { c.setFullScreen(!c.fullScreen); });
    }
    menu.addSectionHeader("LANDSCAPE");
    // Landscape 0 depends on OpenGL, so its availability follows glFailed; the other landscapes do
    // not depend on it.
    for (int i = 0; i < setup->landscapes.size(); ++i)
        addChoice(
            menu, setup->landscapes[i], i == m,
            [i](Console& c) { static_cast<KestwellEditor&>(c).chooseLandscape(i); },
            i != 0 || !windscreen->glFailed.load());
    // The frame rate has no bearing on landscape 2, which does not move.
    for (const int fps : {60, 30})
        addChoice(
            menu, juce::String(fps) + " frames a second", windscreen->landscapeFps == fps,
            [fps](Console& c) { static_cast<KestwellEditor&>(c).chooseFrameRate(fps); }, m != 2);
    const std::atomic<bool>* lit = processor.litByGuitar();
    // A processor without this flag reads as off.
    const bool was = lit != nullptr && lit->load();
    addChoice(menu, "Lit by the guitar", was,
              [was](Console& c) { static_cast<KestwellEditor&>(c).setLitByGuitar(!was); });
}

void KestwellEditor::chooseLandscape(int mode) {
    // Saves the table's entry for the mode rather than the number, so mode must be a valid index
    // of landscapeViews.
    settings().set(EditorKeys::landscape, ChoiceLists::landscapeViews[mode]);
    windscreen->setLandscape(mode);
    // Must follow setLandscape, because it reads the mode the windscreen now has.
    showSpeedForLandscape();
}

// The speed is shown in one of two places. If the constructor put the speed display on the layer,
// that is shown or hidden; otherwise the header adds or drops the figure. In landscape 2 both stay
// without a speed.
void KestwellEditor::showSpeedForLandscape() {
    const bool moving = windscreen->landscapeMode != 2;
    if (speedHud.getParentComponent() != nullptr) {
        speedHud.setVisible(moving);
    } else if (navHeader.showSpeed != moving) {
        navHeader.showSpeed = moving;
        navHeader.repaint();
    }
}

// Saves the chosen number, but runs it through the settings rule before the windscreen uses it,
// the same path as at start-up.
void KestwellEditor::chooseFrameRate(int fps) {
    settings().set(EditorKeys::landscapeFps, fps);
    windscreen->landscapeFps = settings::landscapeFps(fps);
}

// The setting is saved even when the processor has no flag to store it in.
void KestwellEditor::setLitByGuitar(bool on) {
    if (std::atomic<bool>* lit = processor.litByGuitar()) lit->store(on);
    settings().set("view_lit_by_guitar", on);
}

// The screen is the bounding box of the header and the picture, leaving out whichever has no size.
// A gap between them counts as screen too: a header from y = 0 to 20 and a picture from 30 to 100
// accept a click at 25 if x fits.
bool KestwellEditor::onScreen(juce::Point<int> p) const {
    const Cabin& cabin = *setup->cabin;
    Rect area;
    for (const Rect r : {cabin.header, cabin.picture})
        if (r.getWidth() > 0.0f && r.getHeight() > 0.0f) area = area.isEmpty() ? r : area.getUnion(r);
    return !area.isEmpty() && area.contains(p.toFloat());
}

bool KestwellEditor::productPopup(juce::Point<int> p) {
    if (!onScreen(p)) return false;
    endTapTempo();
    showScreenMenu();
    return true;
}

juce::PopupMenu KestwellEditor::screenMenu() {
    juce::PopupMenu menu;
    menu.addSectionHeader("SCREEN");
    // Mode 0, "None", is not offered here although chooseScreen accepts it.
    for (int n = 1; n <= 5; ++n)
        addChoice(menu, screenNames()[n], monitor.mode == n,
                  [n](Console& c) { static_cast<KestwellEditor&>(c).chooseScreen(n); });
    return menu;
}

void KestwellEditor::showScreenMenu() {
    auto menu = std::make_shared<juce::PopupMenu>(screenMenu());
    // The callback holds the shared pointer, which keeps the menu alive until it is dismissed.
    menu->showMenuAsync(juce::PopupMenu::Options(), [menu](int) {});
}

void KestwellEditor::chooseScreen(int n) {
    settings().set(EditorKeys::screen, n);
    monitor.setMode(n);
    monitor.setVisible(n != 0);
    // A hidden monitor needs no timer. Mode 1, the spectrum, runs at 30 Hz and the others at 60,
    // the same rates the constructor uses.
    if (n == 0)
        monitor.stopTimer();
    else
        monitor.startTimerHz(n == 1 ? 30 : 60);
    monitor.repaint();
}

}  // namespace velomamp::kestwell
