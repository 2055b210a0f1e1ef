/*
 * Locates and reads test data under the source tree, and gives a test its own folder or HOME that
 * is undone by a destructor. ScopedHome holds a TempDir, and members go after the destructor's
 * body, so HOME points back to its earlier value before the folder is deleted.
 */
#include "support/fixtures.h"

#include <unistd.h>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace velotest {

fs::path fixturesDir() {
    return fs::path(VELO_SOURCE_DIR) / "tests" / "fixtures";
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::optional<fs::path> fixture(const fs::path& relative) {
    const fs::path p = fixturesDir() / relative;
    if (fs::exists(p)) return p;
    return std::nullopt;
}

bool underCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    for (;;) {
        dir = fs::temp_directory_path() / ("velo-test-" + std::to_string(::getpid()) + "-" +
                                           std::to_string(counter++) + "-" + std::to_string(rd() % 100000));
        // create_directory returns true only when it made the folder, so a name already taken
        // leads to another try with the next counter value.
        std::error_code ec;
        if (fs::create_directory(dir, ec)) break;
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(dir, ec);
}

ScopedHome::ScopedHome() {
    if (const char* before = std::getenv("HOME")) saved = before;
    setenv("HOME", home.path().c_str(), 1);
}

ScopedHome::~ScopedHome() {
    if (saved)
        setenv("HOME", saved->c_str(), 1);
    else
        unsetenv("HOME");
}

}  // namespace velotest
