#pragma once

#include <exception>
#include <functional>
#include <string>

namespace namtest {

// The message of what f throws, or "" when it throws nothing.
inline std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

}  // namespace namtest
