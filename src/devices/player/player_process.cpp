// The audio thread's half of the player. Nothing here allocates, locks or waits.

#include <algorithm>
#include <cmath>

#include "devices/player/rig_player.h"

namespace tarnwick::rigplayer {

using tarnwick::nam::NamStage;

namespace {

// Runs the audio through the player in sub-blocks of at most blockSize frames. process checks the
// call and supplies channel buffers, and processSubBlock takes each sub-block through gains,
// filters, model slots and blending in a fixed order. runSlots decides what may be heard and
// returns its mix and gate ramps, which runDryPath reuses so that the dry signal follows the
// models exactly. Settings arrive through atomics and mailboxes, while filter states, delay lines
// and the slot schedule carry over from one sub-block to the next.
constexpr std::int64_t silentLimit = (std::int64_t{1} << 61) - 1;

double clamp01(double x) {
    return std::clamp(x, 0.0, 1.0);
}

// Size of the largest pole of z*z + a1*z + a2, which sets how long the band rings. Real poles use
// the larger root; a complex pair has radius sqrt(a2). For a1 = -1 and a2 = 0.5 the discriminant
// is -1 and the radius about 0.707.
double poleRadius(const BandCoefficients& c) {
    const double disc = c.a1 * c.a1 - 4.0 * c.a2;
    return disc >= 0.0 ? (std::sqrt(disc) + std::abs(c.a1)) / 2.0 : std::sqrt(std::abs(c.a2));
}

// Blending the coefficients in a straight line is sound for one section: the stable a1, a2 pairs
// form a triangle, so a point between two stable designs is stable too.
BandCoefficients lerp(const BandCoefficients& a, const BandCoefficients& b, double t) {
    return {a.b0 + (b.b0 - a.b0) * t, a.b1 + (b.b1 - a.b1) * t, a.b2 + (b.b2 - a.b2) * t,
            a.a1 + (b.a1 - a.a1) * t, a.a2 + (b.a2 - a.a2) * t};
}

}  // namespace

// Decay over n samples for a time constant of 10 ms: 480 frames at 48 kHz give exp(-1), about
// 0.37. Since n sits in the exponent, two short sub-blocks multiply to the same factor as one long
// one, and glide times do not depend on the host's block size.
float RigPlayer::smoothFactor(int n) const noexcept {
    return std::exp(-static_cast<float>(n) / static_cast<float>(0.01 * sampleRate));
}

// Applies a straight ramp that ends exactly on the stored value, so the next sub-block continues
// without a step. Going from 1.0 to 0.8 over four samples multiplies by 0.95, 0.9, 0.85 and 0.8.
// The multiply is skipped only when both start and target are exactly 1. n must be above zero
// because it divides the ramp.
void RigPlayer::smoothAndApply(Smoothed& g, float t, float* const* io, int numChannels, int n) noexcept {
    const float c = smoothFactor(n);
    const float from = g.value;
    const float next = smoothStep(from, t, c);
    if (!(from == 1.0f && t == 1.0f)) {
        const float step = (next - from) / static_cast<float>(n);
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < n; ++i) io[ch][i] *= from + static_cast<float>(i + 1) * step;
    }
    g.value = next;
}

// Splits the filter into second-order sections plus a first-order one for odd orders, so order 5
// gives three sections and order 8 gives four. An invalid rate, frequency or order leaves count at
// 0, which callers treat as off. The states are not touched, so a running filter keeps its history
// through a redesign.
void RigPlayer::designButterworth(Cascade& cascade, bool highPass, int order, double fc, double fs) {
    cascade.count = 0;
    if (fs <= 0.0 || fc <= 0.0 || order < 1 || order > 8) return;
    // A low pass this high is switched off, from 21600 Hz at 48 kHz. A high pass is held at that
    // limit instead, which keeps tan() below its pole at half the sample rate.
    if (!highPass && fc >= 0.45 * fs) return;
    const double k = std::tan(M_PI * std::min(fc, 0.45 * fs) / fs);
    int count = 0;
    for (int p = 0; p < order / 2; ++p) {
        // Each pair of poles has its own damping. For order 2 the only factor is 2 * sin(45
        // degrees), about 1.414.
        const double h = 2.0 * std::sin((2 * p + 1) * M_PI / (2.0 * order)) * k;
        const double m = 1.0 / (1.0 + h + k * k);
        BandCoefficients c;
        if (highPass) {
            c.b0 = m, c.b1 = -2.0 * m, c.b2 = m;
        } else {
            c.b0 = m * k * k, c.b1 = 2.0 * c.b0, c.b2 = c.b0;
        }
        c.a1 = 2.0 * m * (k * k - 1.0);
        c.a2 = m * (1.0 - h + k * k);
        cascade.sections[static_cast<std::size_t>(count++)] = c;
    }
    if (order % 2 == 1) {
        const double c1 = 1.0 / (k + 1.0);
        BandCoefficients c;
        if (highPass)
            c.b0 = c1, c.b1 = -c1;
        else
            c.b0 = c.b1 = k * c1;
        c.b2 = 0.0;
        c.a1 = (k - 1.0) * c1;
        c.a2 = 0.0;
        cascade.sections[static_cast<std::size_t>(count++)] = c;
    }
    cascade.count = count;
}

// Runs the cascades assigned to this place, in place on io. Place 1 is before the models and place
// 2 after the blending; a cascade that is off has place 0 and matches neither call.
void RigPlayer::runStageFilters(int place, float* const* io, int numChannels, int n) noexcept {
    if (numChannels <= 0 || n <= 0) return;
    for (int which = 0; which < 2; ++which) {
        Cascade& c = cascades[static_cast<std::size_t>(which)];
        if (c.place != place || c.count == 0) continue;
        const int chans = which == 0 ? (numChannels == 1 ? 1 : 2) : std::min(numChannels, 2);
        for (int s = 0; s < c.count; ++s) {
            const BandCoefficients& k = c.sections[static_cast<std::size_t>(s)];
            for (int ch = 0; ch < chans; ++ch) {
                auto& st = c.state[static_cast<std::size_t>(s)][static_cast<std::size_t>(ch)];
                double s1 = st[0], s2 = st[1];
                float* x = io[ch];
                for (int i = 0; i < n; ++i) {
                    const double in = x[i];
                    const double y = k.b0 * in + s1;
                    // s1 must be updated before s2, because it needs the s2 of the previous
                    // sample.
                    s1 = k.b1 * in - k.a1 * y + s2;
                    s2 = k.b2 * in - k.a2 * y;
                    x[i] = static_cast<float>(y);
                }
                // A non-finite sample would stay in a recursive state for good.
                if (!std::isfinite(s1) || !std::isfinite(s2)) s1 = s2 = 0.0;
                st[0] = s1, st[1] = s2;
            }
        }
    }
}

// Runs one side's bands and moves each band gradually to new coefficients. A glide lasts as long
// as the slower of the old and new filter needs to ring down, within limits of about 64 and 2048
// samples at 48 kHz.
void RigPlayer::runBandSet(int side, float* const* io, int numChannels, int n) noexcept {
    BandSet& set = activeBands[static_cast<std::size_t>(side)];
    BandRunner& runner = bandRunners[static_cast<std::size_t>(side)];
    const double r = sampleRate > 0.0 ? sampleRate : 48000.0;
    const int lmin = std::max(1, static_cast<int>(r * 0.0013333333333333333));
    const int lmax = std::max(lmin, static_cast<int>(r * 0.042666666666666665));
    const auto decay = [&](const BandCoefficients& c) -> double {
        const double radius = poleRadius(c);
        if (radius <= 0.0) return 0.0;
        if (radius >= 1.0) return lmax;
        // Samples until the ringing falls to a thousandth, or -60 dB. A radius of 0.99 gives about
        // 687 samples, while 0.5 gives about 10, which the lower limit then raises.
        return std::log(0.001) / std::log(radius);
    };
    for (int b = 0; b < set.count; ++b) {
        auto& band = runner.bands[static_cast<std::size_t>(b)];
        const BandCoefficients& want = set.bands[static_cast<std::size_t>(b)];
        // The comparison is with the glide's target and not with the applied values; otherwise a
        // glide under way would restart in each sub-block and not finish.
        if (want == band.glideTo) continue;
        // applied holds the coefficients of the last sample processed, so a change that arrives in
        // mid-glide carries on from there without a jump.
        band.glideFrom = band.applied;
        band.glideTo = want;
        band.glidePos = 0;
        const double t = std::max(decay(band.glideFrom), decay(want));
        band.glideLength = t <= lmin ? lmin : (t >= lmax ? lmax : static_cast<int>(t));
    }
    const int chans = std::min(numChannels, 2);
    int offset = 0;
    while (offset < n) {
        const int chunk = std::min(n - offset, 64 - runner.phase);
        for (int b = 0; b < set.count; ++b) {
            auto& band = runner.bands[static_cast<std::size_t>(b)];
            const int startPos = band.glidePos;
            BandCoefficients used = band.applied;
            for (int ch = 0; ch < chans; ++ch) {
                auto& st = band.state[static_cast<std::size_t>(ch)];
                double s1 = st[0], s2 = st[1];
                // Both channels start from the same glide position and so get the same
                // coefficients for the same sample. The position is stored only after the last
                // channel.
                int p = startPos;
                float* x = io[ch] + offset;
                for (int i = 0; i < chunk; ++i) {
                    BandCoefficients k;
                    if (p < band.glideLength) {
                        k = lerp(band.glideFrom, band.glideTo, static_cast<double>(p + 1) / band.glideLength);
                        ++p;
                    } else {
                        k = band.glideTo;
                    }
                    const double in = x[i];
                    const double y = k.b0 * in + s1;
                    s1 = k.b1 * in - k.a1 * y + s2;
                    s2 = k.b2 * in - k.a2 * y;
                    x[i] = static_cast<float>(y);
                    used = k;
                }
                if (!std::isfinite(s1) || !std::isfinite(s2)) s1 = s2 = 0.0;
                st[0] = static_cast<float>(s1), st[1] = static_cast<float>(s2);
                if (ch == chans - 1) band.glidePos = p;
            }
            if (chans == 0) band.glidePos = std::min(band.glideLength, startPos + chunk);
            if (chunk > 0) band.applied = chans > 0 ? used : band.glideTo;
        }
        offset += chunk;
        runner.phase = (runner.phase + chunk) % 64;
    }
}

// Convolves in place, or returns with the audio untouched. The channel count must equal the
// player's, so callers pass a valid pointer for each of the player's channels, including those the
// host did not supply.
void RigPlayer::runFilterStage(velomamp::dsp::IrConvolver& s, float* const* io, int n) noexcept {
    if (!s.prepared || !s.convolver.isReady() || s.convolver.getChannels() != channels || n <= 0) return;
    // A convolver that never received a response is still on its empty bank.
    if (s.convolver.getSwitchState() == 0 && s.convolver.getLoaded(s.convolver.getActiveBank(), 0, 0) == 0 &&
        s.convolver.getHead(s.convolver.getActiveBank(), 0).empty())
        return;
    s.convolver.render(io, io, n);
}

void RigPlayer::process(float* const* channelData, int numChannels, int numFrames) noexcept {
    epoch.fetch_add(1);
    if (numChannels < 0 || numFrames < 0 || channelData == nullptr || !prepared || numChannels > channels ||
        numFrames == 0)
        return;
    // A channel that drops out leaves old audio in its delay lines and filters, which would sound
    // again when the channel returns. Going from two channels to one clears channel 1 here.
    if (numChannels < lastNumChannels) {
        for (int ch = numChannels; ch < std::min(lastNumChannels, 2); ++ch) {
            for (auto& line : slotLines) line.history[static_cast<std::size_t>(ch)].fill(0.0f);
            if (blendBlock.active) {
                for (auto& line : blendBlock.dryLines) line.history[static_cast<std::size_t>(ch)].fill(0.0f);
                for (auto& s : blendBlock.slots)
                    for (auto& section : s.allpassState) section[static_cast<std::size_t>(ch)] = 0.0;
                if (ch < static_cast<int>(blendBlock.rings.size()))
                    std::fill(blendBlock.rings[static_cast<std::size_t>(ch)].begin(),
                              blendBlock.rings[static_cast<std::size_t>(ch)].end(), 0.0f);
                for (auto& f : blendBlock.filters) {
                    f.ic1[ch] = 0.0f;
                    f.ic2[ch] = 0.0f;
                }
            }
        }
    }
    lastNumChannels = numChannels;

    // The host may send blocks of any length: 1200 frames with a blockSize of 512 run as 512, 512
    // and 176.
    for (int offset = 0; offset < numFrames; offset += blockSize) {
        const int n = std::min(numFrames - offset, blockSize);
        std::array<float*, 2> io{};
        // Later steps work on all of the player's channels and not just the host's, so a missing
        // or null channel gets a zeroed scratch buffer in place of a pointer that could not be
        // used.
        for (int ch = 0; ch < channels; ++ch) {
            if (ch < numChannels && channelData[ch] != nullptr) {
                io[static_cast<std::size_t>(ch)] = channelData[ch] + offset;
            } else {
                auto& s = scratch[static_cast<std::size_t>(ch)];
                std::fill(s.begin(), s.begin() + n, 0.0f);
                io[static_cast<std::size_t>(ch)] = s.data();
            }
        }
        processSubBlock(io.data(), numChannels, n);
    }
}

// Takes one sub-block through the whole chain, in place. io must hold a valid pointer for each
// player channel, and numChannels says how many the host sent. The order matters: the dry copy
// already contains the input gain and the first stage filters, but not the pre bands, the trim or
// the models.
void RigPlayer::processSubBlock(float* const* io, int numChannels, int n) noexcept {
    // 2. Band sets.
    for (int side = 0; side < 2; ++side) {
        Mailbox& box = mailboxes[static_cast<std::size_t>(side)];
        // Taking the index and leaving -1 in one exchange means that a band set is picked up once.
        // The slot is marked free only after the copy, with release, so the writer cannot reuse it
        // while it is being read.
        const int k = box.current.exchange(-1, std::memory_order_acq_rel);
        if (k < 0) continue;
        const BandSet& incoming = box.slots[static_cast<std::size_t>(k)];
        BandSet& act = activeBands[static_cast<std::size_t>(side)];
        // Bands beyond the old count have no sound to glide from, so they start on their final
        // coefficients with a cleared state. Going from two bands to four prepares bands 2 and 3;
        // the others keep their state, and runBandSet starts their glides.
        for (int b = act.count; b < incoming.count; ++b) {
            auto& band = bandRunners[static_cast<std::size_t>(side)].bands[static_cast<std::size_t>(b)];
            band.applied = band.glideFrom = band.glideTo = incoming.bands[static_cast<std::size_t>(b)];
            band.glidePos = band.glideLength = 0;
            band.state = {};
        }
        act = incoming;
        box.busy[static_cast<std::size_t>(k)].store(0, std::memory_order_release);
    }

    // 3. Monitor input.
    const bool monitor = numChannels > 0 && recorderOn != 0;
    // The chain overwrites io, so the raw input has to be saved now for step 23 to store beside
    // the finished output.
    if (monitor) std::copy(io[0], io[0] + n, recorderCopy.begin());

    // 4. Input gain.
    smoothAndApply(inputNow, inputGain.load(std::memory_order_relaxed), io, numChannels, n);

    // 5. Stage filters.
    const int serial = filterSerial.load(std::memory_order_acquire);
    if (serial != filterSerialSeen || redesignFilters) {
        // The serial is remembered before the settings are read, so a change that raises it later
        // brings another redesign.
        filterSerialSeen = serial;
        redesignFilters = false;
        const StageFilter* settingsOf[2] = {&highPassSetting, &lowPassSetting};
        for (int which = 0; which < 2; ++which) {
            Cascade& c = cascades[static_cast<std::size_t>(which)];
            designButterworth(c, which == 0, settingsOf[which]->order.load(std::memory_order_relaxed),
                              settingsOf[which]->hz.load(std::memory_order_relaxed), sampleRate);
            const int place = c.count > 0 ? settingsOf[which]->place.load(std::memory_order_relaxed) : 0;
            // The state is cleared only when a filter comes on. Moving it between places 1 and 2
            // keeps its history.
            if (c.place == 0 && place != 0) c.state = {};
            c.place = place;
        }
    }
    runStageFilters(1, io, numChannels, n);

    // 6. Dry copy through the latency ring.
    const int lag = std::clamp(latencySamples(), 0, dryRingLength - 1);
    for (int ch = 0; ch < channels; ++ch) {
        auto& ring = dryRing[static_cast<std::size_t>(std::min(ch, static_cast<int>(dryRing.size()) - 1))];
        float* dry = dryBuffer[static_cast<std::size_t>(ch)].data();
        int pos = dryRingPos;
        for (int i = 0; i < n; ++i) {
            ring[static_cast<std::size_t>(pos)] = io[ch][i];
            // Each sample is written before it is read, so a lag of 0 returns the current one. A
            // negative position wraps: position 2 with lag 5 in a ring of 100 reads index 97.
            int readAt = pos - lag;
            if (readAt < 0) readAt += dryRingLength;
            dry[i] = ring[static_cast<std::size_t>(readAt)];
            if (++pos == dryRingLength) pos = 0;
        }
    }
    // Each channel walked a local copy of the position, so the shared one moves once, after all of
    // them.
    dryRingPos = (dryRingPos + std::min(n, dryRingStride)) % dryRingLength;

    // 7. Reset.
    const bool reset = resetRequested.exchange(false);
    if (reset && blendBlock.active) blendBlock.clearProcessingState();

    // 8. Blend start.
    BlendBlock& bb = blendBlock;
    const float amount = bb.blendAmount.load(std::memory_order_relaxed);
    // The blend block does no work until the amount first rises above 0. It starts as fully
    // processed with no dry share, so it fades in from the sound that is already playing, and its
    // state is cleared after the filters are designed.
    if (!bb.active && amount > 0.0f) {
        bb.active = true;
        bb.onValue = bb.dryShare = 0.0f;
        bb.processedShare = 1.0f;
        bb.designed = true;
        bb.designSections(std::min(0.49 * bb.rate, 1.0));
        bb.cutoff = bb.designedCutoff = 1.0f;
        bb.clearProcessingState();
    }
    // 9. Dry into the blend block's ring.
    if (bb.active) {
        for (int ch = 0; ch < bb.channels; ++ch) {
            auto& ring = bb.rings[static_cast<std::size_t>(ch)];
            const float* dry = dryBuffer[static_cast<std::size_t>(ch)].data();
            for (int i = 0; i < n; ++i)
                ring[static_cast<std::size_t>((bb.writePos + static_cast<std::uint64_t>(i)) &
                                              static_cast<std::uint64_t>(bb.ringMask))] = dry[i];
        }
        // writePos keeps counting and is masked only on access. runDryPath subtracts n from it to
        // find the start of this sub-block, so this advance must come before that call.
        bb.writePos += static_cast<std::uint64_t>(n);
    }

    // 10, 11. Pre bands and pre filter stage.
    runBandSet(0, io, channels, n);
    if (!flat[0].load(std::memory_order_relaxed)) runFilterStage(filterStage[0], io, n);

    // 12. Trim.
    smoothAndApply(trimNow, trimGain.load(std::memory_order_relaxed), io, numChannels, n);

    // 13. Input silence.
    if (numChannels > 0 && n > 0) {
        // Only samples of exactly zero count as silence, measured after the trim gain. The counter
        // stops at silentLimit, so it cannot overflow, and a single non-zero sample puts it back
        // to 0.
        bool silent = true;
        for (int ch = 0; ch < numChannels && silent; ++ch)
            for (int i = 0; i < n; ++i)
                if (io[ch][i] != 0.0f) {
                    silent = false;
                    break;
                }
        if (silent)
            silentSamples.store(std::min(silentLimit, silentSamples.load(std::memory_order_relaxed) + n),
                                std::memory_order_relaxed);
        else
            silentSamples.store(0, std::memory_order_relaxed);
    }

    // 14. Model slots.
    if (reset) schedule = SlotSchedule{};
    const SubBlock sb = runSlots(io, numChannels, n);

    // 15. Dry path of the blend block.
    if (bb.active) runDryPath(sb, numChannels, n);

    // 16, 17. Post bands and post filter stage.
    runBandSet(1, io, channels, n);
    if (!flat[1].load(std::memory_order_relaxed)) runFilterStage(filterStage[1], io, n);

    // 18. The device's blend control.
    if (hasBlend.load(std::memory_order_relaxed)) {
        float* dry[2] = {dryBuffer[0].data(), dryBuffer[1].data()};
        // Filters dryBuffer in place. The blend block took its copy in step 9 and therefore still
        // has the unfiltered dry signal.
        if (!blendFlat.load(std::memory_order_relaxed)) runFilterStage(blendStage, dry, n);
        const float c = smoothFactor(n);
        const auto next = [&](Smoothed& g, float t) { return smoothStep(g.value, t, c); };
        // The new gains are stored only after the loop, so each channel gets the same ramp from
        // the old value to the new one.
        const float d0 = blendDryNow.value, w0 = blendWetNow.value;
        const float d1 = next(blendDryNow, blendDry.load(std::memory_order_relaxed));
        const float w1 = next(blendWetNow, blendWet.load(std::memory_order_relaxed));
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < n; ++i) {
                const float t = static_cast<float>(i + 1) / static_cast<float>(n);
                io[ch][i] = (d0 + (d1 - d0) * t) * dry[ch][i] + (w0 + (w1 - w0) * t) * io[ch][i];
            }
        blendDryNow.value = d1;
        blendWetNow.value = w1;
    }

    // 19, 20. Blend block mix and its fade-out.
    if (bb.active) {
        runBlendBlockMix(io, n);
        // The block is switched off only when the amount is 0 and all three glides have landed,
        // when its output equals its input. The amount is loaded again because it may have changed
        // since step 8.
        if (bb.blendAmount.load(std::memory_order_relaxed) <= 0.0f && std::abs(bb.onValue) < 1e-9f &&
            std::abs(bb.dryShare) < 1e-9f && std::abs(bb.processedShare - 1.0f) < 1e-9f) {
            bb.active = false;
            bb.onValue = bb.dryShare = 0.0f;
            bb.processedShare = 1.0f;
        }
    }

    // 21, 22.
    runStageFilters(2, io, numChannels, n);
    smoothAndApply(outputNow, outputGain.load(std::memory_order_relaxed), io, numChannels, n);

    // 23. Monitor recorder.
    if (monitor && recorderCapacity > 0) {
        const std::uint64_t start = recorderWritten.load(std::memory_order_relaxed);
        for (int i = 0; i < n; ++i) {
            // recorderWritten counts all the frames written so far, and the remainder gives the
            // place in the ring. With a capacity of 1000, a start of 990 and 64 frames, the writes
            // go to 990 to 999 and then 0 to 53.
            const std::uint64_t at = (start + static_cast<std::uint64_t>(i)) % recorderCapacity;
            recorderIn[at] = recorderCopy[static_cast<std::size_t>(i)];
            recorderOut[at] = io[0][i];
        }
        recorderBlockStart.store(start, std::memory_order_relaxed);
        // The release comes after the samples, so a reader that loads this count with acquire also
        // sees the frames it covers.
        recorderWritten.store(start + static_cast<std::uint64_t>(n), std::memory_order_release);
    }
}

// Decides which slot may be heard, asks for loads, runs the models and mixes them into io. A mix
// of 0 is slot A alone and 1 is slot B alone. f and g are the mix and gate at the start of the
// sub-block, sc.mixB and sc.gate those at its end; they are returned so that runDryPath can follow
// the same ramps.
RigPlayer::SubBlock RigPlayer::runSlots(float* const* io, int numChannels, int n) noexcept {
    SlotSchedule& sc = schedule;
    SlotState& a = sc.slot[0];
    SlotState& b = sc.slot[1];

    // 2. Failure.
    const int failed = failedSlot.exchange(0);
    // The failed model is remembered so that step 4 does not ask for it again at once. Clearing
    // pending lets new requests go out.
    if (failed == 1 || failed == 2) {
        SlotState& s = sc.slot[static_cast<std::size_t>(failed - 1)];
        s.failed = s.requested;
        s.requested = 0;
        s.pending = false;
    }

    // 3. Placement. The slot delay words stay the message thread's; the audio
    // thread records what it applied.
    if (placed.exchange(false, std::memory_order_acquire)) {
        const int s = placedSlot.load(std::memory_order_relaxed);
        const int k = s & 1;
        const int pd = placedDelay.load(std::memory_order_relaxed);
        const int d = std::clamp(pd, 0, 128);
        // The delay is recorded before clamping, because step 6 compares it with the unclamped
        // word and would otherwise see a change that is not there.
        appliedDelay[static_cast<std::size_t>(k)] = pd;
        slotLines[static_cast<std::size_t>(k)].clear(d);
        if (blendBlock.active) {
            blendBlock.dryLines[static_cast<std::size_t>(k)].clear(d);
            for (auto& section : blendBlock.slots[static_cast<std::size_t>(k)].allpassState)
                section.fill(0.0);
        }
        if (s == 0 || s == 1) {
            SlotState& st = sc.slot[static_cast<std::size_t>(s)];
            st.installed = placedModelId.load(std::memory_order_relaxed);
            st.settle = std::max<std::int64_t>(settleSamples.load(std::memory_order_relaxed), 0);
            // A new model starts unheard: runSamples must climb to settle again before notReady
            // lets the slot go.
            st.runSamples = st.idleSamples = 0;
            st.requested = st.failed = 0;
            st.pending = st.parked = false;
            st.secondChannelWaits = true;
        }
    }

    // 4. Schedule.
    const std::uint64_t wantA = modelIdA.load(std::memory_order_relaxed);
    const std::uint64_t wantB = modelIdB.load(std::memory_order_relaxed);
    const double m = slotMixB.load(std::memory_order_relaxed);
    const double f = sc.mixB, g = sc.gate;
    const bool changed = wantA != sc.lastWantedA || wantB != sc.lastWantedB || m != sc.lastMix;
    if (changed) {
        // A change in the wanted models or the mix wakes parked slots. Their models have not been
        // running, so they settle again from zero before they are used.
        for (SlotState* s : {&a, &b})
            if (s->parked) {
                s->settle = std::max<std::int64_t>(s->settle, 0);
                s->runSamples = s->idleSamples = 0;
                s->requested = s->failed = 0;
                s->pending = s->parked = false;
                s->secondChannelWaits = true;
            }
        // A failed model may be tried again only after something else was wanted in its slot,
        // apart from the resets on waking and placement.
        if (wantA != sc.lastWantedA) a.failed = 0;
        if (wantB != sc.lastWantedB) b.failed = 0;
        sc.lastWantedA = wantA;
        sc.lastWantedB = wantB;
        sc.lastMix = m;
    }
    const auto notReady = [](const SlotState& s) {
        return s.parked || s.pending || s.installed == 0 || s.runSamples < s.settle;
    };
    // Readiness is taken before this sub-block is added to runSamples, so a slot must have
    // completed its settling in earlier sub-blocks.
    const bool notReadyA = notReady(a), notReadyB = notReady(b);
    for (SlotState* s : {&a, &b})
        if (!s->parked && !s->pending && s->installed != 0) s->runSamples += n;
    // Picks where the mix should go. With no slot ready it stays, and with one ready it goes to
    // that one. With both ready, the knob's mix counts only if both hold the wanted models. If
    // just A does, the target is 0 even for a mix of 0.6, which takes B out of hearing so that it
    // can be reloaded. If neither matches, the nearer side is chosen.
    double t;
    if (notReadyA && notReadyB)
        t = f;
    else if (notReadyB)
        t = 0.0;
    else if (notReadyA)
        t = 1.0;
    else {
        const bool matchA = wantA == a.installed, matchB = wantB == b.installed;
        if (matchA && matchB)
            t = std::min(std::max(m, 0.0), 1.0);
        else if (matchA)
            t = 0.0;
        else if (matchB)
            t = 1.0;
        else
            t = f <= 0.5 ? 0.0 : 1.0;
    }
    // The mix moves by at most 0.25 per sub-block, so a full change from A to B takes four of
    // them.
    sc.mixB = clamp01(f + std::clamp(t - f, -0.25, 0.25));
    double gateTarget = 1.0;
    // The gate closes while a slot that is not ready has a share at either end of this sub-block,
    // which fades its unsettled output down. It moves in the same 0.25 steps.
    if (notReadyA && std::max(1.0 - sc.mixB, 1.0 - f) > 0.0)
        gateTarget = 0.0;
    else if (notReadyB && std::max(sc.mixB, f) > 0.0)
        gateTarget = 0.0;
    sc.gate = clamp01(g + std::clamp(gateTarget - g, -0.25, 0.25));

    // Requests: a slot is reloaded only while it cannot be heard, or while it
    // has nothing to play at all (an audible empty slot is silent anyway, and
    // waiting for it to become inaudible could wait for ever).
    bool requestMade = false;
    std::uint64_t requestWord = 0;
    // Only one load may be outstanding for both slots, since there is a single request word. Slot
    // A is asked first, and B gets its turn once nothing is pending.
    if (!a.pending && !b.pending) {
        const bool mayA = 1.0 - sc.mixB <= 0.0 || a.installed == 0;
        const bool mayB = sc.mixB <= 0.0 || b.installed == 0;
        if (wantA != 0 && wantA != a.installed && mayA && wantA != a.failed) {
            a.pending = true;
            a.requested = wantA;
            requestMade = true;
            requestWord = wantA * 2 + 0;
        } else if (wantB != 0 && wantB != b.installed && mayB && wantB != b.failed) {
            b.pending = true;
            b.requested = wantB;
            requestMade = true;
            // Slot number in bit 0, model number above it: model 3 for slot B gives 7, which
            // nextLoadJob takes apart again.
            requestWord = wantB * 2 + 1;
        }
    }

    if (!changed) {
        // A slot parks after parkAfter samples in which it was ready, unheard and not waiting for
        // another model. The test comes before the count grows, so parking happens in the
        // sub-block after the limit is reached. A parkAfter of 0 turns parking off.
        const auto park = [&](SlotState& s, std::uint64_t want, bool inaudible, bool ready) {
            if (ready && inaudible && (want == 0 || want == s.installed || want == s.failed)) {
                if (parkAfter > 0 && s.idleSamples >= parkAfter) s.parked = true;
                s.idleSamples += n;
            } else {
                s.idleSamples = 0;
            }
        };
        park(a, wantA, std::max(1.0 - sc.mixB, 1.0 - f) <= 0.0, !notReady(a));
        park(b, wantB, std::max(sc.mixB, f) <= 0.0, !notReady(b));
    } else {
        a.idleSamples = b.idleSamples = 0;
    }

    // 5. Publish.
    wetAudible.store(sc.gate > 0.0, std::memory_order_relaxed);
    const auto publishSlot = [&](int k, SlotState& s, std::atomic<std::uint64_t>& live,
                                 std::atomic<bool>& parkedWord, std::atomic<int>& parkCount) {
        live.store(s.installed, std::memory_order_relaxed);
        parkedWord.store(s.parked, std::memory_order_relaxed);
        // The latch limits the clearing to the moment of parking. With empty lines the slot wakes
        // to silence and not to the tail of its old sound.
        if (s.parked && !s.parkLatch) {
            SlotDelay& line = slotLines[static_cast<std::size_t>(k)];
            line.clear(line.targetDelay);
            if (blendBlock.active) {
                SlotDelay& dl = blendBlock.dryLines[static_cast<std::size_t>(k)];
                dl.clear(dl.targetDelay);
                for (auto& section : blendBlock.slots[static_cast<std::size_t>(k)].allpassState)
                    section.fill(0.0);
            }
            parkCount.fetch_add(1, std::memory_order_relaxed);
        }
        s.parkLatch = s.parked;
    };
    publishSlot(0, a, liveModelA, parkedA, parkCountA);
    publishSlot(1, b, liveModelB, parkedB, parkCountB);

    // 6. Slot delay changes.
    for (int k = 0; k < 2; ++k) {
        const std::uint64_t word = slotDelay[static_cast<std::size_t>(k)].load(std::memory_order_relaxed);
        // The low half is the delay and the high half the model it was worked out for. A word not
        // yet applied stays in place and is looked at again in the next sub-block.
        const int value = static_cast<int>(static_cast<std::uint32_t>(word & 0xffffffffu));
        if (value == appliedDelay[static_cast<std::size_t>(k)]) continue;
        const int d = std::clamp(value, 0, 128);
        const bool inaudible = k == 0 ? sc.mixB >= 1.0 : (f <= 0.0 && sc.mixB <= 0.0);
        SlotDelay& line = slotLines[static_cast<std::size_t>(k)];
        SlotDelay& dryLine = blendBlock.dryLines[static_cast<std::size_t>(k)];
        // A slot out of hearing can take its new delay at once by clearing its line, with no fade
        // needed.
        if (inaudible) {
            appliedDelay[static_cast<std::size_t>(k)] = value;
            line.clear(d);
            if (blendBlock.active) {
                dryLine.clear(d);
                for (auto& section : blendBlock.slots[static_cast<std::size_t>(k)].allpassState)
                    section.fill(0.0);
            }
        } else {
            const SlotState& s = sc.slot[static_cast<std::size_t>(k)];
            // An audible slot accepts a delay only for the model it is playing. Otherwise the
            // delay belongs to one still to be loaded and would shift the present sound out of
            // line.
            if (s.installed != 0 && s.installed == (word >> 32)) {
                appliedDelay[static_cast<std::size_t>(k)] = value;
                line.moveTo(d, delayFade);
                if (blendBlock.active) dryLine.moveTo(d, delayFade);
            }
        }
    }

    // 7. Diagnostics.
    mixNow.store(static_cast<float>(sc.mixB), std::memory_order_relaxed);
    if (a.runSamples < a.settle || b.runSamples < b.settle)
        settlingBlocks.fetch_add(1, std::memory_order_relaxed);
    const double jump = std::abs(sc.mixB - f);
    if (jump > 0.02) {
        mixJumps.fetch_add(1, std::memory_order_relaxed);
        float seen = mixJumpMax.load(std::memory_order_relaxed);
        // A failed exchange reloads seen, so the loop ends as soon as the stored maximum is at
        // least this jump.
        while (static_cast<float>(jump) > seen &&
               !mixJumpMax.compare_exchange_weak(seen, static_cast<float>(jump), std::memory_order_relaxed)) {
        }
    }

    // 8. Models.
    const bool runA = !a.parked, runB = !b.parked;
    const int chans = std::min(numChannels, channels);
    float* bIn[2] = {slotBInput[0].data(), slotBInput[1].data()};
    // Slot A runs in place on io, so B needs its own copy of the input, taken before A's level
    // gain is applied.
    if (runB && chans > 0)
        for (int ch = 0; ch < chans; ++ch) std::copy(io[ch], io[ch] + n, bIn[ch]);
    const bool levels = useCaptureLevels.load(std::memory_order_relaxed);
    if (runA)
        smoothAndApply(levelNowA, levels ? levelGainA.load(std::memory_order_relaxed) : 1.0f, io, chans, n);
    if (runB)
        smoothAndApply(levelNowB, levels ? levelGainB.load(std::memory_order_relaxed) : 1.0f, bIn, chans, n);
    // A slot whose model has just gone live, that nobody hears in this sub-block
    // (its share or the gate 0 before and after) and that stays unready long
    // enough for its delay line to forget this sub-block, runs channel 0 only:
    // what channel 1 holds is mixed in at weight 0, and the channel model gets
    // the rest of the settling time, which is longer than its prewarm by a
    // block. Its first run comes one sub-block later.
    const bool gateShut = g <= 0.0 && sc.gate <= 0.0;
    const auto channelsOf = [&](SlotState& s, bool runs, bool unheard) {
        if (!runs) return 0;
        // The flag is spent on the slot's first run whether or not the second channel waited, so
        // the delay covers one sub-block at most.
        const bool waits = s.secondChannelWaits && chans == 2 && unheard &&
                           s.settle - s.runSamples >= SlotDelay::length;
        s.secondChannelWaits = false;
        return waits ? 1 : chans;
    };
    const int chansA = channelsOf(a, runA, gateShut || (f >= 1.0 && sc.mixB >= 1.0));
    const int chansB = channelsOf(b, runB, gateShut || (f <= 0.0 && sc.mixB <= 0.0));
    NamStage* stageA = slotStage[0].load(std::memory_order_acquire);
    NamStage* stageB = slotStage[1].load(std::memory_order_acquire);
    // The stages are called even when parked, then with no channels. A change in the drained count
    // still marks such a call as a run in the counters below.
    const std::uint64_t drainedA = stageA->drainedSamples(), drainedB = stageB->drainedSamples();
    stageA->process(io, chansA, n, true);
    stageB->process(bIn, chansB, n, true);
    const bool outA = (runA && a.installed != 0) || stageA->drainedSamples() != drainedA;
    const bool outB = (runB && b.installed != 0) || stageB->drainedSamples() != drainedB;
    if (outA) runBlocksA.fetch_add(1, std::memory_order_relaxed);
    if (outB) runBlocksB.fetch_add(1, std::memory_order_relaxed);
    if (outA && outB) runBlocksBoth.fetch_add(1, std::memory_order_relaxed);

    // 9. Request.
    if (requestMade) {
        // The exchange succeeds only from 0, so a request that is still being handled is never
        // overwritten.
        std::uint64_t expected = 0;
        request.compare_exchange_strong(expected, requestWord);
    }

    // 10. Slot outputs and mix.
    for (int ch = 0; ch < chans; ++ch) {
        if (runA) slotLines[0].run(ch, io[ch], n);
        if (runB) slotLines[1].run(ch, bIn[ch], n);
    }
    // The lines advance once, after all channels have run from the same position.
    if (runA) slotLines[0].advance(n);
    if (runB) slotLines[1].advance(n);
    for (int ch = 0; ch < chans; ++ch) {
        float* x = io[ch];
        // With the mix fully on A and B parked, io already holds the result. The next case is its
        // mirror and only has to copy B.
        if (f <= 0.0 && sc.mixB <= 0.0 && !runB) {
        } else if (f >= 1.0 && sc.mixB >= 1.0 && !runA) {
            std::copy(bIn[ch], bIn[ch] + n, x);
        } else {
            for (int i = 0; i < n; ++i) {
                // The share reaches sc.mixB on the last sample: from 0 to 0.25 over 64 samples,
                // the first gets 0.25 / 64 and the last 0.25.
                const double s = f + (i + 1) * (sc.mixB - f) / n;
                x[i] = static_cast<float>((1.0 - s) * x[i] + s * bIn[ch][i]);
            }
        }
        if (g < 1.0 || sc.gate < 1.0)
            for (int i = 0; i < n; ++i) x[i] *= static_cast<float>(g + (i + 1) * (sc.gate - g) / n);
    }
    return {f, sc.mixB, g, sc.gate, runA, runB};
}

// Looks up how far the dry signal must be delayed for this model. Table entries start at model 1.
// No table, no model or a number beyond the capacity gives 0, and the clamp to reach bounds how
// far back a read can go.
int RigPlayer::dryDelayFor(std::uint64_t model) const noexcept {
    const AlignTable* t = liveAlignTable.load(std::memory_order_acquire);
    if (t == nullptr || model == 0 || model > t->capacity) return 0;
    const int d = t->delay[model - 1].load(std::memory_order_relaxed);
    return std::clamp(d, 0, blendBlock.reach);
}

// Builds a dry signal that matches the model mix. For each slot, the ring is read at the model's
// delay, passed through a line that mirrors the slot's own, corrected in polarity and phase, and
// added to work with that slot's share and gate. It needs the SubBlock of the runSlots call just
// made and a ring that already holds this sub-block.
void RigPlayer::runDryPath(const SubBlock& sb, int numChannels, int n) noexcept {
    BlendBlock& bb = blendBlock;
    const AlignTable* table = liveAlignTable.load(std::memory_order_acquire);
    const int chans = std::min(bb.channels, channels);
    const std::uint64_t base = bb.writePos - static_cast<std::uint64_t>(n);
    const float c = smoothFactor(n);
    for (auto& w : bb.work) std::fill(w.begin(), w.begin() + n, 0.0f);
    for (int k = 0; k < 2; ++k) {
        auto& sd = bb.slots[static_cast<std::size_t>(k)];
        const std::uint64_t model = schedule.slot[static_cast<std::size_t>(k)].installed;
        const int want = dryDelayFor(model);
        const double shareBefore = k == 0 ? 1.0 - sb.mixBefore : sb.mixBefore;
        const double shareAfter = k == 0 ? 1.0 - sb.mixAfter : sb.mixAfter;
        // When the slot has no share, the gate is shut or the model has changed, there is no old
        // sound to glide from, so the delay, polarity and phase go straight to their targets.
        const bool jump = (shareBefore <= 0.0 && shareAfter <= 0.0) ||
                          (sb.gateBefore <= 0.0 && sb.gateAfter <= 0.0) ||
                          static_cast<std::int64_t>(model) != sd.lastModel;
        sd.lastModel = static_cast<std::int64_t>(model);
        if (jump)
            sd.jump(want);
        else
            sd.moveTo(want, bb.rampSteps);
        float polarityTarget = 1.0f;
        // These defaults leave the signal unchanged. With a coefficient of 1 and zero state, a
        // section returns its input and its state stays 0.
        float coeffTarget[2] = {1.0f, 1.0f};
        if (table != nullptr && model >= 1 && model <= table->capacity) {
            polarityTarget = table->invert[model - 1].load(std::memory_order_relaxed) != 0 ? -1.0f : 1.0f;
            coeffTarget[0] = table->allpass[2 * (model - 1)].load(std::memory_order_relaxed);
            coeffTarget[1] = table->allpass[2 * (model - 1) + 1].load(std::memory_order_relaxed);
        }
        const auto smooth = [&](float& v, float target) {
            if (jump) {
                v = target;
                return;
            }
            v = smoothStep(v, target, c);
        };
        const float polarityFrom = sd.polarity;
        smooth(sd.polarity, polarityTarget);
        smooth(sd.coeff[0], coeffTarget[0]);
        smooth(sd.coeff[1], coeffTarget[1]);
        const bool ran = k == 0 ? sb.ranA : sb.ranB;
        // A parked slot adds nothing, but its targets were brought up to date above.
        if (!ran) continue;
        for (int ch = 0; ch < chans; ++ch) {
            const auto& ring = bb.rings[static_cast<std::size_t>(ch)];
            float* y = bb.slotDry[static_cast<std::size_t>(ch)].data();
            const int fadeLeft = sd.fadeLength - sd.fadePos;
            for (int i = 0; i < n; ++i) {
                const std::uint64_t at = base + static_cast<std::uint64_t>(i);
                // The subtraction may wrap below zero, and the mask still gives the right place
                // because the arithmetic is unsigned.
                const float cur = ring[static_cast<std::size_t>((at - static_cast<std::uint64_t>(sd.delay)) &
                                                                static_cast<std::uint64_t>(bb.ringMask))];
                if (i < fadeLeft && sd.fadeLength > 0) {
                    const float prev =
                        ring[static_cast<std::size_t>((at - static_cast<std::uint64_t>(sd.previousDelay)) &
                                                      static_cast<std::uint64_t>(bb.ringMask))];
                    // Fades from the old read position to the new one. With a fadeLength of 64
                    // starting at 0, the first sample takes 1/64 of the new delay and the last
                    // takes all of it.
                    y[i] = prev + static_cast<float>(sd.fadePos + i + 1) / static_cast<float>(sd.fadeLength) *
                                      (cur - prev);
                } else {
                    y[i] = cur;
                }
            }
            bb.dryLines[static_cast<std::size_t>(k)].run(ch, y, n);
            for (int i = 0; i < n; ++i) {
                const float p = polarityFrom + (sd.polarity - polarityFrom) * static_cast<float>(i + 1) / n;
                double x = y[i] * p;
                for (int s = 0; s < 2; ++s) {
                    const double a = sd.coeff[static_cast<std::size_t>(s)];
                    double& st = sd.allpassState[static_cast<std::size_t>(s)][static_cast<std::size_t>(ch)];
                    // First-order all-pass section: it shifts the phase and leaves the level at
                    // each frequency as it was. The two run in series, each with its own state per
                    // channel.
                    const double out = a * x + st;
                    st = x - a * out;
                    x = out;
                }
                y[i] = static_cast<float>(x);
            }
            for (auto& section : sd.allpassState)
                if (!std::isfinite(section[static_cast<std::size_t>(ch)]))
                    section[static_cast<std::size_t>(ch)] = 0.0;
            // Mixed with the same shares and gate as the model outputs.
            float* w = bb.work[static_cast<std::size_t>(ch)].data();
            for (int i = 0; i < n; ++i) {
                const double s = sb.mixBefore + (i + 1) * (sb.mixAfter - sb.mixBefore) / n;
                const double share = k == 0 ? 1.0 - s : s;
                const double gate = sb.gateBefore + (i + 1) * (sb.gateAfter - sb.gateBefore) / n;
                w[i] += static_cast<float>(share * gate * y[i]);
            }
        }
        bb.dryLines[static_cast<std::size_t>(k)].advance(n);
        // The fade position belongs to the slot and not to a channel, so it moves once, after both
        // channels have used it.
        sd.advance(n);
    }
    (void)numChannels;
}

// Mixes the dry signal from runDryPath into io below the crossover frequency, or over the whole
// range from 20000 Hz up. The settings glide in chunks that end on a 64-sample grid kept across
// calls.
void RigPlayer::runBlendBlockMix(float* const* io, int n) noexcept {
    BlendBlock& bb = blendBlock;
    const float amount = bb.blendAmount.load(std::memory_order_relaxed);
    const float crossover = bb.crossoverHz.load(std::memory_order_relaxed);
    const bool fullBand = crossover >= 20000.0f;
    // The filters do not run in full-band mode, so their states are stale after a change and have
    // to be reset.
    if (fullBand != bb.fullBand) {
        for (auto& f : bb.filters) f.reset();
        bb.fullBand = fullBand;
    }
    const int chans = std::min(bb.channels, channels);
    int offset = 0;
    while (offset < n) {
        const int chunk = std::min(n - offset, 64 - bb.phase);
        const float c = std::exp(-static_cast<float>(chunk) / static_cast<float>(0.01 * bb.rate));
        const auto step = [&](float v, float target) { return smoothStep(v, target, c); };
        // When the amount returns to 0, onValue holds until the cutoff has come down to 1.5 or
        // less, and only then fades out.
        const float onTarget = amount > 0.0f ? 1.0f : (bb.cutoff <= 1.5f ? 0.0f : bb.onValue);
        const float on0 = bb.onValue, dry0 = bb.dryShare, proc0 = bb.processedShare;
        bb.onValue = step(bb.onValue, onTarget);
        bb.dryShare = step(bb.dryShare, amount);
        bb.processedShare = step(bb.processedShare, 1.0f - amount);
        // The cutoff rises to the crossover only once the block is at least 95 percent on. Until
        // then it stays at 1, and it returns there when the amount goes to 0.
        const float cutTarget =
            amount > 0.0f && bb.onValue >= 0.95f && crossover < 20000.0f ? crossover : 1.0f;
        const float cut = step(bb.cutoff, cutTarget);
        // The sections are redesigned only while the cutoff is moving, at most once per chunk.
        if (cut != bb.cutoff) {
            bb.cutoff = cut;
            bb.designSections(cut);
        }
        for (int ch = 0; ch < chans; ++ch) {
            float* x = io[ch] + offset;
            const float* d = bb.work[static_cast<std::size_t>(ch)].data() + offset;
            const bool fullOn = on0 == 1.0f && bb.onValue == 1.0f;
            for (int i = 0; i < chunk; ++i) {
                const float t = static_cast<float>(i + 1) / static_cast<float>(chunk);
                const float on = on0 + (bb.onValue - on0) * t;
                const float ds = dry0 + (bb.dryShare - dry0) * t;
                const float ps = proc0 + (bb.processedShare - proc0) * t;
                // Dry and processed shares glide towards sums of 1: an amount of 0.3 gives 0.3 dry
                // and 0.7 processed.
                const float b = ps * x[i] + ds * d[i];
                float y;
                if (fullBand) {
                    y = b;
                } else {
                    // The blend b goes through filters 0 and 1 in series and the processed signal
                    // through 2 and 3, so above the crossover the output stays the processed
                    // sound.
                    const float low = bb.filters[1].tick(ch, bb.filters[0].tick(ch, b));
                    const float high = bb.filters[3].tick(ch, bb.filters[2].tick(ch, x[i]));
                    y = low + high;
                }
                // When fully on, y is used directly, which avoids the rounding of x + (y - x).
                x[i] = fullOn ? y : x[i] + on * (y - x[i]);
            }
        }
        offset += chunk;
        bb.phase = (bb.phase + chunk) % 64;
        if (bb.phase == 0)
            for (auto& f : bb.filters) f.flushStates();
    }
}

}  // namespace tarnwick::rigplayer
