/*
 * Warns in the editor about a file the project needs while keeping clear of the controls. attach
 * makes the banner a child of the editor; from then on each timer tick asks the provider for the
 * message and, while there is one, lays the banner out anew. layout gathers obstacles and rooms in
 * the editor's coordinates and lets freeArea search them. Listening to the editor corrects place
 * and stacking between ticks and ends the banner's life with the editor's.
 */
#include "panel/widgets/missing_file_banner.h"

#include <algorithm>

#include "constants/palette_panel.h"

namespace velomamp::ui {

namespace {

bool isRoom(const juce::Component& c) {
    return static_cast<bool>(c.getProperties().getWithDefault(MissingFileBanner::roomProperty, false));
}

juce::Rectangle<int> boundsIn(const juce::Component& c, const juce::Component& frame) {
    return frame.getLocalArea(c.getParentComponent(), c.getBounds());
}

}  // namespace

juce::String missingFileMessage(const juce::String& name, const juce::String& kind) {
    return juce::String::fromUTF8("This project uses \xe2\x80\x9c") + name +
           juce::String::fromUTF8(
               "\xe2\x80\x9d, which is not on this computer. Ask whoever sent the project for it, "
               "or choose another ") +
           kind + ".";
}

MissingFileBanner* MissingFileBanner::attach(juce::Component& editor,
                                             std::function<juce::String()> provider) {
    auto* banner = new MissingFileBanner(editor, std::move(provider));
    // Refreshing before the timer starts shows a message at once, not a quarter of a second later.
    banner->refresh();
    banner->startTimerHz(4);
    return banner;
}

MissingFileBanner::MissingFileBanner(juce::Component& ed, std::function<juce::String()> p)
    : editor(&ed), provider(std::move(p)) {
    setInterceptsMouseClicks(false, false);
    setWantsKeyboardFocus(false);
    setAlwaysOnTop(true);
    editor->addChildComponent(this);
    keepOnTop();
    editor->addComponentListener(this);
}

MissingFileBanner::~MissingFileBanner() {
    if (editor != nullptr) editor->removeComponentListener(this);
}

// Bringing the banner forward reorders the editor's children, which calls componentChildrenChanged
// and, through it, this method again; the test for the last child ends that loop. toFront(false)
// leaves the keyboard focus where it is.
void MissingFileBanner::keepOnTop() {
    if (editor != nullptr && editor->getChildComponent(editor->getNumChildComponents() - 1) != this)
        juce::Component::toFront(false);
}

void MissingFileBanner::refresh() {
    const juce::String next = provider ? provider() : juce::String();
    const bool changed = next != text;
    text = next;
    // Laid out on every tick, not only when the text changes, because a control deeper in the tree
    // can move or appear without the editor's listeners hearing of it. Placing comes before
    // setVisible, so the banner does not appear first at an old position.
    if (text.isNotEmpty()) {
        layout();
        if (changed) repaint();
        keepOnTop();
    }
    setVisible(text.isNotEmpty());
}

void MissingFileBanner::timerCallback() {
    refresh();
}

void MissingFileBanner::componentMovedOrResized(juce::Component&, bool, bool wasResized) {
    if (wasResized && isVisible()) layout();
}

void MissingFileBanner::componentChildrenChanged(juce::Component&) {
    if (!isVisible()) return;
    keepOnTop();
    layout();
}

// Clearing editor keeps the destructor from unregistering a second time. No member may be touched
// after the delete, and the banner must live on the heap, as attach arranges.
void MissingFileBanner::componentBeingDeleted(juce::Component& c) {
    c.removeComponentListener(this);
    editor = nullptr;
    delete this;
}

// Walks down from the top component and passes through the editor and its ancestors, so siblings
// lying over the editor count too. A hidden, empty or room component is skipped with its whole
// subtree; a small control that takes clicks stands for its children as well.
void MissingFileBanner::gatherObstacles(juce::Component& parent, juce::Component& top, int threshold,
                                        std::vector<juce::Rectangle<int>>& out) const {
    for (auto* child : parent.getChildren()) {
        if (child == this || !child->isVisible() || child->getWidth() <= 0 || child->getHeight() <= 0 ||
            isRoom(*child))
            continue;
        if (child == editor || child->isParentOf(editor)) {
            gatherObstacles(*child, top, threshold, out);
            continue;
        }
        const auto inTop = boundsIn(*child, top);
        bool selfClicks = false, childClicks = false;
        child->getInterceptsMouseClicks(selfClicks, childClicks);
        if (inTop.getWidth() * inTop.getHeight() > threshold || !selfClicks) {
            // A big container or a click-through layer: its small controls still count.
            if (child->getNumChildComponents() > 0 && (selfClicks || childClicks))
                gatherObstacles(*child, top, threshold, out);
            continue;
        }
        out.push_back(boundsIn(*child, *editor));
    }
}

void MissingFileBanner::gatherRooms(juce::Component& parent, std::vector<juce::Rectangle<int>>& out) const {
    for (auto* child : parent.getChildren()) {
        if (child == this || !child->isVisible()) continue;
        if (isRoom(*child)) out.push_back(boundsIn(*child, *editor));
        gatherRooms(*child, out);
    }
}

// Pairs left and right edges taken from A and the obstacles' sides, and lets a spot drop from each
// top edge to the next obstacle below. With A 400 x 200 at the origin and an obstacle over x 100
// to 150 at full height, grown to 98 to 152, the spots are 98 and 248 wide; the second wins and
// gives a banner of 248 x 150 at (152, 25).
juce::Rectangle<int> MissingFileBanner::freeArea(juce::Rectangle<int> A,
                                                 const std::vector<juce::Rectangle<int>>& obstacles) {
    constexpr int minW = 40, minH = 24, maxW = 420, maxH = 150;
    auto place = [&](juce::Rectangle<int> area) {
        const int w = std::min(area.getWidth(), maxW);
        const int h = std::min(area.getHeight(), maxH);
        return juce::Rectangle<int>(area.getX() + (area.getWidth() - w) / 2,
                                    area.getY() + (area.getHeight() - h) / 2, w, h);
    };
    std::vector<juce::Rectangle<int>> obs;
    for (const auto& o : obstacles) {
        const auto grown = o.expanded(2).getIntersection(A);
        if (!grown.isEmpty()) obs.push_back(grown);
    }
    if (obs.empty()) return A.getWidth() >= minW && A.getHeight() >= minH ? place(A) : juce::Rectangle<int>();

    // Candidate edges, each once, in the order they were found (equal edges
    // give equal candidates, so the first found stays the same).
    auto addOnce = [](std::vector<int>& edges, int e) {
        if (std::find(edges.begin(), edges.end(), e) == edges.end()) edges.push_back(e);
    };
    std::vector<int> lefts{A.getX()}, rights{A.getRight()}, tops{A.getY()};
    for (const auto& o : obs) {
        addOnce(lefts, o.getRight());
        addOnce(rights, o.getX());
        addOnce(tops, o.getBottom());
    }
    // One more than the largest capped area, 420 x 150 = 63000, so a spot of at least 150 x 64
    // beats one that is narrower or lower, whatever their areas.
    constexpr long long bonus = static_cast<long long>(maxW) * maxH + 1;
    long long best = -1;
    juce::Rectangle<int> winner;
    std::vector<const juce::Rectangle<int>*> band;
    for (int L : lefts)
        for (int R : rights) {
            if (R - L < minW) continue;
            band.clear();
            for (const auto& o : obs)
                if (o.getX() < R && o.getRight() > L) band.push_back(&o);
            for (int T : tops) {
                int B = A.getBottom();
                bool blocked = false;
                for (const auto* o : band) {
                    if (o->getY() <= T && T < o->getBottom()) {
                        blocked = true;
                        break;
                    }
                    if (o->getY() > T) B = std::min(B, o->getY());
                }
                if (blocked || B - T < minH) continue;
                const int w = R - L, h = B - T;
                long long score = static_cast<long long>(std::min(w, maxW)) * std::min(h, maxH);
                if (h >= 64 && w >= 150) score += bonus;
                if (score > best) {
                    best = score;
                    winner = {L, T, w, h};
                }
            }
        }
    return best < 0 ? juce::Rectangle<int>() : place(winner);
}

void MissingFileBanner::layout() {
    if (editor == nullptr) return;
    auto* top = editor->getTopLevelComponent();
    // A twelfth of the window's area separates controls from containers: in a window of 1200 x 800
    // the limit is 80000, so a 200 x 100 button is avoided while a 400 x 300 panel is searched for
    // its own controls.
    const int t0 = top->getWidth() * top->getHeight() / 12;
    const int threshold = t0 < 2 ? 1 : t0;
    std::vector<juce::Rectangle<int>> obstacles, rooms;
    gatherObstacles(*top, *top, threshold, obstacles);
    gatherRooms(*editor, rooms);
    const auto local = editor->getLocalBounds();
    for (const auto& room : rooms) {
        const auto spot = freeArea(room.getIntersection(local), obstacles);
        // The first room in tree order with enough space is taken, even if a later one is larger.
        if (spot.getWidth() >= 150 && spot.getHeight() >= 64) {
            setBounds(spot);
            return;
        }
    }
    const auto anywhere = freeArea(local.reduced(6), obstacles);
    if (anywhere.getWidth() > 0 && anywhere.getHeight() > 0) {
        setBounds(anywhere);
        return;
    }
    const int W = editor->getWidth(), H = editor->getHeight();
    if (H <= 76)
        setBounds(6, 6, W - 12, H - 12);
    else
        setBounds(6, H - 6 - 64, W - 12, 64);
}

void MissingFileBanner::paint(juce::Graphics& g) {
    const auto b = getLocalBounds().toFloat();
    const juce::Rectangle<float> frame{b.getX() + 0.5f, b.getY() + 0.5f, std::max(b.getWidth() - 1, 0.0f),
                                       std::max(b.getHeight() - 1, 0.0f)};
    g.setColour(velomamp::face::Palette::bannerFill.withAlpha(0.94f));
    g.fillRoundedRectangle(frame, 6.0f);
    g.setColour(juce::Colour(0xffe06a6au));
    g.drawRoundedRectangle(frame, 6.0f, 2.0f);
    g.setColour(velomamp::face::Palette::text);
    g.setFont(juce::Font(14.0f));
    const int h = getHeight();
    // Allows one line for each 16 pixels inside the margins, at least one: a height of 64 leaves
    // 52 and so 3 lines. The scale of 1.0 keeps the letters from being squeezed.
    g.drawFittedText(text, 10, 6, std::max(getWidth() - 20, 0), std::max(h - 12, 0),
                     juce::Justification::centred, std::max((h - 12) / 16, 1), 1.0f);
}

}  // namespace velomamp::ui
