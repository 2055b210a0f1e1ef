#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#include "app/checked_state.h"
#include "app/update_checker.h"
#include "cabinets/embedded_ir_store.h"
#include "devices/block/captured_block.h"
#include "devices/device_folders.h"
#include "devices/device_library.h"
#include "engine/render/render.h"
#include "processor/block_watch.h"
#include "processor/cabinet_side.h"
#include "processor/parameter_bindings.h"
#include "processor/parameter_layout.h"
#include "processor/product.h"
#include "processor/rig_amp.h"
#include "processor/state_names.h"
#include "processor/update_store.h"
#include "processor/workspace.h"
#include "tuner/tuner_driver.h"
#include "tuner/tuner_settings.h"

namespace tarnwick::appkit {
class SettingsStore;
}

namespace velomamp {

// The product's settings store as the tuner's caches read it.
class ProductSettingsReader final : public tuner::SettingsReader {
public:
    explicit ProductSettingsReader(const char* productId);
    juce::var read(const juce::Identifier& key) override;

private:
    tarnwick::appkit::SettingsStore* store;
};

// The process-wide flag that says whether the windscreen's light follows the
// guitar, one per product id, created from the product's settings on first
// request; its address never changes. Any thread: the editor's menu flips it
// and the audio thread reads it to decide whether to publish the ear values.
std::atomic<bool>* litByGuitarFlag(const Product& product);

// Where the gain knob puts a device's gain control: `target` on the control's
// scale (snapped to the nearest captured step unless `smooth`), moved two
// captured steps up while the boost is on; beyond the top step the boost
// becomes 3 dB per missing step. `points` are the captured steps, increasing.
struct GainTarget {
    double position = 0.0;
    float boostDb = 0.0f;
};
GainTarget boostedGain(double target, const std::vector<double>& points, bool smooth, bool boost);

// The plug-in processor: owns the parameters, the audio path's state and the
// message-thread passes that keep them in step. Built on the message thread;
// prepareToPlay and processBlock follow the framework's rules (no block runs
// during a prepare).
class AmpProcessor : public juce::AudioProcessor,
                     public ProductHost,
                     public tarnwick::appkit::CheckedStateRestore,
                     private juce::Timer,
                     private juce::ValueTree::Listener {
public:
    // `roots` places the device folders (tests point them at their own).
    explicit AmpProcessor(const Product& product,
                          const device::FolderRoots& roots = device::FolderRoots::system());
    ~AmpProcessor() override;

    // The shared layout of `productKey`'s installed devices (scans the device
    // folders). Message thread.
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout(
        const juce::String& productKey, const LayoutOptions& options,
        const device::FolderRoots& roots = device::FolderRoots::system());
    static float parameterDefault(const juce::RangedAudioParameter& parameter, int defaultDevice) {
        return velomamp::parameterDefault(parameter, defaultDevice);
    }

    // ---- framework overrides --------------------------------------------------
    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    // True: the MIDI commands are read from what processBlock records.
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorParameter* getBypassParameter() const override { return bypass; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    // Any thread: on the message thread (no restore pending) the blob is
    // rebuilt first; elsewhere the cached one, at most ten ticks old.
    void getStateInformation(juce::MemoryBlock& destination) override;
    // Any thread: checks the blob here, restores on the message thread.
    void setStateInformation(const void* data, int size) override;
    // The same, saying why a blob is refused (logged too); nothing when it
    // is taken.
    tarnwick::appkit::StateRefusal restoreCheckedState(const void* data, int size) override;
    std::size_t largestStateBytes() const noexcept override;
    void processorLayoutsChanged() override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    // ---- what the console, editor and channel model use ------------------------
    const Product& product() const noexcept override { return productRef; }
    juce::AudioProcessorValueTreeState& parameters() noexcept override { return tree; }
    const ParameterBindings& bindings() const noexcept { return bound; }
    int defaultDeviceIndex() const noexcept { return defaultDevice; }
    std::atomic<bool>* litByGuitar() const noexcept { return litByGuitarPointer; }
    // The installed devices (the captured-device block's list).
    const device::DeviceLibrary& devices() const noexcept override { return capturedBlock.library; }
    // The product data folder and the factory data folder (paths only).
    juce::File dataFolder() const override;
    juce::File factoryFolder() const override;
    // The parameter's default for this product, normalised.
    float parameterDefault(const juce::RangedAudioParameter& parameter) const override {
        return velomamp::parameterDefault(parameter, defaultDevice);
    }
    // The product's channel model, owned by the processor for its whole life;
    // null for a product without channels. Message thread.
    ProductEngine* productEngine() noexcept { return channels.get(); }

    // The captured device: its list, selection, player and background jobs.
    // Message thread.
    core::CapturedBlock& capturedDevice() noexcept { return capturedBlock; }

    // The MIDI values processBlock records (−1 = nothing new). Take them with
    // an exchange against −1 so each is applied once. Any thread, wait-free.
    static constexpr int controllerCount = 128;
    std::atomic<int>& midiProgram() noexcept { return lastProgram; }
    std::atomic<int>& midiController(int number) noexcept {
        return lastController[static_cast<size_t>(number & 0x7f)];
    }
    int takeProgram() noexcept { return lastProgram.exchange(-1); }
    int takeController(int number) noexcept { return midiController(number).exchange(-1); }
    // Applies what MIDI asked for since the last call (midi_commands.h): the
    // processor's own pickup does it a hundred times a second, editor or not.
    // Message thread.
    void applyMidiCommands();

    // The engine's render: its meters, display readings, monitor feeds,
    // tuner ring and the atomics the timer's passes write.
    engine::Render& engine() noexcept { return render; }
    const engine::Render& engine() const noexcept { return render; }

    // The tuner analysis the timer runs on the render's tuner ring (message
    // thread).
    const tuner::TunerDriver& tunerAnalysis() const noexcept { return tuner; }

    // Whether blocks still arrive: every read-out of the live signal asks it
    // before it shows what the audio thread last published. Any thread.
    const BlockWatch& blockWatch() const noexcept { return watch; }

    // The millisecond counter the timer's passes read (the block watch and
    // the tuner's hold times); tests put a clock of their own here to move
    // time on without waiting. Message thread.
    std::function<std::uint32_t()> passClock = [] { return juce::Time::getMillisecondCounter(); };

    // The job pools: captured-device fitting and loading; cabinet drawing and
    // synthesis. Jobs hand results back with callAsync guarded by a weak
    // reference to the processor.
    juce::ThreadPool& deviceJobs() noexcept { return *devicePool; }
    juce::ThreadPool& cabinetJobs() noexcept { return cabinetPool; }

    // Block size and stereo count of the last prepare (0 before the first).
    int preparedBlockSize() const noexcept { return blockSize; }
    int preparedStereoCount() const noexcept { return stereoCount; }

    // One timer tick: the message-thread passes in their fixed order. Never
    // runs at the same time as a prepare on another thread.
    void timerCallback() override;

    // ---- the timer's device passes (timer_sync.cpp, device_selection.cpp) ------
    // Carries the device parameters into the captured-device block and its
    // player and runs the block's background work. Message thread, or a
    // prepare.
    void syncCapturedDevice() override;
    // Writes the names of the selected device and of its measured positions
    // into the state when their parameters changed. Message thread.
    void syncMeasuredPositions() override;
    // Writes the device name and all six position names once the block has
    // selected the device "preamp_device" names; false (nothing written)
    // before that. Message thread.
    bool onDeviceChanged(bool clearFirst) override;
    void onMeasuredPositionChanged(int index);
    // After a restore, for a limited number of ticks: the stored device and
    // position names back into the parameters. Message thread.
    void resolveRestoredDevice();
    void storeDeviceName(const juce::String& name);
    juce::String storedDeviceName() const;
    int restoreTicksLeft() const noexcept { return resolveCountdown; }
    // The device of a channel that is not installed: its name and the index
    // the block was told; an empty name clears it.
    juce::String pendingDeviceName() const override { return capturedBlock.missingDevice; }
    int pendingDeviceIndex() const noexcept override { return capturedBlock.selectedIndex; }
    void setPendingDevice(const juce::String& name, int index) override;
    void selectDevice(int index) override { capturedBlock.select(index); }
    float deviceValueSeen() const noexcept override { return seenDevice; }
    void setDeviceValueResolved(float normalised) noexcept override { resolvedDevice = normalised; }
    // The ticks a restore's names are tried for.
    static constexpr int restoreResolveTicks = 150;
    // The state property holding the selected device's shown name.
    static constexpr const char* deviceNameId = "preamp_device_dev";

    // ---- the workspace as the channel model and the presets use it -----------
    bool workspaceBusy() const noexcept override { return work.busy; }
    void beginGesture() override { work.beginGesture(); }
    void endGesture() override { work.endGesture(); }
    void storeActiveEntry(const juce::ValueTree& state, const juce::String& label) override {
        work.storeEntry(work.active, state, label);
    }
    void markSaved() noexcept override { cleanRevision = work.revision; }

    // ---- state: workspace, saving and restore ---------------------------------
    Workspace& workspace() noexcept { return work; }
    cabs::EmbeddedIrStore& embeddedIrs() noexcept { return irStore; }
    // The workspace revision at which the state last matched a stored one.
    std::uint64_t cleanRevision = 0;
    // The standalone app's save: rebuilds the blob now and returns it.
    // Message thread.
    juce::MemoryBlock saveStateNow();
    void rebuildStateBlob(bool force);
    void embedCabIrs(juce::ValueTree& tree) override;
    void writeProductHeader(juce::ValueTree& tree) const override;
    bool checkProductChain(const juce::ValueTree& tree) const override;
    void restoreState(juce::ValueTree tree);
    void migrateLegacyParameters(juce::ValueTree& tree) const;
    void migrateLegacyCab(juce::ValueTree& tree);
    void resyncAfterStateChange();
    bool wasStateReceived() const noexcept { return stateReceived.load(); }
    int pendingRestoreCount() const noexcept { return pendingRestores.load(); }
    std::atomic<int>& inputLineChoice() noexcept { return inputLines; }
    // The tempo the host's play head gave with the last block or prepare (0:
    // none). Any thread.
    double hostTempo() const noexcept { return lastHostTempo.load(std::memory_order_relaxed); }
    // Counts replacements of the parameter state; cabinet results compare it.
    std::atomic<std::uint32_t> stateGeneration{0};

    // ---- cabinet: responses, drawn cabinets, user files (cabinet_*.cpp) --------
    // Message thread unless said otherwise.
    // Takes a response file the user chose (at most 8 MiB, a WAV or AIFF that
    // decodes) into the embedded store and makes it the state's user cabinet;
    // false, and nothing changes, otherwise.
    bool loadUserIrFile(const juce::File& file) override;
    // Renders a drawn cabinet on the cabinet pool; the newest request wins and
    // becomes the state's user cabinet while the state still wants it.
    void requestCabSynth(const cabir::State& state) override;
    // Renders a definition once per process (cache) and adopts it while the
    // state still asks for that text and has no other response chosen.
    void requestDrawnOnce(const cabir::State& state, const juce::String& text);
    // The name of the chosen response when its file or bytes are not here.
    juce::String missingIrName() const override;
    juce::String embeddedIrKey(const juce::MemoryBlock& bytes) const override {
        return cabs::embeddedIrKey(bytes);
    }
    // For the "state" nodes of tree with no user response and no factory one
    // to serve them: the first usable file of the user's "IRs" folder.
    void adoptFirstUserIr(juce::ValueTree& tree) override;
    // A restored state or loaded preset made ready for this processor:
    // embedded responses into the store, product header off, what it carries
    // bounded, the legacy migrations, and missing drawn cabinets rendered
    // again (products with a default cabinet text) or the first user response
    // adopted. Why it cannot be taken, in words of where it came from (see
    // state::boundCarriedStates), and then it is left there; empty otherwise.
    juce::String prepareTakenState(juce::ValueTree& tree, state::TakenFrom from);
    // prepareTakenState for a loaded preset.
    juce::String prepareLoadedState(juce::ValueTree& tree) override {
        return prepareTakenState(tree, state::TakenFrom::preset);
    }
    // The names of the parts of a state the processor and its channel model
    // write; any thread (made once, at construction).
    const state::OwnNames& ownStateNames() const noexcept { return ownNames; }
    // Reads the factory file a restored choice misses into the on-demand
    // factory cache (guitar products).
    void cacheMissingFactoryIr();
    // Queues a render for every "state" node whose drawn cabinet bytes are
    // missing from the store.
    void rerenderMissingDrawnCabs(const juce::ValueTree& tree);
    // The choice the state makes now.
    cabs::IrChoice cabinetChoice() const;
    // The cabinet part of the device pass: shaping from the cabinet
    // parameters, then (message thread) the response the choice names, then
    // a commit the audio thread had not let in yet. Off the message thread
    // (a prepare on the host's thread) only a requested reload, from the
    // pointers the last message-thread pass left.
    void syncCabinet();
    // Records the installed response; false when the same tag is installed.
    bool installCabIr(std::shared_ptr<const juce::MemoryBlock> bytes, const juce::String& tag,
                      std::shared_ptr<const cabs::CabParts> parts);
    const cabs::InstalledIr& installedCabinet() const noexcept { return cabinet.installed; }
    cabs::IrSlot& cabinetSlot() noexcept { return cabinet.slot; }
    // The product's user "IRs" folder (created when missing).
    juce::File userIrFolder() const;

    // ---- test loops -----------------------------------------------------------
    // The loops of a guitar (9) or bass (5) product; the files live below the
    // user's home folder in `folder`.
    static const TestLoopSet& testLoopFiles(bool bass);
    // The file of entry `index` (clamped into the set) of this product's set.
    juce::File testLoopFile(int index) const;
    // Loads loop `index` of this product's set (clamped; negative is the
    // first) into the loop player; does not start it. False, and the current
    // loop stays, when the file does not open or holds no samples.
    bool playTestLoop(int index);
    int selectedTestLoop() const noexcept { return loops.selected; }
    // The player's switch; stopping also rewinds the loop.
    void startTestLoop() noexcept { render.testLoop.playing.store(true, std::memory_order_release); }
    void stopTestLoop() noexcept;
    bool testLoopPlaying() const noexcept { return render.testLoop.playing.load(std::memory_order_acquire); }

private:
    // restoreCheckedState but for handing back what the load's trees took.
    tarnwick::appkit::StateRefusal restoreGivenState(const void* data, int size);
    void runTunerAnalysis(std::uint32_t nowMs);
    float rawValue(const char* id) const;
    void syncGain(bool switchBoost, bool smooth);
    void syncMeasuredControls();
    void recordSeenValues(float device);
    void bindCabinet();
    void bindDrawnCabinets();
    void startCabinet();
    void resyncCabinet();
    void finishCabSynth(int generation, const cabir::State& state, std::uint32_t epoch,
                        const cabs::DrawnCab& drawn);
    void dropDrawnRequests();
    void notifyStateChanged();
    void selectFirstDevice();
    double readHostTempo() noexcept;
    void bindRender();
    void reportLatency(int latency);
    int wantedStereoMode() const;

    void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&) override { markDirty(); }
    void valueTreeChildAdded(juce::ValueTree&, juce::ValueTree&) override { markDirty(); }
    void valueTreeChildRemoved(juce::ValueTree&, juce::ValueTree&, int) override { markDirty(); }
    void valueTreeChildOrderChanged(juce::ValueTree&, int, int) override { markDirty(); }
    void valueTreeRedirected(juce::ValueTree&) override { markDirty(); }
    void markDirty() noexcept { stateDirty.exchange(true); }

    // Members in the order of construction; destroyed in reverse.
    int blockSize = 0;
    int stereoCount = 0;
    const Product& productRef;
    // The installed devices as scanned at construction; the layout reads their
    // defaults, then the captured-device block takes the list over.
    device::DeviceLibrary scannedLibrary;
    int stereoDefault = 0;
    juce::AudioProcessorValueTreeState tree;
    std::unique_ptr<juce::ThreadPool> devicePool;
    std::shared_ptr<int> cabinetJobToken = std::make_shared<int>(0);
    juce::ThreadPool cabinetPool{1};
    std::atomic<int> lastProgram{-1};
    std::array<std::atomic<int>, controllerCount> lastController{};
    core::CapturedBlock capturedBlock;
    // The captured device as the render's amplifier.
    RigAmp rigAmp{capturedBlock};
    juce::AudioBuffer<float> workBuffer;
    tuner::TunerDriver tuner;
    BlockWatch watch;
    std::atomic<int> spectrumExponent{0};
    std::atomic<bool>* litByGuitarPointer = nullptr;
    juce::AudioParameterBool* bypass = nullptr;
    ParameterBindings bound;
    // The host bypass as a plain value the render can read.
    struct BypassValue : juce::AudioProcessorParameter::Listener {
        std::atomic<float> value{0.0f};
        void parameterValueChanged(int, float newValue) override { value.store(newValue); }
        void parameterGestureChanged(int, bool) override {}
    } bypassValue;
    engine::Render render;
    bool restoring = false;
    int defaultDevice = 0;
    // The device and position names (device_selection.cpp): ticks left to
    // resolve a restore's names, whether the forward pass has a first
    // snapshot, and the values each pass last handled.
    int resolveCountdown = 0;
    bool snapshotTaken = false;
    float seenDevice = -1.0f;
    std::array<float, 6> seenPositions{};
    float resolvedDevice = -1.0f;
    std::array<float, 6> resolvedPositions{};
    int lastStereoMode = 0;
    // Serialises the prepare with the timer's passes when a host prepares on
    // another thread than the message thread.
    juce::CriticalSection passLock;
    // The cabinet slot (its convolver is the one the render runs), what was
    // installed, and the drawn-cabinet requests; the loop player's buffer.
    CabinetSide cabinet;
    TestLoopPlayer loops;
    device::FolderRoots folderRoots;
    std::atomic<bool> stateDirty{true};
    std::unique_ptr<ProductEngine> channels;
    state::OwnNames ownNames;
    // Takes the MIDI requests at 100 Hz: a program change should switch the
    // channel well within a beat, faster than the 30 Hz passes run.
    struct MidiPickup : juce::Timer {
        AmpProcessor& owner;
        explicit MidiPickup(AmpProcessor& p) : owner(p) {}
        void timerCallback() override { owner.applyMidiCommands(); }
    } midiPickup{*this};
    // State: see state_restore.cpp.
    cabs::EmbeddedIrStore irStore;
    Workspace work{[this] { return tree.copyState(); },
                   [this](const juce::ValueTree& state) {
                       tree.replaceState(state.createCopy());
                       resyncAfterStateChange();
                   }};
    juce::CriticalSection stateLock;
    juce::MemoryBlock stateBlob;
    // The bytes a restore on the message thread was given, standing for the
    // state in place of stateBlob while that restore runs (empty otherwise).
    std::string_view givenState;
    std::atomic<int> pendingRestores{0};
    int blobTicks = 0;
    int blobActive = -1;
    std::vector<juce::ValueTree> blobSnapRefs;
    std::atomic<int> inputLines{2};
    std::atomic<double> lastHostTempo{0.0};
    std::atomic<bool> stateReceived{false};
    // Shared with every processor of the product; the checker asks nothing
    // until its owner starts it.
    std::shared_ptr<prefs::UpdateStore> updateStore;
    std::unique_ptr<tarnwick::appkit::UpdateChecker> checker;

public:
    tarnwick::appkit::UpdateChecker& updateChecker() noexcept { return *checker; }
    const std::shared_ptr<prefs::UpdateStore>& updateSettings() const noexcept { return updateStore; }

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE(AmpProcessor)
};

}  // namespace velomamp
