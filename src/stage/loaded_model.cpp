/*
 * Turns the bytes of a capture into a model that is ready to run, and runs it. build loads the
 * channel models through loadDsps, works out gain and warm-up length, and lets configure size the
 * buffers and warm the models; configure ends in reset. A later configure can add the second
 * channel from the kept bytes. The ready flag carries the outcome: configure clears it first and
 * sets it only at the end, and reset does nothing without it. Exceptions stop in build, which
 * returns null, and in configure, which leaves ready false.
 */
#include "stage/loaded_model.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "nam/get_dsp.h"
#include "stage/direct_build.h"
#include "stage/qorm.h"

namespace tarnwick::nam {
namespace {

// What the loader lets a container make it allocate before any model exists.
constexpr std::size_t decodeElementLimit = 16777216;
constexpr std::size_t unpackByteLimit = 67108864;

constexpr double referenceRate = 48000.0;
// In hertz: a declared rate of 48000.4 passes, 44100 does not.
constexpr double rateTolerance = 0.5;
constexpr double targetLoudnessDb = -18.0;
// First block size for which 2 * block + 16 would exceed an int; one less gives 2147483646, which
// still fits. The model block has the same limit.
constexpr int maxBlockArgument = 1073741816;
constexpr double maxModelBlock = 1073741815.0;
constexpr double maxTail = 2147483646.0;

// The models are run with one input and one output pointer, so any other channel count must be
// refused before process is called.
bool isMonoInMonoOut(const ::nam::DSP& model) {
    return model.NumInputChannels() == 1 && model.NumOutputChannels() == 1;
}

template <typename Build>
int buildChannels(int count, const Build& buildOne, std::array<std::unique_ptr<::nam::DSP>, 2>& out,
                  const detail::Summary& summary) {
    // Reads summary.recurrent, so the summary must be filled before this call. Other counts are
    // clamped: 0 builds one model, 3 builds two.
    const int n = summary.recurrent ? 2 : std::clamp(count, 1, 2);
    for (int i = 0; i < n; ++i) out[static_cast<std::size_t>(i)] = buildOne();
    return n;
}

}  // namespace

int detail::loadDsps(const std::byte* data, std::size_t size, int count,
                     std::array<std::unique_ptr<::nam::DSP>, 2>& out, Summary& summary) {
    // Declared out here because text may point into it until parsing is done.
    std::vector<char> unpacked;
    const char* text = reinterpret_cast<const char*>(data);
    std::size_t textSize = data == nullptr ? 0 : size;
    if (qorm::isQorm(data, size)) {
        const qorm::Decoded decoded = qorm::decode(data, size, decodeElementLimit);
        if (!decoded.valid) throw std::runtime_error("qorm: not a capture");
        // Documents the direct builder declines are unpacked to JSON text and take the same route
        // as a plain JSON capture.
        if (directBuildable(decoded.model)) {
            summary = summarize(decoded.model);
            return buildChannels(
                count, [&] { return buildDirect(decoded); }, out, summary);
        }
        unpacked = qorm::unpack(data, size, unpackByteLimit);
        if (unpacked.empty()) throw std::runtime_error("qorm: not a capture");
        text = unpacked.data();
        textSize = unpacked.size();
    } else if (!qorm::checkNesting(text, textSize)) {
        // The library's loaders copy and walk the document recursively, so a hostile
        // file nested hundreds of thousands of levels deep would overflow the stack.
        // Captures nest a handful of levels; the container's bound serves here too.
        throw std::runtime_error("capture nested too deeply");
    }
    // Null or empty input leaves an empty range, which the parser reports by throwing.
    const char* end = text == nullptr ? nullptr : text + textSize;
    const nlohmann::json document = nlohmann::json::parse(text, end, nullptr, true, false);
    summary = summarize(document);
    return buildChannels(
        count, [&] { return ::nam::get_dsp(document); }, out, summary);
}

// The delete needs the full definition of Prepared, which comes from loaded_model.h.
void NamStage::PreparedDeleter::operator()(Prepared* prepared) const noexcept {
    delete prepared;
}

NamStage::PreparedPtr NamStage::build(const std::byte* data, std::size_t size,
                                      std::shared_ptr<const std::vector<std::byte>>& holder, int block,
                                      int channels, double sampleRate, float trimDb, Warm warm) {
    try {
        detail::Summary summary;
        std::array<std::unique_ptr<::nam::DSP>, 2> dsps;
        const int n = detail::loadDsps(data, size, channels == 1 ? 1 : 2, dsps, summary);
        // A single model keeps the source bytes so that configure can build the second one later.
        // A holder that is already filled is shared instead of copied, so it must hold this same
        // capture.
        if (n == 1 && !holder) holder = std::make_shared<const std::vector<std::byte>>(data, data + size);

        ::nam::DSP& first = *dsps[0];
        const double declared = first.GetExpectedSampleRate();
        // A declared rate of zero or below counts as undeclared and is accepted.
        if (!isMonoInMonoOut(first) || (declared > 0.0 && std::abs(declared - referenceRate) > rateTolerance))
            return nullptr;

        auto model = std::make_unique<LoadedModel>();
        if (n == 1) model->bytes = holder;
        model->prewarm = summary.bound;
        model->extraTail = summary.extraTail;
        model->recurrent = summary.recurrent;
        model->declaredRate = declared;
        // Takes the larger of the estimate from the document and the library's own figure, so
        // neither can shorten the warm-up.
        model->prewarm = std::max(model->prewarm, static_cast<std::int32_t>(first.GetPrewarmSamples()));
        if (first.HasLoudness()) {
            model->loudness = first.GetLoudness();
            model->hasLoudness = true;
            // A loudness of -24 dB gives +6 dB, a factor of about 2 when the trim is 0.
            const auto normalise = static_cast<float>(targetLoudnessDb - model->loudness);
            model->gain = std::pow(10.0f, (trimDb + normalise) * 0.05f);
        } else {
            model->gain = std::pow(10.0f, trimDb * 0.05f);
        }
        model->models = std::move(dsps);

        const int configuredBlock = std::max(block, 1);
        // The light path turns off the prewarm inside Reset, so configure runs just one silent
        // block per model. The flag is restored afterwards so that later resets prewarm again.
        // Recurrent models take the full path.
        if (warm == Warm::Light && !model->recurrent) {
            for (auto& dsp : model->models)
                if (dsp) dsp->SetPrewarmOnReset(false);
            model->configure(configuredBlock, n, sampleRate);
            for (auto& dsp : model->models)
                if (dsp) dsp->SetPrewarmOnReset(true);
        } else {
            model->configure(configuredBlock, n, sampleRate);
        }
        // configure throws nothing, so this flag is the one sign that it failed.
        if (!model->ready) return nullptr;

        PreparedPtr prepared(new Prepared);
        prepared->model = std::move(model);
        return prepared;
    } catch (...) {
        return nullptr;
    }
}

void NamStage::LoadedModel::configure(int newBlock, int channels, double sampleRate) noexcept {
    ready = false;
    try {
        if (channels >= 2 && !models[1]) {
            // Without the bytes a second channel cannot be built, and the model stays not ready.
            if (!bytes) return;
            detail::Summary unused;
            std::array<std::unique_ptr<::nam::DSP>, 2> extra;
            if (detail::loadDsps(bytes->data(), bytes->size(), 1, extra, unused) != 1 ||
                !isMonoInMonoOut(*extra[0]))
                return;
            models[1] = std::move(extra[0]);
            // Both channels exist now, so this share of the bytes can go.
            bytes.reset();
        }

        hostRate = sampleRate;
        block = std::max(newBlock, 1);
        rateMatch = NamStage::rateMatch(sampleRate, declaredRate);
        const double modelRate = rateMatch.modelRate;

        double frames = block;
        if (rateMatch.resample) {
            if (sampleRate <= 0.0) return;
            // Host frames converted to model frames, rounded up: 512 frames at 44100 Hz make 558
            // at 48000 Hz, and 574 with the margin of 16 below.
            frames = std::ceil(modelRate / sampleRate * block);
        }
        if (block >= maxBlockArgument) return;
        frames += 16.0;
        // Written as a negation so that a NaN is refused too. The range check must come before the
        // cast.
        if (!(frames >= 1.0 && frames <= maxModelBlock)) return;
        modelBlock = static_cast<std::int32_t>(frames);

        for (ChannelPath& path : paths) {
            path.input.design(2 * block + 16, sampleRate, modelRate);
            path.output.design(2 * modelBlock + 16, modelRate, sampleRate);
            path.modelIn.assign(static_cast<std::size_t>(modelBlock), 0.0f);
            path.modelOut.assign(static_cast<std::size_t>(modelBlock), 0.0f);
        }

        double t = prewarm;
        // A recurrent model gets at least half a second, since its state has no fixed length.
        if (recurrent) t = std::max(modelRate * 0.5, static_cast<double>(prewarm));
        t += extraTail;
        // Converts the tail to host samples with a margin of 64 on either side. A tail of 4095 at
        // 48000 Hz becomes 3822 + 64 = 3886 at 44100 Hz.
        if (rateMatch.resample) t = std::ceil(hostRate / modelRate * (t + 64.0)) + 64.0;
        t = std::min(t, maxTail);
        tail = t < 1.0 ? 0 : static_cast<std::int32_t>(t);
        // Channels that are live owe a full tail, which the reset at the end then flushes.
        for (std::size_t c = 0; c < 2; ++c) tailLeft[c] = live[c] ? tail : 0;

        scratch.assign(static_cast<std::size_t>(block), 0.0f);

        for (auto& dsp : models)
            if (dsp) dsp->Reset(modelRate, modelBlock);

        // A model that prewarmed itself inside Reset is settled; the others get one
        // block of silence so their first audio block does not pay for first use.
        for (auto& dsp : models) {
            if (!dsp || (dsp->GetPrewarmSamples() >= 1 && dsp->GetPrewarmOnReset())) continue;
            std::fill(paths[0].modelIn.begin(), paths[0].modelIn.end(), 0.0f);
            float* in = paths[0].modelIn.data();
            float* out = paths[0].modelOut.data();
            dsp->process(&in, &out, modelBlock);
        }
        // Must be set before reset, which returns at once when the model is not ready.
        ready = true;
        reset();
    } catch (...) {
        ready = false;
    }
}

// Works in place. Without resampling the model sees exactly the given frames; otherwise they pass
// through the input converter, the model and the output converter.
void NamStage::LoadedModel::runChannel(ChannelPath& path, ::nam::DSP& model, float* io, int frames,
                                       float outputGain) noexcept {
    float* in = path.modelIn.data();
    float* out = path.modelOut.data();
    if (!rateMatch.resample) {
        std::copy(io, io + frames, in);
        model.process(&in, &out, frames);
        for (int i = 0; i < frames; ++i) io[i] = out[i] * outputGain;
        return;
    }
    path.input.push(io, frames);
    const int produced = path.input.pull(in, modelBlock);
    // The converter may have no complete output yet, in which case the model is not run.
    if (produced > 0) {
        model.process(&in, &out, produced);
        path.output.push(out, produced);
    }
    const int got = path.output.pull(io, frames);
    // When fewer samples come back than were asked for, the rest is silence, so the caller gets a
    // full block.
    std::fill(io + got, io + frames, 0.0f);
    for (int i = 0; i < frames; ++i) io[i] *= outputGain;
}

// Splits the count into chunks of at most block samples, the size of scratch: 1200 with a block of
// 512 runs as 512, 512 and 176. The zeros are written anew each time because runChannel overwrites
// them.
void NamStage::LoadedModel::feedSilence(int channel, int count) noexcept {
    ::nam::DSP* model = models[static_cast<std::size_t>(channel)].get();
    if (model == nullptr) return;
    while (count > 0) {
        const int n = std::min(count, block);
        std::fill(scratch.begin(), scratch.begin() + n, 0.0f);
        runChannel(paths[static_cast<std::size_t>(channel)], *model, scratch.data(), n, 1.0f);
        count -= n;
    }
}

void NamStage::LoadedModel::reset() noexcept {
    if (!ready) return;
    for (std::size_t c = 0; c < 2; ++c) {
        if (!models[c]) continue;
        // A live recurrent channel is flushed with the whole tail; other models need only what is
        // left of theirs.
        const int flush = recurrent ? (live[c] ? tail : 0) : tailLeft[c];
        feedSilence(static_cast<int>(c), flush);
        // Cleared after the flush, because the silence itself passes through the converters.
        paths[c].input.clear();
        paths[c].output.clear();
        tailLeft[c] = 0;
        if (!recurrent) live[c] = false;
    }
}

void NamStage::LoadedModel::destroy() noexcept {
    ready = false;
    for (auto& dsp : models) dsp.reset();
    bytes.reset();
    // Swapping with an empty vector gives the memory back, which clear would not guarantee.
    std::vector<float>().swap(scratch);
    for (ChannelPath& path : paths) path = ChannelPath{};
}

}  // namespace tarnwick::nam
