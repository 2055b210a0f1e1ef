#pragma once

// What this build was made from, fixed when the build was configured: the
// short commit hash (empty outside a git checkout), whether the working copy
// had changes, and the time as the digits YYYYMMDDhhmmss in UTC. Any thread.
namespace velomamp {

struct BuildInfo {
    const char* commit;
    bool dirty;
    unsigned long long stamp;
};

const BuildInfo& buildInfo() noexcept;

}  // namespace velomamp
