#pragma once

// The contract between the editor's windscreen and a product's animated
// scene. The windscreen owns one Drive for the editor's life, feeds it the
// driver's inputs every frame, steps or settles it, has it render into a
// target framebuffer and reads back its speed, timing and stills. The web
// export makes further short-lived Drives for stills.
//
// Threads: a Drive takes no lock and is not thread-safe. The GL render thread
// makes every per-frame and lifecycle call; the message thread calls only
// gears, speedFor, speedTau, name, landscapeLook, footLevels and hitTest,
// which must read nothing that changes after construction. Inputs reach the
// render thread through the windscreen's atomics, never by calling the Drive
// from the message thread.
//
// Units: speeds in metres per second, times in seconds, gpuMs in
// milliseconds, steering -1..1 (negative = left), gears counted from 1.

#include <cstdint>
#include <string>
#include <vector>

namespace velomamp::worlds {

struct Ear {
    // What the scene hears of the guitar in one frame: the level (linear
    // amplitude) and the onset value.
    struct Heard {
        float level = 0.0f;
        float onset = 0.0f;
    };
};

}  // namespace velomamp::worlds

namespace velomamp::kestwell {

class Drive {
public:
    // Frees the scene's world (message thread). GL objects must have been
    // released on the GL thread before.
    virtual ~Drive() = default;

    // The scene's name for texts ("Titan").
    virtual const char* name() const = 0;
    // How many gears the scene offers.
    virtual int gears() const = 0;

    // Per-frame inputs (render thread).
    virtual void setGear(int gear) = 0;  // 1..gears()
    virtual void setTurbo(bool on) = 0;
    virtual void setSteer(float steer) = 0;  // -1..1
    virtual void setHalt(bool halted) = 0;
    virtual void setWipers(int mode) = 0;  // 0 off, 1 intermittent, 2 low, 3 high
    virtual void setLights(bool left, bool right) = 0;
    virtual void hear(worlds::Ear::Heard heard) = 0;
    virtual void setAuxLevel(float value) = 0;
    virtual void setListening(bool listening) = 0;

    // Advances the simulation by dt seconds (0..0.05 from the windscreen).
    virtual void step(double dt) = 0;
    // Builds the world when needed and jumps to the settled state of that gear
    // and turbo state (cruising speed at once, heard values cleared) without
    // advancing the clock; stills use it instead of step.
    virtual void settle(int gear, bool turbo) = 0;
    // Builds the world when needed and puts the vehicle at a world position
    // and heading, keeping gear and turbo.
    virtual void place(double x, double z, double heading) = 0;
    // Builds the world when needed and sets the scene clock.
    virtual void setClock(double time, double value) = 0;

    // The current speed, and the cruising speed of a gear (any thread for
    // speedFor: it reads constants only).
    virtual float speed() const = 0;
    virtual float speedFor(int gear, bool turbo) const = 0;
    // Time constant with which the speed follows the asked speed.
    virtual double speedTau() const = 0;
    // The look of the software landscape that stands in for this scene.
    virtual int landscapeLook() const = 0;
    // One line per world object within radius of the vehicle.
    virtual std::string describe(double radius) const = 0;

    // Builds the scene's GL objects in the current context; false on failure
    // (then glError says why and nothing else GL is called until a new build).
    virtual bool buildGl() = 0;
    virtual std::string glError() const = 0;
    // Deletes every GL object of the scene (the context is still current).
    virtual void releaseGl() = 0;

    // Draws one frame at width x height times scale (each rounded, at least 2
    // pixels) into the scene's own framebuffer, then copies it, linearly
    // filtered, into (x, y, width, height) of the target framebuffer. Nothing
    // for a size below 1 or before a successful buildGl.
    virtual void render(int width, int height, unsigned framebuffer, int x, int y, float scale) = 0;

    // Lighter levels offered to the frame-time watch (a negative count is 0),
    // and the level chosen, 0..footLevels().
    virtual int footLevels() const = 0;
    virtual void setFoot(int level) = 0;
    // Smoothed GPU time of one frame; negative while none was measured.
    virtual float gpuMs() const = 0;

    // Resizes rgba to width x height x 4 and reads the scene's framebuffer in
    // as 8-bit RGBA rows, bottom row first; false and nothing written when no
    // frame was ever rendered.
    virtual bool readStill(std::vector<std::uint8_t>& rgba, int& width, int& height) = 0;
    virtual int frameWidth() const = 0;
    virtual int frameHeight() const = 0;

    // How many times each frame's scene pass is drawn (clamped to 1..16).
    virtual void setRepeat(int count) = 0;
    // A flag reported after each frame; the windscreen repaints its parent
    // whenever it changes while the live scene shows.
    virtual bool frameFlag() const = 0;
    // True for live animation frames, false for stills.
    virtual void setLive(bool live) = 0;
    // Whether a point of the windscreen (0..1 from the top left) belongs to
    // the scene; false lets the mouse through to what lies behind.
    virtual bool hitTest(float x, float y) const = 0;
};

}  // namespace velomamp::kestwell
