#pragma once

// Reader of the compact capture container ("QORM"): a model document whose weight
// lists are replaced by indices into binary float32 or half-precision arrays, with
// an optional block of capture metadata in front. Every reader here validates each
// size before it reads and answers malformed input with an empty or invalid result;
// none of them throws. Safe on any thread: they keep no state.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qorm {

// Documents and metadata deeper than this are refused before they are parsed, so a
// hostile file cannot drive the JSON parser or our tree walks into deep recursion.
inline constexpr int maxNesting = 128;

struct Decoded {
    nlohmann::json model;                    // the document, weight indices in place
    std::vector<std::vector<float>> arrays;  // one per payload array, in index order
    bool valid = false;

    // The array that `object`'s "weights" member references, or null when there is
    // no such member, it is not an integer, or the index is out of range.
    const std::vector<float>* weightsOf(const nlohmann::json& object) const;

    // Replaces every integer "weights" member below `node` by the referenced array as
    // JSON numbers. Returns false when some index was out of range (the walk still
    // visits the whole document).
    bool reinsertWeights(nlohmann::json& node) const;
};

// True when `data` starts with the magic; nothing else is examined.
bool isQorm(const void* data, std::size_t size);

// Bracket depth test over JSON text that ignores brackets inside strings.
bool checkNesting(const char* text, std::size_t size);

// Exact widening of an IEEE 754 binary16 value.
float halfToFloat(std::uint16_t half);

// Structural decode; `limit` bounds the number of elements the reader may allocate.
Decoded decode(const void* data, std::size_t size, std::size_t limit);

// The complete JSON model document as compact UTF-8 text (not terminated); empty on
// any failure. `limit` bounds the container body and the text produced.
std::vector<char> unpack(const void* data, std::size_t size, std::size_t limit);

// The capture metadata of a version 2 container as texts; empty when there is none.
std::map<std::string, std::string> readMeta(const void* data, std::size_t size);

}  // namespace qorm
