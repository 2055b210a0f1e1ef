#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <juce_graphics/juce_graphics.h>

// Where the product's editor places every part of its faceplate, in pixels of
// the product's art (the whole stage is 1672 x 941, the windscreen the top
// band of 418). The editor derives its own parts and the console's places
// from this record; nothing writes it after start-up.
namespace velomamp::kestwell {

struct Layout {
    using Point = juce::Point<float>;
    using Rect = juce::Rectangle<float>;

    struct Dial {
        Point centre;
        float radius;
        float width;  // of the ring
        float knob;   // side of the knob's square
    };

    struct MeterDots {
        std::int32_t count;
        float size;
    };

    std::array<Point, 6> windscreenCorners;  // along the top, then back along the bottom
    Rect windscreen;
    std::array<Point, 6> holes;
    float pressGlowRadius;
    float pressExtra;
    Dial drive;
    std::array<Dial, 3> tones;  // left to right
    float tonesY;
    float px;  // text size of the knob labels
    float driveY;
    std::array<Point, 2> keys;
    std::array<Point, 4> keyFrameRow;
    float keySize;
    float overY;
    float underY;
    float zeroValue;
    std::array<std::uint8_t, 2> zeroFlags;
    float room;
    bool onKeys;
    std::int32_t searchlightLeftKey;  // below 0: no searchlight keys
    std::int32_t searchlightRightKey;
    Rect screen;
    Rect header;
    Rect picture;
    Rect speedHud;
    Rect tuner;
    Point tunerPivot;
    float tunerReach;
    float tunerSweep;
    Rect tunerWindow;
    Rect learn;
    Point learnButtonCentre;
    float learnButtonSize;  // 0: no gate-learning button
    Point learnWordsCentre;
    float learnWordsGap;
    Point dashboardCutCentre;
    Point dashboardCutCorner;
    std::array<float, 2> dashboardCutSize;
    float dashboardCutRadius;
    std::array<Point, 4> wiperKeys;
    float wiperKeySize;  // 0: no wiper keys
    Rect slot;
    float slotX;
    float notchX;
    std::vector<float> notches;  // one height per notch of the gear lever
    float leverWidth;
    float collarSink;
    Rect plate;
    Point leverBox;
    Point turboCentre;
    float turboSize;
    Point turboName;
    std::array<Rect, 3> sliderTracks;
    std::array<float, 3> sliderNameY;
    float sliderCapLength;
    float sliderValue;
    Rect inMeter;
    Rect inFaderBox;
    Rect outMeter;
    Rect outFaderBox;
    float faderWidth;
    float faderCapLength;
    MeterDots meterDots;
    Rect gateFader;
    Rect limiterFader;
    std::array<float, 2> faderRatios;
    std::array<Rect, 4> lamps;
    float lampDot;
    std::array<Point, 2> faceLine;
    float faceValue;
    Point gateDoorAnchor;
    Point limiterDoorAnchor;
    float doorAngle;
    Rect preset;
    Rect memory;
    Rect load;
    Rect version;
    std::array<Point, 6> emblemFace;
    Rect emblemMark;
    std::array<Point, 7> emblemFaceAlt;
    std::array<juce::Line<float>, 3> emblemAltLines;
    float emblemAltLineValue;
    Rect emblemMarkAlt;
    std::array<Point, 2> dashboardSpots;
    float dashboardSpotSize;
    float socketSize;
    float socketRatio;
    float capLeft;
    float capRight;
    float frameHeight;
    std::array<float, 3> tailValues;
    // A disc of the cabin picture painted over with the strip above it,
    // mirrored downwards (diameter 0: none).
    Point patchCentre;
    Point patchSource;
    std::array<float, 2> patchSize;
    float patchDiameter;
    // Which of the six key names stand over their key rather than under it.
    std::array<bool, 6> over{};
};

// This product's layout; built before main runs.
extern const Layout roverLayout;

}  // namespace velomamp::kestwell
