/*
 * Shows a list of MIDI commands and, when the host supplies a device manager, a column of MIDI
 * inputs that can be switched on and off. layOutCommands turns the command text into positioned
 * items and a list height, readDevices fills the parallel device and enabled lists, and size()
 * derives the panel's bounds from both. A timer polls the command source and the devices, and lays
 * out again only when something changed. paint() draws from these stored results, so they must be
 * rebuilt before a repaint can show new content.
 */
#include "panel/widgets/midi_panel.h"

#include <algorithm>
#include <cmath>

#include "constants/palette_brand.h"
#include "constants/palette_text.h"
#include "panel/console/capture_saving.h"
#include "panel/console/menu_kit.h"
#include "panel/widgets/face_kit.h"
#include "panel/widgets/sheet.h"

namespace velomamp::face {

namespace {

const juce::Colour faint = Palette::keyDim;
const juce::Colour normal = Palette::keyText;
const juce::Colour bright = Palette::keyLit;
const juce::Colour unlit{0xff3a2a22u};

// Used both for measuring and for drawing the rows; the column choice is only right while the two
// agree.
constexpr float rowTextHeight = 13.0f;
// A run's rows fill two columns this far apart, or one column of the whole
// list's width when their texts do not fit in half of it.
constexpr int columnPitch = 184, listWidth = 368;
// The space between a row's two cells, and between a cell and the next column.
constexpr int cellGap = 12;
// The left cell is never narrower than this, so short keys line up as before.
constexpr int narrowestKey = 44;

int keyTextWidth(const juce::String& text) {
    return static_cast<int>(std::ceil(
        faceFont(rowTextHeight).withExtraKerningFactor(0.08f).getStringWidthFloat(text.toUpperCase())));
}

}  // namespace

MidiPanel::MidiPanel(juce::String key, juce::String text, Host h)
    : productKey(std::move(key)), commands(std::move(text)), host(std::move(h)) {
    // Must run before readDevices, whose first call sizes the panel from listHeight.
    layOutCommands();
    addAndMakeVisible(closeKey);
    addAndMakeVisible(copyKey);
    addAndMakeVisible(saveKey);
    closeKey.onClick = [this] { close(); };
    copyKey.onClick = [this] { copyCommands(); };
    saveKey.onClick = [this] { saveCommands(); };
    readDevices();
    startTimerHz(2);
}

// Sorts lines by form: a tab makes a two-cell row, an empty line a 10 px space, a final full stop
// a wrapped note, and the rest headings. Consecutive rows are held in a run, because their column
// widths depend on the widest cell among them.
void MidiPanel::layOutCommands() {
    items.clear();
    listHeight = 0;
    auto lines = juce::StringArray::fromLines(commands.trimEnd());
    std::vector<Item> run;
    auto closeRun = [&] {
        const int n = static_cast<int>(run.size());
        if (n == 0) return;
        int widestKey = 0, widestValue = 0;
        for (const auto& row : run) {
            widestKey = std::max(widestKey, keyTextWidth(row.left));
            widestValue = std::max(widestValue, keyTextWidth(row.right));
        }
        const int keyWidth = std::max(narrowestKey, widestKey + cellGap);
        // A key of 30 and a value of 120 give 44 + 120 = 164, within 172, so two columns fit. A
        // key of 50 makes it 62 + 120 = 182, so the run takes one column.
        const bool twoColumns = keyWidth + widestValue <= columnPitch - cellGap;
        // Rows per column, rounded up: five rows in two columns put three in the first and two in
        // the second. With one column r equals n, so k / r stays 0.
        const int r = twoColumns ? (n + 1) / 2 : n;
        for (int k = 0; k < n; ++k) {
            auto item = run[static_cast<size_t>(k)];
            item.x = (k / r) * columnPitch;
            item.y = listHeight + (k % r) * 20;
            item.keyWidth = keyWidth;
            item.width = twoColumns ? columnPitch - cellGap : listWidth;
            items.push_back(std::move(item));
        }
        listHeight += r * 20;
        run.clear();
    };
    for (auto line : lines) {
        line = line.trimEnd();
        if (line.containsChar('\t')) {
            Item row;
            row.kind = 3;
            row.left = line.upToFirstOccurrenceOf("\t", false, false).trim();
            row.right = line.fromFirstOccurrenceOf("\t", false, false).trim();
            row.height = 20;
            run.push_back(std::move(row));
            continue;
        }
        // Places the pending rows first, since this item's y is taken from the listHeight they
        // advance.
        closeRun();
        Item item;
        if (line.isEmpty()) {
            item.kind = 0;
            item.height = 10;
        } else if (line.endsWithChar('.')) {
            item.kind = 2;
            juce::AttributedString text;
            text.setLineSpacing(4.0f);
            text.setWordWrap(juce::AttributedString::byWord);
            text.append(line.toUpperCase(), faceFont(13).withExtraKerningFactor(0.08f), normal);
            item.note.createLayout(text, 368.0f);
            // The height follows from the wrapped text, so a long note pushes everything after it
            // down.
            item.height = static_cast<int>(std::ceil(item.note.getHeight())) + 2;
        } else {
            item.kind = 1;
            item.left = line;
            item.height = 22;
        }
        item.x = 0;
        item.y = listHeight;
        listHeight += item.height;
        items.push_back(std::move(item));
    }
    // The text may end in rows, with no other line after them to close the run.
    closeRun();
}

void MidiPanel::readDevices() {
    std::vector<Device> nowDevices;
    std::vector<juce::uint8> nowEnabled;
    // Inputs the host names as always read come first, as fixed rows shown lit, with the name
    // doubling as identifier.
    if (host.devices != nullptr && host.alwaysRead)
        for (const auto& name : host.alwaysRead()) {
            nowDevices.push_back({name, name, true});
            nowEnabled.push_back(1);
        }
    if (host.devices != nullptr)
        for (const auto& info : juce::MidiInput::getAvailableDevices()) {
            nowDevices.push_back({info.name, info.identifier});
            nowEnabled.push_back(host.devices->isMidiInputDeviceEnabled(info.identifier) ? 1 : 0);
        }
    // The height test lets the first call through even with no devices, as the panel still has no
    // size then.
    if (nowDevices == devices && nowEnabled == enabled && getHeight() > 0) return;
    devices = std::move(nowDevices);
    enabled = std::move(nowEnabled);
    // Row numbers may now mean other devices, so the old highlight is dropped.
    hoverRow = -1;
    size();
}

void MidiPanel::size() {
    const bool standalone = host.devices != nullptr;
    const int width = standalone ? 720 : 400;
    const int deviceNeed = standalone ? 30 * std::max(static_cast<int>(devices.size()), 1) + 44 : 0;
    // The taller column wins. Three devices need 30 * 3 + 44 = 134 and a 100 px list needs 158, so
    // the panel is 158 high. The list starts 6 px down, which leaves 14 px between its end and the
    // keys.
    const int height = std::max(deviceNeed, listHeight + 58);
    setSize(width, height);
    const int saveX = standalone ? 618 : 298;
    saveKey.setBounds(saveX, height - 38, 86, 28);
    copyKey.setBounds(saveX - 96, height - 38, 86, 28);
    closeKey.setBounds(saveX - 192, height - 38, 86, 28);
    repaint();
}

void MidiPanel::readCommands() {
    // Without a source the text given to the constructor stays.
    if (!source) return;
    juce::String now = source();
    if (now == commands) return;
    commands = std::move(now);
    layOutCommands();
    size();
}

void MidiPanel::timerCallback() {
    readCommands();
    readDevices();
}

int MidiPanel::rowAt(juce::Point<int> p) const {
    // The same area paint() fills for the hover highlight: row 0 covers y 34 to 63, row 1 covers
    // 64 to 93.
    if (p.x < 8 || p.x > 311) return -1;
    for (int i = 0; i < static_cast<int>(devices.size()); ++i)
        if (p.y >= 34 + 30 * i && p.y < 64 + 30 * i) return i;
    return -1;
}

void MidiPanel::mouseMove(const juce::MouseEvent& e) {
    const int row = host.devices != nullptr ? rowAt(e.getPosition()) : -1;
    if (row != hoverRow) {
        hoverRow = row;
        repaint();
    }
}

void MidiPanel::mouseExit(const juce::MouseEvent&) {
    if (hoverRow >= 0) {
        hoverRow = -1;
        repaint();
    }
}

void MidiPanel::mouseDown(const juce::MouseEvent& e) {
    if (host.devices == nullptr) return;
    const int row = rowAt(e.getPosition());
    if (row < 0 || devices[static_cast<size_t>(row)].fixed) return;
    // Refers into devices, which readDevices may replace, so it is used only before that call.
    const auto& id = devices[static_cast<size_t>(row)].identifier;
    host.devices->setMidiInputDeviceEnabled(id, !host.devices->isMidiInputDeviceEnabled(id));
    if (host.saveDeviceState) host.saveDeviceState();
    // Reads the state back from the device manager, so the lamp shows what really took effect
    // rather than what was asked for.
    readDevices();
    // readDevices clears the hover when the lists changed, but the pointer is still on this row.
    hoverRow = row;
    repaint();
}

bool MidiPanel::keyPressed(const juce::KeyPress& key) {
    if (key.getKeyCode() == juce::KeyPress::escapeKey && !key.getModifiers().isAnyModifierKeyDown()) {
        close();
        return true;
    }
    return false;
}

void MidiPanel::close() {
    // The panel does not remove itself; the enclosing sheet's handler decides what closing means.
    // Outside a sheet nothing happens.
    if (auto* sheet = findParentComponentOfClass<Sheet>())
        if (sheet->onClose) sheet->onClose();
}

void MidiPanel::copyCommands() {
    juce::SystemClipboard::copyTextToClipboard(commands);
    copyKey.flashWord("Copied", flashMs);
}

juce::Result MidiPanel::writeCommands(const juce::File& file) {
    // Line breaks are reduced to "\n" for the file only; the clipboard gets the commands
    // unchanged.
    const auto text = commands.replace("\r\n", "\n").toStdString();
    const juce::Result written = replaceFileContent(file, juce::MemoryBlock(text.data(), text.size()));
    saveKey.flashWord(written ? "Saved" : "Not saved", flashMs);
    return written;
}

void MidiPanel::saveCommands() {
    juce::Component::SafePointer<MidiPanel> self(this);
    launchSaveChooser(chooser, "Save the MIDI commands",
                      dialogStartFolder({}).getChildFile(productKey + " MIDI commands.txt"), "*.txt",
                      productKey, {}, [self](const juce::File& file) {
                          // The chooser goes with the panel, so this is only a guard.
                          return self != nullptr ? self->writeCommands(file) : juce::Result::ok();
                      });
}

// Rewrites the right cell of the rows for CC 24 to 26 with the names of the three tone knobs. With
// "Bass" as the first knob, "CC 24", a tab and any text becomes "CC 24", a tab and "Bass"; an
// empty name gives "None".
juce::String midiCommandsFor(const juce::String& commands, const std::array<juce::String, 3>& toneKnobs) {
    juce::StringArray lines = juce::StringArray::fromLines(commands);
    for (auto& line : lines) {
        if (!line.containsChar('\t')) continue;
        const juce::String key = line.upToFirstOccurrenceOf("\t", false, false).trim();
        for (int k = 0; k < 3; ++k) {
            // The whole key must match, so "CC 240" is left alone.
            if (!key.equalsIgnoreCase("CC " + juce::String(24 + k))) continue;
            const juce::String& knob = toneKnobs[static_cast<size_t>(k)];
            line = line.upToFirstOccurrenceOf("\t", true, false) + (knob.isNotEmpty() ? knob : "None");
        }
    }
    return lines.joinIntoString("\n");
}

void MidiPanel::paint(juce::Graphics& g) {
    const bool standalone = host.devices != nullptr;
    if (standalone) {
        drawKeyText(g, "MIDI inputs", {16, 4, 288, 26}, faint, juce::Justification::centredLeft, 13);
        g.setFont(faceFont(15));
        if (devices.empty()) {
            g.setColour(normal);
            g.drawText("None found", juce::Rectangle<int>(16, 34, 296, 30), juce::Justification::centredLeft,
                       true);
        }
        for (int i = 0; i < static_cast<int>(devices.size()); ++i) {
            const int top = 34 + 30 * i;
            if (i == hoverRow) {
                g.setColour(Palette::accent.withAlpha(0.14f));
                g.fillRoundedRectangle(juce::Rectangle<float>(8, static_cast<float>(top), 304, 30), 5);
            }
            // enabled runs parallel to devices, so readDevices always replaces the two together.
            const bool on = enabled[static_cast<size_t>(i)] != 0;
            g.setColour(on ? Palette::orange : unlit);
            g.fillRoundedRectangle(juce::Rectangle<float>(18, static_cast<float>(46 + 30 * i), 12, 6), 2);
            g.setColour(on ? bright : normal);
            g.drawText(devices[static_cast<size_t>(i)].name, juce::Rectangle<int>(40, top, 264, 30),
                       juce::Justification::centredLeft, true);
        }
        g.setColour(Palette::accent.withAlpha(0.28f));
        g.fillRect(juce::Rectangle<float>(320, 10, 1, std::max(static_cast<float>(getHeight()) - 20, 0.0f)));
    }
    // Beside a device column the list starts 16 px right of the dividing line at 320.
    const int x0 = standalone ? 336 : 16;
    for (const auto& item : items) {
        const int x = x0 + item.x, y = item.y + 6;
        switch (item.kind) {
            case 1:
                drawKeyText(g, item.left, {x, y, 368, item.height}, faint, juce::Justification::centredLeft,
                            13);
                break;
            case 2:
                item.note.draw(g, juce::Rectangle<float>(static_cast<float>(x), static_cast<float>(y), 368,
                                                         static_cast<float>(item.height)));
                break;
            case 3:
                drawKeyText(g, item.left, {x, y, item.keyWidth, item.height}, normal,
                            juce::Justification::centredLeft, rowTextHeight);
                drawKeyText(g, item.right, {x + item.keyWidth, y, item.width - item.keyWidth, item.height},
                            bright, juce::Justification::centredLeft, rowTextHeight);
                break;
            // Empty lines draw nothing; their height already moved the later items down.
            default:
                break;
        }
    }
}

}  // namespace velomamp::face
