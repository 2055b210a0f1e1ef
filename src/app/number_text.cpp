#include "app/number_text.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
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
    char* end = nullptr;
    errno = 0;
    const double d = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size() || errno == ERANGE || !std::isfinite(d)) return std::nullopt;
    if (s.find_first_of("xXnNiIpP") != std::string::npos) return std::nullopt;  // hex floats, nan, inf
    return d;
}

}  // namespace tarnwick::appkit
