#pragma once

#include <exception>
#include <functional>
#include <string>

namespace velotest {

// The message of what f throws, or `nothing` when it throws nothing.
inline std::string errorOf(const std::function<void()>& f, const std::string& nothing = "") {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return nothing;
}

}  // namespace velotest
