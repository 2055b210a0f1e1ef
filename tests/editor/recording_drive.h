/*
 * Stands in for a Drive by splitting its state in two: the shared Log keeps what callers passed
 * in, and the fields on the drive hold what its queries answer. The recorded calls append their
 * name to the log before doing anything else, while the const queries and setRepeat leave no
 * entry. The GL steps go through optional functions, so the same class serves headless tests and
 * tests with a real context.
 */
#pragma once

// A scene driver for the editor's tests: records every call in order, with
// settable answers, and does no GL work unless a test gives it one.

#include <functional>
#include <string>
#include <vector>

#include "editor/scene/drive.h"

namespace velo::test {

class RecordingDrive : public velomamp::kestwell::Drive {
public:
    // Starting values such as -1 for the step, the wipers and the foot tell "not called" apart
    // from "called with zero". Members that start at a plausible value, like lastGear at 0, need
    // the call list for that.
    struct Log {
        std::vector<std::string> calls;
        double lastStep = -1.0;
        int lastGear = 0;
        bool lastTurbo = false;
        float lastSteer = 0.0f;
        int lastWipers = -1;
        bool left = false, right = false;
        bool live = true;
        int foot = -1;
        float renderScale = 0.0f;
        int renderX = 0, renderY = 0, renderW = 0, renderH = 0;
        unsigned framebuffer = 0;
        velomamp::worlds::Ear::Heard heard{-5.0f, -5.0f};
        bool listening = false;
        int releases = 0;
    };

    // The log outlives the drive when the test keeps it.
    explicit RecordingDrive(std::shared_ptr<Log> log = std::make_shared<Log>()) : log(std::move(log)) {}

    // Must not be null: note() and the frame size queries dereference it without a check.
    std::shared_ptr<Log> log;
    float speedNow = 3.0f;
    float gpu = -1.0f;
    bool flag = false;
    bool buildOk = true;
    std::string error;
    int look = 2;
    int feet = 0;
    bool stillOk = true;
    int stillW = 4, stillH = 2;
    bool hits = true;
    std::function<bool()> glBuild;                                       // replaces buildOk when set
    std::function<void(int, int, unsigned, int, int)> glRender;          // GL work of render
    std::function<bool(std::vector<std::uint8_t>&, int&, int&)> glRead;  // replaces the fake still

    // Runs first in each recording method, before any hook, so the call order holds even when
    // glBuild or glRead reports failure.
    void note(const std::string& s) { log->calls.push_back(s); }

    const char* name() const override { return "Testscape"; }
    int gears() const override { return 3; }
    void setGear(int g) override {
        note("setGear");
        log->lastGear = g;
    }
    void setTurbo(bool on) override {
        note("setTurbo");
        log->lastTurbo = on;
    }
    void setSteer(float s) override {
        note("setSteer");
        log->lastSteer = s;
    }
    void setHalt(bool) override { note("setHalt"); }
    void setWipers(int m) override {
        note("setWipers");
        log->lastWipers = m;
    }
    void setLights(bool l, bool r) override {
        note("setLights");
        log->left = l;
        log->right = r;
    }
    void hear(velomamp::worlds::Ear::Heard h) override {
        note("hear");
        log->heard = h;
    }
    void setAuxLevel(float) override { note("setAuxLevel"); }
    void setListening(bool on) override {
        note("setListening");
        log->listening = on;
    }
    void step(double dt) override {
        note("step");
        log->lastStep = dt;
    }
    void settle(int, bool) override { note("settle"); }
    void place(double, double, double) override { note("place"); }
    void setClock(double, double) override { note("setClock"); }
    float speed() const override { return speedNow; }
    // Independent of speedNow, so a test can work out the expected figure: gear 2 gives 2.0, or
    // 4.0 with turbo.
    float speedFor(int g, bool t) const override { return static_cast<float>(g) * (t ? 2.0f : 1.0f); }
    double speedTau() const override { return 0.5; }
    int landscapeLook() const override { return look; }
    std::string describe(double) const override { return {}; }
    bool buildGl() override {
        note("buildGl");
        // An empty std::function tests false. Once set, the hook's result wins whatever buildOk
        // says.
        return glBuild ? glBuild() : buildOk;
    }
    std::string glError() const override { return error; }
    void releaseGl() override {
        note("releaseGl");
        ++log->releases;
    }
    void render(int w, int h, unsigned fb, int x, int y, float s) override {
        note("render");
        log->renderW = w;
        log->renderH = h;
        log->renderX = x;
        log->renderY = y;
        log->framebuffer = fb;
        log->renderScale = s;
        // The hook runs last, so it can already read the logged values, including the scale, which
        // it is not passed.
        if (glRender) glRender(w, h, fb, x, y);
    }
    int footLevels() const override { return feet; }
    void setFoot(int level) override {
        note("setFoot");
        log->foot = level;
    }
    float gpuMs() const override { return gpu; }
    bool readStill(std::vector<std::uint8_t>& rgba, int& w, int& h) override {
        note("readStill");
        if (glRead) return glRead(rgba, w, h);
        // A refused still returns before the size or the pixels are touched.
        if (!stillOk) return false;
        w = stillW;
        h = stillH;
        // Clears whatever the caller left, alpha included. At the default 4 by 2 this is 32 bytes:
        // red then goes to bytes 0, 4, 8 and 12, and blue to 18, 22, 26 and 30.
        rgba.assign(static_cast<std::size_t>(w * h * 4), 0);
        // Bottom row first: the bottom row red, the others blue.
        for (int x = 0; x < w; ++x) rgba[static_cast<std::size_t>(x * 4)] = 255;
        for (std::size_t i = static_cast<std::size_t>(w * 4); i < rgba.size(); i += 4) rgba[i + 2] = 255;
        return true;
    }
    // The frame size follows the last render call, so both queries give 0 before the first one.
    int frameWidth() const override { return log->renderW; }
    int frameHeight() const override { return log->renderH; }
    void setRepeat(int) override {}
    bool frameFlag() const override { return flag; }
    void setLive(bool l) override {
        note("setLive");
        log->live = l;
    }
    bool hitTest(float, float) const override { return hits; }
};

}  // namespace velo::test
