/*
 * Shows the cabinets as named sections of rows flowing into columns and keeps them in step with
 * the channel model by polling. fillLists compares the model with the copy held in names; when the
 * list differs it calls rebuild, which works out sections, column widths and the bounds of the
 * panel and its keys. Lists turns an entry into a cell and a mouse position back into an entry,
 * using the rows and widths rebuild left there. An entry number is the same index in irFiles,
 * names and onPick.
 */
#include "panel/console/cab_panel.h"

#include <algorithm>
#include <cmath>

#include "app/face_typeface.h"
#include "constants/palette_brand.h"
#include "constants/palette_text.h"
#include "panel/channels/channels.h"

namespace velomamp::face {

namespace {

constexpr int rowHeight = 28;
constexpr int listTop = 34;
constexpr int sectionGap = 24;
const juce::Colour otherMarker{0xff3a2a22u};

}  // namespace

CabPanel::CabPanel(channels::Channels& model, juce::Point<int> space) : channels(&model), room(space) {
    viewport.setViewedComponent(&lists, false);
    viewport.setScrollBarsShown(false, true);
    viewport.setScrollBarThickness(8);
    viewport.getHorizontalScrollBar().setColour(juce::ScrollBar::thumbColourId,
                                                Palette::accent.withAlpha(0.6f));
    addAndMakeVisible(viewport);
    for (auto* key : {&addKey, &bypassKey, &saveKey, &renameKey, &removeKey, &okKey}) addAndMakeVisible(*key);

    // Calling an empty std::function throws, so a key whose hook was not installed does nothing.
    const auto call = [](const std::function<void()>& hook) {
        if (hook) hook();
    };
    addKey.onClick = [this, call] { call(onAdd); };
    saveKey.onClick = [this, call] { call(onSave); };
    renameKey.onClick = [this, call] { call(onRename); };
    removeKey.onClick = [this, call] { call(onRemove); };
    okKey.onClick = [this, call] { call(onOk); };
    bypassKey.onClick = [this, call] {
        call(onBypass);
        fillLists();
    };

    fillLists();
    // Scrolls until the right edge of the selected entry's column is in view. With 10 rows and
    // columns 176 wide, entry 45 of the first section is in column 4, whose right edge is 880; a
    // view 620 wide then starts at 260. This needs the widths fillLists has just set up.
    if (selected >= 0) {
        const size_t s = sectionOf(selected);
        const int column = (selected - sections[s].first) / lists.rows;
        const int right = lists.sectionLeft(s) + (column + 1) * lists.columnWidths[s];
        viewport.setViewPosition(std::max(0, right - viewport.getWidth()), 0);
    }
    startTimerHz(4);
}

CabPanel::~CabPanel() {
    stopTimer();
}

void CabPanel::fillLists() {
    const auto& files = channels->irFiles;
    const int factory = channels->factoryIrCount;
    const int current = channels->currentIrIndex();

    // The height is 0 until the first rebuild, so the first call lays the panel out even when
    // there are no cabinets.
    bool changed = files.size() != names.size() || factory != factoryCount || getHeight() == 0;
    for (int i = 0; !changed && i < files.size(); ++i)
        changed = !files.getReference(i).getFullPathName().equalsIgnoreCase(names[i]);

    const bool off = !channels->cabOn();
    // Handled before the early return below, since bypass can change while the list and the
    // selection stay the same.
    if (off != bypassed || changed) {
        bypassed = off;
        if (bypassKey.lit != bypassed) {
            bypassKey.lit = bypassed;
            bypassKey.repaint();
        }
        lists.setAlpha(bypassed ? 0.4f : 1.0f);
    }
    if (!changed && current == selected) return;

    if (changed) {
        names.clearQuick();
        for (const auto& f : files) names.add(f.getFullPathName());
    }
    factoryCount = factory;
    selected = current;
    // A factory cabinet can be saved as a copy, but renaming and removing need an entry of the
    // user's own.
    saveKey.setEnabled(selected >= 0);
    renameKey.setEnabled(selected >= factoryCount);
    removeKey.setEnabled(selected >= factoryCount);
    if (changed) rebuild();
    lists.repaint();
}

void CabPanel::rebuild() {
    sections.clear();
    // Neighbours with the same folder share a section: folders A, A, B give A from 0 with 2
    // entries and B from 2 with 1. A folder that comes up again later starts a new section.
    for (int i = 0; i < factoryCount && i < names.size(); ++i) {
        juce::String name = channels->irRelativePath(i);
        if (name.isEmpty()) name = "Factory";
        if (sections.empty() || sections.back().name != name) sections.push_back({name, i, 0});
        ++sections.back().count;
    }
    if (sections.empty()) sections.push_back({"Factory", 0, 0});
    // The user's section is last even when empty; paint relies on that for the divider and the
    // drop hint.
    sections.push_back({"Yours", factoryCount, std::max(0, names.size() - factoryCount)});

    // The 108 is what surrounds the rows: 10 above the view, 34 of headings, 12 for the scroll bar
    // and 52 for the keys. A room 628 high leaves 520, which is 18 rows.
    lists.rows = std::max(6, static_cast<int>(std::floor((room.y - 108) / static_cast<double>(rowHeight))));
    lists.hover = -1;

    const juce::Font font = faceFont(15.0f).withExtraKerningFactor(0.08f);
    lists.columnWidths.clear();
    for (const auto& s : sections) {
        float widest = 0.0f;
        for (int i = s.first; i < s.first + s.count; ++i)
            widest =
                std::max(widest, font.getStringWidthFloat(
                                     channels::Channels::irDisplayName(juce::File(names[i])).toUpperCase()));
        const int w = static_cast<int>(std::ceil(widest));
        // A name 100 wide gets a column of 176, one of 200 gets 248, and one of 272 or more gets
        // 320. Paint keeps 46 of the column for the marker and margins, so the 200 wide name has
        // 202 to draw in.
        lists.columnWidths.push_back(w < 128 ? 176 : w < 272 ? w + 48 : 320);
    }

    const size_t last = sections.size() - 1;
    const int width = lists.sectionLeft(last) + lists.columnsOf(last) * lists.columnWidths[last];
    // At least two rows, so that the two lines of the drop hint fit under the heading.
    int tallest = 2;
    for (const auto& s : sections) tallest = std::max(tallest, s.count);
    lists.setSize(width, std::min(tallest, lists.rows) * rowHeight + listTop);

    const int d = room.x < 653 ? 620 : room.x - 32;
    // The view is as wide as the lists, but not under 620 nor over d. In a room 1000 wide d is
    // 968: lists 900 wide fit whole, while lists 1200 wide are cut to 968 and scroll, with 12 more
    // in height for the bar.
    int f = std::min(d, width);
    if (f < 621) f = 620;
    const int viewHeight = lists.getHeight() + (d < width ? 12 : 0);
    viewport.setBounds(16, 10, f, viewHeight);
    const int y = viewport.getBottom() + 14;
    addKey.setBounds(16, y, 92, 28);
    bypassKey.setBounds(addKey.getRight() + 10, y, 92, 28);
    // These four keys are placed from the right edge of the view leftwards. At the least width,
    // 620, Save starts at 220, just 10 after Bypass ends, so a smaller minimum would make keys
    // overlap.
    okKey.setBounds(f - 76, y, 92, 28);
    removeKey.setBounds(okKey.getX() - 120, y, 92, 28);
    renameKey.setBounds(removeKey.getX() - 102, y, 92, 28);
    saveKey.setBounds(renameKey.getX() - 102, y, 92, 28);
    setSize(f + 32, viewport.getBottom() + 52);
}

size_t CabPanel::sectionOf(int entry) const {
    for (size_t s = 0; s < sections.size(); ++s)
        if (entry >= sections[s].first && entry < sections[s].first + sections[s].count) return s;
    return sections.size() - 1;
}

int CabPanel::Lists::columnsOf(size_t section) const {
    const int count = panel.sections[section].count;
    // Rounds up, so 19 entries in 18 rows take 2 columns; an empty section still takes one.
    return std::max(1, (count + rows - 1) / rows);
}

int CabPanel::Lists::sectionLeft(size_t section) const {
    int x = 0;
    for (size_t s = 0; s < section; ++s) x += columnsOf(s) * columnWidths[s] + sectionGap;
    return x;
}

juce::Rectangle<int> CabPanel::Lists::cellOf(int entry) const {
    const size_t s = panel.sectionOf(entry);
    const int at = entry - panel.sections[s].first;
    // Entries run down a column before the next begins: with 18 rows, the section's entry 20 is in
    // column 1, row 2, at y = 90. The cell is 8 narrower than its column, which leaves a strip
    // that picks nothing.
    return {sectionLeft(s) + at / rows * columnWidths[s], at % rows * rowHeight + listTop,
            columnWidths[s] - 8, rowHeight};
}

int CabPanel::Lists::entryAt(juce::Point<int> point) const {
    if (columnWidths.size() != panel.sections.size()) return -1;
    for (int i = 0; i < panel.names.size(); ++i)
        if (cellOf(i).contains(point)) return i;
    return -1;
}

void CabPanel::Lists::paint(juce::Graphics& g) {
    const auto& sections = panel.sections;
    if (columnWidths.size() != sections.size()) return;
    for (size_t s = 0; s < sections.size(); ++s)
        drawKeyText(g, sections[s].name, {sectionLeft(s) + 8, 4, columnWidths[s] - 16, 26}, Palette::keyDim,
                    juce::Justification::centredLeft, 13.0f);

    const size_t last = sections.size() - 1;
    const int lastLeft = sectionLeft(last);
    g.setColour(Palette::accent.withAlpha(0.28f));
    g.fillRect(lastLeft - 12, 2, 1, std::max(0, getHeight() - 4));

    if (panel.names.size() == panel.factoryCount) {
        const int w = columnWidths[last] - 16;
        drawKeyText(g, "Drop IR files here", {lastLeft + 8, 34, w, 28}, Palette::keyText,
                    juce::Justification::centredLeft, 13.0f);
        drawKeyText(g, "or press Add", {lastLeft + 8, 62, w, 28}, Palette::keyText,
                    juce::Justification::centredLeft, 13.0f);
    }

    for (int i = 0; i < panel.names.size(); ++i) {
        const auto cell = cellOf(i);
        const int columnWidth = cell.getWidth() + 8;
        if (i == hover) {
            g.setColour(Palette::accent.withAlpha(0.14f));
            g.fillRoundedRectangle(cell.toFloat(), 5.0f);
        }
        const bool chosen = i == panel.selected;
        g.setColour(chosen ? Palette::orange : otherMarker);
        g.fillRoundedRectangle(static_cast<float>(cell.getX() + 10),
                               static_cast<float>(cell.getCentreY() - 3), 12.0f, 6.0f, 2.0f);
        drawKeyText(g, channels::Channels::irDisplayName(juce::File(panel.names[i])),
                    {cell.getX() + 32, cell.getY(), columnWidth < 47 ? 0 : columnWidth - 46, rowHeight},
                    chosen ? Palette::keyLit : Palette::keyText, juce::Justification::centredLeft, 15.0f);
    }
}

void CabPanel::Lists::mouseMove(const juce::MouseEvent& e) {
    const int now = entryAt(e.getPosition());
    setMouseCursor(now >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    if (now != hover) {
        hover = now;
        repaint();
    }
}

void CabPanel::Lists::mouseExit(const juce::MouseEvent&) {
    if (hover < 0) return;
    hover = -1;
    repaint();
}

void CabPanel::Lists::mouseDown(const juce::MouseEvent& e) {
    const int entry = entryAt(e.getPosition());
    if (entry < 0) return;
    if (panel.onPick) panel.onPick(entry);
    // Shows the new choice at once instead of at the next timer pass.
    panel.fillLists();
}

}  // namespace velomamp::face
