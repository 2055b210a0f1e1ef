// The windscreen's message-thread pulse: frame pacing, the once-a-second
// frame-time watch and the three landscapes.

#include <algorithm>
#include <cmath>
#include <ctime>

#include "editor/windscreen/windscreen.h"

namespace velomamp::kestwell {

namespace {

// The landscape software frames may be drawn with: at least 50 rows, even.
int landscapeRows(int height, float renderScale) {
    // Rounds halves to the even number under the default rounding mode: height 270 at scale 0.75
    // is 202.5 and gives 202. Results under 51 become 50, so a height of 0 still yields a drawable
    // frame, and the mask drops an odd row, 227 to 226.
    int rows = static_cast<int>(std::nearbyint(static_cast<double>(height) * renderScale));
    if (rows < 51) rows = 50;
    return rows & ~1;
}

}  // namespace

// Starts the frame-time watch afresh, since timings from one landscape say nothing about another.
// Moving ringRead up to gpuRingCount skips GPU times already in the ring, and -1 marks a time or
// margin as not yet measured.
void Windscreen::setLandscape(int mode) {
    landscapeMode = mode;
    scale = 1.0f;
    foot = 0;
    footMs = footMargin = -1.0f;
    slowSeconds = calmSeconds = 0;
    renderScale = 1.0f;
    footSent = 0;
    gpuMs = -1.0f;
    frames = 0;
    ringRead = gpuRingCount.load();
    landscapeFrames = 0;
    landscapeMs = -1.0f;
    lastSecond = now();
    applyLandscape();
}

// Runs on the message thread. The flag is compared with the last one shown, so the parent repaints
// only on a change and not on each pulse.
void Windscreen::pulseTick() {
    const double t = now();
    const bool flag = landscapeMode == 0 && attached.load() && !glFailed.load() && sceneFlag.load();
    if (flag != shownFlag) {
        shownFlag = flag;
        if (auto* parent = getParentComponent()) parent->repaint();
    }

    // A second in which no frame was drawn is not judged, because its timings would be stale. A GL
    // failure noticed on the render thread takes effect here, where it is allowed to change
    // components.
    if (t - lastSecond >= 1.0) {
        const int count = landscapeMode == 0 ? frames.exchange(0) : landscapeFrames;
        landscapeFrames = 0;
        lastSecond = t;
        if (glFailed.load() && landscapeMode == 0) {
            // The setting keeps the user's choice; only the view moves.
            landscapeMode = 1;
            applyLandscape();
        } else if (count > 0) {
            watchSecond(secondFrameTime());
        }
    }

    if (landscapeMode == 0 || landscapeMode == 1) {
        // The 4 ms of slack accepts a pulse that comes slightly early. Without it that frame would
        // wait for the following pulse and the rate would sag.
        if (t - lastTick >= 1.0 / landscapeFps - 0.004) {
            lastTick = t;
            if (landscapeMode == 1) {
                drawLandscape(true);
                repaint();
            } else if (attached.load()) {
                repaintContext();
            }
        }
    } else if (landscapeMode == 2 && stillReady.exchange(false)) {
        {
            // The lock ends with this block, before releaseContext. Detaching waits for the render
            // thread, which takes the same lock in renderFrame, so holding it across the detach
            // could deadlock.
            const juce::ScopedLock lock(stillLock);
            stillImage = imageOfRows(stillPixels.data(), stillWidth, stillHeight, juce::Image::ARGB);
        }
        releaseContext();
        repaint();
    }
}

// Gives the time to judge in milliseconds, or -1 for none: the running average for software
// frames, the median of the new ring entries for GL frames. A median keeps a single slow frame
// from counting as a slow second.
float Windscreen::secondFrameTime() {
    if (landscapeMode == 1) return landscapeMs;
    if (landscapeMode != 0) return -1.0f;
    const unsigned n = gpuRingCount.load();
    const unsigned r = ringRead;
    // Only the last 256 entries still exist in the ring. With r = 1000 and n = 1300, reading
    // starts at 1044. The unsigned difference stays right when the counter wraps.
    const unsigned first = n - r < 257u ? r : n - 256u;
    medianScratch.clear();
    for (unsigned i = first; i != n; ++i) medianScratch.push_back(gpuRing[i % 256].load());
    ringRead = n;
    if (medianScratch.empty()) return -1.0f;
    const auto middle = medianScratch.begin() + static_cast<std::ptrdiff_t>(medianScratch.size() / 2);
    std::nth_element(medianScratch.begin(), middle, medianScratch.end());
    return *middle;
}

// Trades quality for time in small steps. Five slow seconds (over 4 ms) lower the scale from 1 to
// 0.75 to 0.5, and after that raise foot in mode 0. Thirty calm seconds undo one step, foot first.
// The gap between the 3 ms and 4 ms limits keeps the view from flipping back and forth, and a
// negative f leaves both counters alone.
void Windscreen::watchSecond(float f) {
    const bool plains = landscapeMode == 0;
    const float oldScale = scale;
    const int oldFoot = foot;

    // Records what the last foot step saved, from the first reading after it: 6 ms before and 2.5
    // ms now gives 3.5. The step is undone only if f plus this saving would stay under 3 ms.
    if (foot > 0 && f >= 0.0f && footMargin < 0.0f) footMargin = std::max(footMs - f, 0.0f);

    if (f > 4.0f) {
        calmSeconds = 0;
        if (slowSeconds++ >= 4) {
            if (scale > 0.76f) {
                scale = 0.75f;
            } else if (scale > 0.51f) {
                scale = 0.5f;
            } else if (plains && foot < footLevels) {
                ++foot;
                footMs = f;
                footMargin = -1.0f;
            }
        }
    } else if (f >= 0.0f) {
        slowSeconds = 0;
        if (foot > 0) {
            if (f + footMargin < 3.0f) {
                if (calmSeconds++ >= 29) {
                    --foot;
                    footMs = footMargin = -1.0f;
                }
            } else {
                calmSeconds = 0;
            }
        } else {
            const float next = scale < 0.74f ? 0.75f : 1.0f;
            // Predicts the cost at the higher scale. In mode 0 the ratio is squared because width
            // and height both grow: from 0.5 to 0.75 it is 2.25, so f must be below about 1.33 ms.
            // In mode 1 it stays 1.5, so 2 ms is the limit.
            float ratio = next / std::max(scale, 0.01f);
            if (plains) ratio *= ratio;
            if (next > scale + 0.01f && f * ratio < 3.0f) {
                if (calmSeconds++ >= 29) scale = next;
            } else {
                calmSeconds = 0;
            }
        }
    }

    // Publishes the new setting to the drawing code and discards times measured under the old one,
    // which would otherwise trigger another step at once.
    if (scale != oldScale || foot != oldFoot) {
        slowSeconds = calmSeconds = 0;
        renderScale = scale;
        footSent = foot;
        gpuMs = -1.0f;
        ringRead = gpuRingCount.load();
        landscapeMs = -1.0f;
    }
}

// Clearing both still flags first cancels a pending still, so a late one cannot replace the new
// landscape's picture.
void Windscreen::applyLandscape() {
    stillReady = false;
    stillRequested = false;
    if (landscapeMode == 2) {
        refreshStill();
        return;
    }
    if (stillProvided) {
        stillImage = {};
        stillProvided = false;
    }
    if (landscapeMode == 1) {
        releaseContext();
        drawLandscape(false);
        repaint();
    } else if (landscapeMode == 0) {
        if (glFailed.load()) {
            // The second call takes the mode 1 branch, so the recursion ends after one level.
            landscapeMode = 1;
            applyLandscape();
            return;
        }
        takeContext();
        repaint();
        repaintContext();
    }
}

// Tries the provided image first, then a software frame if GL has failed, then a GL frame. The
// last arrives later: renderFrame reads it back and pulseTick collects it and lets the context go.
void Windscreen::refreshStill() {
    if (stillSource && !stillProvided) {
        if (juce::Image image = stillSource(); image.isValid()) {
            stillImage = image;
            stillProvided = true;
        }
    }
    if (stillProvided) {
        releaseContext();
        repaint();
    } else if (glFailed.load()) {
        releaseContext();
        drawLandscape(false);
        // juce::Image shares its pixels between copies, so without createCopy a later
        // drawLandscape would overwrite the still.
        stillImage = landscapeImage.createCopy();
        repaint();
    } else {
        takeContext();
        stillRequested = true;
        repaintContext();
    }
}

// With advance false dt is 0, so neither speed nor position changes and the current spot is simply
// drawn again.
void Windscreen::drawLandscape(bool advance) {
    const double t = now();
    if (!landscapeSeeded) {
        const auto seconds = static_cast<int>(std::time(nullptr) % 86400);
        landscape.makeMaps(landscapeSeed(seconds), drive->landscapeLook());
        landscapeSeeded = true;
        lastLandscapeTime = t;
    }
    const int rows = landscapeRows(getHeight(), renderScale.load());
    const double aspect = getHeight() < 1 ? 0.0 : static_cast<double>(getWidth()) / getHeight();
    if (rows != landscape.rows || aspect != landscape.aspect) landscape.setRows(rows, aspect);

    // After a pause the step is capped at 0.1 s, so the view does not leap ahead.
    const double dt = advance ? std::clamp(t - lastLandscapeTime, 0.0, 0.1) : 0.0;
    lastLandscapeTime = t;
    const double target = halt ? 0.0 : softwareGearSpeed(gear.load(), turbo.load());
    // The exponential form closes the same share of the gap per unit of time at any frame rate,
    // about 63% in 0.28 s.
    landscapeSpeed += (target - landscapeSpeed) * (1.0 - std::exp(-dt / 0.28));
    const double steer = std::clamp(dragSteer.load() + keySteer.load(), -1.0f, 1.0f);
    // Adding 65536 before fmod keeps the result in range for the cast to unsigned short, even when
    // moving left: 2 - 9.6 + 65536 gives 65528.4.
    landscapeY = std::fmod(landscapeY + landscapeSpeed * 16.0 * dt + 65536.0, 65536.0);
    landscapeX = std::fmod(landscapeX + steer * 96.0 * dt + 65536.0, 65536.0);

    const double t0 = now();
    landscape.render(static_cast<unsigned short>(static_cast<long long>(landscapeX)),
                     static_cast<unsigned short>(static_cast<long long>(landscapeY)));
    if (landscapeImage.getWidth() != landscape.width || landscapeImage.getHeight() != landscape.rows)
        landscapeImage = juce::Image(juce::Image::ARGB, landscape.width, landscape.rows, false);
    {
        juce::Image::BitmapData bits(landscapeImage, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < landscape.rows; ++y) {
            const std::uint8_t* row = landscape.frame.data() + static_cast<std::size_t>(y) * landscape.width;
            // The palette is opaque ARGB, which is the image's own pixel layout.
            auto* out = reinterpret_cast<juce::PixelARGB*>(bits.getLinePointer(y));
            for (int x = 0; x < landscape.width; ++x)
                out[x].setARGB(static_cast<juce::uint8>(landscape.palette[row[x]] >> 24),
                               static_cast<juce::uint8>(landscape.palette[row[x]] >> 16),
                               static_cast<juce::uint8>(landscape.palette[row[x]] >> 8),
                               static_cast<juce::uint8>(landscape.palette[row[x]]));
        }
    }
    const auto elapsed = static_cast<float>((now() - t0) * 1000.0);
    // The first frame sets the average and later ones move it by a tenth of the difference: 2 ms
    // followed by 3 ms gives 2.1.
    landscapeMs = landscapeMs < 0.0f ? elapsed : landscapeMs + 0.1f * (elapsed - landscapeMs);
    ++landscapeFrames;
}

}  // namespace velomamp::kestwell
