#include "support/peak_memory.h"

#include <malloc.h>

#include <fstream>
#include <sstream>
#include <string>

namespace velotest {

namespace {

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"), or -1.
std::int64_t statusBytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0) {
            std::istringstream numbers(line.substr(field.size() + 1));
            std::int64_t kib = -1;
            numbers >> kib;
            return kib < 0 ? -1 : kib * 1024;
        }
    return -1;
}

}  // namespace

std::int64_t residentBytes() {
    return statusBytes("VmRSS");
}

std::int64_t residentBytesTrimmed() {
    malloc_trim(0);
    return statusBytes("VmRSS");
}

std::int64_t peakGrowthBytes(const std::function<void()>& call) {
    const auto before = residentBytesTrimmed();
    // "5" sets the high-water mark to the resident set now.
    {
        std::ofstream refs("/proc/self/clear_refs");
        refs << "5";
    }
    call();
    const auto peak = statusBytes("VmHWM");
    return before < 0 || peak < 0 ? -1 : peak - before;
}

std::int64_t keptBytes(const std::function<void()>& call) {
    const auto before = residentBytesTrimmed();
    call();
    const auto after = residentBytes();
    return before < 0 || after < 0 ? -1 : after - before;
}

}  // namespace velotest
