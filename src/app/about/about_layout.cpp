/*
 * Computes the geometry of the about panel and draws what its child components do not. resized()
 * places the children and stores rectangles such as pictureBox, stampBox, hoverLine and pawIcon,
 * and paint() reads them back, so a change to one usually needs the matching change in the other.
 * Both depend on the column positions and rows that buildTable() prepared, and on whether a
 * brandMark exists. The glow around the paw follows phase, which timerCallback() advances.
 */
#include <algorithm>
#include <cmath>

#include "app/about/about_panel.h"
#include "app/about/text_templates.h"

namespace tarnwick::appkit {

namespace {

// Must stay the same font as the mono() in about_panel.cpp, because the website link is measured
// here but gets its font there.
juce::Font mono(float h = 13.0f) {
    return juce::Font(juce::Font::getDefaultMonospacedFontName(), h, juce::Font::plain);
}

// Rounds up, so a text 40.2 pixels wide gets 41 and is not cut short.
int textWidth(const juce::Font& f, const juce::String& s) {
    return static_cast<int>(std::ceil(f.getStringWidthFloat(s)));
}

// Takes up to `h` pixels from the top of `area` (limited to what is left).
juce::Rectangle<int> take(juce::Rectangle<int>& area, int h) {
    // Shrinks the caller's rectangle in place, so successive calls walk down the panel; once the
    // space runs out they return empty strips.
    return area.removeFromTop(std::min(h, area.getHeight()));
}

}  // namespace

// Pins the hover line and close button to the edges, lays out the title, then takes strips
// downwards for the table and controls. The notice and donation strip are taken from the bottom of
// what remains.
void VersionBadge::Panel::resized() {
    const int W = getWidth(), H = getHeight();
    const int contentX = 14, contentW = W - 28;
    hoverLine = {contentX, H - 24, contentW, 18};
    closeArea = {W - 8 - 26, 8, 26, 26};
    close.setBounds(closeArea);
    close.setVisible(closable);

    // The title is 72 high unless the hover line is too near: at H = 60 the hover line starts at
    // 36, titleBottom is 30 and the title gets 18.
    const int titleBottom = hoverLine.getY() - 6;
    titleArea = {contentX, 12, contentW, std::max(0, std::min(72, titleBottom - 12))};
    if (brandMark != nullptr) {
        // Keeps the width of the close button free even when that button is hidden.
        const int room = titleArea.getWidth() - closeArea.getWidth();
        int h = 24;
        // Searches from the largest height down, so the first fit is the biggest one; 24 remains
        // if none fits. The result is then limited to the title's height, which is why the width
        // is asked for again afterwards.
        for (int trial = 77; trial >= 25; --trial)
            if (brandMark->preferredWidth(trial) <= room) {
                h = trial;
                break;
            }
        h = std::min(h, std::max(titleArea.getHeight(), 0));
        const int pw = brandMark->preferredWidth(h);
        int x = titleArea.getX() + (titleArea.getWidth() - pw) / 2;
        // Centred first, then pushed left if it would run under the close button, but not past the
        // title's left edge.
        if (x + pw > closeArea.getX()) x = std::max(titleArea.getX(), closeArea.getX() - pw);
        const int allowance = static_cast<int>(brandMark->pictureAllowance.value_or(47.0f));
        // The bounds grow to the left by the allowance while the right edge stays at x + pw, so
        // the centring above ignores the allowance.
        markBounds = {x - allowance, titleArea.getY() + (titleArea.getHeight() - h) / 2, pw + allowance, h};
        brandMark->setBounds(markBounds);
    } else {
        const auto left = titleArea.withWidth(titleArea.getWidth() / 2);
        const auto right = titleArea.withTrimmedLeft(titleArea.getWidth() / 2);
        titleHit.setBounds(left);
        // When a half is narrower than the 66 pixel box, the box is moved left by half the excess
        // to stay centred on it: a half of 50 gives a shift of 8.
        const int shift = left.getWidth() < 66 ? (66 - left.getWidth()) / 2 : 0;
        pictureBox = {left.getX() - shift, left.getCentreY() - 33, 66, 66};
        logoBox = {right.getX() - shift, right.getCentreY() - 33, 66, 66};
        const int gap = std::min(10, std::max(0, left.getWidth() - 66));
        // Text width grows in proportion to font height, so one measurement at 36 is enough. Ten
        // pixels are kept spare: a text 180 wide at 36 in a space of 190 gives exactly 36. The
        // lower limits keep the numerator at 1 or more and avoid dividing by zero for empty text.
        auto fitHeight = [&](const juce::String& text, int space) {
            const float width = std::max(1.0f, titleFont(36).getStringWidthFloat(text));
            return 36.0f * (std::max(static_cast<float>(space), 11.0f) - 10.0f) / width;
        };
        const int space = std::max(0, left.getRight() - (pictureBox.getRight() + gap));
        // The smaller height wins, so product name and byline share one size; the clamp may still
        // leave a long text wider than its space.
        titleHeight = std::clamp(
            std::min(fitHeight(config.productId, space), fitHeight(config.byline, space)), 15.84f, 44.64f);
        const int bylineX = logoBox.getRight() + gap;
        const int bh = static_cast<int>(titleHeight + 10);
        byline.setFont(titleFont(titleHeight), false, juce::Justification::centredLeft);
        byline.setBounds(bylineX, right.getCentreY() - bh / 2, std::max(0, right.getRight() - bylineX), bh);
    }

    // Ends at the hover line, so the strips below cannot run into it.
    juce::Rectangle<int> area{contentX, titleArea.getBottom(), contentW,
                              std::max(0, hoverLine.getY() - titleArea.getBottom())};
    take(area, 8);
    const int boxTop = area.getY();
    take(area, 5);
    tableTop = area.getY();
    // buildTable() fills either the label or the link for version and commit, and place() skips
    // null pointers. The offset of 24 is half of the 48 that the constructor adds to the content
    // width.
    for (auto& row : rows) {
        const auto line = take(area, 18);
        auto place = [&](juce::Component* c, int col) {
            if (c != nullptr)
                c->setBounds(24 + columnX[static_cast<size_t>(col)], line.getY(),
                             columnWidth[static_cast<size_t>(col)], line.getHeight());
        };
        place(row.name.get(), 0);
        place(
            row.version != nullptr ? static_cast<juce::Component*>(row.version.get()) : row.versionLink.get(),
            1);
        place(row.state.get(), 2);
        place(row.commit != nullptr ? static_cast<juce::Component*>(row.commit.get()) : row.commitLink.get(),
              3);
        place(row.built.get(), 4);
    }
    // Five pixels of padding above and below the rows: four rows give 5 + 72 + 5 = 82. The next
    // take() moves past the lower padding.
    stampBox = {8, boxTop, W - 16, std::max(0, area.getY() + 5 - boxTop)};
    take(area, 6);
    {
        auto line = take(area, 18);
        // The link takes its measured width from the right first, and the terms get the rest.
        if (website.isVisible() || config.productPage.isNotEmpty()) {
            const int w = std::min(textWidth(mono(), website.getButtonText()) + 10, line.getWidth());
            website.setBounds(line.removeFromRight(w));
        }
        terms.setBounds(line);
    }
    platform.setBounds(take(area, 18));
    take(area, 8);
    {
        auto line = take(area, 26);
        checkButton.setBounds(line.removeFromLeft(std::min(220, line.getWidth())));
        line.removeFromLeft(std::min(14, line.getWidth()));
        autoCheck.setBounds(line);
    }
    take(area, 2);
    note.setBounds(take(area, 18));
    take(area, 2);
    // Both share one slot because runCheck(), handleResult() and showLatest() show one and hide
    // the other.
    const auto statusLine = take(area, 20);
    download.setBounds(statusLine);
    status.setBounds(statusLine);

    // Taken before the donation strip, so the notice ends up beneath it. The 18 pixels dropped
    // from the top are the gap already counted in noticeHeight.
    if (config.notice.isNotEmpty()) {
        auto slot = area.removeFromBottom(std::min(noticeHeight, area.getHeight()));
        slot.removeFromTop(std::min(18, slot.getHeight()));
        notice.setBounds(slot);
    }
    if (donationShown) {
        donationArea = area.removeFromBottom(std::min(72, area.getHeight()));
        auto line = donationArea;
        if (donationPrompt.isVisible())
            donationPrompt.setBounds(line.removeFromLeft(
                std::min(line.getWidth(), textWidth(juce::Font(18.0f), donationPrompt.getText()) + 16)));
        const auto icon = line.removeFromLeft(std::min(102, line.getWidth()));
        paw.setBounds(icon);
        // Clipped to the button, so it becomes empty when there is no room, and paint() then skips
        // the paw.
        pawIcon = juce::Rectangle<int>(34, 34).withCentre(icon.getCentre()).getIntersection(icon);
        line.removeFromLeft(std::min(16, line.getWidth()));
        donation.setBounds(line.withWidth(std::min(
            line.getWidth(), textWidth(juce::Font(18.0f, juce::Font::bold), donation.getButtonText()) + 10)));
    }
}

// Draws on a 40 by 40 grid whose centre is (20, 20), scaled to the requested size. At size 66 one
// unit is 1.65 pixels, so u = 16 lies 6.6 pixels left of cx.
void VersionBadge::Panel::drawDefaultPicture(juce::Graphics& g, float cx, float cy, float size) {
    const float s = size / 40.0f;
    auto at = [&](float u, float v) { return juce::Point<float>(cx + (u - 20) * s, cy + (v - 20) * s); };
    auto circle = [&](float d) { return juce::Rectangle<float>(d * s, d * s).withCentre({cx, cy}); };
    g.setColour(juce::Colour(0xff0b0b11u));
    g.fillEllipse(circle(40));
    g.setColour(juce::Colour(0xff9778ffu));
    g.drawEllipse(circle(37), 2 * s);
    g.setColour(juce::Colour(0xffb9a6ffu));
    g.drawEllipse(circle(24), 1.6f * s);
    // Three points for each chevron, with the middle one nearest the centre, so all four point
    // inwards.
    const float chevrons[4][6] = {
        {16, 6, 20, 10, 24, 6}, {16, 34, 20, 30, 24, 34}, {6, 16, 10, 20, 6, 24}, {34, 16, 30, 20, 34, 24}};
    for (const auto& c : chevrons) {
        juce::Path p;
        p.startNewSubPath(at(c[0], c[1]));
        p.lineTo(at(c[2], c[3]));
        p.lineTo(at(c[4], c[5]));
        g.strokePath(
            p, juce::PathStrokeType(2 * s, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    g.setColour(juce::Colour(0xffff8a3du));
    g.fillEllipse(circle(7));
}

// Runs before the children paint, so they appear on top. The card background is drawn only for a
// closable panel; otherwise whatever lies behind shows through.
void VersionBadge::Panel::paint(juce::Graphics& g) {
    if (closable) {
        const auto card = getLocalBounds().toFloat().reduced(1);
        g.setColour(config.background);
        g.fillRoundedRectangle(card, 8);
        g.setColour(config.accent.withAlpha(0.35f));
        g.drawRoundedRectangle(card, 8, 1);
    }
    if (brandMark == nullptr) {
        const float cy = titleArea.toFloat().getCentreY();
        if (config.picture)
            config.picture(g, pictureBox.toFloat().getCentreX(), cy,
                           static_cast<float>(pictureBox.getHeight()));
        else
            drawDefaultPicture(g, pictureBox.toFloat().getCentreX(), cy,
                               static_cast<float>(pictureBox.getHeight()));
        const auto font = titleFont(titleHeight);
        g.setFont(font);
        g.setColour(titleHit.isMouseOver() ? config.titleColour.brighter(0.35f) : config.titleColour);
        // Repeats the gap from resized(), since titleHit is as wide as the left half; the two must
        // agree or the text leaves the space it was fitted to.
        const int textX = pictureBox.getRight() + std::min(10, std::max(0, titleHit.getWidth() - 66));
        // The y value is a baseline: with ascent 30 and descent 10 it lies 10 below cy, which puts
        // the text evenly between cy - 20 and cy + 20.
        g.drawSingleLineText(config.productId, textX,
                             juce::roundToInt(cy + (font.getAscent() - font.getDescent()) / 2));
        if (!logoBox.isEmpty()) {
            const auto c = logoBox.toFloat().getCentre();
            const float size = static_cast<float>(pictureBox.getHeight());
            if (config.logo)
                config.logo(g, c.x, c.y, size);
            else if (auto* logo = chrome::logoDrawable(juce::Colours::white))
                logo->drawWithin(g, juce::Rectangle<float>(0.94f * size, 0.94f * size).withCentre(c),
                                 juce::RectanglePlacement::centred, 1.0f);
        }
    }
    if (close.isVisible()) {
        const auto r = closeArea.toFloat().reduced(0.3f * closeArea.getWidth());
        g.setColour(config.titleColour.withAlpha(close.isOver() ? 1.0f : 0.55f));
        g.drawLine({r.getTopLeft(), r.getBottomRight()}, 1.6f);
        g.drawLine({r.getTopRight(), r.getBottomLeft()}, 1.6f);
    }
    {
        const auto box = stampBox.toFloat();
        g.setColour(juce::Colours::black.withAlpha(0.22f));
        g.fillRoundedRectangle(box, 5);
        g.setColour(config.accent.withAlpha(0.16f));
        // Starts at 1 because lines go only between rows; the step of 18 must match the row height
        // in resized().
        for (size_t i = 1; i < rows.size(); ++i) {
            const float y = static_cast<float>(tableTop + 18 * static_cast<int>(i));
            g.drawLine(box.getX() + 6, y, box.getRight() - 6, y, 1.0f);
        }
        g.setColour(config.accent.withAlpha(0.28f));
        g.drawRoundedRectangle(box, 5, 1);
    }
    if (!pawIcon.isEmpty()) {
        // Maps the sine to 0..1; hovering adds 0.45, capped at 1, so the glow is brighter under
        // the mouse.
        const float p = std::min(1.0f, std::sin(phase) * 0.5f + 0.5f + (paw.isOver() ? 0.45f : 0.0f));
        const auto icon = pawIcon.toFloat();
        const float h = icon.getHeight();
        g.setColour(config.highlight.withAlpha(0.1f * p + 0.06f));
        // With a 34 pixel icon this circle is 34 + 2 * 18.7 = 71.4 high, just inside the 72 pixel
        // donation strip that the timer repaints.
        g.fillEllipse(icon.expanded(0.55f * h));
        g.setColour(config.highlight.withAlpha(0.14f * p + 0.1f));
        g.fillEllipse(icon.expanded(0.22f * h));
        g.setColour(config.highlight.withSaturation(config.highlight.getSaturation() * (0.14f * p + 0.86f)));
        const float s = h / 40;
        const auto c = icon.getCentre();
        // The ellipse is built around the origin so that the rotation turns it about its own
        // centre before it is moved into place on the 40 unit grid.
        auto pad = [&](float w, float ht, float u, float v, float angle) {
            juce::Path e;
            e.addEllipse(-w * s / 2, -ht * s / 2, w * s, ht * s);
            e.applyTransform(
                juce::AffineTransform::rotation(angle).translated(c.x + (u - 20) * s, c.y + (v - 20) * s));
            g.fillPath(e);
        };
        pad(19, 14, 20, 26, 0);
        pad(6.6f, 9.4f, 9, 15, -0.55f);
        pad(6.6f, 9.4f, 31, 15, 0.55f);
        pad(6.6f, 9.4f, 15.6f, 9.6f, -0.18f);
        pad(6.6f, 9.4f, 24.4f, 9.6f, 0.18f);
    }
    if (copied) {
        g.setColour(config.highlight);
        g.setFont(juce::Font(13.0f));
        g.drawText(templateText("copied"), stampBox.reduced(10, 4), juce::Justification::bottomRight, false);
    }
    if (hoverText.isNotEmpty()) {
        g.setColour(config.titleColour.withAlpha(0.62f));
        g.setFont(mono());
        g.drawText(hoverText, hoverLine, juce::Justification::centredLeft, true);
    }
}

}  // namespace tarnwick::appkit
