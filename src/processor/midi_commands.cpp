/*
 * Drains the pending program change and controller values through the callbacks in
 * MidiCommandTargets, and turns each value of 0 or above into a switch state or a normalised
 * setting. The program change goes first, outside the gesture, and does not affect the return
 * value.
 */
#include "processor/midi_commands.h"

#include <algorithm>
#include <array>

namespace velomamp {

bool applyMidiCommands(const MidiCommandTargets& t) {
    if (const int program = t.takeProgram(); program >= 0 && program <= 127) t.selectChannel(program);

    constexpr int first = 20, count = 7;
    std::array<int, count> values{};
    bool any = false;
    for (int k = 0; k < count; ++k) {
        // All seven slots are taken before the early return or any setting, and a negative value
        // means that controller has no request.
        values[static_cast<size_t>(k)] = t.takeController(first + k);
        any = any || values[static_cast<size_t>(k)] >= 0;
    }
    if (!any) return false;

    t.beginGesture();
    const auto at = [&](int number) { return values[static_cast<size_t>(number - first)]; };
    if (const int v = at(20); v >= 0 && t.choosePairSide) t.choosePairSide(v > 63);
    if (const int v = at(21); v >= 0) t.setNormalised("cab_hpf_on", v > 63 ? 1.0f : 0.0f);
    if (const int v = at(22); v >= 0) t.setNormalised("cab_lpf_on", v > 63 ? 1.0f : 0.0f);
    if (const int v = at(23); v >= 0) t.setNormalised("preamp_gain", midiDriveValue(v));
    for (int tone = 0; tone < 3; ++tone)
        if (const int v = at(24 + tone); v >= 0)
            if (const juce::String id = t.toneParameter(tone); id.isNotEmpty())
                t.setNormalised(id, midiToneValue(v));
    t.endGesture();
    return true;
}

float midiToneValue(int value) {
    const float v = static_cast<float>(value);
    // 64 is not the midpoint of 0..127, so each half has its own slope: 32 gives 0.25, 96 gives
    // about 0.754.
    return std::min(1.0f, v <= 64.0f ? v / 128.0f : 0.5f + (v - 64.0f) * 0.5f / 63.0f);
}

float midiDriveValue(int value) {
    return std::min(1.0f, static_cast<float>(value) / 127.0f);
}

}  // namespace velomamp
