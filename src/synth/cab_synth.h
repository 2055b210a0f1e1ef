#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Cabinet synthesis: the model texts, their sections and the resolved physical
// model of one microphone's render. Units are metres, seconds and hertz unless
// a field name says otherwise; x runs across the baffle, y up, z out of the
// baffle towards the microphone.
namespace cabir::synth {

using KeyValues = std::map<std::string, std::string>;

// One named section of a model text; keys and values are raw text.
struct Section {
    std::string name;
    KeyValues values;
};

// The sections of one text in text order, option overlays already applied.
using SectionTable = std::vector<Section>;

// Never fails: lines it does not understand are skipped. Option sections whose
// group is in switchedOff are not applied. Any thread.
SectionTable parseTable(std::string_view text, const std::vector<std::string>& switchedOff);

// The named section with its "inherit" parents laid under it (at most eight
// levels of ancestors); empty when no section has that name. Any thread.
KeyValues resolveSection(const SectionTable& table, std::string_view name, int depth = 0);

// Lays over on top of base: over's keys win, base's other keys stay.
void layOver(KeyValues& base, const KeyValues& over);

struct Peak {
    double hz = 0.0;
    double q = 0.0;
    double gain = 0.0;  // dB for equaliser lists, a signed linear amplitude for modes
};

// One cone break-up mode of one driver.
struct Mode {
    double hz = 0.0;
    double q = 0.0;
    double amplitude = 0.0;  // relative to the piston
    int32_t radialOrder = 0;
    int32_t angularOrder = 0;
    double angularPhase = 0.0;
    double radialPhase = 0.0;
    double asymmetry = 0.0;
};

struct CapTop {
    double gain = 0.0;
    double lowHz = 8500.0;
    double highHz = 11000.0;
    double q = 0.707;
};

struct TailTop {
    double gain = 0.0;
    double hz = 4000.0;
    double ms = 12.0;
};

struct BoxTail {
    double gain = 0.0;
    double openGain = 0.0;
    double lowHz = 400.0;
    double highHz = 2000.0;
    double ms = 12.0;
};

// The resolved physical model of one microphone's render. Every field has its
// default, so a default Cab is a complete (driverless) model.
struct Cab {
    std::vector<std::pair<double, double>> drivers;
    double effectiveRadius = 0.105;
    double coneDepthFraction = 0.25;
    double boxWidth = 0.6;
    double boxHeight = 0.6;
    bool ported = false;
    bool openBack = false;
    double openBackLowpassHz = 150.0;
    double openBackLoss = 0.48;
    bool halfBack = false;
    double halfBackClosedFraction = 0.5;
    double halfBackQ = 1.2;
    bool openBackFullBelowStep = false;
    double backWallM = 0.0;
    double backWallReflection = 0.0;
    double openBackCavityShare = 1.0;
    double boxQ = 1.0;
    double openQ = 1.0;
    double echoGain = 0.0;
    double echoLowHz = 300.0;
    double echoHighHz = 3000.0;
    int32_t echoPaths = 3;
    double fsHz = 50.0;
    double qts = 0.4;
    double vasLitres = 30.0;
    double chamberLitres = 60.0;
    double chamberDrivers = 1.0;
    double chamberCount = 1.0;
    double portTuningHz = 45.0;
    double portLossQ = 8.0;
    bool portRear = false;
    bool hornAtMicGiven = false;
    double coneFixedMassFraction = 0.0;
    double coilCornerHz = 0.0;
    double proximityStrength = 1.0;
    double proximityCornerHz = 0.0;
    double micTopCornerHz = 0.0;
    double boxDepth = 0.4;
    bool figure8 = false;
    double portX = 0.0;
    double portY = 0.0;
    double portAreaCm2 = 150.0;
    double portLeakLowpassHz = 700.0;
    double wooferLowpassHz = 5000.0;
    double wooferEnvelopeQ = 0.707;
    double coneDecoupleHz = 1200.0;
    double wooferLowpass2Hz = 0.0;
    double wooferLowpass2Q = 0.707;
    CapTop capTop;
    TailTop tailTop;
    BoxTail boxTail;
    double coneDecoupleFloor = 0.0;
    double coneFloorJitterMs = 0.3;
    double coneFloorLowpassHz = 5000.0;
    std::vector<std::vector<Mode>> driverModes;
    std::vector<double> driverGains;
    std::vector<Peak> bodyEq;
    std::vector<Peak> cavityModes;
    std::vector<Peak> panelModes;
    bool hasHorn = false;
    double hornX = 0.0;
    double hornY = 0.0;
    double hornCrossoverHz = 4000.0;
    double hornFilterQ = 0.707;
    double hornLevelDb = 0.0;
    double hornLowpassHz = 17000.0;
    double hornExtraDepthM = 0.04;
    std::vector<Peak> hornResponseEq;
    double diffractionDb = -24.0;
    double diffractionLowpassHz = 4000.0;
    double micHighpassHz = 35.0;
    double micHighpassQ = 0.707;
    double micLowpassHz = 12000.0;
    double proximityShelfHz = 140.0;
    double proximityGainAt50mmDb = 2.5;
    double proximityMaxDb = 6.0;
    double micExtraLoss6k45Db = 4.0;
    double offAxisDb = 4.0;
    double offAxisHz = 8000.0;
    std::vector<Peak> micPresenceEq;
    double micDistance = 0.05;
    double micX = 0.0;  // cone radii
    double micY = 0.0;
    double micAngle = 0.0;  // degrees
    double refMicDistance = 0.05;
    double refMicX = 0.0;
    double refMicAngle = 0.0;
    double baffleStepDepthDb = 0.5;
    double floorGapM = 0.0;
    double floorReflection = 0.0;
    double roomWidthM = 0.0;
    double roomLengthM = 0.0;
    double roomHeightM = 0.0;
    double roomBackM = 1.0;
    double roomSideM = 0.0;
    double roomAbsorption = 0.3;
    double roomAbsorptionHigh = 0.3;
    double roomTail = 1.0;
    double lengthMs = 200.0;
    double tailFadeMs = 30.0;
    double arrivalReference = -1.0;  // seconds; negative: none
    double sampleRate = 48000.0;
};

// Value readers of the model texts; numbers use a point whatever the locale.
double readNumber(std::string_view text);
std::vector<double> readNumbers(std::string_view text);
std::vector<std::pair<double, double>> readPairs(const KeyValues& map, const std::string& key);
std::pair<double, double> readRange(const KeyValues& map, const std::string& key, double low, double high);
std::vector<Peak> readPeaks(const KeyValues& map, const std::string& key);

// Resets out to its defaults, reads every key of map, then draws the drivers'
// break-up modes and gains. A pure function of map; any thread.
void resolveParams(Cab& out, const KeyValues& map);

// The seeded draw of the break-up modes and per-driver gains from the mode keys
// of map, for the drivers already in cab.
void generateModes(Cab& cab, const KeyValues& map);

}  // namespace cabir::synth
