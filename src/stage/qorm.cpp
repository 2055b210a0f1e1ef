#include "stage/qorm.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace qorm {
namespace {

using Json = nlohmann::json;

constexpr char magic[4] = {'Q', 'O', 'R', 'M'};

std::uint16_t readU16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t readU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Where the parts of a structurally sound container lie. Every offset and length
// has been checked against the buffer size before it is stored here.
struct Layout {
    std::size_t bodyOffset = 0;  // B: first byte of the document length
    std::size_t docOffset = 0;
    std::size_t docLength = 0;
    std::size_t countsOffset = 0;  // first of the N element counts
    std::size_t arrayCount = 0;    // N
    std::size_t payloadOffset = 0;
    std::size_t elementSize = 4;  // S
    std::size_t elements = 0;     // E
    bool shuffled = false;
};

// Header, document and count table checks shared by decode and unpack: the magic and
// header bytes, the metadata block, the lengths, the whole-element payload and the sum
// of the counts. No limit is applied here; each caller adds its own.
std::optional<Layout> readLayout(const std::uint8_t* bytes, std::size_t size) {
    if (bytes == nullptr || size < 8 || std::memcmp(bytes, magic, 4) != 0) return std::nullopt;
    const std::uint8_t version = bytes[4];
    if ((version != 1 && version != 2) || bytes[5] != 0 || bytes[6] > 1) return std::nullopt;

    Layout layout;
    layout.elementSize = bytes[6] == 0 ? 4 : 2;
    layout.shuffled = (bytes[7] & 1) != 0;
    layout.bodyOffset = 8;
    if (version == 2) {
        if (size < 10) return std::nullopt;
        const std::size_t metaLength = readU16(bytes + 8);
        if (10 + metaLength > size) return std::nullopt;
        layout.bodyOffset = 10 + metaLength;
    }

    std::size_t pos = layout.bodyOffset;
    if (size - pos < 4) return std::nullopt;
    layout.docLength = readU32(bytes + pos);
    pos += 4;
    if (layout.docLength > size - pos) return std::nullopt;
    layout.docOffset = pos;
    pos += layout.docLength;
    if (size - pos < 4) return std::nullopt;
    layout.arrayCount = readU32(bytes + pos);
    pos += 4;
    if (static_cast<std::uint64_t>(layout.arrayCount) * 4 > size - pos) return std::nullopt;
    layout.countsOffset = pos;
    pos += layout.arrayCount * 4;

    const std::size_t remaining = size - pos;
    if (remaining % layout.elementSize != 0) return std::nullopt;
    layout.payloadOffset = pos;
    layout.elements = remaining / layout.elementSize;

    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < layout.arrayCount; ++i) {
        sum += readU32(bytes + layout.countsOffset + i * 4);
        if (sum > layout.elements) return std::nullopt;
    }
    if (sum != layout.elements) return std::nullopt;
    return layout;
}

std::size_t countOf(const std::uint8_t* bytes, const Layout& layout, std::size_t index) {
    return readU32(bytes + layout.countsOffset + index * 4);
}

// Element `e` of the whole payload, widened to float.
float elementAt(const std::uint8_t* bytes, const Layout& layout, std::size_t e) {
    const std::uint8_t* payload = bytes + layout.payloadOffset;
    std::uint8_t raw[4] = {0, 0, 0, 0};
    for (std::size_t j = 0; j < layout.elementSize; ++j)
        raw[j] = layout.shuffled ? payload[j * layout.elements + e] : payload[e * layout.elementSize + j];
    if (layout.elementSize == 2) return halfToFloat(static_cast<std::uint16_t>(raw[0] | (raw[1] << 8)));
    const std::uint32_t word = readU32(raw);
    float value;
    std::memcpy(&value, &word, sizeof value);
    return value;
}

// Reads the N arrays in index order; false when an element is not finite.
bool readArrays(const std::uint8_t* bytes, const Layout& layout, std::vector<std::vector<float>>& arrays) {
    arrays.assign(layout.arrayCount, {});
    std::size_t e = 0;
    for (std::size_t i = 0; i < layout.arrayCount; ++i) {
        const std::size_t count = countOf(bytes, layout, i);
        auto& array = arrays[i];
        array.resize(count);
        for (std::size_t k = 0; k < count; ++k, ++e) {
            const float value = elementAt(bytes, layout, e);
            if (!std::isfinite(value)) return false;
            array[k] = value;
        }
    }
    return true;
}

// An integer "weights" index as a signed value, or nothing when the member holds
// anything else (which is then left alone).
std::optional<std::int64_t> weightIndex(const Json& value) {
    if (value.is_number_unsigned()) {
        const auto index = value.get<std::uint64_t>();
        return index > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : static_cast<std::int64_t>(index);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return std::nullopt;
}

// Every integer "weights" index must name an array, and the referenced counts, an
// array referenced twice counting twice, must stay within the limit.
bool checkReferences(const Json& node, const std::uint8_t* bytes, const Layout& layout, std::size_t limit,
                     std::uint64_t& total) {
    if (node.is_object()) {
        for (auto it = node.begin(); it != node.end(); ++it) {
            if (it.key() == "weights") {
                if (const auto index = weightIndex(it.value())) {
                    if (*index < 0 || static_cast<std::uint64_t>(*index) >= layout.arrayCount) return false;
                    total += countOf(bytes, layout, static_cast<std::size_t>(*index));
                    if (total > limit) return false;
                    continue;
                }
            }
            if (!checkReferences(it.value(), bytes, layout, limit, total)) return false;
        }
    } else if (node.is_array()) {
        for (const auto& child : node)
            if (!checkReferences(child, bytes, layout, limit, total)) return false;
    }
    return true;
}

// Parses a nesting-checked JSON text; exceptions on, comments off.
Json parseChecked(const std::uint8_t* text, std::size_t length) {
    const char* begin = reinterpret_cast<const char*>(text);
    if (!checkNesting(begin, length)) throw std::runtime_error("qorm: nesting too deep");
    return Json::parse(begin, begin + length, nullptr, true, false);
}

bool reinsertInto(Json& node, const std::vector<std::vector<float>>& arrays) {
    bool ok = true;
    if (node.is_object()) {
        for (auto it = node.begin(); it != node.end(); ++it) {
            if (it.key() == "weights") {
                if (const auto index = weightIndex(it.value())) {
                    if (*index < 0 || static_cast<std::uint64_t>(*index) >= arrays.size()) {
                        ok = false;
                        continue;
                    }
                    Json list = Json::array();
                    for (const float w : arrays[static_cast<std::size_t>(*index)])
                        list.push_back(static_cast<double>(w));
                    it.value() = std::move(list);
                    continue;
                }
            }
            ok = reinsertInto(it.value(), arrays) && ok;
        }
    } else if (node.is_array()) {
        for (auto& child : node) ok = reinsertInto(child, arrays) && ok;
    }
    return ok;
}

}  // namespace

bool isQorm(const void* data, std::size_t size) {
    return data != nullptr && size >= 4 && std::memcmp(data, magic, 4) == 0;
}

bool checkNesting(const char* text, std::size_t size) {
    if (text == nullptr) return true;
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                if (size - i >= 2) ++i;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxNesting) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

float halfToFloat(std::uint16_t half) {
    const std::uint32_t sign = static_cast<std::uint32_t>(half & 0x8000u) << 16;
    const std::uint32_t exponent = (half >> 10) & 0x1Fu;
    std::uint32_t mantissa = half & 0x3FFu;
    std::uint32_t bits;
    if (exponent == 0x1F) {
        bits = sign | 0x7F800000u | (mantissa << 13);
    } else if (exponent != 0) {
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    } else if (mantissa == 0) {
        bits = sign;
    } else {
        // Subnormal half: shift the mantissa up until its leading one is the implicit
        // bit of a normal float.
        std::uint32_t e = 113;
        while ((mantissa & 0x400u) == 0) {
            mantissa <<= 1;
            --e;
        }
        bits = sign | (e << 23) | ((mantissa & 0x3FFu) << 13);
    }
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

const std::vector<float>* Decoded::weightsOf(const nlohmann::json& object) const {
    if (!object.is_object()) return nullptr;
    const auto it = object.find("weights");
    if (it == object.end()) return nullptr;
    const auto index = weightIndex(*it);
    if (!index || *index < 0 || static_cast<std::uint64_t>(*index) >= arrays.size()) return nullptr;
    return &arrays[static_cast<std::size_t>(*index)];
}

bool Decoded::reinsertWeights(nlohmann::json& node) const {
    return reinsertInto(node, arrays);
}

Decoded decode(const void* data, std::size_t size, std::size_t limit) {
    Decoded result;
    try {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        const auto layout = readLayout(bytes, size);
        if (!layout || layout->elements > limit) return result;
        Json model = parseChecked(bytes + layout->docOffset, layout->docLength);
        std::uint64_t total = 0;
        if (!checkReferences(model, bytes, *layout, limit, total)) return result;
        if (!readArrays(bytes, *layout, result.arrays)) {
            result.arrays.clear();
            return result;
        }
        result.model = std::move(model);
        result.valid = true;
    } catch (...) {
        result = Decoded{};
    }
    return result;
}

namespace {
constexpr std::size_t minCharsPerElement = 4;
}  // namespace

std::vector<char> unpack(const void* data, std::size_t size, std::size_t limit) {
    try {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        const auto layout = readLayout(bytes, size);
        if (!layout) return {};
        const std::size_t body = size - layout->bodyOffset;
        const std::size_t bodyLimit = limit > std::numeric_limits<std::size_t>::max() - 4096
                                          ? std::numeric_limits<std::size_t>::max()
                                          : limit + 4096;
        if (body > bodyLimit) return {};

        Decoded decoded;
        if (!readArrays(bytes, *layout, decoded.arrays)) return {};
        Json model = parseChecked(bytes + layout->docOffset, layout->docLength);
        // Every referenced element is written as at least four characters (a
        // number such as "0.0" or "null", and its comma or closing bracket), so
        // references adding up to more than a quarter of the limit cannot make a
        // text within it. Refusing them here keeps a small file with many
        // references to one large array from expanding into gigabytes of JSON first.
        std::uint64_t referenced = 0;
        if (!checkReferences(model, bytes, *layout, limit / minCharsPerElement, referenced)) return {};
        if (!decoded.reinsertWeights(model)) return {};
        const std::string text = model.dump(-1, ' ', false, Json::error_handler_t::strict);
        if (text.size() > limit) return {};
        return std::vector<char>(text.begin(), text.end());
    } catch (...) {
        return {};
    }
}

std::map<std::string, std::string> readMeta(const void* data, std::size_t size) {
    std::map<std::string, std::string> meta;
    try {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        if (bytes == nullptr || size < 10 || std::memcmp(bytes, magic, 4) != 0 || bytes[4] < 2) return meta;
        const std::size_t length = readU16(bytes + 8);
        if (length == 0 || 10 + length > size) return meta;
        const Json parsed = parseChecked(bytes + 10, length);
        if (!parsed.is_object()) return meta;
        for (auto it = parsed.begin(); it != parsed.end(); ++it) {
            const Json& value = it.value();
            std::string text;
            if (value.is_string())
                text = value.get<std::string>();
            else if (value.is_boolean())
                text = value.get<bool>() ? "true" : "false";
            else if (value.is_number_unsigned())
                text = std::to_string(value.get<std::uint64_t>());
            else if (value.is_number_integer())
                text = std::to_string(value.get<std::int64_t>());
            else if (value.is_number_float())
                text = std::to_string(value.get<double>());
            else
                text = value.dump(-1, ' ', false, Json::error_handler_t::strict);
            meta[it.key()] = std::move(text);
        }
    } catch (...) {
        meta.clear();
    }
    return meta;
}

}  // namespace qorm
