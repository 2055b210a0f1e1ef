#pragma once

// Starts the GUI for the GL tests on a real X display: the one DISPLAY
// names, else an Xvfb of the tests' own, started before the framework opens
// its connection and stopped (by its process) when the tests end. Without a
// display the tests skip, except under CI=true, where they fail.

#include <dlfcn.h>

#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace velo::test {

class DisplayEnvironment : public testing::Environment {
public:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0') startServer();
        if (ready) internWindowAtoms();
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override {
        gui.reset();
        if (closeDisplay != nullptr && atomClient != nullptr) closeDisplay(atomClient);
        if (server != nullptr) server->kill();
        server.reset();
    }

    static bool available() { return instance != nullptr && instance->ready; }
    static const juce::String& problem() { return instance->why; }

    DisplayEnvironment() { instance = this; }

private:
    // The framework looks the window-manager atoms up without making them;
    // on a bare server no window manager has made them yet and its first
    // window is refused. One client of ours makes them and stays connected
    // for the tests' life (the server forgets atoms when its last client goes).
    void internWindowAtoms() {
        void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (x11 == nullptr) return;
        using Open = void* (*)(const char*);
        using Intern = unsigned long (*)(void*, const char*, int);
        auto open = reinterpret_cast<Open>(dlsym(x11, "XOpenDisplay"));
        auto intern = reinterpret_cast<Intern>(dlsym(x11, "XInternAtom"));
        closeDisplay = reinterpret_cast<int (*)(void*)>(dlsym(x11, "XCloseDisplay"));
        if (open == nullptr || intern == nullptr) return;
        atomClient = open(nullptr);
        if (atomClient == nullptr) return;
        for (const char* name :
             {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
              "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE"})
            intern(atomClient, name, 0);
    }

    void startServer() {
        ready = false;
        server = std::make_unique<juce::ChildProcess>();
        const juce::StringArray command{"Xvfb", "-displayfd",   "1",         "-screen",
                                        "0",    "1280x1024x24", "-nolisten", "tcp"};
        if (!server->start(command, juce::ChildProcess::wantStdOut)) {
            why = "Xvfb could not be started (scripts/setup installs it)";
            server.reset();
            return;
        }
        // Xvfb writes its display number once it accepts clients.
        char buffer[32] = {};
        int got = 0;
        const auto until = juce::Time::getMillisecondCounter() + 10000;
        while (got < 31 && juce::Time::getMillisecondCounter() < until && server->isRunning()) {
            const int n = server->readProcessOutput(buffer + got, 1);
            if (n <= 0) break;
            if (buffer[got] == '\n') break;
            ++got;
        }
        const juce::String number = juce::String(buffer, static_cast<size_t>(got)).trim();
        if (number.isEmpty() || !number.containsOnly("0123456789")) {
            why = "Xvfb did not report a display";
            server->kill();
            server.reset();
            return;
        }
        ::setenv("DISPLAY", (":" + number).toRawUTF8(), 1);
        ready = true;
    }

    inline static DisplayEnvironment* instance = nullptr;
    std::unique_ptr<juce::ChildProcess> server;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    bool ready = true;
    void* atomClient = nullptr;
    int (*closeDisplay)(void*) = nullptr;
    juce::String why;
};

inline testing::Environment* const displayEnvironment =
    testing::AddGlobalTestEnvironment(new DisplayEnvironment);

// Skips the test without a display; fails it under CI=true.
#define VELO_NEED_DISPLAY()                                                            \
    do {                                                                               \
        if (!::velo::test::DisplayEnvironment::available()) {                          \
            const char* ci = std::getenv("CI");                                        \
            if (ci != nullptr && std::string(ci) == "true")                            \
                FAIL() << ::velo::test::DisplayEnvironment::problem();                 \
            GTEST_SKIP() << ::velo::test::DisplayEnvironment::problem().toStdString(); \
        }                                                                              \
    } while (false)

}  // namespace velo::test
