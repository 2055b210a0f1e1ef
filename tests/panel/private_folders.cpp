// Every test of this binary keeps its settings, presets, cabinets and trash
// in folders of its own: HOME and XDG_CONFIG_HOME point at a temporary folder
// before the first test runs (the settings stores and the product folders
// read them when first asked).

#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "support/fixtures.h"

namespace {

struct PrivateFolders : testing::Environment {
    std::unique_ptr<velotest::TempDir> dir;
    void SetUp() override {
        dir = std::make_unique<velotest::TempDir>();
        const auto home = dir->path() / "home";
        const auto config = dir->path() / "config";
        std::filesystem::create_directories(home / ".local/share/Trash/files");
        std::filesystem::create_directories(config);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    }
    void TearDown() override { dir.reset(); }
};

[[maybe_unused]] testing::Environment* const folders = testing::AddGlobalTestEnvironment(new PrivateFolders);

}  // namespace
