#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

#include "app/open_in_browser.h"
#include "support/fixtures.h"

namespace {

// This process's children that have ended and were never waited for.
std::set<int> defunctChildren() {
    std::set<int> found;
    const std::string self = std::to_string(getpid());
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string line;
        if (!std::getline(in, line)) continue;
        // pid (command) state ppid ...: the command may hold blanks.
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        std::string state, parent;
        rest >> state >> parent;
        if (parent == self && state == "Z") found.insert(std::stoi(name));
    }
    return found;
}

// A stand-in browser first on the PATH, recording each address it is given
// on a line of its own.
struct StandInBrowser {
    velotest::TempDir dir;
    std::filesystem::path log = dir.path() / "opened";
    std::string savedPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";

    StandInBrowser() {
        const auto script = dir.path() / "xdg-open";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log.string() << "'\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        setenv("PATH", (dir.path().string() + ":" + savedPath).c_str(), 1);
    }
    ~StandInBrowser() { setenv("PATH", savedPath.c_str(), 1); }

    std::vector<std::string> opened() const {
        std::vector<std::string> lines;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
};

// Each click on the mark used to leave the shell that ran the browser as a
// defunct child of the app until it quit.
TEST(OpenInBrowser, ManyOpensLeaveNoDefunctChildAndPassTheAddressWhole) {
    StandInBrowser browser;
    const std::set<int> before = defunctChildren();
    const auto touched = browser.dir.path() / "touched";
    const std::vector<std::string> addresses = {
        "https://quillfen.invalid/sorrelby-amp",
        "https://quillfen.invalid/$(touch " + touched.string() + ")\"'`;|/a"};
    constexpr int opens = 10;
    for (int i = 0; i < opens; ++i)
        ASSERT_TRUE(tarnwick::appkit::openInBrowser(juce::URL(addresses[i % 2]))) << i;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (browser.opened().size() < static_cast<size_t>(opens) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The browsers run side by side, so they may write in any order.
    const auto lines = browser.opened();
    const std::multiset<std::string> opened(lines.begin(), lines.end());
    EXPECT_EQ(opened.size(), static_cast<size_t>(opens));
    for (const auto& address : addresses)
        EXPECT_EQ(opened.count(juce::URL(address).toString(true).toStdString()), static_cast<size_t>(opens / 2))
            << address;
    EXPECT_FALSE(std::filesystem::exists(touched));

    // The stand-in has ended; whatever ran it must not linger under us.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::set<int> after = defunctChildren();
    for (int pid : before) after.erase(pid);
    EXPECT_TRUE(after.empty()) << after.size() << " defunct children";
}

}  // namespace
