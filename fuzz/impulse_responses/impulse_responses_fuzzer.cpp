// Response files as a user's folder or a saved state hands them over: the
// decoder, then every sample of every channel it accepts, whole and in a
// stretch from the middle.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cabinets/ir_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An exact-size copy, so a read past the end is a finding.
    std::vector<std::uint8_t> bytes(data, data + size);
    auto reader = velomamp::cabs::decodeIr(bytes.data(), bytes.size());
    if (reader == nullptr) return 0;
    const int length = static_cast<int>(reader->lengthInSamples);
    juce::AudioBuffer<float> buffer(static_cast<int>(reader->numChannels), length);
    reader->read(&buffer, 0, length, 0, true, true);
    juce::AudioBuffer<float> middle(1, 100);
    reader->read(&middle, 0, 100, length / 2, true, false);
    return 0;
}
