#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// The memory a call takes at its peak, and what it leaves behind, as the
// system counts it for the process: its resident set and that set's
// high-water mark.
namespace velotest {

// Where the figures are read and the high-water mark is set: this process's
// files under /proc, unless a test of the measures points elsewhere.
struct MemorySource {
    std::string status = "/proc/self/status";
    std::string clearRefs = "/proc/self/clear_refs";
};

// A field of a status file ("VmRSS", "VmHWM") in bytes; nothing where the
// file cannot be read or holds no such field.
std::optional<std::int64_t> statusBytes(const std::string& path, const std::string& field);

// Bytes by which the call raises the process's peak resident memory: what
// the allocator kept of earlier calls is handed back to the system first and
// the high-water mark is set to what is resident then, so the figure is the
// call's own. Nothing where the system does not tell.
std::optional<std::int64_t> measurePeakGrowth(const std::function<void()>& call,
                                              const MemorySource& source = {});

// Bytes by which the call leaves the process's resident memory above what it
// held before, with what the allocator kept of earlier calls handed back
// first: what the call itself keeps, freed or not. Nothing where the system
// does not tell.
std::optional<std::int64_t> measureKept(const std::function<void()>& call, const MemorySource& source = {});

// The two above for a test that holds the figure to a bound: where the
// measure cannot be taken the running test fails, saying so, and the figure
// given is the largest there is, which no "less than" passes.
std::int64_t peakGrowthBytes(const std::function<void()>& call, const MemorySource& source = {});
std::int64_t keptBytes(const std::function<void()>& call, const MemorySource& source = {});

// The process's resident memory in bytes now, after the allocator has handed
// back what it keeps free; nothing where the system does not tell.
std::optional<std::int64_t> residentBytesTrimmed(const MemorySource& source = {});

}  // namespace velotest
