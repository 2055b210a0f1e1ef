#pragma once

// A writer of compact capture containers for tests. The program itself only reads
// them, so the tests build their files from the container's layout with this.

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace velotest {

struct QormSpec {
    std::uint8_t version = 2;
    std::uint8_t reserved = 0;
    std::uint8_t elementType = 0;  // 0 float32, 1 half
    std::uint8_t flags = 0;        // bit 0: byte-plane shuffle
    std::string meta;              // version 2 only
    std::string document;
    // Raw element words per array: float bit patterns for float32, the low 16 bits for halves.
    std::vector<std::vector<std::uint32_t>> arrays;
};

inline std::uint32_t floatBits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline std::vector<std::uint32_t> floatWords(const std::vector<float>& values) {
    std::vector<std::uint32_t> words;
    for (const float v : values) words.push_back(floatBits(v));
    return words;
}

// Built in a string: GCC 12 warns falsely about growing byte vectors by ranges.
inline void putU16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

inline void putU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

inline std::vector<std::uint8_t> writeQorm(const QormSpec& spec) {
    std::string out = "QORM";
    for (const std::uint8_t b : {spec.version, spec.reserved, spec.elementType, spec.flags})
        out.push_back(static_cast<char>(b));
    if (spec.version >= 2) {
        putU16(out, static_cast<std::uint32_t>(spec.meta.size()));
        out += spec.meta;
    }
    putU32(out, static_cast<std::uint32_t>(spec.document.size()));
    out += spec.document;
    putU32(out, static_cast<std::uint32_t>(spec.arrays.size()));
    std::vector<std::uint32_t> all;
    for (const auto& array : spec.arrays) {
        putU32(out, static_cast<std::uint32_t>(array.size()));
        all.insert(all.end(), array.begin(), array.end());
    }
    const std::size_t s = spec.elementType == 0 ? 4 : 2;
    const std::size_t e = all.size();
    const std::size_t start = out.size();
    out.resize(start + e * s);
    for (std::size_t i = 0; i < e; ++i)
        for (std::size_t j = 0; j < s; ++j) {
            const auto byte = static_cast<char>((all[i] >> (8 * j)) & 0xFF);
            out[start + ((spec.flags & 1) ? j * e + i : i * s + j)] = byte;
        }
    return std::vector<std::uint8_t>(out.begin(), out.end());
}

}  // namespace velotest
