#pragma once

// The simulation behind the Titan windscreen scene: a rotorcraft crossing a
// methane sea between shores, with its sky events, buoys, fields, rain on the
// glass and wipers. It holds no graphics; the scene driver feeds it the
// controls, steps it once per frame and hands its state to the GL programs.
//
// Everything is reproducible: randomness comes from mulberry32 streams seeded
// from constants, the pose and the world time, and the sky's schedules depend
// on world time alone, so a still rendered for a time and place matches a
// live run there.
//
// Not thread-safe and lock-free: one thread at a time per world (the thread
// that drives its scene). `wipers` may be called from any thread.

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace velomamp::sorrelby {

class TitanWorld {
public:
    // A reproducible, irregular sequence of gaps that any moment of world time
    // can be looked up in without storing history. The last two fields cache
    // the gap of the previous lookup so that rising times cost one hash each.
    struct Schedule {
        struct Slot {
            std::int32_t index = 0;
            double since = 0.0;
            double gap = 0.0;
        };

        std::uint32_t seed = 0;
        double base = 0.0;
        double spread = 0.0;
        double power = 1.0;
        mutable std::int32_t index = 0;
        mutable double start = 0.0;

        double gapLength(std::int32_t i) const noexcept;
        Slot at(double t) const noexcept;
    };

    struct Field {
        double x = 0.0, y = 0.0;
        double radius = 0.0;
        double born = 0.0;
        double random = 0.0;
    };

    // kind: 0 red, 1 green, 2 amber.
    struct Buoy {
        double x = 0.0, y = 0.0;
        std::int32_t kind = 0;
        double random = 0.0;
    };

    // A rain drop on the glass, in glass coordinates (metres across and up
    // the slope).
    struct Drop {
        double x = 0.0, y = 0.0;
        double radius = 0.0;
        double baseRadius = 0.0;
        double age = 0.0;
        double life = 0.0;
        double wobblePhase = 0.0;
        double wobbleRate = 0.0;
        double lastX = 0.0, lastY = 0.0;
    };

    // The wet trail a running drop leaves.
    struct Streak {
        double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
        double width = 0.0;
        double born = 0.0;
    };

    struct Flash {
        double intensity = 0.0;
        double x = 0.0;
        double y = 0.0;
        bool bolt = false;
    };

    // One wiper: its pivot on the glass, the angles at the start and the far
    // end of its sweep, the radii of the ring it clears and its own pane in
    // the 1672 x 418 cabin frame (lowOffset + lowSlope py < px < highOffset +
    // highSlope py).
    struct WiperBlade {
        double pivotX, pivotY;
        double angle0, angle1;
        double inner, outer;
        double lowOffset, lowSlope, highOffset, highSlope;
    };

    // What the scene hears of the guitar: the loudest level and onset ratio
    // handed in since the last step, then the followers the step derives.
    struct Ear {
        float peakIn = 0.0f;
        float ratioIn = 0.0f;
        float slow = 0.0f;
        float onset = 0.0f;
        float fast = 0.0f;
        float rise = 0.0f;
    };

    // The glass: 0 at its bottom edge, this at its top edge, leaning back 32
    // degrees.
    static constexpr double glassTop = 0.7401985473947732;
    static constexpr double sin32 = 0.5299192642332049;
    static constexpr double cos32 = 0.848048096156426;
    // Horizontal field factor of the 1672 x 418 cabin frame.
    static constexpr double cabinK = 1.4323251041259426;

    explicit TitanWorld(int gearCount);

    // Generates the maps, chooses the start and places the first run unless
    // one was placed already. Does its work once per world.
    void build();
    void findStart();
    void place(double x, double y, double heading, int gear, bool turbo);
    void setClock(double clock, double odometer);
    void settle(int gear, bool turbo);
    void step(double dt);
    void setGear(int gear) noexcept;
    void setSteer(float steer) noexcept;
    double speedFor(int gear, bool turbo) const noexcept;
    double coast(double x, double y) const noexcept;
    double landLean() const noexcept;

    // Events, weather and glass.
    static std::pair<double, double> glassToUV(double gx, double gy, double k) noexcept;
    static const std::array<WiperBlade, 3>& wipers() noexcept;
    // Visible half-width of the glass at height gy.
    static double glassHalfWidth(double gy) noexcept;
    double saturnVisibility(double t) const noexcept;
    double eruption(double t) const noexcept;
    std::pair<double, double> rotorShadow(double t) const noexcept;
    Flash flash(double t) const noexcept;
    double fieldStrength(const Field& field) const noexcept;
    bool wiperFraction(double t, double& fraction) const noexcept;
    void addField(double ahead, double lateral);
    void addGate(double ahead);
    void spawnDrop(int kind);
    void stepEvents(double dt);
    void stepGlass(double dt);

    bool built = false;
    bool started = false;
    std::vector<std::uint8_t> terrain;
    std::vector<std::uint8_t> ripples;
    double rippleSlope = 1.0;
    double startX = 100000.0, startY = 100000.0;
    double x = 0.0, y = 0.0;
    double heading = 0.0;
    double clock = 0.0;
    double odometer = 0.0;
    double speed = 2.4;
    double turboLevel = 0.0;
    double downLevel = 1.0;
    double rotorPhase = 0.0;
    double yawRate = 0.0;
    double eyeHeight = 2.6;
    double pitch = 0.0, roll = 0.0;
    double fieldLevel = 0.0;
    double fieldSpray = 0.0;
    std::int32_t gears = 1;
    std::int32_t gear = 1;
    bool turbo = false;
    float steer = 0.0f;
    double lastSteerTime = -10.0;
    double wanderPhase = 0.7;
    std::uint32_t eventSeed = 1;
    std::uint32_t glassSeed = 3;
    std::vector<Field> fields;
    std::vector<Buoy> buoys;
    double nextFieldTime = 3.0, nextGateTime = 7.0, nextMarkerTime = 16.0;
    std::vector<Drop> drops;
    std::vector<Streak> streaks;
    double dropBudget = 0.0;
    double runStart = 0.0;
    double wipeStart = -1e9, prevWipeStart = -1e9;
    double nextWipeTime = 60.0;
    std::int32_t wiperMode = 1;
    std::array<bool, 2> lamps{false, false};
    std::array<double, 2> lampLevels{0.0, 0.0};
    Ear ear;
    double lastFlashTime = -1e9;
    std::int32_t flashCount = 0;
    double wipeSweep = 1.0, wipeDwell = 0.3;
    double prevWipeSweep = 1.0, prevWipeDwell = 0.3;
    Schedule saturn{20903u, 20.0, 20.0, 1.0};
    Schedule eruptions{32273u, 34.0, 30.0, 1.0};
    Schedule rotors{23130u, 8.0, 8.0, 1.0};
    Schedule flashes{16154u, 0.9, 4.6, 1.6};

private:
    void resetRun();
    void updateEar(double dt) noexcept;
    bool wiped(double gx, double gy, bool any, double lo, double hi) const noexcept;
};

// The world's random streams: mulberry32 over a 32-bit state.
inline double mulberry32(std::uint32_t& state) noexcept {
    state += 0x6D2B79F5u;
    std::uint32_t z = state;
    z = (z ^ (z >> 15)) * (z | 1u);
    z ^= z + (z ^ (z >> 7)) * (z | 61u);
    z ^= z >> 14;
    return z / 4294967296.0;
}

}  // namespace velomamp::sorrelby
