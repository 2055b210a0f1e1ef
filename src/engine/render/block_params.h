/*
 * Carries one block's settings as plain values, so a control that moves during the block cannot
 * reach a stage halfway through. The render's snapshot leaves many fields at the defaults given
 * here when the product has no such parameter.
 */
#pragma once

#include <cstdint>

namespace velomamp::engine {

// Every parameter the bass chain's stages read, taken once per block so that
// the stages of one block agree. Guitar products leave it at its defaults.
struct BlockParams {
    bool gateOn = false;
    float gateThresholdDb = -50.0f;
    bool gatePre = false;
    std::int32_t gateDecayLong = 0;
    bool compOn = true;
    float comp = 0.5f;
    float compThreshold = -24.0f;
    float compRatio = 4.0f;
    std::int32_t compAttack = 1;
    std::int32_t compRelease = 0;
    std::int32_t compCharacter = 2;
    bool octaveOn = true;
    float octave = 0.0f;
    float octaveToneHz = 120.0f;
    bool envelopeOn = true;
    float filter = 0.0f;
    std::int32_t filterMode = 0;
    std::int32_t filterDirection = 0;
    float filterResonance = 4.0f;
    std::int32_t filterRange = 1;
    bool filterKeepLows = true;
    float filterKeepHz = 150.0f;
    float filterReleaseMs = 120.0f;
    bool chorusOn = true;
    float chorus = 0.0f;
    float chorusRateHz = 0.7f;
    float chorusCrossoverHz = 200.0f;
    // The snapshot reads a product without this parameter as present, unlike the default.
    bool delayPresent = false;
    bool delayOn = false;
    bool delayPost = false;
    bool delaySync = true;
    bool delayHostTempo = true;
    std::int32_t delayDivision = 5;
    float delayBpm = 120.0f;
    double hostTempo = 0.0;
    float delayTimeMs = 350.0f;
    float delayRepeats = 35.0f;
    float delayDark = 45.0f;
    float delayOffset = 0.0f;
    float delayMix = 0.0f;
    // As with delayPresent, an absent parameter counts as present.
    bool reverbPresent = false;
    bool reverbOn = false;
    bool reverbPost = false;
    std::int32_t reverbType = 3;
    float reverbMix = 30.0f;
    float reverbDecay = 1.0f;
    float reverbPredelay = 0.0f;
    float reverbHpfHz = 120.0f;
    bool cabOn = true;
    // Percent through the cabinet: 70 leaves a direct share of 0.3.
    float cabMix = 70.0f;
    bool bassHpfOn = true;
    // Zero or less picks bassHpfHz5, above zero bassHpfHz4.
    std::int32_t bassHpf = 0;
    float bassHpfHz4 = 32.0f;
    float bassHpfHz5 = 22.0f;
    bool bassLpfOn = false;
    // Above zero picks bassLpfHzSlap, otherwise bassLpfHzFingers.
    std::int32_t bassLpf = 0;
    float bassLpfHzFingers = 4500.0f;
    float bassLpfHzSlap = 9500.0f;
};

}  // namespace velomamp::engine
