/*
 * Builds WAV and AIFF files in memory from a small description, and works out the value a reader
 * should get back for each sample. Both writers turn samples into bytes through the same two
 * helpers, one that quantises and one that sets the byte order, and then wrap them in chunks whose
 * sizes come from the finished data. The expected value goes through the same quantiser, so
 * rounding and clipping agree with the file. A few small helpers move such bytes to and from disk.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "support/fixtures.h"

// Response files written byte by byte, so each test knows exactly what a
// header says and what follows it.
namespace irtest {

enum class Encoding { pcm8, pcm16, pcm24, pcm32, float32, float64 };

inline int bytesOf(Encoding e) {
    switch (e) {
        case Encoding::pcm8:
            return 1;
        case Encoding::pcm16:
            return 2;
        case Encoding::pcm24:
            return 3;
        case Encoding::pcm32:
        case Encoding::float32:
            return 4;
        case Encoding::float64:
            return 8;
    }
    // Reached only by a value outside the enumeration.
    return 0;
}

inline bool isFloat(Encoding e) {
    return e == Encoding::float32 || e == Encoding::float64;
}

struct FileLayout {
    Encoding encoding = Encoding::pcm16;
    int channels = 1;
    std::uint32_t rate = 48000;
    std::uint32_t frames = 64;
    // Sample i of channel c; full scale is 1.
    double (*value)(std::uint32_t i, int c) = [](std::uint32_t i, int c) {
        // Counting from i + 1 keeps the first sample from being zero, and the factor c + 1 gives
        // each channel its own frequency, so swapped channels show.
        return 0.5 * std::sin(0.05 * (i + 1) * (c + 1));
    };
};

inline void put(std::string& s, std::uint64_t v, int bytes, bool bigEndian) {
    for (int k = 0; k < bytes; ++k) {
        // Writes the low bytes of v: 0x0102 in two bytes becomes 01 02 in big-endian order and 02
        // 01 otherwise.
        const int shift = 8 * (bigEndian ? bytes - 1 - k : k);
        s.push_back(static_cast<char>((v >> shift) & 0xff));
    }
}

inline void sample(std::string& s, double x, Encoding e, bool bigEndian, bool unsigned8) {
    const int bytes = bytesOf(e);
    if (e == Encoding::float32) {
        float f = static_cast<float>(x);
        std::uint32_t u;
        std::memcpy(&u, &f, 4);
        put(s, u, 4, bigEndian);
        return;
    }
    if (e == Encoding::float64) {
        std::uint64_t u;
        std::memcpy(&u, &x, 8);
        put(s, u, 8, bigEndian);
        return;
    }
    const double scale = std::ldexp(1.0, 8 * bytes - 1);
    auto v = static_cast<std::int64_t>(std::llround(x * scale));
    // Full scale has no positive code: 1.0 in 16 bits rounds to 32768 and is held at 32767, while
    // -1.0 keeps -32768.
    v = std::clamp<std::int64_t>(v, -static_cast<std::int64_t>(scale), static_cast<std::int64_t>(scale) - 1);
    // Eight-bit WAV is unsigned with silence at 128, so -128..127 moves to 0..255. AIFF keeps its
    // bytes signed.
    if (unsigned8) v += 128;
    put(s, static_cast<std::uint64_t>(v), bytes, bigEndian);
}

// The value a reader must give for sample i of channel c of layout.
inline float expected(const FileLayout& layout, std::uint32_t i, int c) {
    std::string s;
    const double x = layout.value(i, c);
    if (isFloat(layout.encoding)) return static_cast<float>(x);
    // Always signed and little-endian, whatever the file uses: only the quantised number matters
    // here.
    sample(s, x, layout.encoding, false, false);
    std::int64_t v = 0;
    for (int k = bytesOf(layout.encoding) - 1; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(s[k]);
    const int bits = 8 * bytesOf(layout.encoding);
    // Restores the sign: 0xC000 is read as 49152, and 49152 - 65536 = -16384, which is -0.5.
    if (v >= (std::int64_t(1) << (bits - 1))) v -= std::int64_t(1) << bits;
    return static_cast<float>(static_cast<double>(v) / std::ldexp(1.0, bits - 1));
}

inline std::string wav(const FileLayout& layout) {
    std::string data;
    for (std::uint32_t i = 0; i < layout.frames; ++i)
        for (int c = 0; c < layout.channels; ++c)
            sample(data, layout.value(i, c), layout.encoding, false, layout.encoding == Encoding::pcm8);
    const int bytes = bytesOf(layout.encoding);
    std::string s = "RIFF";
    // The 36 bytes are the form type (4), the format chunk (24) and the data chunk's header (8).
    // The pad byte counts here but not in the data chunk's own size.
    put(s, 36 + data.size() + (data.size() & 1), 4, false);
    s += "WAVEfmt ";
    put(s, 16, 4, false);
    put(s, isFloat(layout.encoding) ? 3 : 1, 2, false);
    put(s, layout.channels, 2, false);
    put(s, layout.rate, 4, false);
    // Multiplied in 64 bits, so a high rate with many channels cannot wrap before the low four
    // bytes are written.
    put(s, std::uint64_t(layout.rate) * layout.channels * bytes, 4, false);
    put(s, layout.channels * bytes, 2, false);
    put(s, 8 * bytes, 2, false);
    s += "data";
    put(s, data.size(), 4, false);
    s += data;
    // Chunks start on even offsets: three mono frames of 24 bits are 9 bytes and get one more.
    if (data.size() & 1) s.push_back('\0');
    return s;
}

// The 80-bit IEEE extended number of an AIFF rate.
inline void putExtended(std::string& s, double rate) {
    int exponent = 0;
    const double mantissa =
        std::frexp(rate, &exponent);  // rate = mantissa * 2^exponent, mantissa in [0.5, 1)
    // The rate must be positive. 48000 is 0.732 * 2^16, and the format wants a mantissa from 1 up
    // to 2, so the exponent is stored as 16383 + 15 = 16398.
    put(s, static_cast<std::uint64_t>(16383 + exponent - 1), 2, true);
    // The leading one is stored explicitly in this format. A mantissa of at least 0.5 times 2^64
    // puts it in the top bit.
    put(s, static_cast<std::uint64_t>(std::ldexp(mantissa, 64)), 8, true);
}

// AIFF for integers, AIFC "fl32"/"fl64" for floats.
inline std::string aiff(const FileLayout& layout) {
    std::string data;
    for (std::uint32_t i = 0; i < layout.frames; ++i)
        for (int c = 0; c < layout.channels; ++c)
            sample(data, layout.value(i, c), layout.encoding, true, false);
    const bool aifc = isFloat(layout.encoding);
    std::string comm;
    put(comm, layout.channels, 2, true);
    put(comm, layout.frames, 4, true);
    put(comm, 8 * bytesOf(layout.encoding), 2, true);
    putExtended(comm, layout.rate);
    if (aifc) {
        comm += layout.encoding == Encoding::float32 ? "fl32" : "fl64";
        // The length is given because a plain literal would end at its first zero byte and add
        // nothing.
        comm += std::string("\0\0", 2);  // empty Pascal name, padded
    }
    std::string body = aifc ? "AIFC" : "AIFF";
    if (aifc) {
        body += "FVER";
        put(body, 4, 4, true);
        put(body, 0xA2805140u, 4, true);
    }
    body += "COMM";
    put(body, comm.size(), 4, true);
    body += comm;
    body += "SSND";
    // The eight extra bytes are the offset and block size fields, both zero, that come before the
    // samples.
    put(body, 8 + data.size(), 4, true);
    put(body, 0, 4, true);
    put(body, 0, 4, true);
    body += data;
    if (data.size() & 1) body.push_back('\0');
    std::string s = "FORM";
    // Taken after the padding, so the outer size includes the pad byte that the sound chunk's size
    // leaves out.
    put(s, body.size(), 4, true);
    return s + body;
}

inline juce::MemoryBlock block(const std::string& s) {
    return juce::MemoryBlock(s.data(), s.size());
}

inline juce::File folderOf(const velotest::TempDir& dir) {
    return juce::File(dir.path().string());
}

// Writes a file, making its folders.
inline void writeBytes(const juce::File& file, const std::string& bytes) {
    // A failed ASSERT leaves only this function; the calling test carries on with the failure
    // recorded.
    ASSERT_TRUE(file.getParentDirectory().createDirectory());
    ASSERT_TRUE(file.replaceWithData(bytes.data(), bytes.size()));
}

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty string, not an error.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace irtest
