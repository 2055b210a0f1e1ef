#pragma once

// The Titan scene behind the windscreen: owns the world, passes the driver's
// controls into it, steps it and draws it with OpenGL in eight passes into an
// offscreen image that is then stretched into the windscreen's framebuffer.
//
// Threads: the GL, per-frame and still operations run on the windscreen's GL
// render thread with its context current. name, gears, speedFor, speedTau,
// landscapeLook, footLevels and hitTest may also be asked from the message
// thread; they read only the gear count, the speed table and constants. No
// locks; a frame allocates nothing.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "editor/scene/drive.h"
#include "scene/world/titan_world.h"

namespace velomamp::sorrelby {

class TitanDrive final : public kestwell::Drive {
public:
    // Every GL object of the scene; names are 0 when not built.
    struct Gl {
        TitanWorld* world = nullptr;
        unsigned profileProgram = 0, sceneProgram = 0, buoyProgram = 0, sprayProgram = 0, drizzleProgram = 0,
                 glassProgram = 0, dropProgram = 0, trailProgram = 0;
        unsigned noiseTexture = 0, rippleTexture = 0, profileTexture = 0, profileFramebuffer = 0;
        unsigned fullScreenVao = 0, zeroBuffer = 0, dropVao = 0, dropBuffer = 0, trailVao = 0,
                 trailBuffer = 0;
        std::vector<float> dropVertices;
        std::vector<float> trailVertices;
        unsigned sceneFramebuffer = 0, sceneTexture = 0;
        std::int32_t sceneWidth = 0, sceneHeight = 0;
        std::int32_t repeat = 1;
        bool timerQueries = false;
        std::array<unsigned, 4> queries{};
        std::int32_t queryHead = 0;
        std::int32_t queriesPending = 0;
        float gpuMs = -1.0f;
        std::int32_t frameCount = 0;
        double timingStartMs = 0.0;
        std::string error;
    };

    // A driver over a world of gearCount gears; nothing is built.
    explicit TitanDrive(int gearCount);
    ~TitanDrive() override = default;
    // The GL record points at this driver's own world and names GL objects.
    TitanDrive(const TitanDrive&) = delete;
    TitanDrive& operator=(const TitanDrive&) = delete;

    const char* name() const override { return "Titan"; }
    int gears() const override { return world.gears; }

    void setGear(int gear) override { world.setGear(gear); }
    void setTurbo(bool on) override { world.turbo = on; }
    void setSteer(float steer) override { world.setSteer(steer); }
    void setHalt(bool) override {}
    void setWipers(int mode) override { world.wiperMode = mode; }
    void setLights(bool left, bool right) override { world.lamps = {left, right}; }
    void hear(worlds::Ear::Heard heard) override;
    void setAuxLevel(float) override {}
    void setListening(bool) override {}

    void step(double dt) override { world.step(dt); }
    void settle(int gear, bool turbo) override;
    void place(double x, double y, double heading) override;
    void setClock(double clock, double odometer) override;

    float speed() const override { return static_cast<float>(world.speed); }
    float speedFor(int gear, bool turbo) const override {
        return static_cast<float>(world.speedFor(gear, turbo));
    }
    double speedTau() const override { return 0.45; }
    int landscapeLook() const override { return 2; }
    std::string describe(double radius) const override;

    bool buildGl() override { return buildPrograms(); }
    std::string glError() const override { return gl.error; }
    void releaseGl() override;

    void render(int width, int height, unsigned framebuffer, int x, int y, float scale) override;

    int footLevels() const override { return 0; }
    void setFoot(int) override {}
    float gpuMs() const override { return gl.gpuMs; }

    bool readStill(std::vector<std::uint8_t>& rgba, int& width, int& height) override;
    int frameWidth() const override { return gl.sceneWidth; }
    int frameHeight() const override { return gl.sceneHeight; }

    void setRepeat(int count) override;
    bool frameFlag() const override { return false; }
    void setLive(bool) override {}
    bool hitTest(float, float) const override { return true; }

    // Builds the eight programs, the textures, framebuffers, buffers and the
    // timer queries in the current context; false with `error` set when no
    // context is current or a program fails, with nothing left built.
    bool buildPrograms();

    // The driver's world and GL record, for the scene's own tests.
    TitanWorld& titanWorld() noexcept { return world; }
    const Gl& glRecord() const noexcept { return gl; }

private:
    void ensureOffscreen(int w, int h);
    bool beginTiming();
    void endTiming(bool queryBegun);
    void drawScene(int w, int h);

    TitanWorld world;
    Gl gl;
};

}  // namespace velomamp::sorrelby
