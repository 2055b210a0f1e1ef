/*
 * Measures a call's memory by reading the process's status file before and after running it. The
 * measuring functions return nothing when a figure is unavailable, and orFail turns that into a
 * test failure for the two wrappers that give plain numbers. The figures cover the whole process,
 * so other threads' allocations during the call count too.
 */
#include "support/peak_memory.h"

#include <malloc.h>

#include <fstream>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>

namespace velotest {

std::optional<std::int64_t> statusBytes(const std::string& path, const std::string& field) {
    std::ifstream status(path);
    // The colon is part of the match, so a field whose name merely begins the same is passed over.
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0) {
            std::istringstream numbers(line.substr(field.size() + 1));
            std::int64_t kib = -1;
            numbers >> kib;
            if (!numbers || kib < 0) return std::nullopt;
            // The file counts in units of 1024 bytes: a value of 5000 becomes 5120000.
            return kib * 1024;
        }
    return std::nullopt;
}

std::optional<std::int64_t> residentBytesTrimmed(const MemorySource& source) {
    malloc_trim(0);
    return statusBytes(source.status, "VmRSS");
}

std::optional<std::int64_t> measurePeakGrowth(const std::function<void()>& call, const MemorySource& source) {
    const auto before = residentBytesTrimmed(source);
    // "5" sets the high-water mark to the resident set now; unset, the mark
    // would be an earlier call's.
    bool reset = false;
    {
        std::ofstream refs(source.clearRefs);
        refs << "5" << std::flush;
        reset = refs.good();
    }
    // The stream above is closed by now, and the call runs even when the reset failed; the missing
    // figure is reported afterwards.
    call();
    const auto peak = statusBytes(source.status, "VmHWM");
    if (!before || !reset || !peak) return std::nullopt;
    return *peak - *before;
}

std::optional<std::int64_t> measureKept(const std::function<void()>& call, const MemorySource& source) {
    const auto before = residentBytesTrimmed(source);
    call();
    // Read without trimming again, so freed memory that the allocator still holds counts as kept.
    const auto after = statusBytes(source.status, "VmRSS");
    if (!before || !after) return std::nullopt;
    return *after - *before;
}

namespace {

std::int64_t orFail(const std::optional<std::int64_t>& bytes, const std::string& what) {
    if (bytes) return *bytes;
    ADD_FAILURE() << what;
    return std::numeric_limits<std::int64_t>::max();
}

}  // namespace

std::int64_t peakGrowthBytes(const std::function<void()>& call, const MemorySource& source) {
    return orFail(measurePeakGrowth(call, source),
                  "The peak memory of a call cannot be measured: " + source.status + " cannot be read or " +
                      source.clearRefs + " written");
}

std::int64_t keptBytes(const std::function<void()>& call, const MemorySource& source) {
    return orFail(measureKept(call, source),
                  "The memory a call keeps cannot be measured: " + source.status + " cannot be read");
}

}  // namespace velotest
