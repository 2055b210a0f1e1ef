#include "devices/neutral_value.h"

#include <cmath>
#include <limits>

namespace velomamp::device {

namespace {
constexpr std::int32_t gainRole = 1;
constexpr std::int32_t boostRole = 2;

bool readsAsOff(const std::string& value) {
    std::string lower;
    for (char c : value) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lower.empty() || lower == "0" || lower == "no" || lower == "off" || lower == "false";
}
}  // namespace

long wholeNumberOf(const std::string& text) noexcept {
    if (text.empty() || text.size() > 6) return -1;
    long n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

std::string neutralValue(const DeviceLibrary::Control& control) {
    const auto& values = control.values;
    if (values.empty()) return {};
    if (control.role == boostRole) {
        for (const auto& v : values)
            if (readsAsOff(v)) return v;
        return values.front();
    }
    if (control.role != gainRole) return values.front();

    long smallest = std::numeric_limits<long>::max(), largest = -1;
    for (const auto& v : values) {
        const long n = wholeNumberOf(v);
        if (n < 0) continue;
        smallest = std::min(smallest, n);
        largest = std::max(largest, n);
    }
    if (largest < 0) return values.front();
    const double middle = control.sweep > 0 ? control.sweep * 0.5 : (smallest + largest) * 0.5;
    const std::string* best = nullptr;
    double bestDistance = 0.0;
    for (const auto& v : values) {
        const long n = wholeNumberOf(v);
        if (n < 0) continue;
        const double distance = std::abs(static_cast<double>(n) - middle);
        if (best == nullptr || distance < bestDistance) {
            best = &v;
            bestDistance = distance;
        }
    }
    return *best;
}

}  // namespace velomamp::device
