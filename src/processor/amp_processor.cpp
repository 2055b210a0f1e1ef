/*
 * Ties one product's amplifier to its host: builds the parameters from a device scan, binds them
 * to the renderer and moves audio, MIDI and device changes between threads. The constructor's
 * order matters: parameters, first device, renderer bindings, channels, then the state listener
 * and the timers. The audio callback renders and leaves MIDI values and the tempo in atomics for
 * others to read. A 30 Hz timer does the slower work of syncing devices, analysing the tuner and
 * rebuilding the state blob. passLock keeps prepares, timer passes, MIDI commands and device job
 * completions apart; processBlock does not take it.
 */
#include "processor/amp_processor.h"

#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "app/settings_store.h"
#include "cabinets/factory_ir_library.h"
#include "constants/choice_lists.h"
#include "constants/products.h"
#include "constants/settings_ids.h"
#include "panel/widgets/missing_file_banner.h"
#include "processor/block_pieces.h"
#include "processor/midi_commands.h"
#include "processor/state_blob.h"

namespace velomamp {

ProductSettingsReader::ProductSettingsReader(const char* productId)
    : store(tarnwick::appkit::SettingsStore::forProduct(productId)) {}

juce::var ProductSettingsReader::read(const juce::Identifier& key) {
    return store->get(key, {});
}

namespace {

bool runsStandalone() {
    return juce::PluginHostType::getPluginLoadedAs() == juce::AudioProcessor::wrapperType_Standalone;
}

LayoutOptions layoutOptionsFor(const Product& product, int stereoDefault) {
    LayoutOptions options;
    if (product.adjustLayout != nullptr) product.adjustLayout(product, options);
    // Set after the product's hook, so adjustLayout cannot change the stereo default or the bass
    // chain.
    options.stereoMode = stereoDefault;
    options.bassChain = product.isBass();
    return options;
}

// The shared layout for these devices, then the product's own parameters.
juce::AudioProcessorValueTreeState::ParameterLayout productLayout(const Product& product,
                                                                  const device::DeviceLibrary& devices,
                                                                  int stereoDefault) {
    const auto options = layoutOptionsFor(product, stereoDefault);
    auto layout = buildParameterLayout(layoutDevice(devices.packs, options), options);
    if (product.addParameters != nullptr) product.addParameters(product, layout);
    return layout;
}

device::DeviceLibrary scannedDevices(const Product& product, const device::FolderRoots& roots) {
    device::DeviceLibrary devices;
    devices.scanFolders(juce::String::fromUTF8(product.id), 2, roots);
    return devices;
}

}  // namespace

// Gives one flag per product id for the whole process, so instances of a product share it. The
// stored setting is read when the flag is first made; later calls return the same pointer. It
// stays valid while the process runs, because entries are not erased and each flag has its own
// allocation. The mutex makes lookup and creation one step.
std::atomic<bool>* litByGuitarFlag(const Product& product) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<std::atomic<bool>>> flags;
    const std::string id = product.id != nullptr ? product.id : "";
    const std::lock_guard lock(mutex);
    auto& flag = flags[id];
    if (flag == nullptr) {
        const auto stored = tarnwick::appkit::SettingsStore::forProduct(id)->get(SettingsIds::viewLitByGuitar,
                                                                                 product.litByGuitarDefault);
        flag = std::make_unique<std::atomic<bool>>(static_cast<bool>(stored));
    }
    return flag.get();
}

// The checker's product fields from the product table; empty for a product
// the table does not know or without a version.
static tarnwick::appkit::UpdateChecker::Config updateCheckerConfig(
    const Product& product, std::shared_ptr<prefs::UpdateStore> store) {
    tarnwick::appkit::UpdateChecker::Config config;
    // The length is taken only from a non-null id, as strlen must not be given null.
    if (const auto* info = findProduct(product.id, product.id != nullptr ? std::strlen(product.id) : 0);
        info != nullptr && product.version != nullptr) {
        const auto text = [](std::string_view v) {
            return juce::String::fromUTF8(v.data(), static_cast<int>(v.size()));
        };
        config.productName = text(info->serviceName);
        config.currentVersion = juce::String::fromUTF8(product.version);
        config.serviceProduct = text(info->repository);
        config.downloadPage = tarnwick::appkit::productPageLink(
            juce::String::fromUTF8(product.id),
            juce::PluginHostType::getPluginLoadedAs() == juce::AudioProcessor::wrapperType_Standalone);
    }
    // The lambda owns a share of the store, so the address it returns stays valid as long as the
    // checker keeps the lambda.
    config.settingsFile = [store = std::move(store)] { return &store->file; };
    return config;
}

// Builds the shared layout from options that come ready made: neither adjustLayout nor
// addParameters runs here, unlike in productLayout.
juce::AudioProcessorValueTreeState::ParameterLayout AmpProcessor::createParameterLayout(
    const juce::String& productKey, const LayoutOptions& options, const device::FolderRoots& roots) {
    device::DeviceLibrary devices;
    devices.scanFolders(productKey, 2, roots);
    auto layout = buildParameterLayout(layoutDevice(devices.packs, options), options);
    devices.clear();
    return layout;
}

// The initialisers build on each other: the tree's layout reads scannedLibrary and stereoDefault,
// so both must stay declared before tree. The stereo default is 0 for a bass, 2 standalone, and
// otherwise 1 with two or more inputs, else 0.
AmpProcessor::AmpProcessor(const Product& product, const device::FolderRoots& roots)
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      productRef(product),
      // One scan serves the layout's defaults and the device list.
      scannedLibrary(scannedDevices(product, roots)),
      stereoDefault(product.isBass() ? 0
                                     : (runsStandalone() ? 2 : (getTotalNumInputChannels() >= 2 ? 1 : 0))),
      tree(*this, nullptr, "state", productLayout(product, scannedLibrary, stereoDefault)),
      devicePool(std::make_unique<juce::ThreadPool>(1)),
      folderRoots(roots) {
    for (auto& value : lastController) value.store(0);

    auto bypassParameter =
        std::make_unique<juce::AudioParameterBool>(juce::ParameterID{"bypass", 1}, "Bypass", false);
    // The plain pointer is kept before ownership passes to the processor. This parameter is added
    // outside the tree, so bindRender has to look it up separately.
    bypass = bypassParameter.get();
    addParameter(bypassParameter.release());
    spectrumExponent.store(11);
    // processBlock stores 0 to 127 here, so -1 cannot be mistaken for a received value.
    for (auto& value : lastController) value.store(-1);

    updateStore = prefs::UpdateStore::forProduct(juce::String::fromUTF8(product.id));
    checker = std::make_unique<tarnwick::appkit::UpdateChecker>(updateCheckerConfig(product, updateStore));

    bound = bindParameters(tree, product);
    lastStereoMode = stereoDefault;

    cacheMissingFactoryIr();
    selectFirstDevice();
    // The first pack with the preferred name wins. The index must be known before bindRender,
    // which uses it to work out parameter defaults; without a match it keeps its initial value.
    for (int i = 0; i < devices().packs.size(); ++i)
        if (devices().packs.getReference(i).shownName() == juce::String::fromUTF8(preferredDeviceName)) {
            defaultDevice = i;
            break;
        }

    bindRender();
    bindCabinet();
    bindDrawnCabinets();

    // The channels are made before the state names are gathered, because they add names of their
    // own.
    if (product.makeChannels != nullptr) channels = product.makeChannels(*this);
    ownNames = state::processorStateNames(product, tree);
    if (channels != nullptr) {
        juce::StringArray elements, attributes;
        channels->addStateNames(elements, attributes);
        ownNames.add(elements, attributes);
    }
    onDeviceChanged(false);
    // The first forward pass compares with what was just written.
    snapshotTaken = true;

    tree.state.setProperty("cab_opening", 29, nullptr);
    startCabinet();
    // The listener joins after the writes above, so setting up the state does not call back into
    // this object.
    tree.state.addListener(this);

    // Delay and reverb start from their settings (no play head yet: no tempo).
    const double bpm = readHostTempo();
    render.setHostTempo(bpm);
    render.updateDelayTime(bpm);
    render.updateReverbType();
    litByGuitarPointer = litByGuitarFlag(product);
    // The scene hears the guitar only while its light follows it.
    render.learnSwitch.store(litByGuitarPointer);
    work.clear();
    cleanRevision = work.revision;
    rebuildStateBlob(true);
    // The timers start last, so their passes meet a fully built processor.
    startTimerHz(30);
    midiPickup.startTimerHz(100);
}

void AmpProcessor::selectFirstDevice() {
    // The swap hands over the scanned packs without copying them. It must come after the parameter
    // layout, which was built from the same scan, and before the selection below.
    capturedBlock.library.packs.swapWith(scannedLibrary.packs);
    scannedLibrary.clear();
    // Completions of the device jobs take their turn with prepares and timer
    // passes, and find nothing once the processor is going.
    capturedBlock.post = [self = juce::WeakReference<AmpProcessor>(this)](std::function<void()> call) {
        // callAsync runs the call later on the message thread, whichever thread posted it.
        juce::MessageManager::callAsync([self, call = std::move(call)] {
            if (auto* processor = self.get()) {
                const juce::ScopedLock passes(processor->passLock);
                call();
            }
        });
    };
    const float device = tree.getRawParameterValue("preamp_device")->load();
    // The parameter is a float, so it is rounded to the nearest index: 2.9999 selects device 3,
    // where a plain cast would give 2.
    capturedBlock.select(static_cast<int>(std::nearbyint(device)));
    // Runs when a device was selected but the state does not name one yet; a name already there is
    // left alone.
    if (!tree.state.hasProperty(deviceNameId) && capturedBlock.selectedName.isNotEmpty()) {
        work.beginGesture();
        onDeviceChanged(false);
        work.endGesture();
    }
}

// Gives the renderer, for each parameter, a pointer to its live value and its default in real
// units, so rendering needs no lookup by name. An id without a parameter gets an empty reference.
void AmpProcessor::bindRender() {
    render.setAmpSection(&rigAmp);
    bypass->addListener(&bypassValue);
    const auto lookup = [this](std::string_view id) -> engine::Render::ParameterRef {
        const juce::String key(id.data(), id.size());
        if (key == "bypass") return {&bypassValue.value, 0.0f};
        // Without a tuner switch the tuner stage runs on every block.
        if (key == "tuner_on" && !productRef.hasTuner) return {};
        auto* value = tree.getRawParameterValue(key);
        auto* parameter = tree.getParameter(key);
        if (value == nullptr || parameter == nullptr) return {};
        return {value, parameter->convertFrom0to1(parameterDefault(*parameter, defaultDevice))};
    };
    // The views point into these strings, so the list must be complete before they are made and
    // must outlive the bind call: a growing vector would move the strings. The bypass is left out,
    // since the tree has no raw value for it.
    std::vector<std::string> ids;
    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            if (tree.getRawParameterValue(ranged->getParameterID()) != nullptr)
                ids.push_back(ranged->getParameterID().toStdString());
    const std::vector<std::string_view> views(ids.begin(), ids.end());
    const engine::Render::ChainFlags flags{productRef.isBass(), productRef.hasComp, productRef.hasOctave,
                                           productRef.hasDrive, productRef.hasPhaser};
    render.bind(flags, lookup, views);
}

AmpProcessor::~AmpProcessor() {
    midiPickup.stopTimer();
    bypass->removeListener(&bypassValue);
    tree.state.removeListener(this);
    // Asks a running cabinet job to stop and, with -1, waits for it without a time limit.
    cabinetPool.removeAllJobs(true, -1);
    // From here weak references to this processor read null, so a device completion still queued
    // on the message thread does nothing.
    masterReference.clear();
    // Released while the tree and the captured block still exist, as the channels were made from
    // this processor.
    channels.reset();
    // A device job may still be loading or fitting: let it end and join its
    // thread before anything it works on is destroyed.
    devicePool->removeAllJobs(true, -1);
    devicePool.reset();
}

const juce::String AmpProcessor::getName() const {
    const auto* id = productRef.id != nullptr ? productRef.id : "";
    if (const auto* record = findProduct(id, std::strlen(id)))
        return juce::String::fromUTF8(record->displayName.data(),
                                      static_cast<int>(record->displayName.size()));
    return juce::String::fromUTF8(id);
}

double AmpProcessor::getTailLengthSeconds() const {
    return render.tailLengthSeconds();
}

juce::AudioProcessorEditor* AmpProcessor::createEditor() {
    auto* editor = productRef.createEditor != nullptr ? productRef.createEditor(*this) : nullptr;
    if (editor == nullptr || productRef.makeChannels == nullptr) return editor;
    // While the project names a device or cabinet this computer lacks, the
    // editor says so; the banner lives and dies with the editor.
    ui::MissingFileBanner::attach(*editor, [self = juce::WeakReference<AmpProcessor>(this)] {
        // The device is checked first, so with both missing only the channel message shows. An
        // empty string means there is nothing to report.
        auto* processor = self.get();
        if (processor == nullptr) return juce::String();
        if (const auto& device = processor->capturedBlock.missingDevice; device.isNotEmpty())
            return ui::missingFileMessage(device, "channel");
        if (const auto cabinet = processor->missingIrName(); cabinet.isNotEmpty())
            return ui::missingFileMessage(cabinet, "cabinet");
        return juce::String();
    });
    return editor;
}

int AmpProcessor::wantedStereoMode() const {
    if (productRef.isBass()) return 0;
    if (wrapperType == wrapperType_Standalone || runsStandalone()) return 2;
    return getTotalNumInputChannels() > 1 ? 1 : 0;
}

// Follows a change of channel layout only while the parameter still holds the mode last set
// automatically. If that was 1 and the input turns mono, 1 becomes 0; a mode of 2 chosen by hand
// stays. Skipped during a restore, so the restored mode is not overwritten.
void AmpProcessor::processorLayoutsChanged() {
    if (restoring) return;
    auto* parameter = tree.getParameter("stereo_mode");
    if (parameter == nullptr) return;
    const int wanted = wantedStereoMode();
    auto* ranged = static_cast<juce::RangedAudioParameter*>(parameter);
    const int current = juce::roundToInt(ranged->convertFrom0to1(ranged->getValue()));
    if (current == lastStereoMode && wanted != lastStereoMode) {
        ranged->setValueNotifyingHost(ranged->convertTo0to1(static_cast<float>(wanted)));
        lastStereoMode = wanted;
    }
}

bool AmpProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const {
    const auto out = layouts.getMainOutputChannelSet();
    const auto in = layouts.getMainInputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo()) return false;
    // Input and output must match: mono to mono or stereo to stereo, but not mono to stereo.
    return in == out;
}

void AmpProcessor::prepareToPlay(double sampleRate, int samplesPerBlock) {
    const juce::ScopedLock passes(passLock);
    const int channelCount = std::max(getTotalNumInputChannels(), getTotalNumOutputChannels());
    render.setHostTempo(readHostTempo());
    const int latency =
        render.prepare(sampleRate, samplesPerBlock, getTotalNumInputChannels(), getTotalNumOutputChannels());
    // The renderer decides the block size, which may differ from the host's figure. processBlock
    // passes it on together with workBuffer, so the two are sized alike here.
    blockSize = render.preparedBlock();
    stereoCount = channelCount < 2 ? 1 : 2;
    if (workBuffer.getNumChannels() != stereoCount || workBuffer.getNumSamples() != blockSize)
        workBuffer.setSize(stereoCount, blockSize);
    workBuffer.clear();
    reportLatency(latency);
    {
        // A loop chosen before this prepare plays at the new rate.
        auto& loop = render.testLoop;
        int expected = 0;
        // The lock goes from 0 to 1 while the rate is written; it is tried once, without waiting.
        if (loop.lock.compare_exchange_strong(expected, 1)) {
            loop.hostRate = render.sampleRate();
            loop.lock.store(0);
        }
    }
    // The prepare left the cabinet empty and the player's controls at their
    // stored settings: the device pass below applies them all anew.
    capturedBlock.lastGain = -1.0f;
    capturedBlock.lastMeasPos.fill(-1.0f);
    syncCapturedDevice();
    // Models installed later change the amplifier's latency.
    capturedBlock.onModelsInstalled = [this] { reportLatency(render.checkBypassWire()); };
}

void AmpProcessor::reportLatency(int latency) {
    // An unchanged figure is not passed on, so the host is not told of a latency change that did
    // not happen.
    if (latency != getLatencySamples()) setLatencySamples(latency);
}

// The order counts: watch looks first, since the tuner asks it about rest with the same clock
// reading; a restored device is resolved before the device sync; the state blob comes last, so it
// can take in what this pass changed.
void AmpProcessor::timerCallback() {
    const juce::ScopedLock passes(passLock);
    const std::uint32_t now = passClock();
    watch.look(now);
    if (channels != nullptr) channels->sync();
    work.tick();
    resolveRestoredDevice();
    syncCapturedDevice();
    runTunerAnalysis(now);
    syncMeasuredPositions();
    rebuildStateBlob(false);
}

void AmpProcessor::applyMidiCommands() {
    const juce::ScopedLock passes(passLock);
    MidiCommandTargets targets;
    targets.takeProgram = [this] { return takeProgram(); };
    targets.takeController = [this](int number) { return takeController(number); };
    targets.selectChannel = [this](int channel) {
        if (channels != nullptr) channels->selectChannel(channel);
    };
    // Left unset without channels, so the function called below can tell that there is no pair to
    // choose from.
    if (channels != nullptr)
        targets.choosePairSide = [this](bool second) { channels->choosePairSide(second); };
    targets.beginGesture = [this] { work.beginGesture(); };
    targets.endGesture = [this] { work.endGesture(); };
    targets.setNormalised = [this](const juce::String& id, float normalised) {
        if (auto* parameter = tree.getParameter(id)) parameter->setValueNotifyingHost(normalised);
    };
    targets.toneParameter = [this](int tone) {
        return channels != nullptr ? channels->toneParameter(tone) : juce::String();
    };
    // The namespace is needed: the bare name would find this member function, which takes no
    // arguments.
    velomamp::applyMidiCommands(targets);
}

void AmpProcessor::runTunerAnalysis(std::uint32_t nowMs) {
    ProductSettingsReader reader(productRef.id);
    const auto settings =
        tuner::cachedTunerSettings(productRef.id, productRef.isBass(), productRef.tunerFloorHz(), reader);
    // The tuner counts as in use when an editor is open and its stage is running.
    const bool inUse = getActiveEditor() != nullptr && bound.stageRuns(1);
    // Before the host has set a sample rate it reads 0, and 48000 stands in.
    tuner.run(render.tunerRing, getSampleRate() > 0 ? getSampleRate() : 48000.0, settings, inUse, nowMs,
              watch.atRest());
}

// Returns the host's tempo, or 0 when there is no play head, position or tempo; a negative tempo
// also becomes 0. The result is kept in lastHostTempo too, with relaxed order because no other
// data depends on it.
double AmpProcessor::readHostTempo() noexcept {
    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
            if (const auto bpm = position->getBpm()) {
                lastHostTempo.store(std::max(*bpm, 0.0), std::memory_order_relaxed);
                return std::max(*bpm, 0.0);
            }
    lastHostTempo.store(0.0, std::memory_order_relaxed);
    return 0.0;
}

void AmpProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) {
    watch.countBlock();
    for (const auto event : midi) {
        const auto* bytes = event.data;
        // The mask drops the MIDI channel, so all 16 are heard alike. Controller bytes b3 07 64
        // store 100 in slot 7. Each slot holds one value, so of several changes before a pickup
        // the last one remains.
        if (event.numBytes == 3 && (bytes[0] & 0xf0) == 0xb0)
            lastController[bytes[1] & 0x7f].store(bytes[2] & 0x7f);
        else if (event.numBytes == 2 && (bytes[0] & 0xf0) == 0xc0)
            lastProgram.store(bytes[1] & 0x7f);
    }

    // The tempo is read once per block and set before the silent path too, so the delay keeps to
    // it when nothing is rendered.
    render.setHostTempo(readHostTempo());
    // A block without channels is not rendered; its time still passes for
    // the delay and reverb.
    if (buffer.getNumChannels() == 0) {
        render.advanceSilent(buffer.getNumSamples());
        return;
    }
    renderInPieces(buffer, blockSize, stereoCount, workBuffer,
                   [this](juce::AudioBuffer<float>& piece) { render.renderBlock(piece); });
}

}  // namespace velomamp
