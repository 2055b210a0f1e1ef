#pragma once

#include <complex>
#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

#include "synth/cab_synth.h"
#include "synth/room_model.h"

// The frequency-domain render of one microphone's response: everything that
// does not depend on frequency is prepared once in a BinContext, then every bin
// is a closed-form sum of the modelled sources.
namespace cabir::synth {

using Complex = std::complex<double>;

struct ConeElement {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double weight = 0.0;  // share of the driver's cone area
    double radius = 0.0;  // ring-centre radius as a fraction of effectiveRadius
    double angle = 0.0;
};

struct Biquad {
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
};

// Cookbook sections for the kinds "peak", "hp" and "lp"; any other kind passes
// the signal unchanged.
Biquad designBiquad(std::string_view kind, double hz, double q, double gainDb, double sampleRate);
// The product of the sections at angular frequency w.
Complex biquadResponse(const std::vector<Biquad>& sections, double w, double sampleRate);

// The 112 elements (7 rings of 16) of a straight cone centred at (cx, cy).
std::vector<ConeElement> coneElements(const Cab& cab, double cx, double cy);
// Where the rendered microphone stands and looks.
MicPose micPose(const Cab& cab);

// A source seen from a microphone: what its sensitivity needs apart from f.
struct MicGeometry {
    double distance = 0.0;
    double cosine = 0.0;
    double offAxis = 0.0;  // the angle's loss weight: 0 on axis, 6 at the back
};
MicGeometry micGeometry(const MicPose& pose, double dx, double dy, double dz);
// The microphone's terms that depend on frequency alone, worked out once a bin.
struct MicAtFrequency {
    double k0 = 0.0;
    Complex corner = 1.0;  // the proximity rise's own high-pass
    double spread = 0.0;   // how much of the off-axis loss applies
};
MicAtFrequency micAtFrequency(const Cab& cab, double f);
Complex micResponseAt(const Cab& cab, const MicGeometry& g, const MicAtFrequency& m);
Complex micResponseAt(const Cab& cab, const MicGeometry& g, double f);
// Sensitivity of the microphone at pose for a source at offset d (source minus
// microphone) at frequency f.
Complex micResponse(const Cab& cab, const MicPose& pose, double dx, double dy, double dz, double f);

// One source point picked up over the direct and floor paths.
struct PathPoint {
    double gain = 1.0;
    double delay = 0.0;  // seconds, arrival already removed
    double distance = 1.0;
    MicGeometry mic;
};

struct BinContext {
    const Cab* cab = nullptr;
    size_t n = 0;  // transform size
    std::vector<Complex> spectrum;
    std::vector<Complex> coilFilter;
    std::vector<std::vector<ConeElement>> elements;
    std::vector<std::vector<double>> jitter;
    std::vector<std::vector<std::vector<double>>> modeShapes;  // driver, mode, element
    std::vector<Biquad> bodyBiquads;
    std::vector<Biquad> presenceBiquads;
    std::vector<Biquad> hornBiquads;
    int32_t pathCount = 1;
    double floorY = 0.0;
    MicPose mic;
    MicPose refMic;
    double arrival = 0.0;
    double edgePathDifference = 0.0;
    double directSum = 0.0;
    double refDirectSum = 0.0;
    double hornToRef[3] = {0.0, 0.0, 0.0};
    double hornToRefLength = 0.0;
    double edgePoints[4][2] = {};
    double baffleStepDepthDb = 0.0;
    double baffleStepHz = 0.0;
    double equivalentRadius = 0.0;
    double centreX = 0.0;
    double centreY = 0.0;
    std::vector<std::vector<ImageSource>> frontImages;
    std::vector<std::vector<ImageSource>> rearImages;
    std::vector<Complex> topTailSpectrum;
    std::vector<Complex> boxTailSpectrum;
    double boxTailLevel = 0.0;
    std::vector<Complex> roomTailLow;
    std::vector<Complex> roomTailHigh;
    RoomContext room;

    // Frequency-independent geometry of every source, built with the context.
    std::vector<std::vector<std::vector<PathPoint>>> elementPaths;  // driver, element, path
    std::vector<std::vector<PathPoint>> capPaths;                   // driver, path
    std::vector<PathPoint> portPaths;
    std::vector<std::vector<PathPoint>> rearPaths;  // driver, path
    std::vector<std::vector<double>> rearSigma;
    std::vector<std::vector<PathPoint>> wallPaths;
    std::vector<std::vector<double>> wallSigma;
    std::vector<PathPoint> hornPaths;
    std::vector<PathPoint> edgePaths;
    std::vector<MicGeometry> diffuseDirections;
    double apexDistance = 1.0;
};

// Computes bin k's complex pressure and stores it in the context's spectrum.
// Runs on several threads at once for different k.
Complex binResponse(BinContext& context, size_t k);

// Calls fn(k) for k = 1 .. count - 1 in contiguous ranges on up to threadLimit
// threads (0: the hardware count, at most four), the caller's thread taking
// the first range. Returns when every call has finished; rethrows the first
// worker exception in worker order.
void forEachBin(size_t count, const std::function<void(size_t)>& fn, int threadLimit);

// The impulse response one microphone hears, at the Cab's sample rate. length
// is the transform size, a power of two (8192 or 16384). threadLimit as for
// forEachBin. Throws std::length_error for a negative lengthMs,
// std::invalid_argument for a length that is not a power of two, and whatever
// starting a worker thread or allocating throws.
std::vector<double> render(const Cab& cab, size_t length, int threadLimit = 0);

// In-place radix-2 transforms of n points, unscaled. Throw
// std::invalid_argument unless n is a power of two (or below 2).
void fftForward(std::vector<Complex>& data);
void fftInverse(std::vector<Complex>& data);

}  // namespace cabir::synth
