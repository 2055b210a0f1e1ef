#pragma once

#include <cstdint>
#include <functional>

// The memory a call takes at its peak, as the system counts it for the
// process: the growth of its resident set's high-water mark over the call.
namespace velotest {

// Bytes by which the call raises the process's peak resident memory: what
// the allocator kept of earlier calls is handed back to the system first and
// the high-water mark is set to what is resident then, so the figure is the
// call's own. Negative when the system does not tell (no /proc).
std::int64_t peakGrowthBytes(const std::function<void()>& call);

// Bytes by which the call leaves the process's resident memory above what it
// held before, with what the allocator kept of earlier calls handed back
// first: what the call itself keeps, freed or not. Negative when the system
// does not tell.
std::int64_t keptBytes(const std::function<void()>& call);

// The process's resident memory in bytes now, after the allocator has handed
// back what it keeps free; negative when the system does not tell.
std::int64_t residentBytesTrimmed();

// The process's resident memory in bytes now, as it is; negative when the
// system does not tell.
std::int64_t residentBytes();

}  // namespace velotest
