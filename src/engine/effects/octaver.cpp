/*
 * A tracker finds one trigger per cycle of the band-limited input, and flipping a polarity at
 * these triggers yields square waves one and two octaves down. tick() does this for a single
 * sample: gate and level, trigger search, period check, then the two squares, scaled to the
 * input's level, low-passed, high-passed and faded by lock state. process() feeds it the average
 * of the channels and adds the result to them. It also puts the tracker to sleep when both gains
 * rest at 0, and flushes tiny states every kControlBlock samples.
 */
#include "engine/effects/octaver.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "engine/utilities/time_constants.h"

namespace velomamp::dsp {

namespace {
constexpr int kControlBlock = 64;
}

void Octaver::Ramp::retarget(float next) noexcept {
    // A repeated target must not restart the ramp, or calls in every block would keep it from
    // finishing. A new one starts from the current value, so the output doesn't jump.
    if (std::bit_cast<std::uint32_t>(next) == std::bit_cast<std::uint32_t>(target)) return;
    start = value();
    target = next;
    counter = 0;
}

Octaver::Octaver() {
    attackCoef = onePoleCoefficient(attackMs, detectorRate);
    releaseCoef = onePoleCoefficient(releaseMs, detectorRate);
    setParameters(Parameters{1.25f, 0.0f, 1.25f, 0.0f, 120.0f, 25.0f, -50.0f});
    for (Ramp* r : {&octaveGain, &doubleOctaveGain, &log2Tone, &log2HighPass}) r->jump();
    updateGateLevels();
}

bool Octaver::update(const Controls& c) noexcept {
    // Starting from the last applied record means that an amount that isn't finite leaves the
    // previous gains in force.
    Parameters p = applied ? appliedRecord : Parameters{};
    p.shapeGain = 1.25f;
    p.reserved = 0.0f;
    p.gateDb = c.gateOn && c.hasGateThreshold ? std::clamp(c.gateThreshold, -90.0f, -20.0f) : -50.0f;
    // std::clamp lets a NaN through, so it is replaced here.
    if (std::isnan(p.gateDb)) p.gateDb = -50.0f;
    const float amount = c.octaveOn ? c.octave : 0.0f;
    if (std::isfinite(amount)) {
        const float e = std::clamp(amount, 0.0f, 1.0f);
        // A curve that rises more slowly at the bottom: amount 0.5 gives 0.375 of full gain, or
        // 0.469, and amount 1 gives 1.25.
        p.octaveGain = std::clamp(1.25f, 0.0f, 2.0f) * (0.5f * e * e + 0.5f * e);
        p.doubleOctaveGain = 0.0f;
    }
    p.toneHz = c.toneHz;
    p.highPassHz = 10.0f;
    if (!(applied && p == appliedRecord)) {
        setParameters(p);
        appliedRecord = p;
        applied = true;
    }
    return amount > 0.0f;
}

void Octaver::setParameters(const Parameters& p) noexcept {
    if (std::isfinite(p.octaveGain)) octaveGain.retarget(std::clamp(p.octaveGain, 0.0f, 2.0f));
    if (std::isfinite(p.doubleOctaveGain))
        doubleOctaveGain.retarget(std::clamp(p.doubleOctaveGain, 0.0f, 2.0f));
    // The ramp runs in log2 of the frequency, so that a glide covers equal musical intervals in
    // equal times.
    if (std::isfinite(p.toneHz)) log2Tone.retarget(std::log2(std::clamp(p.toneHz, 30.0f, 2000.0f)));
    if (std::isfinite(p.highPassHz)) log2HighPass.retarget(std::log2(std::clamp(p.highPassHz, 10.0f, 80.0f)));
    if (std::isfinite(p.gateDb)) {
        const float g = std::clamp(p.gateDb, -90.0f, -20.0f);
        if (g != gateDb) {
            gateDb = g;
            updateGateLevels();
        }
    }
}

void Octaver::updateGateLevels() noexcept {
    // At -50 dB the gate opens at about 0.0032. It holds down to half of that, and a hundredth of
    // it is the least level the trigger search works with.
    gateOpenLevel = static_cast<float>(std::pow(10.0, gateDb / 20.0));
    gateHoldLevel = 0.5f * gateOpenLevel;
    floorLevel = 0.01f * gateOpenLevel;
}

void Octaver::designFilters() noexcept {
    const double tone = std::exp2(static_cast<double>(log2Tone.value()));
    const double hp = std::exp2(static_cast<double>(log2HighPass.value()));
    toneLow1.design(Svf::Type::lowPass, tone, Svf::butterworthK);
    toneLow2.design(Svf::Type::lowPass, tone, Svf::butterworthK);
    highPass1.design(Svf::Type::highPass, hp, Svf::butterworthK);
    highPass2.design(Svf::Type::highPass, hp, Svf::butterworthK);
}

void Octaver::resetTracker() noexcept {
    track = previousTrack = positivePeak = negativePeak = periodMax = amplitude = lastPeriodMax = 0.0f;
    polarity1 = polarity2 = -1.0f;
    armed = gateOpen = negativeSeen = false;
    filtersCleared = true;
    dcAverage = rawPeak = windowMax = lastWindowMax = 0.0f;
    schmitt = 0;
    windowCount = 0;
    risingEdge = fallingEdge = false;
    lastPeriod = previousPeriod = olderPeriod = negativeCount = 0;
    // One past maxPeriod means that no period is being timed; tick() stops counting there, and the
    // first trigger starts the count again.
    periodCounter = maxPeriod + 1;
    lockLimit = periodEstimate = maxPeriod;
    periodLimit = maxPeriod + 2;
    triggersSeen = fadeCounter = holdCounter = 0;
    envelope = 0.0f;
    locked = false;
    for (Svf* f : {&trackHighPass, &trackLowPass, &toneLow1, &toneLow2, &highPass1, &highPass2}) f->reset();
}

bool Octaver::prepare(int maximumBlockSize, int channelLimit, double rate) noexcept {
    prepared = false;
    if (!(rate >= 8000.0 && rate <= 768000.0) || maximumBlockSize <= 0) return false;
    sampleRate = rate;
    maxBlock = maximumBlockSize;
    channels = std::max(channelLimit, 1);
    for (Svf* f : {&trackHighPass, &trackLowPass, &toneLow1, &toneLow2, &highPass1, &highPass2})
        f->prepare(rate, 1);
    trackHighPass.design(Svf::Type::highPass, std::min(20.0, 0.49 * rate), Svf::butterworthK);
    trackLowPass.design(Svf::Type::lowPass, std::min(400.0, 0.49 * rate), Svf::butterworthK);
    detectorRate = rate;
    attackMs = 1.0;
    releaseMs = 30.0;
    attackCoef = onePoleCoefficient(attackMs, rate);
    releaseCoef = onePoleCoefficient(releaseMs, rate);
    updateGateLevels();
    trackSmooth = 1.0 - std::exp(-314.1592653589793 / rate);
    peakDecay = std::exp(-1.0 / (0.04 * rate));
    ampAttack = smoothingFactor(0.01, rate);
    ampRelease = smoothingFactor(0.005, rate);
    dcSmooth = 1.0 - std::exp(-31.41592653589793 / rate);
    rawDecay = std::exp(-1.0 / (0.05 * rate));
    // The accepted cycle lengths: 100 to 2182 samples at 48000 Hz. Crossings closer together than
    // minPeriod don't count as triggers.
    minPeriod = std::max(1, static_cast<int>(std::floor(rate / 480.0)));
    maxPeriod = static_cast<int>(std::ceil(rate / 22.0));
    // Half of the longest period, so that the current and previous windows together span up to one
    // full cycle of the lowest pitch.
    windowLength = std::max(1, (maxPeriod + 1) / 2);
    fadeLength = std::max(1, static_cast<int>(std::lround(0.004 * rate)));
    fadeStep = 1.0f / static_cast<float>(fadeLength);
    holdLength = std::max(1, static_cast<int>(std::lround(0.05 * rate)));
    const int rampLength = std::max(1, static_cast<int>(std::lround(0.02 * rate)));
    for (Ramp* r : {&octaveGain, &doubleOctaveGain, &log2Tone, &log2HighPass}) {
        r->setLength(rampLength);
        r->jump();
    }
    inputFade.setLength(std::max(1, static_cast<int>(std::lround(0.01 * rate))));
    inputFade.start = inputFade.target = 0.0f;
    inputFade.counter = 0;
    resetTracker();
    blockPos = 0;
    // Starting asleep sends the first audible block through the wake-up branch of process(), which
    // fades the tracker's input in.
    asleep = true;
    initialised = false;
    prepared = true;
    return true;
}

void Octaver::loseLock(float bandMagnitude) noexcept {
    // The next note has to prove itself from the start: a first trigger with a raw rising edge,
    // two confirmed negative swings and a measured period. The envelope and the gate carry on, as
    // they follow loudness and not pitch.
    triggersSeen = 0;
    positivePeak = negativePeak = 0.0f;
    armed = negativeSeen = false;
    schmitt = 0;
    risingEdge = fallingEdge = false;
    rawPeak = 0.0f;
    lastPeriod = previousPeriod = olderPeriod = 0;
    negativeCount = 0;
    periodMax = bandMagnitude;
}

float Octaver::tick(float x) noexcept {
    if (log2Tone.running() || log2HighPass.running()) {
        log2Tone.advance();
        log2HighPass.advance();
        designFilters();
    }
    inputFade.advance();
    const float xg = x * inputFade.value();
    const float band = trackLowPass.tick(0, trackHighPass.tick(0, xg));
    const float mag = std::fabs(band);

    // Edges of the raw input, with a Schmitt trigger around its DC average.
    dcAverage += static_cast<float>((xg - dcAverage) * dcSmooth);
    const float d = xg - dcAverage;
    rawPeak = std::fabs(d) > rawPeak ? std::fabs(d) : static_cast<float>(rawPeak * rawDecay);
    // The edge threshold is a quarter of the decaying peak but never below the gate's hold level,
    // so that faint noise doesn't count as an edge. The flags stay set until the trigger search
    // uses them up.
    const float h = std::max(0.25f * rawPeak, gateHoldLevel);
    if (d > h && schmitt <= 0) {
        schmitt = 1;
        risingEdge = true;
    } else if (d < -h && schmitt >= 0) {
        schmitt = -1;
        fallingEdge = true;
    }

    const float c = mag > envelope ? attackCoef : releaseCoef;
    envelope = (envelope - mag) * c + mag;

    // Opening takes the full level and staying open takes half of it. Below half, the gate waits
    // out holdLength, 2400 samples at 48000 Hz, so short dips don't cut a note.
    if (envelope >= gateOpenLevel) {
        gateOpen = true;
        holdCounter = holdLength;
    } else if (gateOpen) {
        if (envelope >= gateHoldLevel) {
            holdCounter = holdLength;
        } else if (--holdCounter <= 0) {
            gateOpen = false;
        }
    }
    const bool open = gateOpen;

    track += static_cast<float>((band - track) * trackSmooth);
    positivePeak = track > positivePeak ? track : static_cast<float>(positivePeak * peakDecay);
    negativePeak = -track > negativePeak ? -track : static_cast<float>(negativePeak * peakDecay);
    periodMax = std::max(periodMax, mag);
    windowMax = std::max(windowMax, mag);
    // The window stops counting once both maxima are 0, which lets quiet() find windowCount at
    // rest.
    if (windowMax > 0.0f || lastWindowMax > 0.0f) {
        if (++windowCount >= windowLength) {
            lastWindowMax = windowMax;
            windowMax = 0.0f;
            windowCount = 0;
        }
    }

    if (periodCounter <= maxPeriod) {
        ++periodCounter;
        // The expected trigger hasn't come, so the peak measurement begins anew. After lockLimit
        // samples without a trigger the pitch is given up altogether.
        if (periodCounter == periodLimit) periodMax = mag;
        if (periodCounter == lockLimit + 1) loseLock(mag);
    }

    const float low = std::max(0.1f * envelope, floorLevel);
    const float rearm = std::max(low, 0.88f * negativePeak);
    const float windowPeak = std::max(windowMax, lastWindowMax);
    bool trigger = false;
    float frac = 1.0f;
    if (!armed) {
        const float high = std::max(low, 0.88f * positivePeak);
        // A cycle is found where the smoothed band signal climbs past 88 percent of its recent
        // positive peak. Until two triggers have been seen, it must also be loud enough and backed
        // by a rising edge in the raw input.
        if (open && track > high && (triggersSeen >= 2 || (windowPeak >= gateOpenLevel && risingEdge))) {
            armed = true;
            risingEdge = false;
            if (periodCounter >= minPeriod) {
                trigger = true;
                if (track > previousTrack)
                    frac = std::clamp((track - high) / (track - previousTrack), 0.0f, 1.0f);
            }
        }
    } else if (track < -rearm) {
        // A new trigger needs a negative swing first, so ripples on top of one peak can't count as
        // several cycles.
        armed = false;
    }
    if (track < -rearm && open && !negativeSeen) {
        // The first two negative swings must be confirmed by falling raw edges, because
        // negativeCount is a condition for the lock. negativeSeen admits one swing per cycle.
        if (negativeCount < 2) {
            if (windowPeak >= gateOpenLevel && fallingEdge) {
                negativeSeen = true;
                fallingEdge = false;
                ++negativeCount;
            }
        } else {
            negativeSeen = true;
            fallingEdge = false;
        }
    }
    previousTrack = track;

    float square1 = polarity1;
    float square2 = polarity2;
    bool snapAmplitude = false;
    if (trigger) {
        snapAmplitude = periodCounter >= periodLimit;
        // The first trigger has no earlier one to measure from, so it merely starts the counter.
        // From the second on, periodCounter holds the distance between triggers.
        if (triggersSeen == 0) {
            triggersSeen = 1;
        } else {
            olderPeriod = previousPeriod;
            previousPeriod = lastPeriod;
            lastPeriod = periodCounter;
            triggersSeen = 2;
        }
        const int p = lastPeriod;
        const int q = previousPeriod;
        periodEstimate = std::max({olderPeriod, q, p});
        // Two successive periods count as steady when they differ by no more than a quarter of the
        // longer one. 400 and 380 are steady, which gives a lock limit of 800 and a period limit
        // of 501 if the estimate is 400; 400 and 290 are not, and the widest limits apply.
        if (p < 1 || q < 1 || std::max(p, q) < 4 * std::abs(p - q)) {
            lockLimit = maxPeriod;
            periodLimit = maxPeriod + 2;
        } else {
            lockLimit = std::min(maxPeriod, 2 * periodEstimate);
            periodLimit = periodEstimate + periodEstimate / 4 + 1;
        }
        periodCounter = 0;
        negativeSeen = false;
        ++triggers;
        // Each output flips at its edge; the second divides by four. The edge
        // sample is scaled by where the crossing fell between two samples.
        const float s = 2.0f * frac - 1.0f;
        const bool risingFlip = polarity1 < 0.0f;
        polarity1 = -polarity1;
        // At frac 1 the edge sample takes the new polarity in full, at 0 the old one, and at 0.5
        // it is 0. This places the flip between samples and softens the aliasing of a hard edge.
        square1 = polarity1 * s;
        // One flip per cycle halves the frequency; flipping the second only on the first one's
        // rise halves it again. A 110 Hz note gives 55 and 27.5 Hz.
        if (risingFlip) {
            polarity2 = -polarity2;
            square2 = polarity2 * s;
        } else {
            square2 = polarity2;
        }
        lastPeriodMax = periodMax;
        periodMax = 0.0f;
    }

    float ampTarget = 0.0f;
    if (triggersSeen > 0) {
        // Including the running period lets a louder attack raise the level at once, while the
        // finished period keeps it up until the next peak arrives.
        ampTarget = std::max(lastPeriodMax, periodMax);
    } else {
        lastPeriodMax = 0.0f;
    }
    // While the voice is silent, or after an overdue trigger, the level is set directly; otherwise
    // it glides to avoid steps in the sound.
    if (fadeCounter == 0 || snapAmplitude) {
        amplitude = ampTarget;
    } else {
        const double coef = triggersSeen > 0 ? ampAttack : ampRelease;
        amplitude += static_cast<float>((ampTarget - amplitude) * coef);
    }

    locked = open && triggersSeen >= 2 && negativeCount >= 2 && periodCounter < periodLimit &&
             periodCounter <= lockLimit;

    float out1 = 0.0f, out2 = 0.0f;
    if (fadeCounter > 0 || locked) {
        if (filtersCleared) {
            for (Svf* f : {&toneLow1, &highPass1}) {
                f->ic1[0] = 0.0f;
                // The second state starts at the level the square had before its latest flip, not
                // at 0, so that the voice doesn't begin with a jump.
                f->ic2[0] = -polarity1 * amplitude;
            }
            for (Svf* f : {&toneLow2, &highPass2}) {
                f->ic1[0] = 0.0f;
                f->ic2[0] = -polarity2 * amplitude;
            }
            filtersCleared = false;
        }
        out1 = highPass1.tick(0, toneLow1.tick(0, amplitude * square1));
        out2 = highPass2.tick(0, toneLow2.tick(0, amplitude * square2));
    } else if (!filtersCleared) {
        // Reset once after the fade-out has ended; the flag also tells the next lock to preset the
        // states again.
        for (Svf* f : {&toneLow1, &toneLow2, &highPass1, &highPass2}) f->reset();
        filtersCleared = true;
    }

    if (locked) {
        fadeCounter = std::min(fadeCounter + 1, fadeLength);
    } else {
        fadeCounter = std::max(fadeCounter - 1, 0);
    }
    // A full fade returns exactly 1, which multiplying by the rounded fadeStep might miss.
    const float fade = fadeCounter == fadeLength ? 1.0f : static_cast<float>(fadeCounter) * fadeStep;
    octaveGain.advance();
    doubleOctaveGain.advance();
    return fade * (octaveGain.value() * out1 + doubleOctaveGain.value() * out2);
}

bool Octaver::quiet() const noexcept {
    if (envelope != 0.0f || track != 0.0f || positivePeak != 0.0f || negativePeak != 0.0f ||
        periodMax != 0.0f || amplitude != 0.0f || holdCounter != 0 || risingEdge || fallingEdge ||
        windowMax != 0.0f || lastWindowMax != 0.0f || windowCount != 0 || gateOpen || !filtersCleared ||
        periodCounter <= maxPeriod || fadeCounter != 0)
        return false;
    for (const Svf* f : {&trackHighPass, &trackLowPass, &toneLow1, &toneLow2, &highPass1, &highPass2})
        if (!f->isIdle()) return false;
    return true;
}

void Octaver::flushStates() noexcept {
    for (Svf* f : {&trackHighPass, &trackLowPass, &toneLow1, &toneLow2, &highPass1, &highPass2})
        f->flushStates();
    // Decays like these only approach 0; flushing tiny values takes them there, and quiet() tests
    // for exact zeros.
    for (float* v :
         {&envelope, &track, &positivePeak, &negativePeak, &dcAverage, &rawPeak, &windowMax, &lastWindowMax})
        *v = flushed(*v);
}

void Octaver::goToSleep() noexcept {
    resetTracker();
    inputFade.start = inputFade.target = 0.0f;
    // The counter stands at its end, so the fade rests at 0 until process() wakes the tracker and
    // restarts it.
    inputFade.counter = inputFade.length;
    asleep = true;
}

void Octaver::process(float* const* ch, int numChannels, int numSamples) noexcept {
    if (numSamples <= 0 || !prepared || numChannels > channels || (numChannels > 0 && ch == nullptr)) return;
    if (!initialised) {
        for (Ramp* r : {&octaveGain, &doubleOctaveGain, &log2Tone, &log2HighPass}) r->jump();
        designFilters();
        initialised = true;
    }
    const auto silentAtZero = [this] {
        return !octaveGain.running() && octaveGain.target == 0.0f && !doubleOctaveGain.running() &&
               doubleOctaveGain.target == 0.0f;
    };
    int i = 0;
    while (i < numSamples) {
        if (asleep) {
            // With both gains settled at 0 there is nothing to add, so the channels are left
            // untouched.
            if (silentAtZero()) {
                locked = false;
                return;
            }
            blockPos = 0;
            // Nothing is audible yet, so tone and high-pass can jump to their targets. The input
            // fade spares the tracker a sudden step if the signal is already loud.
            log2Tone.jump();
            log2HighPass.jump();
            designFilters();
            inputFade.start = 0.0f;
            inputFade.target = 1.0f;
            inputFade.counter = 0;
            asleep = false;
        }
        // Pieces end on the control block boundary: from position 40, 100 samples are split into
        // 24, 64 and 12.
        const int piece = std::min(kControlBlock - blockPos, numSamples - i);
        if (numChannels > 0) {
            const float scale = 1.0f / static_cast<float>(numChannels);
            for (int j = i; j < i + piece; ++j) {
                float sum = 0.0f;
                for (int c = 0; c < numChannels; ++c) {
                    const float v = ch[c][j];
                    // Keeps a NaN or an extreme sample out of the tracker's states. The channel
                    // itself keeps its value, since the voice is added to the original sample.
                    sum += std::isfinite(v) ? std::clamp(v, -4.0f, 4.0f) : 0.0f;
                }
                const float y = tick(sum * scale);
                for (int c = 0; c < numChannels; ++c) ch[c][j] += y;
            }
        } else if (quiet()) {
            for (int j = 0; j < piece; ++j) {
                const bool moving = log2Tone.running() || log2HighPass.running();
                for (Ramp* r : {&octaveGain, &doubleOctaveGain, &inputFade, &log2Tone, &log2HighPass})
                    r->advance();
                // One design at the end of the piece is enough, because the filters are idle and
                // no output is being made.
                if (moving) designFilters();
            }
            const bool settled = !octaveGain.running() && !doubleOctaveGain.running() &&
                                 !inputFade.running() && !log2Tone.running() && !log2HighPass.running();
            // With the ramps finished and a gain above 0, the rest of the block would change
            // nothing. With both gains at 0 the loop goes on instead, to reach the boundary where
            // the tracker can sleep.
            if (settled && (octaveGain.target != 0.0f || doubleOctaveGain.target != 0.0f)) {
                blockPos = (blockPos + (numSamples - i)) % kControlBlock;
                locked = false;
                return;
            }
        } else {
            // Without channels the tracker still runs on silence, so that the envelope, fades and
            // filters die away as they would in a silent block.
            for (int j = 0; j < piece; ++j) tick(0.0f);
        }
        i += piece;
        blockPos += piece;
        if (blockPos == kControlBlock) {
            blockPos = 0;
            flushStates();
            if (silentAtZero()) goToSleep();
        }
    }
}

}  // namespace velomamp::dsp
