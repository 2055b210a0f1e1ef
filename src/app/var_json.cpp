#include "app/var_json.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace tarnwick::appkit {

namespace {

using nlohmann::json;

double limitDecimals(double v, int places) {
    // Beyond 1e15 a double holds no fraction worth keeping (and scaling could overflow).
    if (std::fabs(v) >= 1e15) return v;
    const double scale = std::pow(10.0, places);
    return std::nearbyint(v * scale) / scale;
}

json toJson(const juce::var& v, int places) {
    if (v.isBool()) return static_cast<bool>(v);
    if (v.isInt()) return static_cast<int>(v);
    if (v.isInt64()) return static_cast<juce::int64>(v);
    if (v.isDouble()) {
        const double d = v;
        if (!std::isfinite(d)) return nullptr;
        return limitDecimals(d, places);
    }
    if (v.isString()) return v.toString().toStdString();
    if (const auto* array = v.getArray()) {
        json out = json::array();
        for (const auto& item : *array) out.push_back(toJson(item, places));
        return out;
    }
    if (auto* object = v.getDynamicObject()) {
        json out = json::object();
        for (const auto& property : object->getProperties())
            out[property.name.toString().toStdString()] = toJson(property.value, places);
        return out;
    }
    return nullptr;
}

// Deeper than this a document counts as unreadable: the conversion recurses
// once per level, and a corrupt file must not exhaust the stack.
constexpr int maxDepth = 512;

// Sets tooDeep (and gives up) when the document nests beyond maxDepth.
juce::var toVar(const json& j, int depth, bool& tooDeep) {
    if (depth > maxDepth) {
        tooDeep = true;
        return {};
    }
    switch (j.type()) {
        case json::value_t::boolean:
            return j.get<bool>();
        case json::value_t::number_integer: {
            const auto n = j.get<std::int64_t>();
            if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max())
                return static_cast<int>(n);
            return static_cast<juce::int64>(n);
        }
        case json::value_t::number_unsigned: {
            const auto n = j.get<std::uint64_t>();
            if (n <= static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return static_cast<int>(n);
            if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return static_cast<juce::int64>(n);
            return static_cast<double>(n);
        }
        case json::value_t::number_float:
            return j.get<double>();
        case json::value_t::string: {
            const auto& text = j.get_ref<const std::string&>();
            return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
        }
        case json::value_t::array: {
            juce::Array<juce::var> items;
            for (const auto& item : j) {
                items.add(toVar(item, depth + 1, tooDeep));
                if (tooDeep) return {};
            }
            return items;
        }
        case json::value_t::object: {
            auto* object = new juce::DynamicObject();
            for (const auto& [key, item] : j.items()) {
                // A var property needs a name, and juce::String ends at a zero: a key
                // holding U+0000 would lose its tail and could land on another key's
                // property, so such keys are left out (the other values are kept).
                if (key.empty() || key.find('\0') != std::string::npos) continue;
                object->setProperty(juce::String::fromUTF8(key.data(), static_cast<int>(key.size())),
                                    toVar(item, depth + 1, tooDeep));
                if (tooDeep) break;
            }
            return juce::var(object);
        }
        default:
            return {};
    }
}

}  // namespace

std::string toJsonText(const juce::var& value, int maxDecimalPlaces) {
    return toJson(value, maxDecimalPlaces).dump(2, ' ', false, json::error_handler_t::replace);
}

std::optional<juce::var> fromJsonText(const std::string& text) {
    json parsed = json::parse(text, nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    bool tooDeep = false;
    juce::var value = toVar(parsed, 0, tooDeep);
    if (tooDeep) return std::nullopt;
    return value;
}

}  // namespace tarnwick::appkit
