#pragma once

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "panel/widgets/word_key.h"

namespace velomamp::face {

// What the MIDI panel needs of the standalone application: its device
// manager, a way to save its device state and the inputs it reads whatever
// the device manager says (its JACK MIDI port). Empty (null devices) in a
// plug-in.
struct MidiHost {
    juce::AudioDeviceManager* devices = nullptr;
    std::function<void()> saveDeviceState;
    std::function<juce::StringArray()> alwaysRead;
};

// The "MIDI..." sheet: on the left the MIDI inputs the standalone
// application can read, each with a lamp for whether it listens to it (a
// click switches a device; the application's own JACK port is always read);
// on the right the product's MIDI command list laid out from a plain text as
// a table, with keys to close the sheet, copy the list and save it to a text
// file. Escape closes it too. Without a standalone host the panel shows the
// command list alone. Message thread.
class MidiPanel : public juce::Component, public juce::Timer {
public:
    using Host = MidiHost;

    struct Device {
        juce::String name, identifier;
        bool fixed = false;  // always read; a click does not switch it
        bool operator==(const Device& o) const {
            return name == o.name && identifier == o.identifier && fixed == o.fixed;
        }
    };

    struct Item {
        int kind = 0;  // 0 gap, 1 heading, 2 note, 3 row
        juce::String left, right;
        juce::TextLayout note;
        int x = 0, y = 0, height = 0;
        // A row's cells: the left text's is `keyWidth` wide from x, the right
        // text's follows it to x + `width`. The cells of one run line up as a
        // table and are wide enough for every text of the run.
        int keyWidth = 0, width = 0;
    };

    MidiPanel(juce::String productKey, juce::String commands, MidiHost host = {});

    std::vector<Device> devices;
    std::vector<juce::uint8> enabled;
    int hoverRow = -1;
    juce::String productKey;
    juce::String commands;
    std::vector<Item> items;
    int listHeight = 0;
    panel::WordKey closeKey{"Close"};
    panel::WordKey copyKey{"Copy"};
    panel::WordKey saveKey{"Save"};
    std::unique_ptr<juce::FileChooser> chooser;
    Host host;
    // Where the command text comes from while the panel is open (the
    // console's, for the channel playing now); read with the devices, and the
    // list is laid out again when it changed. Empty: the text stays.
    std::function<juce::String()> source;

    static constexpr int flashMs = 1400;

    void readDevices();
    void readCommands();
    int rowAt(juce::Point<int> p) const;
    // Asks the sheet that shows the panel to close it.
    void close();
    void copyCommands();
    void saveCommands();
    // Writes the commands to a file (UTF-8, "\n", no byte-order mark) and
    // flashes the save key with the outcome; a failure says why.
    juce::Result writeCommands(const juce::File& file);

    void timerCallback() override;
    void paint(juce::Graphics& g) override;
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent& e) override;
    bool keyPressed(const juce::KeyPress& key) override;

private:
    void layOutCommands();
    void size();
};

// The command text with its rows of controllers 24 to 26 ("CC 24" to
// "CC 26") naming the knob each turns on the current channel: `toneKnobs`
// holds the labels of that channel's Bass, Middle and Treble knobs, empty
// where it has none, and such a row then reads "None". Other rows and lines
// stay as they are.
juce::String midiCommandsFor(const juce::String& commands, const std::array<juce::String, 3>& toneKnobs);

}  // namespace velomamp::face
