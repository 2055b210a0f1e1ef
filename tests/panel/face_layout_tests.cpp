/*
 * Checks the face layout geometry and the tone curves by comparing them with coordinates and
 * levels worked out by hand. The small builders supply rows, tone controls, places and key records
 * with round numbers, so a test changes just the field it is about. The row tests cover layoutRow
 * alone; the face tests then run layoutFace on whole inputs, where knob and key positions follow
 * the same centring arithmetic. Changing a number in a builder shifts the expected values in the
 * tests that use it.
 */
#include <gtest/gtest.h>

#include "panel/console/face_layout.h"

namespace {

using velomamp::face::FaceInputs;
using velomamp::face::FacePlaces;
using velomamp::face::KeyRecord;
using velomamp::face::layoutFace;
using velomamp::face::layoutRow;
using velomamp::face::RowSpec;
using velomamp::face::toneCurve;
using Tone = velomamp::device::DeviceLibrary::Tone;

// Items sit on the row's vertical middle, 20 + 40 / 2 = 40, which is the y the tests expect. With
// the default minScale of 1 a row may not squeeze, so it drops items that do not fit.
RowSpec row(float width, bool spread = false, float minScale = 1.0f) {
    RowSpec r;
    r.x = 10.0f;
    r.y = 20.0f;
    r.width = width;
    r.height = 40.0f;
    r.pitch = 100.0f;
    r.itemSize = 80.0f;
    r.minScale = minScale;
    r.spread = spread;
    return r;
}

TEST(LayoutRow, PlacesItemsAtPitchOrSpreadOverSpareWidth) {
    struct Case {
        const char* name;
        RowSpec spec;
        int count;
        std::vector<float> xs;  // relative to the row's x
        float scale;
    };
    // An even row divides its width into equal slots and centres one item in each: 500 / 4 = 125,
    // so the first centre is at 62.5.
    RowSpec even = row(500.0f);
    even.even = true;
    RowSpec evenTight = even;
    evenTight.minScale = 0.9f;
    // At plain pitch the run is centred: four items span 300, leaving 100 before the first centre.
    // Spread keeps half a pitch at both ends and shares the rest, (500 - 100) / 3 = 133.333. Three
    // items need 2 * 100 + 80 = 280, so a width of 200 gives scale 200 / 280 and shrinks the pitch
    // to 71.428. Without squeezing, 300 holds three items, as a fourth needs 380. In the tight
    // even row, slots of 100 * 0.9 = 90 fit five times into 500, and those five then share the
    // full width.
    const Case cases[] = {
        {"pitch", row(500.0f), 4, {100.0f, 200.0f, 300.0f, 400.0f}, 1.0f},
        {"spread", row(500.0f, true), 4, {50.0f, 183.333f, 316.667f, 450.0f}, 1.0f},
        {"squeezed above min scale",
         row(200.0f, false, 0.5f),
         3,
         {100.0f - 71.428f, 100.0f, 100.0f + 71.428f},
         200.0f / 280.0f},
        {"too narrow drops items", row(300.0f), 5, {50.0f, 150.0f, 250.0f}, 1.0f},
        {"even fits", even, 4, {62.5f, 187.5f, 312.5f, 437.5f}, 1.0f},
        {"even too tight at min scale", evenTight, 8, {50.0f, 150.0f, 250.0f, 350.0f, 450.0f}, 0.9f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = layoutRow(c.spec, c.count);
        ASSERT_EQ(out.points.size(), c.xs.size());
        EXPECT_NEAR(out.scale, c.scale, 1e-4);
        for (size_t i = 0; i < c.xs.size(); ++i) {
            EXPECT_NEAR(out.points[i].x, c.spec.x + c.xs[i], 0.01f) << i;
            EXPECT_FLOAT_EQ(out.points[i].y, 40.0f);
        }
    }
}

TEST(LayoutRow, EmptyRowsAndAtLeastOneEvenSlot) {
    RowSpec noPitch = row(500.0f);
    // A pitch of zero gives no points rather than a division by zero, and the scale stays at its
    // neutral 1.
    noPitch.pitch = 0.0f;
    EXPECT_TRUE(layoutRow(row(500.0f), 0).points.empty());
    EXPECT_TRUE(layoutRow(noPitch, 3).points.empty());
    EXPECT_FLOAT_EQ(layoutRow(noPitch, 3).scale, 1.0f);

    // Not even one slot of 100 fits into 20, yet one item is kept, in the middle of the row: 10 +
    // 20 / 2 = 20.
    RowSpec narrowEven = row(20.0f);
    narrowEven.even = true;
    narrowEven.minScale = 1.0f;
    const auto out = layoutRow(narrowEven, 3);
    ASSERT_EQ(out.points.size(), 1u);
    EXPECT_FLOAT_EQ(out.points[0].x, 20.0f);
}

// Builds a control with one section whose gain runs from 0 dB to gainDb. The curve is drawn for
// the far end of that range, so a gainDb of 0 gives a flat control.
Tone shelfControl(double gainDb, int kind = 0) {
    Tone t;
    velomamp::device::DeviceLibrary::ToneSection s;
    s.type = kind;
    s.hz = 200.0;
    s.q = 0.707;
    s.rangeDb[0] = 0.0;
    s.rangeDb[1] = gainDb;
    t.sections.push_back(s);
    return t;
}

TEST(ToneCurve, ShelvesPeaksAndFlatControls) {
    const auto low = toneCurve(shelfControl(12.0, 0));
    ASSERT_EQ(low.size(), 40u);
    EXPECT_FLOAT_EQ(low.front(), 1.0f);  // a low shelf boost is highest at the bottom
    EXPECT_FLOAT_EQ(low.back(), 0.0f);
    // The tolerance lets rounding noise through where the shelf is level.
    for (size_t p = 1; p < low.size(); ++p) EXPECT_LE(low[p], low[p - 1] + 1e-6f) << p;

    const auto high = toneCurve(shelfControl(12.0, 2));
    EXPECT_FLOAT_EQ(high.front(), 0.0f);
    EXPECT_FLOAT_EQ(high.back(), 1.0f);

    // A flat response has no range to normalise by, so it is drawn at mid height. A control with
    // neither sections nor positions counts as flat too.
    for (const auto& flat : {shelfControl(0.0, 0), shelfControl(0.0, 1), Tone{}}) {
        const auto curve = toneCurve(flat);
        ASSERT_EQ(curve.size(), 40u);
        for (float v : curve) EXPECT_FLOAT_EQ(v, 0.5f);
    }

    // The level a tilt subtracts is a constant; the shape stays the shelf's.
    auto tilt = shelfControl(12.0, 3);
    tilt.sections[0].pivot = 0.5;
    const auto tilted = toneCurve(tilt);
    for (size_t p = 0; p < 40; ++p) EXPECT_NEAR(tilted[p], high[p], 1e-5f);
    // Far above the corner the shelf reaches its full 12 dB, and the pivot of 0.5 takes off half
    // of that, leaving 6.
    EXPECT_NEAR(velomamp::face::bandLevelDb(3, 1e6, 200.0, 0.707, 12.0, 0.5), 12.0 - 6.0, 0.01);
    EXPECT_NEAR(velomamp::face::bandLevelDb(1, 200.0, 200.0, 1.0, 6.0, 0.0), 6.0, 1e-9);
    // A section frequency of zero contributes nothing instead of dividing by it.
    EXPECT_EQ(velomamp::face::bandLevelDb(1, 200.0, 0.0, 1.0, 6.0, 0.0), 0.0);
}

TEST(ToneCurve, FallsBackToTheLastPositionsTable) {
    Tone t;
    t.gridLoHz = 30.0;
    t.gridHiHz = 16000.0;
    t.positions.resize(2);
    t.positions[0].db = {9.0, 0.0, 0.0};  // not the last position: ignored
    t.positions[1].db = {0.0, 6.0, 0.0};
    const auto curve = toneCurve(t);
    ASSERT_EQ(curve.size(), 40u);
    EXPECT_FLOAT_EQ(curve.front(), 0.0f);
    EXPECT_FLOAT_EQ(curve.back(), 0.0f);
    const auto peak = std::max_element(curve.begin(), curve.end()) - curve.begin();
    // The middle one of three table entries belongs halfway along the curve. Forty points run from
    // 0 to 39, so the halfway mark 19.5 falls between two of them and either may hold the peak.
    EXPECT_NEAR(static_cast<double>(peak), 19.5, 0.6);
    EXPECT_GT(curve[19], 0.95f);
}

// One set of places for both face tests, with distinct sizes and margins so that mixing up two
// fields would usually show in the results.
FacePlaces places() {
    FacePlaces p;
    p.knobRow = row(700.0f);
    p.knobSize = 70.0f;
    p.knobLabelY = 200.0f;
    p.knobLabelDrop = 10.0f;
    p.knobArtSize = 24.0f;
    p.filterKeyCentres[0] = {50.0f, 400.0f};
    p.filterKeyCentres[1] = {120.0f, 400.0f};
    p.keySize = 30.0f;
    p.filterKeyWidth = 44.0f;
    p.keyRow = row(400.0f);
    p.keyRow.y = 500.0f;
    p.keyRow.pitch = 60.0f;
    p.keyRow.itemSize = 30.0f;
    p.plateMarginLeft = 5.0f;
    p.plateMarginRight = 7.0f;
    p.plateHeight = 50.0f;
    p.upperCaptionY = 470.0f;
    p.captionY = 560.0f;
    p.captionWidth = 56.0f;
    p.staggerCaptions = true;
    return p;
}

// Keys given the same non-empty group are gathered under one group label; an empty group leaves
// the key ungrouped.
KeyRecord key(int control, const char* label, const char* group = "") {
    KeyRecord k;
    k.control = control;
    k.label = label;
    k.group = group;
    return k;
}

TEST(FaceLayoutTest, KnobsKeysCaptionsGroupsAndPlate) {
    FaceInputs in;
    in.knobNames = {"Bass", "Treble"};
    // A named local, because knobControls holds a pointer to it that must stay valid during
    // layoutFace.
    const Tone bass = shelfControl(10.0);
    in.knobControls = {&bass};  // the second knob has no control at its position
    in.knobParamIds = {"meas_a", "meas_b"};
    in.keys = {key(0, "BRIGHT"), key(1, "LO", "MODE"), key(1, "HI", "MODE"), key(-1, "FAT")};
    // An absent key keeps its place and its caption record, but the caption is marked invisible.
    in.keys[3].absent = true;

    const auto face = layoutFace(places(), in);
    ASSERT_EQ(face.knobs.size(), 2u);
    EXPECT_FLOAT_EQ(face.knobArtSize, 24.0f);
    EXPECT_EQ(face.knobs[0].caption, "BASS");
    EXPECT_EQ(face.knobs[1].paramId, "meas_b");
    EXPECT_EQ(face.knobs[0].curve.size(), 40u);
    EXPECT_TRUE(face.knobs[1].curve.empty());
    // Two knobs at pitch 100 centre in the row at 310 and 410, so the first box starts at 310 - 35
    // = 275 and 40 - 35 = 5.
    EXPECT_EQ(face.knobs[0].knobBounds, juce::Rectangle<float>(275.0f, 5.0f, 70.0f, 70.0f));
    // The label is centred at 410, 210: knobLabelY 200 plus the drop of 10.
    EXPECT_EQ(face.knobs[1].labelBounds, juce::Rectangle<float>(364.0f, 196.0f, 92.0f, 28.0f));

    ASSERT_EQ(face.captions.size(), 6u);
    // The two filter keys come first in captions, so indexes into in.keys are offset by this
    // value.
    EXPECT_EQ(face.firstKeyCaption, 2);
    EXPECT_EQ(face.captions[0].text, "HPF");
    EXPECT_EQ(face.captions[1].keyBounds, juce::Rectangle<float>(98.0f, 385.0f, 44.0f, 30.0f));
    EXPECT_TRUE(face.captions[1].onKey);

    // Keys at 120, 180, 240, 300; staggered: the odd
    // ungrouped key (FAT) goes up, the grouped odd key (LO) stays down.
    const float ys[] = {550.0f, 550.0f, 550.0f, 460.0f};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const auto& c = face.captions[2 + static_cast<size_t>(k)];
        EXPECT_EQ(c.keyBounds.getCentre(),
                  juce::Point<float>(120.0f + 60.0f * static_cast<float>(k), 520.0f));
        EXPECT_FLOAT_EQ(c.textBounds.getY(), ys[k]);
        EXPECT_FLOAT_EQ(c.textBounds.getWidth(), 56.0f);
        EXPECT_EQ(c.text, in.keys[static_cast<size_t>(k)].label);
        EXPECT_EQ(c.visible, k != 3);
    }

    ASSERT_EQ(face.groups.size(), 1u);
    EXPECT_EQ(face.groups[0].text, "MODE");
    // The keys LO and HI have their centres at 180 and 240, and the label reaches 30 past both. It
    // takes the upper caption line, 470 - 10 = 460, which is why grouped keys keep their captions
    // below.
    EXPECT_EQ(face.groups[0].bounds, juce::Rectangle<float>(150.0f, 460.0f, 120.0f, 20.0f));

    // The plate reaches 30 past the outer key centres, then adds the margins 5 and 7. Vertically
    // it is centred on the keys: 520 - 25 = 495.
    EXPECT_EQ(face.keyPlate,
              juce::Rectangle<float>(120.0f - 30.0f - 5.0f, 495.0f, 180.0f + 60.0f + 12.0f, 50.0f));
}

TEST(FaceLayoutTest, FilterKeysOffCaptionsOnKeysAndUnplacedKeys) {
    auto p = places();
    p.filterKeys = false;
    p.captionsOnKeys = true;
    p.plateHeight = 0.0f;
    p.keyRow.width = 80.0f;  // room for one key only
    FaceInputs in;
    // Two keys would need 60 + 30 = 90. The second one is dropped, and the group label then spans
    // the remaining key alone.
    in.keys = {key(0, "ONE", "G"), key(0, "TWO", "G")};
    const auto face = layoutFace(p, in);
    EXPECT_TRUE(face.knobs.empty());
    EXPECT_EQ(face.firstKeyCaption, 0);
    ASSERT_EQ(face.captions.size(), 1u);
    EXPECT_EQ(face.captions[0].textBounds, face.captions[0].keyBounds);
    EXPECT_TRUE(face.captions[0].onKey);
    ASSERT_EQ(face.groups.size(), 1u);
    // On-key captions put the group above the key.
    EXPECT_FLOAT_EQ(face.groups[0].bounds.getY(), 520.0f - 15.0f - 12.0f - 10.0f);
    EXPECT_FLOAT_EQ(face.groups[0].bounds.getWidth(), 60.0f);
    EXPECT_TRUE(face.keyPlate.isEmpty());
}

}  // namespace
