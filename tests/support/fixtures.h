#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

// The test data lives in the repository, in tests/fixtures/ (each folder with
// its licence and source note), so that a fresh clone runs every test.
namespace velotest {

// The repository's tests/fixtures folder.
std::filesystem::path fixturesDir();

// A file or folder under tests/fixtures, or nothing when it is missing.
std::optional<std::filesystem::path> fixture(const std::filesystem::path& relative);

// The whole file as bytes; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);

// True when running under CI (CI=true), where a missing display or tool is a
// failure instead of a skip.
bool underCi();

// A fresh empty folder under the system's temporary folder, removed when the
// object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return dir; }

private:
    std::filesystem::path dir;
};

// A fresh empty folder as HOME (no "Documents" in it) for the guard's life;
// the HOME before it comes back when the guard goes, also after a failure.
class ScopedHome {
public:
    ScopedHome();
    ~ScopedHome();
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;
    const std::filesystem::path& path() const { return home.path(); }

private:
    TempDir home;
    std::optional<std::string> saved;
};

}  // namespace velotest

// Declares `var` as the path of the fixture, or fails the test when the
// fixture is missing: the data is part of the repository, so a missing file
// is a fault of the checkout, never a reason to skip.
#define VELO_REQUIRE_FIXTURE(var, relative)                                                     \
    const auto var##_opt_ = velotest::fixture(relative);                                        \
    if (!var##_opt_) FAIL() << "missing fixture " << (relative) << " in " << velotest::fixturesDir(); \
    const std::filesystem::path var = *var##_opt_
