/*
 * Resolves a map of text settings into a Cab. Small lookups fetch a value or its default, and the
 * readers turn text into numbers, pairs, ranges and peaks without reporting errors: text that is
 * no number reads as 0. resolveParams starts from a default Cab, overwrites what the map provides
 * and finally has generateModes draw the breakup modes. Some settings fall back on others resolved
 * earlier, so the order of its lines matters.
 */
#include <charconv>
#include <cmath>

#include "synth/cab_synth.h"

namespace cabir::synth {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The pointer leads into the map and is valid only while that entry stays.
const std::string* find(const KeyValues& map, const std::string& key) {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

// Absent key or empty value: the default; otherwise the value's number.
double number(const KeyValues& map, const std::string& key, double fallback) {
    const std::string* value = find(map, key);
    if (value == nullptr || value->empty()) return fallback;
    return readNumber(*value);
}

// Absent and empty both come back as an empty list; callers that must tell them apart ask find as
// well.
std::vector<double> numbersOf(const KeyValues& map, const std::string& key) {
    const std::string* value = find(map, key);
    return value == nullptr ? std::vector<double>{} : readNumbers(*value);
}

bool wordIs(const KeyValues& map, const std::string& key, std::string_view word) {
    const std::string* value = find(map, key);
    return value != nullptr && *value == word;
}

double fromDb(double db) {
    return std::pow(10.0, db / 20.0);
}

}  // namespace

// Reads the longest number at the start and ignores the rest: 12.5Hz gives 12.5, 1e gives 1, and
// text without digits gives 0. The result does not depend on the locale.
double readNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const size_t begin = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t digits = 0;
    while (i < text.size() && isDigit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i])) ++i, ++digits;
    }
    // A lone sign or dot ends here, as does empty text, so text[begin] below exists.
    if (digits == 0) return 0.0;
    // An exponent counts only when it has digits of its own.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < text.size() && isDigit(text[j])) {
            while (j < text.size() && isDigit(text[j])) ++j;
            i = j;
        }
    }
    const bool negative = text[begin] == '-';
    // from_chars takes no plus sign, so the sign is cut off here and put back at the end; -.5 goes
    // in as 0.5.
    const size_t from = begin + ((text[begin] == '+' || text[begin] == '-') ? 1 : 0);
    std::string token;
    if (text[from] == '.') token.push_back('0');  // from_chars wants a digit first
    token.append(text.substr(from, i - from));
    double value = 0.0;
    // On a range error from_chars leaves value as it was, so it is set by hand: 1e999 becomes
    // infinity and 1e-999 becomes 0.
    const auto result = std::from_chars(token.data(), token.data() + token.size(), value);
    // Out of range is an overflow, or an underflow when the exponent is negative.
    if (result.ec == std::errc::result_out_of_range)
        value =
            token.find("e-") != std::string::npos || token.find("E-") != std::string::npos ? 0.0 : HUGE_VAL;
    return negative ? -value : value;
}

std::vector<double> readNumbers(std::string_view text) {
    std::vector<double> numbers;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find_first_of(" ,/", start);
        const size_t stop = end == std::string_view::npos ? text.size() : end;
        // Runs of separators add nothing, so "50, 0.4/30" gives three numbers. A word still takes
        // up a place as 0: "80 Hz 2" gives 80, 0 and 2.
        if (stop > start) numbers.push_back(readNumber(text.substr(start, stop - start)));
        start = stop + 1;
    }
    return numbers;
}

std::vector<std::pair<double, double>> readPairs(const KeyValues& map, const std::string& key) {
    const std::vector<double> n = numbersOf(map, key);
    std::vector<std::pair<double, double>> pairs;
    // A number left without a partner is dropped.
    for (size_t i = 0; i + 1 < n.size(); i += 2) pairs.emplace_back(n[i], n[i + 1]);
    return pairs;
}

// A single number stands for both ends. An empty value gives 0 to 0 and not the defaults, and the
// ends are not put in order.
std::pair<double, double> readRange(const KeyValues& map, const std::string& key, double low, double high) {
    const std::string* value = find(map, key);
    if (value == nullptr) return {low, high};
    const size_t dots = value->find("..");
    if (dots == std::string::npos) {
        const double v = readNumber(*value);
        return {v, v};
    }
    return {readNumber(std::string_view(*value).substr(0, dots)),
            readNumber(std::string_view(*value).substr(dots + 2))};
}

std::vector<Peak> readPeaks(const KeyValues& map, const std::string& key) {
    const std::string* value = find(map, key);
    if (value == nullptr || *value == "none") return {};
    const std::vector<double> n = readNumbers(*value);
    std::vector<Peak> peaks;
    for (size_t i = 0; i + 2 < n.size(); i += 3) peaks.push_back({n[i], n[i + 1], n[i + 2]});
    return peaks;
}

void resolveParams(Cab& out, const KeyValues& map) {
    // Clears whatever the Cab held before, so the fallbacks passed as c.field below are the type's
    // own defaults.
    out = Cab{};
    Cab& c = out;
    c.drivers = readPairs(map, "driver_xy");
    c.effectiveRadius = number(map, "effective_radius_m", c.effectiveRadius);
    c.coneDepthFraction = number(map, "cone_depth_fraction_of_radius", c.coneDepthFraction);

    std::vector<double> baffle = numbersOf(map, "baffle");
    // A shorter list gets its missing sizes one by one: a value of 0.7 alone makes the box 0.7
    // wide, 0.6 high and 0.4 deep.
    if (find(map, "baffle") == nullptr) baffle = {0.6, 0.6, 0.4};
    c.boxWidth = baffle.size() >= 1 ? baffle[0] : 0.6;
    c.boxHeight = baffle.size() >= 2 ? baffle[1] : 0.6;

    c.ported = wordIs(map, "alignment", "ported");
    // A half back counts as open too, so code that means a fully open box has to test halfBack as
    // well. Any word other than ported, open or half leaves the box closed.
    c.openBack = wordIs(map, "alignment", "open") || wordIs(map, "alignment", "half");
    c.halfBack = wordIs(map, "alignment", "half");
    c.openBackLowpassHz = number(map, "open_back_lowpass_hz", c.openBackLowpassHz);
    c.openBackLoss = number(map, "open_back_loss", c.openBackLoss);
    c.halfBackClosedFraction = number(map, "half_back_closed_fraction", c.halfBackClosedFraction);
    c.halfBackQ = number(map, "half_back_Q", c.halfBackQ);
    c.openBackFullBelowStep = number(map, "open_back_full_below_step", 0.0) > 0.0;
    c.backWallM = number(map, "back_wall_m", c.backWallM);
    c.backWallReflection = number(map, "back_wall_reflection", c.backWallReflection);
    c.openBackCavityShare = number(map, "open_back_cavity_share", c.openBackCavityShare);
    c.boxQ = number(map, "box_q_factor", c.boxQ);
    c.openQ = number(map, "open_q_factor", c.openQ);

    if (const std::vector<double> echo = numbersOf(map, "box_echo"); echo.size() >= 3) {
        c.echoGain = echo[0];
        c.echoLowHz = echo[1];
        c.echoHighHz = echo[2];
        // A fourth number is brought to the 1, 3 or 7 paths that binResponse sums: 5 gives 3, and
        // 0 gives 1.
        if (echo.size() == 3)
            c.echoPaths = 3;
        else
            c.echoPaths = echo[3] >= 7.0 ? 7 : echo[3] >= 2.0 ? 3 : 1;
    }

    // The texts always give three numbers for "ts" and at least one for
    // "chamber"; a shorter list keeps the defaults of the missing numbers.
    std::vector<double> ts = numbersOf(map, "ts");
    // This triple serves only when the key is absent; an empty value keeps Cab's own numbers.
    if (find(map, "ts") == nullptr) ts = {50.0, 0.4, 30.0};
    if (ts.size() >= 1) c.fsHz = ts[0];
    if (ts.size() >= 2) c.qts = ts[1];
    if (ts.size() >= 3) c.vasLitres = ts[2];
    std::vector<double> chamber = numbersOf(map, "chamber");
    if (find(map, "chamber") == nullptr) chamber = {60.0, 1.0, 1.0};
    if (chamber.size() >= 1) c.chamberLitres = chamber[0];
    c.chamberDrivers = chamber.size() >= 2 ? chamber[1] : 1.0;
    c.chamberCount = chamber.size() >= 3 ? chamber[2] : 1.0;

    c.portTuningHz = number(map, "fb_hz", c.portTuningHz);
    c.portLossQ = number(map, "port_loss_Q", c.portLossQ);
    c.portRear = wordIs(map, "port_face", "rear");
    // The mere presence of the key decides: it changes how hornLevelDb is read below and how
    // binResponse scales the horn.
    c.hornAtMicGiven = find(map, "horn_at_mic_db") != nullptr;
    c.coneFixedMassFraction = number(map, "cone_fixed_mass_fraction", c.coneFixedMassFraction);
    c.coilCornerHz = number(map, "coil_corner_hz", c.coilCornerHz);
    c.proximityStrength = number(map, "proximity_strength", c.proximityStrength);
    c.proximityCornerHz = number(map, "proximity_corner_hz", c.proximityCornerHz);
    c.micTopCornerHz = number(map, "mic_top_corner_hz", c.micTopCornerHz);
    c.boxDepth = baffle.size() >= 3 ? baffle[2] : 0.4;
    c.figure8 = wordIs(map, "mic_pattern", "figure8");
    if (const auto port = readPairs(map, "equivalent_port_xy"); !port.empty()) {
        c.portX = port[0].first;
        c.portY = port[0].second;
    }
    c.portAreaCm2 = number(map, "equivalent_port_area_cm2", c.portAreaCm2);
    // Scales the default area too when the map gives none, so it has to come after the line above.
    if (wordIs(map, "port_face", "rear")) c.portAreaCm2 *= 0.35;
    c.portLeakLowpassHz = number(map, "port_high_frequency_leakage_lowpass_hz", c.portLeakLowpassHz);
    c.wooferLowpassHz = number(map, "woofer_lowpass_hz", c.wooferLowpassHz);
    c.wooferEnvelopeQ = number(map, "woofer_envelope_Q", c.wooferEnvelopeQ);
    // Without its own value the cone decouples at the low end of the breakup range, which is also
    // where generateModes starts its modes; 1200 applies when both are absent.
    c.coneDecoupleHz = number(map, "cone_decouple_hz", readRange(map, "breakup_hz", 1200.0, 7000.0).first);
    if (const std::vector<double> second = numbersOf(map, "woofer_lowpass_second"); second.size() >= 2) {
        c.wooferLowpass2Hz = second[0];
        c.wooferLowpass2Q = second[1];
    }
    // The first number is in decibels: -20 becomes a gain of 0.1. Since binResponse tests only for
    // a gain above zero, a full list switches the cap on even at a low level.
    if (const std::vector<double> cap = numbersOf(map, "cap_top"); cap.size() >= 4)
        c.capTop = {fromDb(cap[0]), cap[1], cap[2], cap[3]};
    if (const std::vector<double> top = numbersOf(map, "top_tail"); top.size() >= 3)
        c.tailTop = {fromDb(top[0]), top[1], top[2]};
    if (const std::vector<double> box = numbersOf(map, "box_tail"); box.size() >= 5)
        c.boxTail = {fromDb(box[0]), fromDb(box[4]), box[1], box[2], box[3]};
    c.coneDecoupleFloor = number(map, "cone_decouple_floor", c.coneDecoupleFloor);
    c.coneFloorJitterMs = number(map, "cone_floor_jitter_ms", c.coneFloorJitterMs);
    // Zero or absent means the woofer's corner, which must be resolved by now.
    const double floorLowpass = number(map, "cone_floor_lowpass_hz", 0.0);
    c.coneFloorLowpassHz = floorLowpass > 0.0 ? floorLowpass : c.wooferLowpassHz;

    c.bodyEq = readPeaks(map, "body_eq");
    for (const Peak& p : readPeaks(map, "top_eq")) c.bodyEq.push_back(p);
    c.cavityModes = readPeaks(map, "cavity_modes");
    // The value none counts as no modes, so it leads to this second key as well.
    if (c.cavityModes.empty()) c.cavityModes = readPeaks(map, "cavity_modes_per_chamber");
    c.panelModes = readPeaks(map, "panel_modes");

    // The word absent wins over given coordinates. Of several pairs only the first is used.
    if (!wordIs(map, "horn", "absent")) {
        const auto horn = readPairs(map, "horn_xy");
        c.hasHorn = !horn.empty();
        if (c.hasHorn) {
            c.hornX = horn[0].first;
            c.hornY = horn[0].second;
        }
    }
    c.hornCrossoverHz = number(map, "horn_crossover_hz", c.hornCrossoverHz);
    c.hornFilterQ = number(map, "horn_filter_Q", c.hornFilterQ);
    // The level at the microphone falls back to -10 dB only for an empty value. Otherwise
    // sensitivity and attenuator add up, and their fallbacks of 6 and -6 cancel to 0 dB.
    if (c.hornAtMicGiven)
        c.hornLevelDb = number(map, "horn_at_mic_db", -10.0);
    else
        c.hornLevelDb = number(map, "horn_sensitivity_relative_one_woofer_db", 6.0) +
                        number(map, "horn_attenuator_db", -6.0);
    c.hornLowpassHz = number(map, "horn_lowpass_hz", c.hornLowpassHz);
    c.hornExtraDepthM = number(map, "horn_extra_acoustic_depth_m", c.hornExtraDepthM);
    c.hornResponseEq = readPeaks(map, "horn_response_eq");
    c.diffractionDb = number(map, "diffraction_total_amplitude_db", c.diffractionDb);
    c.diffractionLowpassHz = number(map, "diffraction_lowpass_hz", c.diffractionLowpassHz);
    c.micHighpassHz = number(map, "mic_highpass_hz", c.micHighpassHz);
    c.micLowpassHz = number(map, "mic_lowpass_hz", c.micLowpassHz);
    c.proximityShelfHz = number(map, "proximity_shelf_hz", c.proximityShelfHz);
    c.proximityGainAt50mmDb = number(map, "proximity_gain_at_50mm_db", c.proximityGainAt50mmDb);
    c.proximityMaxDb = number(map, "proximity_max_db", c.proximityMaxDb);
    c.micExtraLoss6k45Db = number(map, "mic_extra_loss_at_6k_45deg_db", c.micExtraLoss6k45Db);
    if (const std::vector<double> off = numbersOf(map, "mic_off_axis"); off.size() >= 2) {
        c.offAxisDb = off[0];
        c.offAxisHz = off[1];
    }
    c.micPresenceEq = readPeaks(map, "mic_presence_eq");
    // The first key wins, then the distance from the cap plane, then 0.05.
    c.micDistance = number(map, "mic_distance_m", number(map, "mic_distance_from_cap_plane_m", 0.05));
    c.micX = number(map, "mic_radial_offset_fraction", 0.0);
    c.micY = 0.0;
    c.micAngle = number(map, "mic_axis_tilt_deg", 0.0);
    // Copies the position while it still holds the values from the texts; describeCab moves the
    // microphone later but leaves these three alone.
    c.refMicDistance = c.micDistance;
    c.refMicX = c.micX;
    c.refMicAngle = c.micAngle;
    c.baffleStepDepthDb = number(map, "baffle_step_depth_db", c.baffleStepDepthDb);
    c.floorGapM = number(map, "floor_gap_m", c.floorGapM);
    c.floorReflection = number(map, "floor_reflection", c.floorReflection);
    c.roomWidthM = number(map, "room_width_m", c.roomWidthM);
    c.roomLengthM = number(map, "room_length_m", c.roomLengthM);
    c.roomHeightM = number(map, "room_height_m", c.roomHeightM);
    c.roomBackM = number(map, "room_back_m", c.roomBackM);
    c.roomSideM = number(map, "room_side_m", c.roomSideM);
    c.roomAbsorption = number(map, "room_absorption", c.roomAbsorption);
    // Falls back to the value resolved on the line above, so a single absorption covers both
    // settings.
    c.roomAbsorptionHigh = number(map, "room_absorption_high", c.roomAbsorption);
    c.roomTail = number(map, "room_tail", c.roomTail);
    c.lengthMs = number(map, "length_ms", c.lengthMs);
    c.tailFadeMs = number(map, "tail_fade_ms", c.tailFadeMs);
    c.arrivalReference = -1.0;
    c.sampleRate = 48000.0;

    // Comes last because it makes one set of modes and one gain for each entry in c.drivers.
    generateModes(c, map);
}

}  // namespace cabir::synth
