/*
 * Runs a delay of one or two channels whose four taps read a shared feedback line per channel,
 * then passes the tap sum through a second short line that shifts left against right, and adds it
 * to the dry input. The setters clamp and store targets, ignoring non-finite values, while
 * runBlock moves the delay, offset, tap gains and input fade towards them sample by sample.
 * runBlock returns at once until prepare() has succeeded. The running and glideReady flags mark
 * whether the moving values are live; while they are false, the next block starts at the targets
 * instead of gliding there.
 */
#include "engine/effects/tempo_delay.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/utilities/precise_math.h"
#include "engine/utilities/time_constants.h"

namespace velomamp::dsp {

namespace {

// Floor for tap ratios, which keeps them above zero, and the size below which a gliding gain
// counts as silence.
constexpr float kSmallestNormal = 0x1p-126f;
constexpr float kInverseDrive = 0.8333333f;  // 1 / 1.2 as a float

// Lets the decaying feedback state reach exact zero instead of shrinking into denormal numbers,
// which are slow on many processors.
inline float flushTiny(float v) noexcept {
    return std::fabs(v) < 1e-15f ? 0.0f : v;
}

}  // namespace

TempoDelay::TempoDelay() {
    // Stored directly so that setTap has known old values to compare with: tap 0 going from level
    // 0 to 1 counts as a change and fills its gains, while taps 1 to 3 return early.
    for (auto& t : taps) t = Tap{1.0f, 0.0f, 0.0f};
    setTap(0, Tap{1.0f, 1.0f, 0.0f});
    for (std::uint32_t i = 1; i < 4; ++i) setTap(i, Tap{1.0f, 0.0f, 0.0f});
    for (int i = 0; i < 4; ++i) currentRatios[i] = taps[i].ratio;
    for (int i = 0; i < 4; ++i) tapTimesMs[i] = taps[i].ratio * timeMs;
    updateTail();
}

void TempoDelay::updateTail() noexcept {
    double d = static_cast<double>(timeMs) * 0.001;
    if (feedback > 0.0f) {
        if (feedback >= 1.0f)
            d = 1000000.0;
        else if (tapGainSum > 0.001)
            d *= 1.0 + log2(0.001 / tapGainSum) / log2(static_cast<double>(feedback));
    }
    tailSeconds = static_cast<float>(std::fabs(static_cast<double>(offsetMs)) * 0.001 + d);
}

void TempoDelay::updateCoefficients() noexcept {
    timeCoefficient = smoothingFactor(0.15, sampleRate);
    offsetCoefficient = smoothingFactor(0.03, sampleRate);
    // One-pole low-pass coefficient: 1000 Hz at 48 kHz gives 1 - exp(-0.131) = 0.123. Nearer 1
    // filters less. It depends on the rate as well as darkHz, so both prepare() and setDarkHz()
    // come here.
    darkCoefficient = static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * darkHz / sampleRate));
}

void TempoDelay::reportTapTimes() noexcept {
    for (int i = 0; i < 4; ++i) tapTimesMs[i] = taps[i].ratio * timeMs;
}

// A single channel takes the plain level, because a tap panned hard right would otherwise vanish
// from it. Channel 1 has the same target in either mode.
float TempoDelay::channelTarget(int tap, int channel) const noexcept {
    if (channel == 0) return mono ? taps[tap].level : tapGains[tap][0];
    return tapGains[tap][1];
}

// Starts from the gain reached so far, so a change in the middle of a glide does not jump. An
// unchanged target leaves a running glide's countdown alone.
void TempoDelay::retargetGlide(int tap, int channel, float target) noexcept {
    if (target == glideTarget[tap][channel]) return;
    glideStart[tap][channel] = currentGains[tap][channel];
    glideTarget[tap][channel] = target;
    glideCountdown[tap][channel] = glideLength;
}

// index must be 0 to 3. A non-finite field keeps its stored value while the other fields still
// apply.
void TempoDelay::setTap(std::uint32_t index, const Tap& t) noexcept {
    Tap& stored = taps[index];
    float ratio = stored.ratio;
    if (std::isfinite(t.ratio)) ratio = std::clamp(t.ratio, kSmallestNormal, 1.0f);
    float level = stored.level;
    if (std::isfinite(t.level)) {
        level = std::clamp(t.level, 0.0f, 1.0f);
        if (std::fabs(level) < 1e-15f) level = 0.0f;
    }
    float pan = stored.pan;
    if (std::isfinite(t.pan)) pan = std::clamp(t.pan, -1.0f, 1.0f);

    const bool ratioChanged = ratio != stored.ratio;
    const bool gainChanged = level != stored.level || pan != stored.pan;
    stored = Tap{ratio, level, pan};
    if (!gainChanged && !ratioChanged) return;

    if (gainChanged) {
        // Constant-power pan law: the squared gains sum to 2 level^2.
        const double g = level;
        const double p = pan;
        const double s = std::sqrt(p * p + 1.0);
        // At level 1, centre pan gives 1 on both sides; pan 1 gives 0 left and 2 / sqrt(2) = 1.414
        // right.
        tapGains[index][0] = static_cast<float>(g * (1.0 - p) / s);
        tapGains[index][1] = static_cast<float>(g * (1.0 + p) / s);
        if (glideReady) {
            const int i = static_cast<int>(index);
            retargetGlide(i, 0, channelTarget(i, 0));
            retargetGlide(i, 1, channelTarget(i, 1));
        }
        // Summed afresh over the taps, taking the louder side of each, so that the tail estimate
        // covers both channels.
        double sum = 0.0;
        for (const auto& gains : tapGains) sum += std::max(gains[0], gains[1]);
        if (sum != tapGainSum) {
            tapGainSum = sum;
            updateTail();
        }
    }
    // While running, runBlock reports the gliding times instead, so the settings must not
    // overwrite them here.
    if (!running) reportTapTimes();
}

// Sizes the lines and puts the moving state back to its start; assigning the buffers can allocate
// memory.
bool TempoDelay::prepare(int maximumBlockSize, int channelCount, double rate) {
    // Cleared first, so a refused call leaves runBlock doing nothing.
    prepared = false;
    // The rate test is written as a negated range so that NaN is refused too.
    if (channelCount < 1 || channelCount > 2 || maximumBlockSize <= 0 ||
        !(rate >= 1000.0 && rate <= 768000.0))
        return false;
    sampleRate = rate;
    blockSize = maximumBlockSize;
    channels = channelCount;
    // Covers the 6100 ms that setTime allows, with a few spare samples: 292808 at 48 kHz. The
    // offset line does the same for the 31 ms limit of setOffset.
    mainLength = static_cast<std::int32_t>(std::ceil(6.1 * rate)) + 8;
    offsetLength = static_cast<std::int32_t>(std::ceil(0.031 * rate)) + 8;
    for (int c = 0; c < 2; ++c) {
        const bool used = c < channelCount;
        mainLine[c].assign(used ? static_cast<size_t>(mainLength) : 0u, 0.0f);
        offsetLine[c].assign(used ? static_cast<size_t>(offsetLength) : 0u, 0.0f);
        feedbackState[c] = 0.0f;
        currentOffsetSamples[c] = 0.0;
        channelWritten[c] = false;
        offsetSettled[c] = true;
    }
    mainWrite = 0;
    offsetWrite = 0;
    currentDelaySamples = timeMs * 0.001 * rate;
    updateCoefficients();
    fadeLength = std::max(1, static_cast<int>(0.005 * rate + 0.5));
    fadeStep = 1.0f / static_cast<float>(fadeLength);
    fadePosition = 0;
    glideLength = std::max(1, static_cast<int>(0.02 * rate + 0.5));
    glideStep = 1.0 / glideLength;
    for (int i = 0; i < 4; ++i) {
        currentRatios[i] = taps[i].ratio;
        for (int c = 0; c < 2; ++c) {
            currentGains[i][c] = 0.0f;
            glideStart[i][c] = 0.0f;
            glideTarget[i][c] = 0.0f;
            glideCountdown[i][c] = 0;
        }
    }
    // Makes the first block with channels take the tap gains at once instead of gliding up from
    // the zeros set above.
    glideReady = false;
    mono = false;
    running = false;
    linesClear = true;
    currentTimeMs = timeMs;
    currentOffsetMs = offsetMs;
    reportTapTimes();
    updateTail();
    prepared = true;
    return true;
}

// While running, this only moves the target; runBlock slides the read position there, which bends
// the pitch of the echoes rather than making them jump.
void TempoDelay::setTime(float ms) noexcept {
    if (!std::isfinite(ms)) return;
    const float v = std::clamp(ms, 1.0f, 6100.0f);
    if (!settingChanged(timeMs, v)) return;
    timeMs = v;
    if (!running) {
        currentTimeMs = v;
        reportTapTimes();
    }
    updateTail();
}

void TempoDelay::setFeedback(float amount) noexcept {
    if (!std::isfinite(amount)) return;
    const float v = std::clamp(amount, 0.0f, 1.0f);
    if (!settingChanged(feedback, v)) return;
    feedback = v;
    updateTail();
}

void TempoDelay::setDarkHz(float hz) noexcept {
    if (!std::isfinite(hz)) return;
    const float v = std::clamp(hz, 1.0f, 100000.0f);
    if (!settingChanged(darkHz, v)) return;
    darkHz = v;
    updateCoefficients();
}

// A negative offset delays the left channel and a positive one the right. The limits match the
// length of the offset lines.
void TempoDelay::setOffset(float ms) noexcept {
    if (!std::isfinite(ms)) return;
    const float v = std::clamp(ms, -31.0f, 31.0f);
    if (v == offsetMs) return;
    offsetMs = v;
    if (!running) currentOffsetMs = v;
    updateTail();
}

void TempoDelay::setMix(float amount) noexcept {
    if (std::isfinite(amount)) mix = std::clamp(amount, 0.0f, 1.0f);
}

// One beat at 120 bpm is 60000 / 120 = 500 ms. A bpm of 0 gives a non-finite result, which setTime
// ignores, so the previous time stays.
float TempoDelay::divisionMs(int index, double bpm) noexcept {
    const int i = std::clamp(index, 0, static_cast<int>(kDelayDivisions.size()) - 1);
    return static_cast<float>(static_cast<double>(kDelayDivisions[static_cast<size_t>(i)].beats) * 60000.0 /
                              bpm);
}

void TempoDelay::updateTime(const Parameters& p) noexcept {
    float time = p.timeMs;
    if (p.sync > 0.5f) {
        // The host tempo counts only when it is positive and flagged as present; a NaN fails the
        // comparison and falls back to the parameter's own bpm.
        const double bpm = (p.hostBpm > 0.0 && p.hostTempo > 0.5f) ? p.hostBpm : static_cast<double>(p.bpm);
        // Checked before the conversion, since turning NaN into an int is undefined.
        const int index = std::isfinite(p.division)
                              ? static_cast<int>(std::clamp(std::nearbyint(p.division), 0.0f, 12.0f))
                              : kDefaultDelayDivision;
        time = divisionMs(index, bpm);
    }
    setTime(time);
    setFeedback(0.01f * p.repeats);
    setDarkHz(static_cast<float>(16000.0 * darkToFactor(0.01 * static_cast<double>(p.dark))));
    setOffset(p.offset);
    setMix(0.01f * p.mix);
}

bool TempoDelay::tapsTrivial(int numChannels) const noexcept {
    const int used = std::max(1, std::min(numChannels, 2));
    if (currentRatios[0] != 1.0) return false;
    for (int c = 0; c < used; ++c) {
        // The countdown is tested as well, because a glide can pass exactly through its resting
        // value while still on its way.
        if (currentGains[0][c] != 1.0f || glideCountdown[0][c] != 0) return false;
        for (int i = 1; i < 4; ++i)
            if (currentGains[i][c] != 0.0f || glideCountdown[i][c] != 0) return false;
    }
    return true;
}

// Moves the gains and ratios on by one sample, so it must run once per sample and not once per
// channel.
void TempoDelay::advanceTaps() noexcept {
    for (int i = 0; i < 4; ++i) {
        for (int c = 0; c < 2; ++c) {
            int& left = glideCountdown[i][c];
            if (left == 0) continue;
            --left;
            float g = glideTarget[i][c];
            // Interpolates from the start value rather than adding steps, so rounding does not
            // build up, and the last step takes the target exactly. From 0 to 1 over 960 samples,
            // 720 left gives 240 / 960 = 0.25.
            if (left != 0)
                g = static_cast<float>(glideStart[i][c] + (glideTarget[i][c] - glideStart[i][c]) *
                                                              static_cast<double>(glideLength - left) *
                                                              glideStep);
            currentGains[i][c] = std::fabs(g) < kSmallestNormal ? 0.0f : g;
        }
        const double target = taps[i].ratio;
        // A tap silent on both channels can jump to its new ratio unheard; an audible one glides.
        if (currentGains[i][0] != 0.0f || currentGains[i][1] != 0.0f) {
            const double r = currentRatios[i] + (target - currentRatios[i]) * timeCoefficient;
            // Once a step is too small to change the double, the value would stall just short of
            // the target, so it is set there. runBlock relies on this to meet the exact ratio 1.
            currentRatios[i] = r == currentRatios[i] ? target : r;
        } else {
            currentRatios[i] = target;
        }
    }
}

// Leaves the write positions alone, because both channels share them and the other one may still
// be sounding.
void TempoDelay::clearChannel(int c) noexcept {
    std::fill(mainLine[c].begin(), mainLine[c].end(), 0.0f);
    std::fill(offsetLine[c].begin(), offsetLine[c].end(), 0.0f);
    feedbackState[c] = 0.0f;
    channelWritten[c] = false;
}

void TempoDelay::clearLines() noexcept {
    for (int c = 0; c < 2; ++c) {
        clearChannel(c);
        offsetSettled[c] = false;
    }
    mainWrite = 0;
    offsetWrite = 0;
}

void TempoDelay::reset() noexcept {
    currentTimeMs = timeMs;
    currentOffsetMs = offsetMs;
    reportTapTimes();
    // Clean lines need no refill, which spares writing several seconds of samples on repeated
    // calls.
    if (linesClear) return;
    clearLines();
    running = false;
    glideReady = false;
    linesClear = true;
}

void TempoDelay::runBlock(float* const* ch, int n, int numSamples, bool inputOn) noexcept {
    if (n < 0 || numSamples < 0 || !prepared || n > channels || numSamples == 0 || (n > 0 && ch == nullptr))
        return;

    // A block without channels carries the lines that hold sound on over
    // silence, so echoes in flight keep dying away instead of being dropped;
    // a channel a block with channels leaves out is emptied.
    const int lanes = n > 0 ? n : (channelWritten[0] ? (channelWritten[1] && channels > 1 ? 2 : 1) : 0);
    for (int c = lanes; c < channels; ++c)
        if (channelWritten[c]) {
            clearChannel(c);
            offsetSettled[c] = false;
        }

    const double rate = sampleRate;
    const double target = timeMs * 0.001 * rate;
    const double offsetTarget[2] = {offsetMs < 0.0f ? -offsetMs * 0.001 * rate : 0.0,
                                    offsetMs > 0.0f ? offsetMs * 0.001 * rate : 0.0};
    if (!running) {
        currentDelaySamples = target;
        currentOffsetSamples[0] = offsetTarget[0];
        currentOffsetSamples[1] = offsetTarget[1];
        offsetSettled[0] = offsetSettled[1] = true;
        // With the input off the fade starts at 0, so switching it on later fades in.
        fadePosition = inputOn ? fadeLength : 0;  // no fade-in on the very first block
        for (int i = 0; i < 4; ++i) currentRatios[i] = taps[i].ratio;
        running = true;
    }
    linesClear = false;

    // Blocks without channels leave the mono flag as it is, so they start no gain glide.
    if (n > 0) {
        const bool monoNow = n == 1;
        if (!glideReady) {
            mono = monoNow;
            for (int i = 0; i < 4; ++i)
                for (int c = 0; c < 2; ++c) {
                    const float g = channelTarget(i, c);
                    currentGains[i][c] = glideStart[i][c] = glideTarget[i][c] = g;
                    glideCountdown[i][c] = 0;
                }
            glideReady = true;
        } else if (mono != monoNow) {
            mono = monoNow;
            // Only channel 0 changes target between mono and stereo.
            for (int i = 0; i < 4; ++i) retargetGlide(i, 0, channelTarget(i, 0));
        }
    }
    for (int c = 0; c < n; ++c) {
        // A channel that was emptied has nothing to slide, so on its return it starts right at its
        // offset.
        if (!offsetSettled[c]) {
            currentOffsetSamples[c] = offsetTarget[c];
            offsetSettled[c] = true;
        }
        channelWritten[c] = true;
    }

    const int fadeGoal = inputOn ? fadeLength : 0;
    const double maxDelay = mainLength - 4;
    const double maxOffset = offsetLength - 4;
    const bool trivial = tapsTrivial(lanes);
    double glide = currentDelaySamples;

    // No line holds sound, so nothing is read or written, but the glides, fade and write positions
    // still advance as if the samples had been played.
    if (lanes == 0) {
        for (int j = 0; j < numSamples; ++j) {
            const double g = glide + (target - glide) * timeCoefficient;
            glide = g == glide ? target : g;
            if (!trivial) advanceTaps();
        }
        // Takes all the fade steps at once: from 0 towards 240, a block of 64 samples ends at 64.
        const int move = std::min(numSamples, std::abs(fadeGoal - fadePosition));
        fadePosition += fadeGoal > fadePosition ? move : -move;
        // The sum is made in 64 bits so that a large sample count cannot overflow it before the
        // wrap.
        mainWrite =
            static_cast<std::int32_t>((mainWrite + static_cast<std::int64_t>(numSamples)) % mainLength);
        offsetWrite =
            static_cast<std::int32_t>((offsetWrite + static_cast<std::int64_t>(numSamples)) % offsetLength);
        inputPeak = 0.0f;
    } else {
        float peak = 0.0f;
        // The positions, the fade and the channels' recursions in locals: the
        // compiler cannot keep members in registers across the stores into
        // the lines, and the loop would wait on their reloads every sample.
        int write = mainWrite, offsetAt = offsetWrite, fade = fadePosition;
        float state[2] = {feedbackState[0], feedbackState[1]};
        double offset[2] = {currentOffsetSamples[0], currentOffsetSamples[1]};
        float* mainLines[2] = {mainLine[0].data(), lanes > 1 ? mainLine[1].data() : nullptr};
        float* offsetLines[2] = {offsetLine[0].data(), lanes > 1 ? offsetLine[1].data() : nullptr};
        for (int j = 0; j < numSamples; ++j) {
            const double g = glide + (target - glide) * timeCoefficient;
            glide = g == glide ? target : g;
            // The main line is read before this sample's slot is written, hence the minimum of 1.
            // The offset line is written first, so its delay may be 0.
            const double h = std::clamp(glide, 1.0, maxDelay);
            if (fade != fadeGoal) fade += fadeGoal > fade ? 1 : -1;
            // Full gain is set to exactly 1, since fade * fadeStep can round slightly off. The
            // gain acts only on what enters the line, so echoes ring on after the input is
            // switched off.
            const float inputGain = fade == fadeLength ? 1.0f : static_cast<float>(fade) * fadeStep;
            if (!trivial) advanceTaps();
            for (int c = 0; c < lanes; ++c) {
                float* io = n > 0 ? ch[c] : nullptr;
                const float x = io != nullptr ? io[j] : 0.0f;
                // A non-finite sample must not enter the feedback loop, where it would keep
                // circulating.
                const float xin = std::isfinite(x) ? x : 0.0f;
                if (c == 0) peak = std::max(peak, std::fabs(xin));
                float* line = mainLines[c];
                const float read = readBehind(line, mainLength, write, h);
                float wet = read;
                if (!trivial) {
                    wet = 0.0f;
                    for (int i = 0; i < 4; ++i) {
                        const float gain = currentGains[i][c];
                        if (gain == 0.0f) continue;
                        // The ratio scales the gliding delay: with 24000 samples, 0.5 reads 12000
                        // behind. At exactly 1 the sample already read is reused.
                        const float r = currentRatios[i] == 1.0
                                            ? read
                                            : readBehind(line, mainLength, write,
                                                         std::clamp(currentRatios[i] * glide, 1.0, maxDelay));
                        wet += gain * r;
                    }
                }
                // Feedback takes the full-delay read, not the tap sum, so tap levels change what
                // is heard but not how the repeats decay. The low-pass sits inside the loop and so
                // darkens each repeat further.
                float y = state[c] + (read * feedback + xin * inputGain - state[c]) * darkCoefficient;
                y = flushTiny(y);
                state[c] = y;
                // Quiet signals pass nearly unchanged (0.1 becomes 0.0995) while 1 becomes 0.695.
                // The result stays within about 0.833, which keeps the loop bounded even at full
                // feedback.
                line[write] = static_cast<float>(tanh(1.2 * static_cast<double>(y))) * kInverseDrive;
                double& o = offset[c];
                const double moved = o + (offsetTarget[c] - o) * offsetCoefficient;
                o = moved == o ? offsetTarget[c] : moved;
                if (std::fabs(o) < 1e-15) o = 0.0;
                float* oline = offsetLines[c];
                oline[offsetAt] = wet;
                // The dry sample passes in full whatever the mix and the input fade. A lane
                // without a buffer still feeds its lines but has no output.
                if (io != nullptr)
                    io[j] =
                        x + mix * readBehind(oline, offsetLength, offsetAt, std::clamp(o, 0.0, maxOffset));
            }
            if (++write == mainLength) write = 0;
            if (++offsetAt == offsetLength) offsetAt = 0;
        }
        mainWrite = write;
        offsetWrite = offsetAt;
        fadePosition = fade;
        for (int c = 0; c < 2; ++c) feedbackState[c] = state[c], currentOffsetSamples[c] = offset[c];
        inputPeak = peak;
    }
    currentDelaySamples = glide;

    currentTimeMs = static_cast<float>(glide / rate * 1000.0);
    // Right minus left, so the sign agrees with setOffset: 10 ms of delay on the left reads as
    // -10.
    currentOffsetMs = static_cast<float>((currentOffsetSamples[1] - currentOffsetSamples[0]) / rate * 1000.0);
    for (int i = 0; i < 4; ++i)
        tapTimesMs[i] =
            static_cast<float>(std::max(1.0, std::min(maxDelay, currentRatios[i] * glide)) / rate * 1000.0);

    // A non-finite state would feed itself for good, so the lines are emptied and the next block
    // starts afresh. linesClear has to be false or reset() would return before clearing.
    if (!std::isfinite(feedbackState[0]) || !std::isfinite(feedbackState[1])) {
        linesClear = false;
        reset();
    }
}

}  // namespace velomamp::dsp
