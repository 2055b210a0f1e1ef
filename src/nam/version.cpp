/*
 * Decides whether a model file's version can be loaded. A version string goes to each checker in a
 * shared list, the highest level wins, and verify_config_version turns that level into an
 * exception, a warning or silence. The list is guarded by one mutex, which is_version_supported
 * holds for the whole query.
 */
#include "nam/version.h"

#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace nam {

namespace {

// "digits.digits.digits" and nothing else, tested in one pass: a regular
// expression here recursed once per character and overflowed the stack on a
// version of a few thousand digits.
bool is_dotted_triple(const std::string& version) {
    std::size_t i = 0;
    for (int part = 0; part < 3; ++part) {
        if (part > 0) {
            if (i >= version.size() || version[i] != '.') return false;
            ++i;
        }
        const std::size_t start = i;
        while (i < version.size() && version[i] >= '0' && version[i] <= '9') ++i;
        // Each part needs at least one digit, so "1..2" fails here.
        if (i == start) return false;
    }
    return i == version.size();
}

class CoreVersionSupportChecker : public IVersionSupportChecker {
public:
    VersionSupport check(const std::string& version) override {
        // Malformed text is answered with a level rather than an exception. A part too large for
        // int still passes this test and makes ParseVersion throw std::out_of_range.
        if (!is_dotted_triple(version)) return VERSION_UNSUPPORTED;
        const Version v = ParseVersion(version);
        const Version newest = ParseVersion("0.7.0");
        const Version oldest = ParseVersion("0.5.0");
        const auto below = [](const Version& a, const Version& b) {
            if (a.major != b.major) return a.major < b.major;
            if (a.minor != b.minor) return a.minor < b.minor;
            return a.patch < b.patch;
        };
        if (below(v, oldest)) return VERSION_UNSUPPORTED;
        // Only a newer patch of the newest minor version counts as partial: 0.7.3 is partial,
        // 0.8.0 and 0.4.9 are unsupported, 0.6.9 is supported.
        if (v.major > newest.major || v.minor > newest.minor) return VERSION_UNSUPPORTED;
        if (v.major == newest.major && v.minor == newest.minor && v.patch > newest.patch)
            return VERSION_PARTIALLY_SUPPORTED;
        return VERSION_SUPPORTED;
    }
};

// A local static is built on first use, and the language makes that safe between threads, so
// callers in other files' static initialisers work too.
std::mutex& checkers_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Hold checkers_mutex while using the returned reference.
std::vector<std::shared_ptr<IVersionSupportChecker>>& checkers() {
    static std::vector<std::shared_ptr<IVersionSupportChecker>> list{
        std::make_shared<CoreVersionSupportChecker>()};
    return list;
}

// Throws the same exception types as std::stoi, but with the whole version string in the message.
int parse_component(const std::string& text, const std::string& version) {
    int value = 0;
    try {
        value = std::stoi(text, nullptr, 10);
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument("Invalid version string: " + version);
    } catch (const std::out_of_range&) {
        throw std::out_of_range("Version string out of range: " + version);
    }
    return value;
}

}  // namespace

Version ParseVersion(const std::string& version) {
    std::istringstream stream(version);
    std::string major, minor, patch;
    // A missing part leaves its string empty, which parse_component reports as invalid.
    std::getline(stream, major, '.');
    std::getline(stream, minor, '.');
    std::getline(stream, patch);
    Version v;
    v.major = parse_component(major, version);
    v.minor = parse_component(minor, version);
    v.patch = parse_component(patch, version);
    if (v.major < 0 || v.minor < 0 || v.patch < 0)
        throw std::invalid_argument("Negative version component: " + version);
    return v;
}

VersionSupport is_version_supported(std::string version) {
    // The lock is held while the checkers run, so a checker must not call back into this function:
    // the mutex is not recursive.
    std::lock_guard<std::mutex> lock(checkers_mutex());
    // The enum values rise with the level of support, so the maximum is the best answer. With no
    // checkers the result would be unsupported.
    int best = VERSION_UNSUPPORTED;
    for (const auto& checker : checkers()) best = std::max(best, static_cast<int>(checker->check(version)));
    return static_cast<VersionSupport>(best);
}

void verify_config_version(std::string version) {
    switch (is_version_supported(version)) {
        case VERSION_UNSUPPORTED:
            throw std::runtime_error("Model config is an unsupported version " + version + ".");
        case VERSION_PARTIALLY_SUPPORTED:
            std::cerr << "Model config is a partially-supported version " << version
                      << ". Continuing with partial support." << std::endl;
            return;
        case VERSION_SUPPORTED:
            return;
    }
}

}  // namespace nam
