/*
 * Works out where a face's knobs, keys, captions, group titles and key plate go, without drawing
 * anything. layoutFace calls layoutRow once for the knobs and once for the keys, then derives the
 * other rectangles from the centres and scale it returns. A row may hold fewer points than there
 * were items, so the later loops follow the points and not the inputs. toneCurve adds a small
 * response curve to a knob by summing bandLevelDb over its bands or reading a table, and
 * sameFaceLayout compares two finished layouts.
 */
#include "panel/console/face_layout.h"

#include <algorithm>
#include <cmath>

namespace velomamp::face {

// Gives the centre of each item that fits and the scale to draw them at. Items shrink down to
// minScale; below that the row drops items from its end instead. An empty or unusable row returns
// no points.
RowLayout layoutRow(const RowSpec& row, int count) {
    RowLayout out;
    if (count <= 0 || row.pitch <= 0.0f || row.itemSize <= 0.0f) return out;
    const float w = row.width;
    const float cy = row.y + row.height / 2.0f;

    if (row.even) {
        int n = count;
        // For a width of 600, a pitch of 100 and 8 items this is 0.75. With a minScale of 0.8 the
        // row keeps that scale and places floor(600 / 80) = 7 items.
        const float fit = std::min(1.0f, w / (row.pitch * static_cast<float>(count)));
        if (row.minScale > fit) {
            // The small addition keeps a quotient that should be whole, such as 6.99999, from
            // losing an item.
            n = static_cast<int>(std::floor(w / (row.pitch * row.minScale) + 0.0001f));
            // At least one item is placed, even if the row is too narrow for it.
            n = std::max(1, std::clamp(n, 0, count));
            out.scale = row.minScale;
        } else {
            out.scale = fit;
        }
        // The width is split into equal cells with an item in the middle of each, so here the
        // spacing follows the width and not the pitch.
        for (int i = 0; i < n; ++i)
            out.points.emplace_back(row.x + (static_cast<float>(i) + 0.5f) * w / static_cast<float>(n), cy);
        return out;
    }

    // A row of this kind is one item size plus the pitches between centres: 8 items of size 80 at
    // pitch 100 take 780.
    const float span = static_cast<float>(count - 1) * row.pitch + row.itemSize;
    const float fit = w + 0.001f >= span ? 1.0f : w / span;
    // Tells how many items fit at the smallest scale. With a width of 600 and a minScale of 0.8,
    // (750 - 80) / 100 gives 6 whole pitches and so a capacity of 7.
    const float slots = std::floor((w / row.minScale - row.itemSize) / row.pitch + 0.0001f);
    const int capacity = slots < 0.0f ? 0 : static_cast<int>(slots) + 1;
    const int n = row.minScale > fit ? std::min(count, capacity) : count;
    out.scale = std::max(row.minScale, fit);
    // A short row at full size is stretched until its outer items stand where those of a full row
    // would. With a capacity of 7 and a pitch of 100, 4 items get a step of 600 / 3 = 200.
    const bool spreadOut = out.scale >= 1.0f && row.spread && n >= 2 && n < capacity;
    const float step = spreadOut ? row.pitch * static_cast<float>(capacity - 1) / static_cast<float>(n - 1)
                                 : row.pitch * out.scale;
    const float first = row.x + w / 2.0f - step * static_cast<float>(n - 1) / 2.0f;
    for (int i = 0; i < n; ++i) out.points.emplace_back(first + static_cast<float>(i) * step, cy);
    return out;
}

// Level in dB that one filter band adds at frequency f. Kind 0 is a low shelf, 1 a peak, 2 a high
// shelf and 3 a high shelf moved down by a part of its gain. Unusable values give 0 dB, so such a
// band leaves a sum unchanged.
double bandLevelDb(int kind, double f, double frequency, double q, double gainDb, double factor) {
    if (frequency <= 0.0 || q <= 0.0 || kind < 0 || kind > 3) return 0.0;
    // The shelf and peak formulas reach a to the fourth power as a power ratio, hence the 40: at
    // full effect 10 * log10(a^4) is gainDb again.
    const double a = std::pow(10.0, gainDb / 40.0);
    const double w = f / frequency;
    const double w2 = w * w;
    const double c = std::pow(std::sqrt(a) * w / q, 2.0);
    const auto quotient = [](double num, double den) {
        // Keeps zero or negative terms out of the division and the logarithm.
        return num > 0.0 && den > 0.0 ? 10.0 * std::log10(num / den) : 0.0;
    };
    switch (kind) {
        case 0:
            return quotient(a * a * ((a - w2) * (a - w2) + c), (1.0 - a * w2) * (1.0 - a * w2) + c);
        case 1: {
            const double d = (1.0 - w2) * (1.0 - w2);
            return quotient(d + std::pow(w * a / q, 2.0), d + std::pow(w / (a * q), 2.0));
        }
        default: {
            const double shelf =
                quotient(a * a * ((1.0 - a * w2) * (1.0 - a * w2) + c), (a - w2) * (a - w2) + c);
            // With a gain of 6 and a factor of 0.5 the curve runs from -3 dB at the low end to +3
            // dB at the high end, a tilt in place of a shelf.
            return kind == 3 ? shelf - gainDb * factor : shelf;
        }
    }
}

namespace {

// Common form for bands that come from a control's sections or from its last position. The factor
// matters only for kind 3.
struct Band {
    int kind;
    double frequency, q, gain, factor;
};

}  // namespace

// Shape of a control's effect over frequency as 40 values from 0 to 1. Sections are used first,
// then the bands of the last position, then that position's table of levels; with none of these
// the curve is flat at 0.5.
std::vector<float> toneCurve(const device::DeviceLibrary::Tone& control) {
    constexpr int points = 40;
    std::vector<Band> bands;
    for (const auto& s : control.sections) {
        // The far end of the section's range is its gain; a section that
        // only moves at the near end keeps that one.
        const double gain = std::abs(s.rangeDb[1]) > 1e-6 ? s.rangeDb[1] : s.rangeDb[0];
        bands.push_back({s.type, s.hz, s.q, gain, s.pivot});
    }
    const std::vector<double>* table = nullptr;
    if (bands.empty() && !control.positions.empty()) {
        const auto& last = control.positions.back();
        for (const auto& b : last.bands) bands.push_back({b.type, b.hz, b.q, b.gainDb, b.pivot});
        table = &last.db;
    }

    std::vector<double> levels(points, 0.0);
    for (int p = 0; p < points; ++p) {
        // Points are spaced evenly in pitch from 30 Hz to 16 kHz. The 39 is the number of points
        // less one, so changing the count means changing it too.
        const double f = 30.0 * std::pow(16000.0 / 30.0, p / 39.0);
        if (!bands.empty()) {
            for (const auto& b : bands)
                levels[p] += bandLevelDb(b.kind, f, b.frequency, b.q, b.gain, b.factor);
        } else if (table != nullptr && table->size() >= 2) {
            const auto n = static_cast<int>(table->size());
            // A missing or reversed grid range falls back to 20 Hz and 20 kHz.
            const double lo = control.gridLoHz > 0.0 ? control.gridLoHz : 20.0;
            const double hi = control.gridHiHz > lo ? control.gridHiHz : 20000.0;
            // The table is read as evenly spaced in the logarithm of frequency; points outside its
            // grid take the end values.
            const double u = std::clamp(std::log(f / lo) / std::log(hi / lo), 0.0, 1.0);
            const double x = u * (n - 1);
            // Stops at n - 2 so that entry k + 1 exists at the top end. With 5 entries and u =
            // 0.6, x is 2.4, which lands 40 percent of the way from entry 2 to entry 3.
            const int k = std::min(n - 2, static_cast<int>(std::floor(x)));
            levels[p] = (*table)[k] + (x - k) * ((*table)[k + 1] - (*table)[k]);
        }
    }

    const auto [lo, hi] = std::minmax_element(levels.begin(), levels.end());
    const double low = *lo, range = *hi - *lo;
    std::vector<float> curve(points, 0.5f);
    // The curve is stretched to full height, so it shows shape and not amount. A range under 0.1
    // dB stays flat, or tiny ripples would be drawn as large swings.
    if (range >= 0.1)
        for (int p = 0; p < points; ++p) curve[p] = static_cast<float>((levels[p] - low) / range);
    return curve;
}

FaceLayout layoutFace(const FacePlaces& places, const FaceInputs& inputs) {
    FaceLayout face;

    const auto knobRow = layoutRow(places.knobRow, inputs.knobNames.size());
    face.knobScale = knobRow.scale;
    face.knobArtSize = places.knobArtSize;
    for (size_t i = 0; i < knobRow.points.size(); ++i) {
        const auto c = knobRow.points[i];
        const int at = static_cast<int>(i);
        FaceLayout::Knob knob;
        const float side = places.knobSize * face.knobScale;
        knob.knobBounds = juce::Rectangle<float>(side, side).withCentre(c);
        // Labels are a little narrower than the scaled pitch, which leaves a gap of 8 between
        // neighbours.
        const float labelWidth = places.knobRow.pitch * face.knobScale - 8.0f;
        knob.labelBounds = {c.x - labelWidth / 2.0f, places.knobLabelY + places.knobLabelDrop - 14.0f,
                            labelWidth, 28.0f};
        knob.caption = inputs.knobNames[at].toUpperCase();
        knob.index = at;
        // Names and parameter IDs are read by the same index, so the two lists must run in
        // parallel. The control list may be shorter or hold nulls; those knobs keep their default
        // curve.
        knob.paramId = inputs.knobParamIds[at];
        if (i < inputs.knobControls.size() && inputs.knobControls[i] != nullptr)
            knob.curve = toneCurve(*inputs.knobControls[i]);
        face.knobs.push_back(std::move(knob));
    }

    if (places.filterKeys) {
        const float w = places.filterKeyWidth > 0.0f ? places.filterKeyWidth : places.keySize;
        const float h = places.filterKeyHeight > 0.0f ? places.filterKeyHeight : places.keySize;
        for (int k = 0; k < 2; ++k) {
            FaceLayout::Caption caption;
            caption.keyBounds = caption.textBounds =
                juce::Rectangle<float>(w, h).withCentre(places.filterKeyCentres[k]);
            caption.text = k == 0 ? "HPF" : "LPF";
            caption.visible = caption.onKey = true;
            face.captions.push_back(caption);
        }
    }
    // Filter captions come first in the list, so the caption of key k is at this index plus k:
    // from 2 with filter keys, from 0 without.
    face.firstKeyCaption = static_cast<std::int32_t>(face.captions.size());

    const auto keyRow = layoutRow(places.keyRow, static_cast<int>(inputs.keys.size()));
    face.keyScale = keyRow.scale;
    const auto& points = keyRow.points;
    const float side = places.keySize * face.keyScale;
    for (size_t k = 0; k < points.size(); ++k) {
        const auto c = points[k];
        const auto& record = inputs.keys[k];
        FaceLayout::Caption caption;
        caption.keyBounds = juce::Rectangle<float>(side, side).withCentre(c);
        if (places.captionsOnKeys) {
            caption.textBounds = caption.keyBounds;
        } else {
            // Every second caption moves to the upper line to gain room. Keys in a group stay on
            // the lower line, because the upper one can carry the group's title.
            const bool upper = places.staggerCaptions && k % 2 == 1 && record.group.isEmpty();
            const float y = upper ? places.upperCaptionY : places.captionY;
            caption.textBounds = {c.x - places.captionWidth / 2.0f, y - 10.0f, places.captionWidth, 20.0f};
        }
        caption.text = record.label;
        // An absent key keeps its slot in the row and only its caption is hidden, so the other
        // keys do not shift.
        caption.visible = !record.absent;
        caption.onKey = places.captionsOnKeys;
        face.captions.push_back(caption);
    }

    for (size_t first = 0; first < points.size();) {
        size_t last = first;
        const auto& head = inputs.keys[first];
        // A run needs the same control as well as the same group, so equal group names under two
        // controls get separate titles. Groups A, A, none, B give one title over keys 0 and 1 and
        // one over key 3.
        while (last + 1 < points.size() && inputs.keys[last + 1].control == head.control &&
               inputs.keys[last + 1].group == head.group)
            ++last;
        if (head.group.isNotEmpty()) {
            const float x0 = points[first].x, x1 = points[last].x;
            // Reaches half a pitch beyond the outer centres, so a group of one key still gets a
            // title one pitch wide.
            const float width = places.keyRow.pitch * face.keyScale + (x1 - x0);
            // The title uses the upper caption line if there is one and captions are not on the
            // keys; otherwise it sits 12 above the keys' top edge.
            const float y = !places.captionsOnKeys && places.upperCaptionY > 0.0f
                                ? places.upperCaptionY
                                : points[first].y - side / 2.0f - 12.0f;
            face.groups.push_back({{(x0 + x1) / 2.0f - width / 2.0f, y - 10.0f, width, 20.0f}, head.group});
        }
        first = last + 1;
    }

    if (!points.empty() && places.plateHeight > 0.0f) {
        // The plate encloses the keys that were placed, and its margins and height shrink with
        // them.
        const float t = face.keyScale;
        const float half = places.keyRow.pitch * t / 2.0f;
        const float left = points.front().x - half - places.plateMarginLeft * t;
        const float right = points.back().x + half + places.plateMarginRight * t;
        const float height = places.plateHeight * t;
        const float cy = places.keyRow.y + places.keyRow.height / 2.0f;
        face.keyPlate = {left, cy - height / 2.0f, right - left, height};
    }
    return face;
}

// Compares exactly, without a tolerance, and lists of different length count as different. A field
// added to FaceLayout must be added here too, or a change in it goes unnoticed.
bool sameFaceLayout(const FaceLayout& a, const FaceLayout& b) {
    const auto sameKnob = [](const FaceLayout::Knob& x, const FaceLayout::Knob& y) {
        return x.knobBounds == y.knobBounds && x.labelBounds == y.labelBounds && x.caption == y.caption &&
               x.index == y.index && x.paramId == y.paramId && x.curve == y.curve;
    };
    const auto sameCaption = [](const FaceLayout::Caption& x, const FaceLayout::Caption& y) {
        return x.keyBounds == y.keyBounds && x.textBounds == y.textBounds && x.text == y.text &&
               x.visible == y.visible && x.onKey == y.onKey;
    };
    const auto sameGroup = [](const FaceLayout::Group& x, const FaceLayout::Group& y) {
        return x.bounds == y.bounds && x.text == y.text;
    };
    return std::equal(a.knobs.begin(), a.knobs.end(), b.knobs.begin(), b.knobs.end(), sameKnob) &&
           std::equal(a.captions.begin(), a.captions.end(), b.captions.begin(), b.captions.end(),
                      sameCaption) &&
           std::equal(a.groups.begin(), a.groups.end(), b.groups.begin(), b.groups.end(), sameGroup) &&
           a.knobScale == b.knobScale && a.knobArtSize == b.knobArtSize &&
           a.firstKeyCaption == b.firstKeyCaption && a.keyPlate == b.keyPlate && a.keyScale == b.keyScale;
}

}  // namespace velomamp::face
