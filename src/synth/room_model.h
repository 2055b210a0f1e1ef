#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "synth/cab_synth.h"

// The optional shoe-box room around the cabinet and the short noise tails.
namespace cabir::synth {

struct MicPose {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double ax = 0.0;  // unit axis
    double ay = 0.0;
    double az = -1.0;
};

struct ImageSource {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double facing = 1.0;  // radiates towards +z (1) or -z (-1)
    int32_t order = 0;    // reflections off every wall but the floor
    int32_t floorBounces = 0;
};

struct RoomWalls {
    double xlo = 0.0, xhi = 0.0;
    double ylo = 0.0, yhi = 0.0;  // floor, ceiling
    double zlo = 0.0, zhi = 0.0;  // back wall, front wall
};

struct RoomContext {
    const Cab* cab = nullptr;
    double equivalentRadius = 0.0;
    MicPose mic;
    double arrival = 0.0;
};

struct RoomTailInputs {
    double volume = 0.0;
    double surface = 0.0;
    const Cab* cab = nullptr;
    double distance = 0.0;  // cone apex to microphone
    double start = 0.0;     // seconds
    double end = 0.0;
    size_t n = 0;           // transform size
    size_t tailLength = 0;  // samples
    const std::vector<double>* noise = nullptr;
    size_t stored = 0;  // min(tailLength, n)
};

// Bessel function of the first kind, order 1 (the Numerical Recipes fit).
double besselJ1(double x);

// Mirror images of a source up to the second order; the single floor bounce
// is left out because every source's floor path is added elsewhere.
std::vector<ImageSource> imageSources(const RoomWalls& walls, double x, double y, double z, double facing);
std::complex<double> roomImagesResponse(const RoomContext& context, const std::vector<ImageSource>& images,
                                        double ka, double f);
std::vector<std::complex<double>> roomTail(double absorption, const RoomTailInputs& inputs);
// The shared room noise: seeded from the microphone position and the room size.
std::vector<double> roomNoise(const Cab& cab, const MicPose& mic, size_t count);
// A unit-energy decaying noise burst, seeded from the box geometry and salt.
std::vector<std::complex<double>> noiseTail(double decayMs, const Cab& cab, size_t n, uint32_t salt);

}  // namespace cabir::synth
