/*
 * Renders the impulse response of a modelled cabinet at its microphone by way of the frequency
 * domain. The path starts in render, which picks a transform size and has buildContext work out
 * the geometry, delays, filters and tails that do not depend on the bin. Then forEachBin spreads
 * the bins over a few threads, all sharing that one context, so it has to be complete before they
 * start. The half spectrum is mirrored, transformed back, cut to the model's length and faded out.
 * The microphone functions split into a part per path and a part per frequency, so that either can
 * be reused.
 */
#include "synth/synth_render.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <thread>

namespace cabir::synth {

namespace {

constexpr double pi = std::numbers::pi;

// Radix-2 transform in place, unscaled in both directions: a forward and an inverse pass multiply
// the data by n, and the callers divide. Sizes 0 and 1 are left as they are.
void fft(std::vector<Complex>& data, bool inverse) {
    const size_t n = data.size();
    if (n < 2) return;
    // The butterflies of any other size would run past the end of the data.
    if ((n & (n - 1)) != 0)
        throw std::invalid_argument("cabinet synthesis: transform size not a power of two");
    // Puts the data in bit-reversed order, which the butterflies expect. j counts with its bits
    // reversed: for n = 8, i = 1 pairs with j = 4. The i < j test swaps a pair once instead of
    // swapping it back.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(data[i], data[j]);
    }
    // Each pass joins neighbouring transforms of len / 2 into one of len, so the passes must run
    // from short to long.
    for (size_t len = 2; len <= n; len <<= 1) {
        const double angle = (inverse ? 2.0 : -2.0) * pi / static_cast<double>(len);
        const Complex step = std::polar(1.0, angle);
        for (size_t i = 0; i < n; i += len) {
            Complex twiddle = 1.0;
            for (size_t j = 0; j < len / 2; ++j) {
                const Complex u = data[i + j];
                const Complex v = data[i + j + len / 2] * twiddle;
                data[i + j] = u + v;
                data[i + j + len / 2] = u - v;
                twiddle *= step;
            }
        }
    }
}

// The point's direct path and, with a floor, its mirror image below the floor.
std::vector<PathPoint> pathsFrom(const BinContext& c, double x, double y, double z, double gain) {
    std::vector<PathPoint> paths;
    for (int p = 0; p < c.pathCount; ++p) {
        // Mirrored about the floor: with the floor at -0.5 a point at 0.1 moves to -1.1.
        const double py = p == 0 ? y : 2.0 * c.floorY - y;
        const double g = p == 0 ? gain : gain * c.cab->floorReflection;
        const double dx = x - c.mic.x, dy = py - c.mic.y, dz = z - c.mic.z;
        PathPoint point;
        point.gain = g;
        point.mic = micGeometry(c.mic, dx, dy, dz);
        point.distance = point.mic.distance;
        // Delays count from the common arrival, so c.mic, c.arrival, c.floorY and c.pathCount must
        // be set before this is called.
        point.delay = point.distance / 343.0 - c.arrival;
        paths.push_back(point);
    }
    return paths;
}

double distanceTo(const MicPose& pose, double x, double y, double z) {
    return std::hypot(x - pose.x, y - pose.y, z - pose.z);
}

// The voice coil's 3 dB per octave roll-off above fc, made minimum phase
// through the real cepstrum.
std::vector<Complex> coilFilterOf(const Cab& cab, size_t n) {
    std::vector<Complex> filter(n, Complex(1.0, 0.0));
    const double fc = cab.coilCornerHz;
    // Written as a negation so that a NaN corner also gives the flat filter.
    if (!(fc > 0.0)) return filter;
    std::vector<Complex> c(n);
    for (size_t k = 0; k < n; ++k) {
        // Bins above n / 2 stand for negative frequencies and take the magnitude of their mirror
        // bin; this symmetry makes the cepstrum real.
        const size_t j = k <= n / 2 ? k : n - k;
        const double ratio = static_cast<double>(j) * cab.sampleRate / static_cast<double>(n) / fc;
        // The power of -0.25 on the squared ratio gives about -1.5 dB at fc and 3 dB per octave
        // well above it.
        const double m = std::pow(1.0 + ratio * ratio, -0.25);
        c[k] = std::log(std::max(m, 1e-9));
    }
    fftInverse(c);
    for (auto& v : c) v /= static_cast<double>(n);
    // Folds the cepstrum onto positive time: doubling the first half and clearing the second keeps
    // the magnitude and yields the minimum phase. Entries 0 and n / 2 are their own mirrors and
    // stay single.
    if (n > 3) {
        for (size_t k = 1; k < n / 2; ++k) c[k] *= 2.0;
        for (size_t k = n / 2 + 1; k < n; ++k) c[k] = 0.0;
    }
    fftForward(c);
    for (size_t k = 0; k < n; ++k)
        filter[k] = std::exp(c[k].real()) * Complex(std::cos(c[k].imag()), std::sin(c[k].imag()));
    return filter;
}

// The model's length in samples, at most `limit`. Rounded as before; a length
// whose count no integer holds (1e308 ms is infinite samples) is too long, where
// rounding it had reported a negative length.
size_t lengthSamples(const Cab& cab, size_t limit) {
    const double samples = cab.lengthMs * cab.sampleRate / 1000.0;
    if (std::isnan(samples)) throw std::length_error("cabinet synthesis: length is not a number");
    // Just below 2^63, so the rounding that follows stays within long long.
    if (samples >= 9.0e18) throw std::length_error("cabinet synthesis: response too long");
    const long long rounded = std::llround(samples);
    if (rounded < 0) throw std::length_error("cabinet synthesis: negative length");
    return std::min(static_cast<size_t>(rounded), limit);
}

// Expects a fresh context, since most lists are appended to, and at least one driver, since the
// first one sets the centre. The context keeps a pointer to cab, which must outlive it. The order
// of the steps matters: the pose comes before the arrival, and both come before any path is built.
void buildContext(BinContext& c, const Cab& cab, size_t n) {
    c.cab = &cab;
    c.n = n;
    c.spectrum.assign(n, Complex());
    const double a = cab.effectiveRadius;
    const double cx0 = cab.drivers.front().first, cy0 = cab.drivers.front().second;
    c.centreX = cx0;
    c.centreY = cy0;
    c.mic = micPose(cab);

    for (const auto& [cx, cy] : cab.drivers) c.elements.push_back(coneElements(cab, cx, cy));
    if (cab.coneDecoupleFloor > 0.0) {
        uint32_t start = 1;
        for (size_t d = 0; d < cab.drivers.size(); ++d) {
            // Gives each driver its own hash sequence. The delays depend only on the driver and
            // element numbers, so repeated renders agree.
            if (d > 0) start += 0x1EEF;
            std::vector<double> delays;
            for (size_t j = 0; j < c.elements[d].size(); ++j) {
                uint32_t x = start + static_cast<uint32_t>(j) * 0x19919u;
                x ^= x >> 16;
                x *= 0x7FEB352Du;
                x ^= x >> 15;
                x *= 0x846CA68Bu;
                x ^= x >> 16;
                // Scales the hash to 0 .. 1 and then to seconds: x = 2^31 with a jitter of 0.2 ms
                // delays the element by 0.0001 s.
                delays.push_back(x * (1.0 / 4294967296.0) * cab.coneFloorJitterMs * 0.001);
            }
            c.jitter.push_back(std::move(delays));
        }
    } else {
        // One empty list per driver keeps the driver index valid without jitter.
        c.jitter.assign(cab.drivers.size(), {});
    }
    for (size_t d = 0; d < cab.drivers.size(); ++d) {
        std::vector<std::vector<double>> shapes;
        const std::vector<Mode>& modes =
            d < cab.driverModes.size() ? cab.driverModes[d] : std::vector<Mode>{};
        for (const Mode& m : modes) {
            // The mode's deflection at each element: a cosine along the radius times one around
            // the cone. Order 0 has no angular part, so the asymmetry does not count there.
            std::vector<double> shape;
            for (const ConeElement& e : c.elements[d])
                shape.push_back(std::cos(m.radialOrder * pi * e.radius + m.radialPhase) *
                                (m.angularOrder == 0
                                     ? 1.0
                                     : std::cos(m.angularOrder * e.angle + m.angularPhase) + m.asymmetry));
            shapes.push_back(std::move(shape));
        }
        c.modeShapes.push_back(std::move(shapes));
    }

    // The shortest straight path from a cone element to the microphone becomes time 0.
    double arrival = 1e9;
    for (const auto& driver : c.elements)
        for (const ConeElement& e : driver)
            arrival = std::min(arrival, distanceTo(c.mic, e.x, e.y, e.z) / 343.0);
    // A reference of 0 or more replaces the measured arrival, so time 0 no longer follows this
    // microphone's distance.
    if (cab.arrivalReference >= 0.0) arrival = cab.arrivalReference;
    c.arrival = arrival;

    c.coilFilter = coilFilterOf(cab, n);

    // Uses the first driver only. The weights add up to 1, so for a distant microphone the sum
    // approaches 1 / distance.
    for (const ConeElement& e : c.elements.front())
        c.directSum += e.weight / distanceTo(c.mic, e.x, e.y, e.z);
    const double tRef = cab.refMicAngle * pi / 180.0;
    // Tilts the reference microphone back towards the driver's centre; a centred one leans towards
    // -x, as in micPose.
    const double sx = cab.refMicX < -1e-6 ? 1.0 : -1.0;
    c.refMic = {cx0 + cab.refMicX * a, cy0, cab.refMicDistance, sx * std::sin(tRef), 0.0, -std::cos(tRef)};
    for (const ConeElement& e : c.elements.front())
        c.refDirectSum += e.weight / distanceTo(c.refMic, e.x, e.y, e.z);
    c.hornToRef[0] = cab.hornX - c.refMic.x;
    c.hornToRef[1] = cab.hornY - c.refMic.y;
    c.hornToRef[2] = -cab.hornExtraDepthM - cab.refMicDistance;
    c.hornToRefLength = std::hypot(c.hornToRef[0], c.hornToRef[1], c.hornToRef[2]);
    // How much longer the way from the rim is than the way from the centre, for a point on the
    // axis at this depth. A depth of 0.12 m and a radius of 0.05 m give 0.01 m.
    const double depth = cab.coneDepthFraction * a + cab.micDistance;
    c.edgePathDifference = std::sqrt(depth * depth + a * a) - depth;

    for (const Peak& p : cab.bodyEq)
        c.bodyBiquads.push_back(designBiquad("peak", p.hz, p.q, p.gain, cab.sampleRate));
    for (const Peak& p : cab.micPresenceEq)
        c.presenceBiquads.push_back(designBiquad("peak", p.hz, p.q, p.gain, cab.sampleRate));
    for (const Peak& p : cab.hornResponseEq)
        c.hornBiquads.push_back(designBiquad("peak", p.hz, p.q, p.gain, cab.sampleRate));

    c.baffleStepDepthDb = cab.baffleStepDepthDb;
    // A box 0.5 m wide puts the step at 230 Hz.
    c.baffleStepHz = 115.0 / cab.boxWidth;
    // Radius of the circle with the same area as the box front.
    c.equivalentRadius = std::sqrt(cab.boxWidth * cab.boxHeight / pi);
    // The box is centred on y = 0, so a height of 0.8 m and a gap of 0.1 m put the floor at -0.5.
    c.floorY = -cab.boxHeight / 2.0 - cab.floorGapM;
    c.pathCount = 1 + (cab.floorReflection > 0.0 ? 1 : 0);
    // One point on each side of the box front, level with the first driver.
    const double edges[4][2] = {{-cab.boxWidth / 2.0, cy0},
                                {cab.boxWidth / 2.0, cy0},
                                {cx0, -cab.boxHeight / 2.0},
                                {cx0, cab.boxHeight / 2.0}};
    std::copy(&edges[0][0], &edges[0][0] + 8, &c.edgePoints[0][0]);
    c.apexDistance = distanceTo(c.mic, cx0, cy0, -cab.coneDepthFraction * a);

    c.room = {&cab, c.equivalentRadius, c.mic, c.arrival};
    if (cab.roomWidthM > 0.0) {
        // The box front lies at z = 0 and its back at -boxDepth, so the room's back wall is placed
        // roomBackM behind the box. The walls reuse c.floorY, which keeps the images in line with
        // the floor paths.
        const double zlo = -cab.boxDepth - cab.roomBackM;
        const RoomWalls walls{cab.roomSideM - cab.roomWidthM / 2.0,
                              cab.roomSideM + cab.roomWidthM / 2.0,
                              c.floorY,
                              c.floorY + cab.roomHeightM,
                              zlo,
                              zlo + cab.roomLengthM};
        for (const auto& [cx, cy] : cab.drivers) {
            // Every driver gets images of its front, radiating forwards, and of the box back,
            // radiating backwards.
            c.frontImages.push_back(imageSources(walls, cx, cy, 0.0, 1.0));
            c.rearImages.push_back(imageSources(walls, cx, cy, -cab.boxDepth, -1.0));
        }
        const double w = cab.roomWidthM, l = cab.roomLengthM, h = cab.roomHeightM;
        RoomTailInputs in;
        in.volume = w * l * h;
        in.surface = 2.0 * (l * h + w * h + w * l);
        in.cab = &cab;
        in.distance = c.apexDistance;
        // The tail fades in between half the shortest and twice the longest side, as travel times.
        // A room of 3 x 5 x 2.5 m gives about 3.6 ms to 29 ms.
        in.start = std::min({w, l, h}) * 0.5 / 343.0;
        in.end = 2.0 * std::max({w, l, h}) / 343.0;
        in.n = n;
        // Uncapped on purpose: roomTail measures the energy over the full length, while stored
        // limits what goes into the buffer.
        in.tailLength = lengthSamples(cab, std::numeric_limits<size_t>::max());
        in.stored = std::min(in.tailLength, n);
        // Both tails shape the same noise and so differ only in decay and level. The vector is
        // local, so in.noise is valid only inside this block.
        const std::vector<double> noise = roomNoise(cab, c.mic, in.tailLength);
        in.noise = &noise;
        c.roomTailLow = roomTail(cab.roomAbsorption, in);
        c.roomTailHigh = roomTail(cab.roomAbsorptionHigh, in);
    }
    if (cab.tailTop.gain > 0.0) c.topTailSpectrum = noiseTail(cab.tailTop.ms, cab, n, 0u);
    // The salt gives this tail a different noise sequence from the top tail, though both are
    // seeded from the same box.
    if (cab.boxTail.gain > 0.0) c.boxTailSpectrum = noiseTail(cab.boxTail.ms, cab, n, 0x9E3779B9u);
    // A half back wins over an open back and blends the two gains: 0.2 open and 0.6 closed at a
    // closed fraction of 0.75 give 0.5.
    if (cab.openBack && !cab.halfBack)
        c.boxTailLevel = cab.boxTail.openGain;
    else if (cab.halfBack)
        c.boxTailLevel = cab.boxTail.openGain * (1.0 - cab.halfBackClosedFraction) +
                         cab.boxTail.gain * cab.halfBackClosedFraction;
    else
        c.boxTailLevel = cab.boxTail.gain;

    // Source geometry that every bin reads.
    for (const auto& driver : c.elements) {
        std::vector<std::vector<PathPoint>> paths;
        for (const ConeElement& e : driver) paths.push_back(pathsFrom(c, e.x, e.y, e.z, 1.0));
        c.elementPaths.push_back(std::move(paths));
    }
    const double radiusOfBox = c.equivalentRadius;
    // The lower bound keeps the division below finite for a microphone right at the front.
    const double rm = std::max(0.005, cab.micDistance);
    const double theta = std::atan(radiusOfBox / rm);
    const double r0 = (radiusOfBox - theta * rm) * 2.0 / pi;
    // One weight per path that shrinks with distance relative to the squared box depth, held to
    // 0.2 .. 1. With r0 = 0.1, a path of 0.45 m and a depth of 0.3 m it is 0.5.
    auto sigmaOf = [&](const std::vector<PathPoint>& paths) {
        std::vector<double> sigma;
        for (const PathPoint& p : paths)
            sigma.push_back(std::clamp(1.0 - r0 * p.distance / (cab.boxDepth * cab.boxDepth), 0.2, 1.0));
        return sigma;
    };
    // These lists are filled in step, so one driver index fits them all.
    for (const auto& [cx, cy] : cab.drivers) {
        c.capPaths.push_back(pathsFrom(c, cx, cy, -cab.coneDepthFraction * a, 1.0));
        c.rearPaths.push_back(pathsFrom(c, cx, cy, -cab.boxDepth, 1.0));
        c.rearSigma.push_back(sigmaOf(c.rearPaths.back()));
        // The rear source mirrored in the wall behind the box: a depth of 0.3 m and a wall 0.5 m
        // behind it put the image at z = -1.3.
        c.wallPaths.push_back(
            pathsFrom(c, cx, cy, -2.0 * cab.backWallM - cab.boxDepth, cab.backWallReflection));
        c.wallSigma.push_back(sigmaOf(c.wallPaths.back()));
    }
    c.portPaths = pathsFrom(c, cab.portX, cab.portY, 0.0, 1.0);
    c.hornPaths = pathsFrom(c, cab.hornX, cab.hornY, -cab.hornExtraDepthM, 1.0);
    for (const auto& edge : c.edgePoints) {
        const double d1 = std::hypot(edge[0] - cx0, edge[1] - cy0);
        PathPoint p;
        p.mic = micGeometry(c.mic, edge[0] - c.mic.x, edge[1] - c.mic.y, -c.mic.z);
        p.distance = p.mic.distance;
        // The delay covers both legs, driver to edge and edge to microphone, whereas distance
        // holds only the second.
        p.delay = (d1 + p.distance) / 343.0 - c.arrival;
        c.edgePaths.push_back(p);
    }
    // Six directions, both ways along each axis, at a distance of 3 m.
    for (int axis = 0; axis < 3; ++axis)
        for (double sign : {3.0, -3.0}) {
            double d[3] = {0.0, 0.0, 0.0};
            d[axis] = sign;
            c.diffuseDirections.push_back(micGeometry(c.mic, d[0], d[1], d[2]));
        }
}

}  // namespace

void fftForward(std::vector<Complex>& data) {
    fft(data, false);
}
void fftInverse(std::vector<Complex>& data) {
    fft(data, true);
}

// Coefficients are divided by a0, so the leading 1 of the denominator is implied. The gain matters
// only for "peak", and any other kind than the three gives a default Biquad. q must not be 0.
Biquad designBiquad(std::string_view kind, double hz, double q, double gainDb, double sampleRate) {
    const double w0 = 2.0 * pi * hz / sampleRate;
    const double c = std::cos(w0);
    const double alpha = std::sin(w0) / (2.0 * q);
    // Divided by 40 because the peak's centre gain is amp squared: 6 dB gives 1.41 here and about
    // 2 at the centre.
    const double amp = std::pow(10.0, gainDb / 40.0);
    double b0, b1, b2, a0, a1, a2;
    if (kind == "peak") {
        b0 = 1.0 + alpha * amp, b1 = -2.0 * c, b2 = 1.0 - alpha * amp;
        a0 = 1.0 + alpha / amp, a1 = -2.0 * c, a2 = 1.0 - alpha / amp;
    } else if (kind == "hp") {
        b0 = b2 = (1.0 + c) / 2.0, b1 = -(1.0 + c);
        a0 = 1.0 + alpha, a1 = -2.0 * c, a2 = 1.0 - alpha;
    } else if (kind == "lp") {
        b0 = b2 = (1.0 - c) / 2.0, b1 = 1.0 - c;
        a0 = 1.0 + alpha, a1 = -2.0 * c, a2 = 1.0 - alpha;
    } else {
        return Biquad{};
    }
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

// w is in radians per second. Sections act in series, so their responses multiply, and an empty
// list gives 1.
Complex biquadResponse(const std::vector<Biquad>& sections, double w, double sampleRate) {
    const Complex z1 = std::polar(1.0, -w / sampleRate);
    const Complex z2 = z1 * z1;
    Complex product = 1.0;
    for (const Biquad& b : sections)
        product *= (b.b0 + b.b1 * z1 + b.b2 * z2) / (1.0 + b.a1 * z1 + b.a2 * z2);
    return product;
}

std::vector<ConeElement> coneElements(const Cab& cab, double cx, double cy) {
    const double a = cab.effectiveRadius;
    std::vector<ConeElement> elements;
    elements.reserve(112);
    for (int r = 0; r < 7; ++r) {
        const double u0 = r / 7.0, u1 = (r + 1) / 7.0;
        const double m = (u0 + u1) / 2.0;
        for (int s = 0; s < 16; ++s) {
            ConeElement e;
            // The element's share of the cone area. Rings grow outwards, the innermost having 1/49
            // and the outermost 13/49, and the 112 weights add up to 1.
            e.weight = (u1 * u1 - u0 * u0) / 16.0;
            e.radius = m;
            // Odd rings are turned by half a step so that the elements do not line up in spokes.
            e.angle = ((r % 2 == 1 ? 0.5 : 0.0) + s) * 2.0 * pi / 16.0;
            e.x = cx + std::cos(e.angle) * m * a;
            e.y = cy + std::sin(e.angle) * m * a;
            // The cone is deepest at its centre and reaches z = 0 at the rim.
            e.z = -cab.coneDepthFraction * a * (1.0 - m);
            elements.push_back(e);
        }
    }
    return elements;
}

MicPose micPose(const Cab& cab) {
    MicPose pose;
    const double cx = cab.drivers.empty() ? 0.0 : cab.drivers.front().first;
    const double cy = cab.drivers.empty() ? 0.0 : cab.drivers.front().second;
    const double r = std::hypot(cab.micX, cab.micY);
    // The tilt leans towards the first driver's centre. A microphone on the centre has no such
    // direction and leans towards -x instead of dividing by 0.
    const double ux = r > 1e-6 ? -cab.micX / r : -1.0;
    const double uy = r > 1e-6 ? -cab.micY / r : 0.0;
    // micX and micY count in cone radii, while micDistance is used as a plain length.
    pose.x = cx + cab.effectiveRadius * cab.micX;
    pose.y = cy + cab.effectiveRadius * cab.micY;
    pose.z = cab.micDistance;
    const double t = cab.micAngle * pi / 180.0;
    pose.ax = std::sin(t) * ux;
    pose.ay = std::sin(t) * uy;
    pose.az = -std::cos(t);
    return pose;
}

// Takes the vector from the microphone to the source, which must not have length 0.
MicGeometry micGeometry(const MicPose& pose, double dx, double dy, double dz) {
    MicGeometry g;
    g.distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Rounding can push the cosine just past 1, where acos returns NaN.
    g.cosine = std::clamp((dx * pose.ax + dy * pose.ay + dz * pose.az) / g.distance, -1.0, 1.0);
    const double t = std::acos(g.cosine) * 180.0 / pi;
    // Straight segments through 2.5 at 60 degrees, 4 at 90 and 6 at 180; 75 degrees gives 3.25.
    g.offAxis = t <= 60.0   ? t * 2.5 / 60.0
                : t <= 90.0 ? 2.5 + (t - 60.0) * 1.5 / 30.0
                            : 4.0 + (t - 90.0) * 2.0 / 90.0;
    return g;
}

MicAtFrequency micAtFrequency(const Cab& cab, double f) {
    MicAtFrequency m;
    m.k0 = 2.0 * pi * f / 343.0;
    // A first-order high-pass factor that stops the proximity boost from growing without end
    // towards low frequencies.
    if (cab.proximityCornerHz > 0.0) {
        const Complex x(0.0, f / cab.proximityCornerHz);
        m.corner = x / (1.0 + x);
    }
    // Off-axis loss sets in above 1 kHz and is complete at offAxisHz, counted in octaves: with 4
    // kHz, 2 kHz gives 0.5. offAxisHz must not be 1 kHz itself, where the divisor is 0.
    m.spread = std::clamp(std::log2(f / 1000.0) / std::log2(cab.offAxisHz / 1000.0), 0.0, 1.0);
    return m;
}

Complex micResponseAt(const Cab& cab, const MicGeometry& g, const MicAtFrequency& m) {
    // The boost grows with shorter distance and lower frequency. The added 0.02 keeps it finite
    // close up, but k0 must not be 0, so f = 0 cannot be evaluated.
    Complex proximity = cab.proximityStrength * 0.55 / (Complex(0.0, m.k0) * (g.distance + 0.02));
    if (cab.proximityCornerHz > 0.0) proximity *= m.corner;
    // A figure-8 follows the cosine alone, negative from behind, and takes no off-axis loss.
    if (cab.figure8) return g.cosine * (1.0 + proximity);
    // An offAxis of 4, reached at 90 degrees, gives the full offAxisDb; directly behind it is one
    // and a half times that.
    const double loss = g.offAxis * cab.offAxisDb / 4.0 * m.spread;
    return (0.5 + 0.5 * g.cosine * (1.0 + proximity)) * std::pow(10.0, -loss / 20.0);
}

Complex micResponseAt(const Cab& cab, const MicGeometry& g, double f) {
    return micResponseAt(cab, g, micAtFrequency(cab, f));
}

Complex micResponse(const Cab& cab, const MicPose& pose, double dx, double dy, double dz, double f) {
    return micResponseAt(cab, micGeometry(pose, dx, dy, dz), f);
}

// Runs fn for bins 1 to count - 1, leaving out bin 0. Calls happen at the same time on several
// threads, so fn must not write anything that another bin uses. threadLimit can only lower the
// number of workers; 0 or less sets no limit.
void forEachBin(size_t count, const std::function<void(size_t)>& fn, int threadLimit) {
    if (count < 2) return;
    const size_t bins = count - 1;
    const unsigned hardware = std::thread::hardware_concurrency();
    size_t workers = hardware == 0 ? 1 : std::min<size_t>(hardware, 4);
    if (threadLimit > 0) workers = std::min<size_t>(workers, static_cast<size_t>(threadLimit));
    // Rounded up, so late workers may have nothing to do: 9 bins over 4 workers make chunks of 3,
    // and the fourth is skipped.
    const size_t chunk = (bins + workers - 1) / workers;
    auto run = [&fn](size_t from, size_t to) {
        for (size_t k = from; k < to; ++k) fn(k);
    };
    // Futures left behind by a failed start are waited for when destroyed.
    std::vector<std::future<void>> futures;
    for (size_t j = 1; j < workers; ++j) {
        const size_t from = 1 + j * chunk;
        const size_t to = std::min(1 + (j + 1) * chunk, count);
        if (from >= to) continue;
        futures.push_back(std::async(std::launch::async, run, from, to));
    }
    // The calling thread takes the first chunk itself.
    run(1, std::min(chunk, bins) + 1);
    // get() waits and passes on an exception thrown in a worker.
    for (auto& future : futures) future.get();
}

std::vector<double> render(const Cab& cab, size_t length, int threadLimit) {
    // No drivers, or no spectrum to speak of: silence of the asked length.
    if (cab.drivers.empty() || length < 4) return std::vector<double>(length, 0.0);
    // The size goes to the transform unchanged, which throws unless it is a power of two.
    size_t n = length;
    // Longer renders with a room double the size until the model's length plus 10% fits: 400 ms at
    // 48 kHz needs 21120, so 16384 becomes 32768.
    if (length >= 8193 && cab.roomWidthM > 0.0)
        while (cab.lengthMs * 1.1 * cab.sampleRate / 1000.0 > static_cast<double>(n)) {
            // An endless length would double the size until it wraps to 0 and
            // then loop for ever.
            if (n > std::numeric_limits<size_t>::max() / 4)
                throw std::length_error("cabinet synthesis: response too long");
            n *= 2;
        }

    BinContext context;
    buildContext(context, cab, n);
    forEachBin(
        n / 2 + 1, [&context](size_t k) { binResponse(context, k); }, threadLimit);

    std::vector<Complex>& spectrum = context.spectrum;
    // A real signal needs mirrored, conjugated upper bins. Only the lower half was computed.
    if (n > 3)
        for (size_t k = 1; k < n / 2; ++k) spectrum[n - k] = std::conj(spectrum[k]);
    // Bin 0 is never computed, so the response has no constant offset.
    spectrum[0] = 0.0;
    fftInverse(spectrum);

    // The result has the model's length, capped at n, and can therefore be shorter or longer than
    // the length asked for.
    const size_t count = std::min(n, lengthSamples(cab, n));
    const long fade = std::lround(cab.sampleRate * cab.tailFadeMs / 1000.0);
    const long fadeStart = static_cast<long>(count) - fade;
    std::vector<double> out(count);
    for (size_t i = 0; i < count; ++i) {
        const long li = static_cast<long>(i);
        // A half cosine from 1 down to nearly 0 at the last sample. Without a fade, fadeStart
        // equals count and the division by 0 is never reached; a fade longer than the response
        // starts already below 1.
        const double w =
            li < fadeStart ? 1.0 : 0.5 + 0.5 * std::cos((li - fadeStart) * pi / static_cast<double>(fade));
        // Dividing by n makes up for the unscaled inverse transform.
        out[i] = spectrum[i].real() / static_cast<double>(n) * w;
    }
    return out;
}

}  // namespace cabir::synth
