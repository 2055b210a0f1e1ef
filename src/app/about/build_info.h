#pragma once

// What this build was made from, read when it was built: the short commit
// hash (empty, unknown, outside a git checkout or without git), whether the
// working copy had changes, and the time as the digits YYYYMMDDhhmmss in UTC.
// Any thread.
namespace velomamp {

struct BuildInfo {
    const char* commit;
    bool dirty;
    unsigned long long stamp;
};

const BuildInfo& buildInfo() noexcept;

}  // namespace velomamp
