#pragma once

#include <cstddef>
#include <memory>

#include <juce_audio_formats/juce_audio_formats.h>

namespace velomamp::cabs {

// Limits of a response file that decodeIr accepts.
inline constexpr double minIrRate = 8000.0;
inline constexpr double maxIrRate = 768000.0;
inline constexpr double maxIrSeconds = 5.0;
inline constexpr int maxIrChannels = 8;

// A reader for a WAV or AIFF response held in memory: 8, 16, 24 or 32-bit
// integer or 32 or 64-bit float samples, 1 to 8 channels, 8 kHz to 768 kHz, 1
// sample to 5 s at the file's own rate. Null for anything else: another
// format or encoding, a header that does not match the data that follows it
// (a cut file included), no samples, too long. The reader reads straight from
// the caller's bytes, which must outlive it; it reads floats (JUCE's
// usesFloatingPointData) and never reads past the bytes.
//
// Files are parsed by libsndfile rather than JUCE's readers, which loop, write
// out of bounds or fill gigabytes of metadata on crafted headers; opening
// costs time and memory in proportion to the file, never to what it declares.
// Any thread; each reader is used by one thread at a time.
std::unique_ptr<juce::AudioFormatReader> decodeIr(const void* bytes, std::size_t size);

}  // namespace velomamp::cabs
