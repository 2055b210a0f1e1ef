#pragma once

#include <functional>
#include <string>

#include "support/errors.h"

namespace namtest {

// The message of what f throws, or "" when it throws nothing.
inline std::string error_of(const std::function<void()>& f) { return velotest::errorOf(f); }

}  // namespace namtest
