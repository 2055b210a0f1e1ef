#pragma once

// The C locale switched for a scope to one that writes numbers with a decimal
// comma, as a German desktop's is, and put back after. Libraries may set the
// C locale to the user's at any time (the framework itself does, around each
// key press); the C++ global locale is left alone, as the program leaves it.
// scripts/setup makes the locale; a machine without it cannot run the test,
// so the test asks VELO_SKIP_OR_FAIL (support/x_display.h) what to do.

#include <string>

namespace velotest {

class CommaLocale {
public:
    CommaLocale();
    ~CommaLocale();
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    // Empty when the comma locale is in force, else why it is not.
    const std::string& problem() const { return why; }

private:
    std::string saved;
    std::string why;
};

}  // namespace velotest
