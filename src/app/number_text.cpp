#include "app/number_text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace tarnwick::appkit {

std::optional<double> finiteNumber(const juce::var& value) {
    if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool()) {
        const double d = static_cast<double>(value);
        return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
    }
    const juce::String text = value.toString().trim();
    if (text.isEmpty() || text.length() > 64) return std::nullopt;
    const std::string s = text.toStdString();
    if (s.find_first_of("xXnNiIpP") != std::string::npos) return std::nullopt;  // hex floats, nan, inf
    // from_chars reads the decimal point whatever the C locale is (strtod
    // wanted a comma under a German one and refused every saved value). It
    // takes no plus sign, which a hand-edited file may have.
    const char* first = s.data();
    const char* const last = s.data() + s.size();
    if (*first == '+' && last - first > 1 && first[1] != '-' && first[1] != '+') ++first;
    double d = 0.0;
    const auto [end, error] = std::from_chars(first, last, d);
    if (error != std::errc() || end != last || !std::isfinite(d)) return std::nullopt;
    return d;
}

std::optional<float> finiteFloat(const juce::var& value) {
    const auto d = finiteNumber(value);
    if (!d || std::abs(*d) > static_cast<double>(std::numeric_limits<float>::max())) return std::nullopt;
    return static_cast<float>(*d);
}

}  // namespace tarnwick::appkit
