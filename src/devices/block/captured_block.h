#pragma once

// The amplifier stage's captured device as the processor owns it: the device
// list, the selected device, its player, the background loading and fitting of
// its captures, and the values the processor's timer pass and render exchange
// for this stage.
//
// Threads: every operation runs on the message thread, one at a time. Load and
// fit jobs run on the processor's one-thread pool; they touch only their own
// records and hand results back through `post` (the message manager's async
// call unless a test replaces it), guarded by the liveness token. The render
// reads `muted`, `driveGain`, `boostDb` and `fileGain` (atomic words) and owns
// the ramp fields.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <juce_core/juce_core.h>

#include "devices/device_library.h"
#include "devices/player/rig_player.h"

namespace velomamp::core {

// The id of the parameter that drives selector n (0-based): prefix "_sel" n+1.
juce::String selectorParamId(const juce::String& prefix, int n);

class CapturedBlock {
public:
    using Pack = device::DeviceLibrary::Pack;
    using CleanMatch = tarnwick::rigplayer::CleanMatch;
    using CleanMatches = tarnwick::rigplayer::CleanMatches;

    struct FitAsk {
        std::shared_ptr<const Pack> pack;
        device::DeviceLibrary::ControlSet controlSet;  // holds the one capture file to fit
        double inputTrimDb = 0.0;
        tarnwick::rigplayer::Alignment alignment;
    };

    struct Selector {
        juce::String name;
        juce::StringArray values;
        int index = 0;
    };

    CapturedBlock();
    ~CapturedBlock();
    CapturedBlock(const CapturedBlock&) = delete;
    CapturedBlock& operator=(const CapturedBlock&) = delete;

    // ---- Selection -----------------------------------------------------------------
    void select(int index);

    // ---- Fit planning and adoption ---------------------------------------------------
    void rebuildRecords();
    void applyFits(const CleanMatches& results);
    bool hasToneShaping() const;

    // ---- Selectors, tone parking --------------------------------------------------------
    juce::Array<Selector> selectors() const;
    // The processor's name for the selectors.
    juce::Array<Selector> deviceNames() const { return selectors(); }
    void applyControls();

    // ---- Names the saved state keeps ------------------------------------------------------
    // The name of the position that `value` (0..1) selects on control `control`
    // of the loaded device's controls; empty for a stepped control, one
    // without positions or an index out of range.
    juce::String positionName(int control, float value) const;
    // The device whose shown name is `name`, else the first whose alias is,
    // else the first whose rig id is; -1 when none (exact comparison).
    int deviceIndexByName(const juce::String& name) const;
    // The selected device goes by `name` (shown name, alias or rig id).
    bool holdsDevice(const juce::String& name) const;

    // ---- Loading ------------------------------------------------------------------------
    // The timer pass's load step: frees what the audio thread has left, commits
    // tone filters that waited, refreshes the file gains, then starts at most
    // one load job on the pool.
    void pump(juce::ThreadPool* pool);
    void installLoaded(tarnwick::rigplayer::RigPlayer::Loaded loaded, int generation);
    void updateFileGain();

    // ---- Fitting --------------------------------------------------------------------------
    void serveFit(juce::ThreadPool* pool);
    // Fits every capture file of the request; pool thread. `giveWay` is asked
    // now and then; when it says a load is waiting the fit stops, sets
    // `interrupted` and returns what it has.
    static CleanMatches fitOne(const FitAsk& ask, const std::function<bool()>& giveWay = {},
                               bool* interrupted = nullptr);
    void acceptFits(int generation, CleanMatches results);

    // ---- Fields ------------------------------------------------------------------------------
    std::function<void()> onModelsInstalled;
    tarnwick::rigplayer::RigPlayer player;
    device::DeviceLibrary library;
    std::shared_ptr<const Pack> pack;
    std::vector<FitAsk> fitQueue;
    bool fitBusy = false;
    CleanMatches fits;
    CleanMatches packMatches;
    juce::String cacheKey;
    std::map<juce::String, CleanMatches> fitCache;
    int fitGeneration = 0;
    juce::String missingDevice;
    std::atomic<bool> muted{false};
    bool unmuteOnInstall = false;
    float muteGain = 1.0f;
    std::array<juce::String, 2> loadedFile;
    std::array<std::atomic<float>, 2> fileGain;
    std::array<float, 2> levelGain{1.0f, 1.0f};
    int loadGeneration = 0;
    int gearFilter = 2;
    std::array<float, 6> lastMeasPos{};
    std::array<int, 2> lastSelector{-1, -1};
    float lastGain = -1.0f;
    bool lastSmooth = true;
    int selectedIndex = -1;
    juce::String selectedName;
    bool hasToneControls = false;
    bool tonesAtReference = false;
    std::atomic<float> driveGain{1.0f};
    float driveGainNow = 1.0f;
    std::atomic<float> boostDb{0.0f};
    double lastGainPosition = 0.0;
    struct BoostRamp {
        float last = 1.0f, current = 1.0f, target = 1.0f;
        int steps = 0, step = 0, length = 0;
    } boostRamp;
    bool lastBoost = false;

    // How job results reach the message thread; empty means
    // juce::MessageManager::callAsync.
    std::function<void(std::function<void()>)> post;

    // Load jobs queued on the pool and not yet started; a running fit gives way
    // while this is above 0.
    std::shared_ptr<std::atomic<int>> loadsWaiting = std::make_shared<std::atomic<int>>(0);

    std::shared_ptr<int> aliveToken = std::make_shared<int>(0);
};

// The amp blend parameters into the player, and the first time, fit planning
// on. The caller holds the processor's engine mutex. `wetOverride` is the
// product engine's blend-wet override when it gives one; `fullBandBlend` the
// product record's flag.
void syncCapturedBlock(CapturedBlock& block, float ampBlendWet, std::optional<float> wetOverride,
                       float ampBlendHz, bool fullBandBlend);

}  // namespace velomamp::core
