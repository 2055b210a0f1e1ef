/*
 * Turns a cabinet definition into a WAV image held in memory. The box name selects a parsed
 * section table, the renderer produces a mix from it, and the equaliser, a finiteness check and
 * the 24-bit encoder follow in that order. The renderer outlives a call and holds responses that
 * belong to one table, so it is told the table before it renders. Exceptions caught on the way
 * come back as a result with a null wav and a reason.
 */
#include "synth/drawn_cab.h"

#include <cmath>
#include <exception>
#include <numbers>

#include "BinaryData.h"
#include "GuitarCabData.h"
#include "cabinets/cabinet_catalog.h"

namespace cabir::synth {

namespace {

constexpr double pi = std::numbers::pi;

// Runs the biquads one after another over the whole block, starting each from zero state. The work
// is done in double and rounded to float once at the end, so rounding does not build up between
// sections.
void runSections(const std::vector<Biquad>& sections, std::vector<float>& samples) {
    if (samples.empty()) return;
    std::vector<double> x(samples.begin(), samples.end());
    for (const Biquad& b : sections) {
        double z1 = 0.0, z2 = 0.0;
        for (double& v : x) {
            const double in = v;
            const double y = b.b0 * in + z1;
            // z1 takes the old z2, so it has to be updated before z2 is overwritten.
            z1 = b.b1 * in - b.a1 * y + z2;
            z2 = b.b2 * in - b.a2 * y;
            v = y;
        }
    }
    for (size_t i = 0; i < x.size(); ++i) samples[i] = static_cast<float>(x[i]);
}

// Writes by shifting, so the bytes come out little-endian on any host. The caller makes sure that
// four bytes exist from at onwards.
void put32(juce::MemoryBlock& m, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        static_cast<uint8_t*>(m.getData())[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void put16(juce::MemoryBlock& m, size_t at, uint16_t v) {
    static_cast<uint8_t*>(m.getData())[at] = static_cast<uint8_t>(v);
    static_cast<uint8_t*>(m.getData())[at + 1] = static_cast<uint8_t>(v >> 8);
}

void putTag(juce::MemoryBlock& m, size_t at, const char* tag) {
    m.copyFrom(tag, static_cast<int>(at), 4);
}

}  // namespace

const SectionTable& bassSections() {
    // Built once, even when threads race for the first call. The address then stays fixed, which
    // PairRenderer::useTable needs, as it tells tables apart by address.
    static const SectionTable table =
        parseTable(std::string_view(BinaryData::cabinets_txt, BinaryData::cabinets_txtSize), {});
    return table;
}

const SectionTable& guitarSections() {
    static const SectionTable table = parseTable(
        std::string_view(GuitarCabData::guitarcabinets_txt, GuitarCabData::guitarcabinets_txtSize), {});
    return table;
}

const SectionTable& sectionsForBox(const std::string& box) {
    if (catalog::hasBox(catalog::bass(), box)) return bassSections();
    if (catalog::hasBox(catalog::guitar(), box)) return guitarSections();
    return bassSections();
}

void designButterworth(std::vector<Biquad>& list, bool highPass, int slope, double hz) {
    // First-order bilinear design with the corner prewarped by the tangent. At 12000 Hz k is 1, so
    // a low-pass gets b0 = b1 = 0.5 and a1 = 0, and a high-pass gets 0.5 and -0.5.
    if (slope <= 6) {
        const double k = std::tan(pi * hz / 48000.0);
        Biquad b;
        b.b0 = highPass ? 1.0 / (1.0 + k) : k / (1.0 + k);
        b.b1 = highPass ? -1.0 / (1.0 + k) : k / (1.0 + k);
        b.a1 = (k - 1.0) / (k + 1.0);
        list.push_back(b);
        return;
    }
    if (slope < 12) return;
    const int order = slope / 6;
    for (int k = 0; k < slope / 12; ++k) {
        // Each conjugate pole pair of the Butterworth circle becomes one biquad with its own Q. A
        // slope of 12 gives 0.707; a slope of 24 (order 4) gives 0.541 and 1.307.
        const double q = 1.0 / (2.0 * std::cos((2 * k + 1) * pi / (2.0 * order)));
        list.push_back(designBiquad(highPass ? "hp" : "lp", hz, q, 0.0, 48000.0));
    }
}

void applyEq(const Eq& eq, PairMix& mix) {
    if (!eq.on) return;
    std::vector<Biquad> sections;
    // The cap keeps the corner below the 24000 Hz Nyquist limit, where the tangent in the design
    // runs to infinity. A low-pass that high is left out instead.
    if (eq.high_pass > 0.0)
        designButterworth(sections, true, eq.high_pass_slope, std::min(eq.high_pass, 21600.0));
    if (eq.low_pass > 0.0 && eq.low_pass < 21600.0)
        designButterworth(sections, false, eq.low_pass_slope, eq.low_pass);
    for (const Bell& bell : eq.bells)
        if (std::abs(bell.db) >= 0.05 && bell.hz < 21600.0)
            sections.push_back(designBiquad("peak", bell.hz, bell.q, bell.db, 48000.0));
    if (sections.empty()) return;
    runSections(sections, mix.mix);
    runSections(sections, mix.partA);
    runSections(sections, mix.partB);
    float peak = 0.0f;
    for (float v : mix.mix) peak = std::max(peak, std::abs(v));
    // The floor avoids dividing by zero on a silent mix. The parts take the mix's factor, not
    // their own, so that they still add up to the mix.
    const float k = static_cast<float>(0.5 / std::max(1e-12, static_cast<double>(peak)));
    for (auto* seq : {&mix.mix, &mix.partA, &mix.partB})
        for (float& v : *seq) v *= k;
}

juce::MemoryBlock wavImage(const std::vector<float>& samples) {
    const size_t n = samples.size();
    const size_t data = 3 * n;
    // RIFF chunks are padded to an even length. The pad counts in the RIFF size but not in the
    // data size: 3 samples give 9 data bytes, 1 pad byte, a RIFF size of 46 and a block of 54
    // bytes.
    const size_t pad = data % 2;
    juce::MemoryBlock m(44 + data + pad, true);
    putTag(m, 0, "RIFF");
    put32(m, 4, static_cast<uint32_t>(36 + data + pad));
    putTag(m, 8, "WAVE");
    putTag(m, 12, "fmt ");
    put32(m, 16, 16);
    put16(m, 20, 1);
    put16(m, 22, 1);
    put32(m, 24, 48000);
    put32(m, 28, 144000);
    put16(m, 32, 3);
    put16(m, 34, 24);
    putTag(m, 36, "data");
    put32(m, 40, static_cast<uint32_t>(data));
    auto* out = static_cast<uint8_t*>(m.getData()) + 44;
    for (size_t i = 0; i < n; ++i) {
        const float x = samples[i];
        int32_t v = -8388608;
        // Full scale is lopsided in two's complement: 1.0 would become 8388608, one more than 24
        // bits hold, so it is capped at 8388607, while -1.0 fits exactly. 0.5 becomes 4194304.
        if (!(x < -1.0f))
            v = static_cast<int32_t>(
                std::lround(std::min(static_cast<double>(x), 8388607.0 / 8388608.0) * 8388608.0));
        const auto u = static_cast<uint32_t>(v);
        out[3 * i] = static_cast<uint8_t>(u);
        out[3 * i + 1] = static_cast<uint8_t>(u >> 8);
        out[3 * i + 2] = static_cast<uint8_t>(u >> 16);
    }
    return m;
}

DrawnCab renderDrawnCab(std::unique_ptr<PairRenderer>& renderer, const State& state, bool fast,
                        int threadLimit) {
    const SectionTable* table = nullptr;
    try {
        // The lookup runs before the other overload's try block is entered, so its exceptions need
        // their own handler here.
        table = &sectionsForBox(state.box);
    } catch (const std::exception& e) {
        return DrawnCab{nullptr, nullptr, e.what()};
    }
    return renderDrawnCab(renderer, *table, state, fast, threadLimit);
}

DrawnCab renderDrawnCab(std::unique_ptr<PairRenderer>& renderer, const SectionTable& table,
                        const State& state, bool fast, int threadLimit) {
    // A render that cannot finish (no thread, no memory) must not take the
    // program down: it is reported as failed and the caller keeps what it has.
    try {
        if (!renderer) renderer = std::make_unique<PairRenderer>();
        renderer->useTable(&table);
        const Pair pair = makePair(state);
        const size_t length = fast ? 8192 : 16384;
        // makePair sets the blend to zero when a microphone is off and puts the one to render in
        // pair.a, which is the one single() reads.
        PairMix mix = pair.blend <= 0.0 ? renderer->single(table, state, pair, length, threadLimit)
                                        : renderer->mixed(table, state, pair, length, threadLimit);
        applyEq(state.eq, mix);
        // A definition with a non-finite placement renders NaN: that is no
        // response, and written out it would read as one of silence.
        for (const auto* seq : {&mix.mix, &mix.partA, &mix.partB})
            for (float v : *seq)
                if (!std::isfinite(v)) return DrawnCab{nullptr, nullptr, "the render is not finite"};
        DrawnCab result;
        result.wav = std::make_shared<const juce::MemoryBlock>(wavImage(mix.mix));
        // Only a blend of two microphones fills the parts. They are moved out here, so this has to
        // come after the last use of mix.partA and mix.partB.
        if (!mix.partA.empty())
            result.parts =
                std::make_shared<const CabParts>(CabParts{std::move(mix.partA), std::move(mix.partB)});
        return result;
    } catch (const std::exception& e) {
        return DrawnCab{nullptr, nullptr, e.what()};
    } catch (...) {
        return DrawnCab{nullptr, nullptr, "unknown failure"};
    }
}

}  // namespace cabir::synth
