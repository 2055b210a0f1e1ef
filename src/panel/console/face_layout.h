#pragma once

#include <cstdint>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "devices/device_library.h"

namespace velomamp::face {

// A row of equally spaced faceplate items (the device knobs, the switch keys).
// Its box and spacing are in design units of the 1672 x 941 surface.
struct RowSpec {
    float x = 0.0f, y = 0.0f;
    float width = 0.0f, height = 0.0f;
    float pitch = 0.0f;     // centre to centre at scale 1
    float itemSize = 0.0f;  // one item at scale 1
    float minScale = 1.0f;
    bool spread = false;  // use spare width between the items
    bool even = false;    // equal slots over the width instead of the pitch
};

struct RowLayout {
    std::vector<juce::Point<float>> points;
    float scale = 1.0f;
};

// Where a row's items go: as many as fit at the row's smallest scale, centred
// in the box. A row without items, pitch or size is empty.
RowLayout layoutRow(const RowSpec& row, int count);

// One switch key of the faceplate; the key's click reads it too.
struct KeyRecord {
    std::int32_t slot = 2;       // key slot 2..7
    std::int32_t control = -1;   // device selector the key sets; -1 for none
    std::int32_t onIndex = -1;   // value index shown lit and set when switched on
    std::int32_t offIndex = -1;  // set when switched off; -1 for a radio key
    juce::String controlName;
    juce::String label;
    juce::String group;   // shared caption of one selector's keys
    bool absent = false;  // the device lacks the switch the channel names
};

// The faceplate's computed places, shared with the picture that draws the
// labels, captions, tone curves and key plate.
struct FaceLayout {
    struct Knob {
        juce::Rectangle<float> knobBounds, labelBounds;
        juce::String caption;
        std::int32_t index = 0;
        juce::String paramId;
        std::vector<float> curve;  // 40 values in 0..1, or empty
    };
    struct Caption {
        juce::Rectangle<float> keyBounds, textBounds;
        juce::String text;
        bool visible = true;
        bool onKey = false;
    };
    struct Group {
        juce::Rectangle<float> bounds;
        juce::String text;
    };

    std::vector<Knob> knobs;
    float knobScale = 1.0f;
    float knobArtSize = 16.0f;
    std::vector<Caption> captions;  // filter keys first, then the switch keys
    std::vector<Group> groups;
    std::int32_t firstKeyCaption = 2;
    juce::Rectangle<float> keyPlate;
    float keyScale = 1.0f;
};

// The console layout fields the face layout reads (design units).
struct FacePlaces {
    RowSpec knobRow;
    float knobSize = 0.0f, knobLabelY = 0.0f, knobLabelDrop = 0.0f, knobArtSize = 16.0f;
    juce::Point<float> filterKeyCentres[2];
    float keySize = 0.0f;
    float filterKeyWidth = 0.0f, filterKeyHeight = 0.0f;  // 0 or less: keySize
    RowSpec keyRow;
    float plateMarginLeft = 0.0f, plateMarginRight = 0.0f, plateHeight = 0.0f;
    float upperCaptionY = 0.0f, captionY = 0.0f, captionWidth = 0.0f;
    bool staggerCaptions = false, captionsOnKeys = false;
    bool filterKeys = true;
};

// What a channel gives the layout: its knob names, each knob's device control
// (null when the device has none at that position), each knob's parameter id
// and its switch keys.
struct FaceInputs {
    juce::StringArray knobNames;
    std::vector<const device::DeviceLibrary::Tone*> knobControls;
    juce::StringArray knobParamIds;
    std::vector<KeyRecord> keys;
};

FaceLayout layoutFace(const FacePlaces& places, const FaceInputs& inputs);

// Every field equal (rectangles, texts, flags, curves value by value); the
// picture is redrawn only when a build gives a different layout.
bool sameFaceLayout(const FaceLayout& a, const FaceLayout& b);

// 40 points, 30 Hz to 16 kHz evenly in log frequency, of how a control shapes
// the tone, scaled to 0..1 (0.5 throughout when flatter than 0.1 dB).
std::vector<float> toneCurve(const device::DeviceLibrary::Tone& control);

// Level in dB at f of one tone band (0 low shelf, 1 peak, 2 high shelf,
// 3 high shelf less gain x factor); other kinds and unset bands give 0.
double bandLevelDb(int kind, double f, double frequency, double q, double gainDb, double factor);

}  // namespace velomamp::face
