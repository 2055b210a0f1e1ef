/*
 * Draws the two published signals in one of five views. The timer calls tick, which first lets
 * refreshFeed update the feed, then takes in spectrum frames or moves the oscilloscope's fade, and
 * asks for a repaint. Painting fetches the rest: the ring views copy the feed's rings into scope
 * just before drawing, and the level history copies its columns. With a null feed the level
 * history draws nothing and the other views draw what their buffers hold.
 */
#include "panel/widgets/monitor.h"

#include <algorithm>
#include <cmath>

#include "constants/palette_brand.h"

namespace velomamp::face {

namespace {

float toDb(float magnitude) {
    return magnitude > 0 ? std::max(20.0f * std::log10(magnitude), -200.0f) : -200.0f;
}

// Maps -80 dB to 0 and 0 dB to 1, so 0.1 (-20 dB) gives 0.75. Silence stays at 0, but a value
// above 1.0 returns more than 1 and is cut off by the plot's clip region.
float levelFraction(float v) {
    return (std::max(20.0f * std::log10(std::max(v, 1e-30f)), -80.0f) + 80.0f) / 80.0f;
}

void strokeLine(juce::Graphics& g, const juce::Path& p, juce::Colour c, float width) {
    g.setColour(c);
    g.strokePath(p, juce::PathStrokeType(width));
}

}  // namespace

Monitor::Analyser::Analyser() {
    fft.setup(size);
}

void Monitor::Analyser::analyse() {
    // The Hann window is built with the first frame, which also seeds both curves below so that
    // they do not climb from -200 dB.
    if (first) {
        window.resize(size);
        for (int i = 0; i < size; ++i)
            window[static_cast<size_t>(i)] = 0.5f - 0.5f * std::cos(2.0f * juce::MathConstants<float>::pi *
                                                                    static_cast<float>(i) / (size - 1));
    }
    for (int i = 0; i < size; ++i)
        work[static_cast<size_t>(i)] = input[static_cast<size_t>(i)] * window[static_cast<size_t>(i)];
    fft.forward(work.data(), work.data());
    const int half = size / 2;
    for (int k = 0; k < bins; ++k) {
        // The transform's output is packed: real parts at 0 to half, the imaginary part of bin k
        // at half + k. Bin 1 reads work[1] and work[1025]; the first and last bins have no
        // imaginary part.
        const float re = k < half ? work[static_cast<size_t>(k)] : work[static_cast<size_t>(half)];
        const float im = (k > 0 && k < half) ? work[static_cast<size_t>(half + k)] : 0.0f;
        // In an unscaled transform a sine of amplitude 1 on a bin gives size / 2, and the window's
        // mean of 0.5 halves that: size / 4 = 512 therefore reads as 0 dB.
        const float db = toDb(std::sqrt(re * re + im * im) / (size / 4.0f));
        auto& s = smoothed[static_cast<size_t>(k)];
        auto& h = held[static_cast<size_t>(k)];
        if (first) {
            s = db;
            h = db;
        } else {
            // The smoothed level goes a quarter of the way to the new one, from -40 to -35 for a
            // -20 dB frame. The held peak falls 0.8 dB a frame but not below the smoothed level.
            s = s + (db - s) * smoothing;
            h = std::max(s, h - peakFall);
        }
    }
    first = false;
    idleTicks = 0;
}

// Stands in for analyse on a tick without a usable frame, so held peaks keep falling 0.8 dB a
// tick, 24 dB a second at 30 Hz. The smoothed levels wait for 15 such ticks, half a second, so a
// short gap between frames does not pull them down.
void Monitor::Analyser::idle() {
    for (auto& h : held) h = std::max(h - peakFall, -200.0f);
    if (idleTicks >= 15)
        for (auto& s : smoothed) s += (-200.0f - s) * 0.05f;
    idleTicks = std::min(idleTicks + 1, 16);
}

Monitor::Monitor(MonitorFeed* f) : feed(f) {
    setInterceptsMouseClicks(false, false);
    setVisible(false);
}

void Monitor::setMode(int newMode) {
    mode = newMode;
    setVisible(mode >= Spectrum && mode <= Transfer);
    if (mode == None)
        stopTimer();
    else
        startTimerHz(mode == Spectrum ? 30 : 60);
    repaint();
}

juce::Rectangle<float> Monitor::plot() const {
    return plotArea.getWidth() > 0 && plotArea.getHeight() > 0 ? plotArea : getLocalBounds().toFloat();
}

void Monitor::timerCallback() {
    tick(juce::Time::getMillisecondCounterHiRes());
}

void Monitor::tick(double now) {
    if (refreshFeed) refreshFeed();
    if (feed != nullptr && mode == Spectrum) {
        Analyser* analysers[2] = {&spectrumA, &spectrumB};
        for (int i = 0; i < 2; ++i) {
            auto& frame = feed->frames[i];
            auto& a = *analysers[i];
            // The acquire load pairs with the writer's publication of the frame. Samples and order
            // are read before the release store, because after it the frame may be filled again. A
            // frame of another order or too short is consumed all the same, and the tick counts as
            // idle.
            if (frame.ready.load(std::memory_order_acquire) != 0) {
                const int count = std::clamp(frame.count, 0, MonitorFeed::maxFrame);
                std::copy(frame.samples, frame.samples + count, a.input.begin());
                const int order = frame.order;
                frame.ready.store(0, std::memory_order_release);
                if (order == Analyser::order && count >= Analyser::size) {
                    a.analyse();
                    continue;
                }
            }
            a.idle();
        }
    }
    if (mode == Shape && fade) {
        // The step is capped at 100 ms so that a stalled timer does not make the fade jump. The
        // trace fades in over 30 ms and out over 200 ms, but only once the signal has been below
        // -50 dB for more than 100 ms. scopePeak comes from the last paint, so the fade follows
        // the signal one paint late.
        const double dt = lastTick == 0.0 ? 0.0 : std::clamp(now - lastTick, 0.0, 100.0);
        const float level = scopePeak > 0 ? 20.0f * std::log10(scopePeak) : -1000.0f;
        const bool present = scopePeak > 0 && level > -120.0f && level >= -50.0f;
        if (present) {
            quietSince = -1;
            fadeLevel = std::min(1.0f, fadeLevel + static_cast<float>(dt / 30.0));
        } else {
            if (quietSince < 0) quietSince = now;
            if (now - quietSince <= 100.0)
                fadeLevel = std::min(1.0f, fadeLevel + static_cast<float>(dt / 30.0));
            else
                fadeLevel = std::max(0.0f, fadeLevel - static_cast<float>(dt / 200.0));
        }
    }
    lastTick = now;
    repaint(plot().getSmallestIntegerContainer());
}

void Monitor::copyRings() {
    if (feed == nullptr || feed->ringCounter.load(std::memory_order_acquire) == 0) return;
    const int n = MonitorFeed::ringSize;
    // The second modulo keeps a negative write position in range: -3 becomes n - 3. The slot at
    // that position lands at index 0 of scope, so the views read the ring in order without
    // wrapping.
    const int start = ((feed->ringWrite.load(std::memory_order_acquire) % n) + n) % n;
    for (int s = 0; s < 2; ++s)
        for (int i = 0; i < n; ++i)
            scope[static_cast<size_t>(s)][static_cast<size_t>(i)] = feed->rings[s][(start + i) % n];
    double e0 = 0, e1 = 0;
    for (int i = 0; i < n; ++i) {
        e0 += scope[0][static_cast<size_t>(i)] * scope[0][static_cast<size_t>(i)];
        e1 += scope[1][static_cast<size_t>(i)] * scope[1][static_cast<size_t>(i)];
    }
    // Scales the second signal to the energy of the first, so the views compare shape and not
    // loudness: energies of 4 and 1 give a gain of 2. Near silence the ratio means nothing, or
    // would divide by zero, and the signal is left as it is.
    if (e0 > 1e-12 && e1 > 1e-12) {
        const auto k = static_cast<float>(std::sqrt(e0 / e1));
        for (auto& v : scope[1]) v *= k;
    }
    scopePeak = 0;
    for (float v : scope[0]) scopePeak = std::max(scopePeak, std::abs(v));
}

void Monitor::paint(juce::Graphics& g) {
    const auto area = plot();
    juce::Graphics::ScopedSaveState saved(g);
    g.reduceClipRegion(area.getSmallestIntegerContainer());
    switch (mode) {
        case Spectrum:
            paintSpectrum(g, area);
            break;
        case Wave:
            paintWave(g, area);
            break;
        case Shape:
            // Must run even when the trace has faded out: it refreshes scopePeak, without which
            // tick would not see the signal return.
            copyRings();
            paintShape(g, area);
            break;
        case Envelope:
            copyRings();
            paintEnvelope(g, area);
            break;
        case Transfer:
            copyRings();
            paintTransfer(g, area);
            break;
        default:
            break;
    }
}

void Monitor::paintSpectrum(juce::Graphics& g, juce::Rectangle<float> area) {
    g.reduceClipRegion(area.withTrimmedBottom(2).getSmallestIntegerContainer());
    const double rateFeed = feed != nullptr ? feed->sampleRate.load() : 0.0;
    const double rate = rateFeed > 0 ? rateFeed : 48000.0;
    const int n = std::clamp(static_cast<int>(area.getWidth()), 256, 900);
    const double binHz = rate / Analyser::size;
    auto curve = [&](const Analyser& a) {
        juce::Path p;
        for (int i = 0; i <= n; ++i) {
            // Points are spaced evenly in pitch from 20 Hz to 20 kHz; the middle one is at about
            // 632 Hz.
            const double f = 20.0 * std::pow(1000.0, static_cast<double>(i) / n);
            const float x = area.getX() + static_cast<float>(i) / n * area.getWidth();
            float y = area.getBottom();
            if (f <= rate / 2) {
                const double fNext = 20.0 * std::pow(1000.0, static_cast<double>(i + 1) / n);
                const double b0 = f / binHz, b1 = fNext / binHz;
                float db;
                // Where a point spans more than one bin its loudest bin is drawn, so narrow peaks
                // are not lost; lower down, where bins are wider than points, neighbours are
                // interpolated. At 48 kHz with 600 points the change comes near 2 kHz.
                if (b1 - b0 > 1.0) {
                    const int lo = static_cast<int>(std::floor(b0)),
                              hi = std::min(static_cast<int>(std::ceil(b1)), Analyser::bins - 1);
                    db = -200.0f;
                    for (int k = lo; k <= hi; ++k) db = std::max(db, a.held[static_cast<size_t>(k)]);
                } else {
                    const int k = std::min(static_cast<int>(std::floor(b0)), Analyser::bins - 2);
                    const auto t = static_cast<float>(b0 - k);
                    db = a.held[static_cast<size_t>(k)] +
                         (a.held[static_cast<size_t>(k + 1)] - a.held[static_cast<size_t>(k)]) * t;
                }
                // Tilts the curve by 4.5 dB an octave around 1 kHz: 2 kHz is raised by 4.5 dB and
                // 500 Hz lowered by as much.
                db += 4.5f * static_cast<float>(std::log2(f / 1000.0));
                y = juce::jmap(db, 12.0f, -90.0f, area.getY(), area.getBottom());
            }
            if (i == 0)
                p.startNewSubPath(x, y);
            else
                p.lineTo(x, y);
        }
        return p;
    };
    strokeLine(g, curve(spectrumA), juce::Colour(0xff9fb0ccu).withAlpha(0.7f), 1.1f);
    strokeLine(g, curve(spectrumB), Palette::orange, 1.4f);
}

void Monitor::paintWave(juce::Graphics& g, juce::Rectangle<float> area) {
    if (feed == nullptr) return;
    const int columns = std::clamp(static_cast<int>(area.getWidth()), 64, MonitorFeed::maxColumns);
    const double rate = feed->historyRate.load();
    const int decimation = std::max(1, static_cast<int>(std::floor(3.0 * rate / columns)));
    // A new column count changes the time each column covers, so the writer's settings are
    // published again and the old history is cleared. The plot spans about 3 seconds: at a rate of
    // 48000 and 300 columns, a column takes 480 samples, 100 pass in a second and the decay is
    // exp(-1 / 175), about 0.994. Nothing is drawn until historyReady is set again.
    if (columns != historyColumns) {
        historyColumns = columns;
        feed->historyColumns.store(columns);
        feed->historyDecimation.store(decimation);
        feed->historyDecay.store(
            static_cast<float>(std::exp(-1.0 / (std::max(rate / decimation, 1.0) * 1.75))));
        for (auto& column : feed->history) std::fill(std::begin(column), std::end(column), 0.0f);
        feed->historyWrite.store(0);
        feed->historyReady.store(false);
    }
    if (!feed->historyReady.load()) return;
    const int start = feed->historyWrite.load() % columns;
    for (int i = 0; i < columns; ++i)
        std::copy(std::begin(feed->history[(start + i) % columns]),
                  std::end(feed->history[(start + i) % columns]), history[static_cast<size_t>(i)].begin());
    const float scroll = feed->historyFraction.load();
    const int width = std::max(1, static_cast<int>(area.getWidth()));
    for (int s = 0; s < 2; ++s) {
        juce::Path p;
        for (int px = 0; px <= width; ++px) {
            const auto& c = history[static_cast<size_t>(std::min(columns - 1, px * columns / (width + 1)))];
            // A column holds a low and a high value for each signal; the larger excursion of the
            // two is drawn.
            const float v = std::max(c[static_cast<size_t>(2 * s + 1)], -c[static_cast<size_t>(2 * s)]);
            // The fraction shifts the curve left by part of a column, so it glides instead of
            // stepping when a column is added.
            const float x = area.getX() + static_cast<float>(px) - scroll * area.getWidth() / columns;
            const float y = area.getBottom() - levelFraction(v) * area.getHeight();
            if (px == 0)
                p.startNewSubPath(x, y);
            else
                p.lineTo(x, y);
        }
        strokeLine(g, p, s == 0 ? Palette::orange : Palette::lavender, 1.4f);
    }
}

void Monitor::paintShape(juce::Graphics& g, juce::Rectangle<float> area) {
    const int n = MonitorFeed::ringSize;
    // Searches backwards for the latest rising zero crossing of the first signal and draws up to
    // 600 samples before it, which holds a steady wave still between paints. Without a crossing in
    // the second half the ring's last index serves.
    int trigger = n - 1;
    for (int i = n - 1; i > n / 2; --i)
        if (scope[0][static_cast<size_t>(i - 1)] <= 0 && scope[0][static_cast<size_t>(i)] > 0) {
            trigger = i;
            break;
        }
    const int length = std::min(trigger, 600);
    const int from = trigger - length;
    float peak = 0;
    for (int s = 0; s < 2; ++s)
        for (int i = from; i < trigger; ++i)
            peak = std::max(peak, std::abs(scope[static_cast<size_t>(s)][static_cast<size_t>(i)]));
    // Both traces share one scale, which brings the louder peak to 92% of the half height; 0.5
    // gives a gain of 1.84. The floor of 0.02 limits the gain to 46, so faint noise does not fill
    // the screen.
    const float scale = 0.92f / std::max(0.02f, peak);
    if (fade && fadeLevel <= 0) return;
    // One layer for both traces fades them as a single picture, so their overlap does not show
    // through.
    if (fade) g.beginTransparencyLayer(fadeLevel);
    for (int s = 0; s < 2; ++s) {
        juce::Path p;
        for (int i = 0; i < length; ++i) {
            const float v =
                std::clamp(scope[static_cast<size_t>(s)][static_cast<size_t>(from + i)] * scale, -1.0f, 1.0f);
            const float x = area.getX() + static_cast<float>(i) / std::max(length - 1, 1) * area.getWidth();
            const float y = area.getCentreY() - v * area.getHeight() / 2;
            if (i == 0)
                p.startNewSubPath(x, y);
            else
                p.lineTo(x, y);
        }
        if (s == 0)
            strokeLine(g, p, Palette::lavender.withAlpha(0.75f), 1.0f);
        else
            strokeLine(g, p, Palette::orange, 1.6f);
    }
    if (fade) g.endTransparencyLayer();
}

void Monitor::paintEnvelope(juce::Graphics& g, juce::Rectangle<float> area) {
    for (int s = 0; s < 2; ++s) {
        juce::Path p;
        for (int c = 0; c < 128; ++c) {
            float v = 0;
            // The peak of 16 samples makes one point; 128 points read indices 0 to 2047, so the
            // ring must hold at least 2048 samples.
            for (int i = 0; i < 16; ++i)
                v = std::max(v, std::abs(scope[static_cast<size_t>(s)][static_cast<size_t>(c * 16 + i)]));
            const float x = area.getX() + static_cast<float>(c) / 127.0f * area.getWidth();
            const float y = area.getBottom() - levelFraction(v) * area.getHeight();
            if (c == 0)
                p.startNewSubPath(x, y);
            else
                p.lineTo(x, y);
        }
        strokeLine(g, p, s == 0 ? Palette::lavender : Palette::orange, 1.4f);
    }
}

void Monitor::paintTransfer(juce::Graphics& g, juce::Rectangle<float> area) {
    const float side = std::min(area.getWidth(), area.getHeight());
    const auto square = juce::Rectangle<float>(side, side).withCentre(area.getCentre());
    g.setColour(Palette::accent.withAlpha(0.12f));
    g.drawLine(square.getX(), square.getBottom(), square.getRight(), square.getY(), 1.0f);
    const int n = MonitorFeed::ringSize;
    float px = 0, py = 0;
    for (int i = n / 2; i < n; ++i) {
        px = std::max(px, std::abs(scope[0][static_cast<size_t>(i)]));
        py = std::max(py, std::abs(scope[1][static_cast<size_t>(i)]));
    }
    // Each axis has its own scale, so a plain gain of any size lies on the diagonal drawn above,
    // and a departure from it shows a change of shape or timing.
    const float sx = 0.92f / std::max(0.02f, px), sy = 0.92f / std::max(0.02f, py);
    juce::Path p;
    for (int i = n / 2; i < n; ++i) {
        const float x =
            square.getCentreX() + std::clamp(scope[0][static_cast<size_t>(i)] * sx, -1.0f, 1.0f) * side / 2;
        const float y =
            square.getCentreY() - std::clamp(scope[1][static_cast<size_t>(i)] * sy, -1.0f, 1.0f) * side / 2;
        if (i == n / 2)
            p.startNewSubPath(x, y);
        else
            p.lineTo(x, y);
    }
    strokeLine(g, p, Palette::orange.withAlpha(0.85f), 1.0f);
}

juce::var describeTrace(juce::uint32 argb, const juce::String& tap, float width) {
    const juce::Colour c(argb);
    auto* object = new juce::DynamicObject();
    // Alpha moves from the front of the number to the end of the text: 0xff9fb0cc becomes
    // "#9fb0ccff".
    object->setProperty("colour", juce::String::formatted("#%02x%02x%02x%02x", c.getRed(), c.getGreen(),
                                                          c.getBlue(), c.getAlpha()));
    object->setProperty("width", width);
    object->setProperty("tap", tap);
    // The var holds a counted reference to the object and frees it with the last one.
    return juce::var(object);
}

}  // namespace velomamp::face
