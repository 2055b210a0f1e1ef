#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

// The shared test data lives in ../shared beside the repository's root.
namespace velotest {

// The shared folder, or nothing when it is missing.
std::optional<std::filesystem::path> sharedDir();

// A file or folder under ../shared/fixtures, or nothing when it is missing.
std::optional<std::filesystem::path> fixture(const std::filesystem::path& relative);

// The whole file as bytes; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);

// True when running under CI (CI=true), where missing fixtures are failures.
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

}  // namespace velotest

// Declares `var` as the path of the fixture, or skips the test (fails it under
// CI) when the fixture is missing.
#define VELO_REQUIRE_FIXTURE(var, relative)                                       \
    const auto var##_opt_ = velotest::fixture(relative);                          \
    if (!var##_opt_) {                                                            \
        if (velotest::underCi()) FAIL() << "missing fixture " << (relative);      \
        GTEST_SKIP() << "fixture " << (relative) << " not found beside the repo"; \
    }                                                                             \
    const std::filesystem::path var = *var##_opt_
