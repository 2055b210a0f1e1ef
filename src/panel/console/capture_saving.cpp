/*
 * Helpers for saving a captured device model: they snap the drive knob to measured positions, name
 * the file after the knob's clock position, unpack the model's bytes and write them.
 * captureFileName gets the position from captureClock and its text from clockSuffix.
 */
#include "panel/console/capture_saving.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/file_replace.h"
#include "stage/qorm.h"

namespace velomamp::face {

namespace {
constexpr std::size_t unpackLimit = 67108864;
}

float snapDrive(float raw, bool inSteps, const DriveControl& gain) {
    // Outside step mode the value passes through unchanged, not even clamped.
    if (!inSteps) return raw;
    double a = std::clamp(static_cast<double>(raw), 0.0, 1.0);
    if (gain.loaded && !gain.name.empty() && gain.sweep > 0) {
        // Positions are compared as angles. With a sweep of 300 and positions 0, 150 and 300, a
        // value of 0.4 is 120, goes to 150 and returns 0.5. With no positions the clamped value
        // comes back.
        const double s = gain.sweep;
        double angle = a * s;
        double best = std::numeric_limits<double>::infinity();
        double pick = angle;
        // The knob hands over a float, so a position exactly between two
        // measured ones arrives a few millionths of a degree off; such ties
        // still go to the earlier position.
        constexpr double tie = 1e-4;
        for (double p : gain.positions)
            if (std::abs(p - angle) < best - tie) {
                best = std::abs(p - angle);
                pick = p;
            }
        angle = pick;
        a = angle / s;
    }
    return static_cast<float>(a);
}

juce::String clockSuffix(double hour) {
    // Rounding the whole time to minutes first lets 2.999 become 3h, not 2h60. Hour 0 is written
    // as 12, and 7.0833 gives -7h05.
    const int m = static_cast<int>(std::lround(hour * 60.0));
    const int h = ((m / 60) + 11) % 12 + 1;
    const int minutes = m % 60;
    juce::String text = "-" + juce::String(h) + "h";
    if (minutes > 0) text << juce::String(minutes).paddedLeft('0', 2);
    return text;
}

std::optional<double> captureClock(const std::vector<device::DeviceLibrary::CaptureFile>& records,
                                   const std::string& file, const DriveControl& gain) {
    if (gain.sweep <= 0 || !gain.loaded) return std::nullopt;
    const double s = gain.sweep;
    for (const auto& r : records) {
        // The first record of this file at an input level of 0 dB with a usable setting decides;
        // others are passed over.
        if (r.file != file || std::abs(r.inputDb) > 0.0005) continue;
        const auto it = r.settings.find(gain.name);
        if (it == r.settings.end() || it->second.empty()) continue;
        const juce::String text(it->second);
        // Text such as "max" would otherwise be read as 0, the start of the sweep.
        if (!text.containsOnly("0123456789.")) continue;
        const double v = text.getDoubleValue();
        // The middle of the sweep is 12 o'clock and 30 degrees make an hour. With a sweep of 300,
        // 0 gives 7, 300 gives 17 and so 5, and 150 gives 0, which the next line turns into 12.
        double t = std::fmod((v - s / 2.0) / 30.0 + 12.0, 12.0);
        if (t <= 0.0) t += 12.0;
        return t;
    }
    return std::nullopt;
}

juce::String captureFileName(const juce::String& productKey,
                             const std::vector<device::DeviceLibrary::CaptureFile>& records,
                             const std::string& file, const DriveControl& gain) {
    juce::String base = juce::File::createLegalFileName(juce::String(file));
    if (const int dot = base.lastIndexOfChar('.'); dot >= 0) base = base.substring(0, dot);
    const auto clock = captureClock(records, file, gain);
    return productKey + "-NamA2-" + base + (clock ? clockSuffix(*clock) : juce::String()) + ".nam";
}

juce::MemoryBlock captureModelBytes(const juce::MemoryBlock& entry) {
    // An entry that is not packed is returned as it is.
    if (!qorm::isQorm(entry.getData(), entry.getSize())) return entry;
    const auto text = qorm::unpack(entry.getData(), entry.getSize(), unpackLimit);
    return juce::MemoryBlock(text.data(), text.size());
}

juce::Result replaceFileContent(const juce::File& file, const juce::MemoryBlock& bytes) {
    const juce::Result written = tarnwick::appkit::replaceFileWith(file, bytes.getData(), bytes.getSize());
    if (written.failed()) return juce::Result::fail("The file could not be written: " + written.getErrorMessage() + ".");
    return written;
}

}  // namespace velomamp::face
