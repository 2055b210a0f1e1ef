#pragma once

#include <string>

namespace nam {

struct Version {
    int major = 0;
    int minor = 0;
    int patch = 0;
};

enum VersionSupport : int { VERSION_UNSUPPORTED = 0, VERSION_PARTIALLY_SUPPORTED = 1, VERSION_SUPPORTED = 2 };

class IVersionSupportChecker {
public:
    virtual ~IVersionSupportChecker() = default;
    virtual VersionSupport check(const std::string& version) = 0;
};

// "major.minor.patch"; throws std::invalid_argument or std::out_of_range.
Version ParseVersion(const std::string& version);

// The highest level any registered checker gives; any thread.
VersionSupport is_version_supported(std::string version);

// Throws std::runtime_error for an unsupported version and writes one warning
// line to the standard error stream for a partially supported one.
void verify_config_version(std::string version);

}  // namespace nam
