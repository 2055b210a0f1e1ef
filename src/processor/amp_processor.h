#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#include "app/update_checker.h"
#include "cabinets/embedded_ir_store.h"
#include "cabinets/ir_slot.h"
#include "devices/block/captured_block.h"
#include "devices/device_folders.h"
#include "devices/device_library.h"
#include "engine/render/render.h"
#include "processor/parameter_bindings.h"
#include "processor/parameter_layout.h"
#include "processor/product.h"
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
// request; its address never changes. Any thread.
bool* litByGuitarFlag(const Product& product);

// The plug-in processor: owns the parameters, the audio path's state and the
// message-thread passes that keep them in step. Built on the message thread;
// prepareToPlay and processBlock follow the framework's rules (no block runs
// during a prepare).
class AmpProcessor : public juce::AudioProcessor, private juce::Timer, private juce::ValueTree::Listener {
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
    // True: the console's MIDI commands are read from what processBlock records.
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
    void processorLayoutsChanged() override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    // ---- what the console, editor and channel model use ------------------------
    const Product& product() const noexcept { return productRef; }
    juce::AudioProcessorValueTreeState& parameters() noexcept { return tree; }
    const ParameterBindings& bindings() const noexcept { return bound; }
    int defaultDeviceIndex() const noexcept { return defaultDevice; }
    bool* litByGuitar() const noexcept { return litByGuitarPointer; }
    const juce::Array<device::DeviceLibrary::Pack>& devices() const noexcept {
        return capturedBlock.library.packs;
    }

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

    // The engine's render: its meters, display readings, monitor feeds,
    // tuner ring and the atomics the timer's passes write.
    engine::Render& engine() noexcept { return render; }
    const engine::Render& engine() const noexcept { return render; }

    // The tuner analysis the timer runs on the render's tuner ring (message
    // thread).
    const tuner::TunerDriver& tunerAnalysis() const noexcept { return tuner; }

    // The job pools: captured-device fitting and loading; cabinet drawing and
    // synthesis. Jobs hand results back with callAsync guarded by a weak
    // reference to the processor.
    juce::ThreadPool& deviceJobs() noexcept { return *devicePool; }
    juce::ThreadPool& cabinetJobs() noexcept { return cabinetPool; }

    // Block size and stereo count of the last prepare (0 before the first).
    int preparedBlockSize() const noexcept { return blockSize; }
    int preparedStereoCount() const noexcept { return stereoCount; }

    // Makes `response` (at the running rate) the cabinet's on every path of
    // the render's convolver; false while a switch is still pending. Message
    // thread, or a prepare.
    static bool loadCabinetResponse(engine::Render& render, const std::vector<float>& response);

    // One timer tick: the message-thread passes in their fixed order. Never
    // runs at the same time as a prepare on another thread.
    void timerCallback() override;

    // ---- state: workspace, saving and restore ---------------------------------
    Workspace& workspace() noexcept { return work; }
    cabs::EmbeddedIrStore& embeddedIrs() noexcept { return irStore; }
    // The workspace revision at which the state last matched a stored one.
    std::uint64_t cleanRevision = 0;
    // The standalone app's save: rebuilds the blob now and returns it.
    // Message thread.
    juce::MemoryBlock saveStateNow();
    void rebuildStateBlob(bool force);
    void embedCabIrs(juce::ValueTree& tree) const;
    void writeProductHeader(juce::ValueTree& tree) const;
    bool checkProductChain(const juce::ValueTree& tree) const;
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

private:
    void runTunerAnalysis();
    void runDeviceJobs();
    void loadFactoryCabinet();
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
    // The captured device's player as the render's amplifier.
    struct RigAmp final : engine::AmpSection {
        explicit RigAmp(core::CapturedBlock& b) : block(b) {}
        void prepare(double sampleRate, int maxBlock, int channels) override {
            block.player.prepare(sampleRate, maxBlock, channels);
        }
        void process(float* const* channels, int numChannels, int numSamples) noexcept override {
            block.player.process(channels, numChannels, numSamples);
        }
        int latencySamples() const noexcept override { return block.player.latencySamples(); }
        void setPackLevelComp(bool on) noexcept override {
            block.player.useCaptureLevels.store(on, std::memory_order_relaxed);
        }
        core::CapturedBlock& block;
    } rigAmp{capturedBlock};
    juce::AudioBuffer<float> workBuffer;
    tuner::TunerDriver tuner;
    std::atomic<int> spectrumExponent{0};
    bool* litByGuitarPointer = nullptr;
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
    int lastStereoMode = 0;
    // Serialises the prepare with the timer's passes when a host prepares on
    // another thread than the message thread.
    juce::CriticalSection passLock;
    // The factory cabinet the render's convolver holds (-1: none since the
    // last prepare).
    int cabinetIndex = -1;
    // Prepares the cabinet's response (shaping, loudness, rate, trim) for the
    // render's convolver; its own convolver is never planned.
    cabs::IrSlot cabinetSlot;
    std::atomic<bool> stateDirty{true};
    std::unique_ptr<ProductEngine> channels;
    // State: see state_restore.cpp.
    cabs::EmbeddedIrStore irStore;
    Workspace work{[this] { return tree.copyState(); },
                   [this](const juce::ValueTree& state) {
                       tree.replaceState(state.createCopy());
                       resyncAfterStateChange();
                   }};
    juce::CriticalSection stateLock;
    juce::MemoryBlock stateBlob;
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
