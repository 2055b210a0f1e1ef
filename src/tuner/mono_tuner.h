#pragma once

#include <cstdint>
#include <vector>

#include "tuner/biquad.h"

namespace velomamp::tuner {

class TunerRing;

enum LevelState : std::int32_t { Waiting = 0, Attack = 1, Steady = 2 };

// The single-note detector: a normalised square difference pitch detector
// on the decimated input, the median of the last five detections with
// smoothed cents, and a level follower that recognises a steady tone at a
// mains-hum frequency. Message thread only.
class MonoTuner {
public:
    MonoTuner();

    // Sets the detector up for a processor rate and clears its history.
    void setRate(double sampleRate);

    // Detection over the ring: fundamental in Hz (0 = none) and the level
    // (standard deviation of the newest 100 ms).
    void detect(const TunerRing& ring, double& frequencyHz, double& level) noexcept;

    // Median of the recent detections and its smoothed deviation in cents.
    void updatePitch(double frequencyHz, std::uint32_t nowMs) noexcept;

    // Level follower and hum indication for this tick's level (>= 0).
    void followLevel(double level, std::uint32_t nowMs) noexcept;

    // 50 or 60 when the frequency lies within 3.5 cents of one of the first
    // four multiples of that mains frequency, else 0.
    static std::int32_t humFor(double noteHz) noexcept;

    struct LevelEntry {
        std::uint32_t timeMs = 0;
        float levelDb = 0;
        float noteHz = 0;
    };

    double lowestHz = 40;
    double floorAmplitude = 0;
    double rate = 0;
    std::int32_t decimation = 1;
    Biquad lowPass[2];
    std::vector<float> decimated;
    std::vector<float> nsdf;
    std::vector<double> energyPrefix;
    std::vector<double> refineNsdf;
    double configuredRate = 0;
    std::vector<float> linear;
    std::vector<float> pitchHistory;
    std::uint32_t lastPitchAt = 0;
    float referenceHz = 440;
    float noteHz = 0;
    float cents = 0;
    LevelEntry levelHistory[256];
    std::int32_t levelCount = 0;
    std::int32_t levelHead = 0;
    std::int32_t levelState = Waiting;
    std::uint32_t attackSince = 0;
    std::uint32_t waitingSince = 0;
    std::uint32_t lastLevelAt = 0;
    float steadyLevel = 0;
    std::uint32_t dipSince = 0;
    std::int32_t hum = 0;

private:
    double findFrequency() noexcept;
    double normalisedDifference(int tau, std::size_t count) const noexcept;
    const LevelEntry* entryNear(std::uint32_t nowMs, std::uint32_t agoMs) const noexcept;
    // Least-squares slope in dB/s of the entries aged at most maxAge; false
    // when it is not usable.
    bool levelSlope(std::uint32_t nowMs, std::uint32_t maxAge, double& slope) const noexcept;
    bool levelsWithin(std::uint32_t nowMs, std::uint32_t maxAge, double spread) const noexcept;
    bool steadyHasFaded(std::uint32_t nowMs, float levelDb) const noexcept;
    const LevelEntry& entryAt(int i) const noexcept { return levelHistory[(levelHead - i + 256) & 255]; }
};

}  // namespace velomamp::tuner
