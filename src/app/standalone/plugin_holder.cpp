#include "app/standalone/plugin_holder.h"

#include <algorithm>
#include <limits>

#include "app/alerts.h"
#include "app/checked_state.h"
#include "app/file_read.h"
#include "app/standalone/jack_server_calls.h"
#include "app/text_prompt.h"
#include "constants/settings_rules.h"

namespace tarnwick::appkit {

namespace {

// The device dialog: the device selector and, for a processor that could
// feed its output back into its input, the mute switch above it; above both,
// while the JACK server is away or does not answer, a line that says so (the
// bar that says it too is behind the dialog). While the line stands the
// selector's rate and block size, which a device without its server reads as
// "0 Hz" and none, are hidden.
class SettingsComponent : public juce::Component,
                          private juce::Value::Listener,
                          private juce::ComponentListener {
public:
    SettingsComponent(StandalonePluginHolder& holder, int maxInputs, int maxOutputs)
        : owner(holder),
          selector(holder.deviceManager, 0, maxInputs, 0, maxOutputs, true,
                   holder.processor != nullptr && holder.processor->producesMidi(), true, false),
          muteLabel("Feedback Loop:", "Feedback Loop:"),
          muteButton("Mute audio input") {
        setOpaque(true);
        muteButton.setClickingTogglesState(true);
        muteButton.getToggleStateValue().referTo(owner.shouldMuteInput);
        addAndMakeVisible(selector);
        if (owner.getProcessorHasPotentialFeedbackLoop()) {
            addAndMakeVisible(muteButton);
            addAndMakeVisible(muteLabel);
            muteLabel.attachToComponent(&muteButton, true);
        }
        outage.setJustificationType(juce::Justification::centred);
        addChildComponent(outage);
        message.referTo(owner.getDeviceMessageValue());
        message.addListener(this);
        // The selector makes its panel, and the panel its boxes, anew as the
        // device changes: each new one is looked at as it comes.
        watch(selector);
        showOutage();
    }
    ~SettingsComponent() override {
        message.removeListener(this);
        for (auto& w : watched)
            if (w != nullptr) w->removeComponentListener(this);
    }

    void paint(juce::Graphics& g) override {
        g.fillAll(getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));
    }

    void resized() override {
        const juce::ScopedValueSetter<bool> scope(resizing, true);
        auto r = getLocalBounds();
        const int itemHeight = selector.getItemHeight();
        if (outage.isVisible()) outage.setBounds(r.removeFromTop(bandHeight()));
        if (owner.getProcessorHasPotentialFeedbackLoop()) {
            const auto extra = r.removeFromTop(itemHeight);
            const int gap = itemHeight >> 1;
            muteButton.setBounds(extra.proportionOfWidth(0.35f), extra.getY() + gap,
                                 extra.proportionOfWidth(0.60f), itemHeight);
            r.removeFromTop(gap);
        }
        selector.setBounds(r);
    }

    void childBoundsChanged(juce::Component* child) override {
        if (!resizing && child == &selector) setToRecommendedSize();
    }

    void setToRecommendedSize() {
        int extra = 0;
        if (outage.isVisible()) extra += bandHeight();
        if (owner.getProcessorHasPotentialFeedbackLoop()) extra += bandHeight();
        setSize(getWidth(), selector.getHeight() + extra);
    }

private:
    // What the outage line and the mute switch each take above the devices:
    // a row of the selector's and half a row's gap.
    int bandHeight() const {
        const int itemHeight = selector.getItemHeight();
        return itemHeight + (itemHeight >> 1);
    }

    void valueChanged(juce::Value&) override { showOutage(); }

    // The line shows while the bar says the app waits for the JACK server,
    // or that the server does not answer.
    void showOutage() {
        const auto said = message.toString();
        const bool away = said == JackAudioMidiDevice::serverGoneMessage ||
                          said == StandalonePluginHolder::jackAbsentMessage;
        const bool frozen = said == JackAudioMidiDevice::stalledMessage ||
                            said == StandalonePluginHolder::jackNoAnswerMessage;
        if (away) outage.setText(StandalonePluginHolder::jackDownSettingsMessage, juce::dontSendNotification);
        if (frozen) outage.setText(StandalonePluginHolder::jackFrozenSettingsMessage, juce::dontSendNotification);
        const bool shown = away || frozen;
        if (shown != outage.isVisible()) {
            outage.setVisible(shown);
            setToRecommendedSize();
            resized();
        }
        followRateBoxes();
    }

    // Hides the rate's and the block size's boxes (their labels follow them)
    // while the line stands; once it goes, the selector's panel lays them
    // out again. The boxes are found by the labels the panel gives them.
    void followRateBoxes() {
        for (auto* panel : selector.getChildren()) {
            watch(*panel);
            for (auto* child : panel->getChildren()) {
                auto* label = dynamic_cast<juce::Label*>(child);
                auto* box = label != nullptr ? label->getAttachedComponent() : nullptr;
                if (box == nullptr || (label->getText() != "Sample rate:" && label->getText() != "Audio buffer size:"))
                    continue;
                if (!rateBoxes.contains(box)) {
                    rateBoxes.add(box);
                    watch(*box);
                }
                if (outage.isVisible()) box->setVisible(false);
            }
        }
        if (outage.isVisible()) {
            ratesHidden = true;
        } else if (std::exchange(ratesHidden, false)) {
            for (auto* panel : selector.getChildren()) panel->resized();
        }
    }

    void watch(juce::Component& c) {
        watched.removeIf([](auto& w) { return w == nullptr; });
        if (watched.contains(&c)) return;
        watched.add(&c);
        c.addComponentListener(this);
    }

    void componentChildrenChanged(juce::Component&) override { followRateBoxes(); }
    // The panel shows its boxes again each time it lays itself out.
    void componentVisibilityChanged(juce::Component& c) override {
        if (outage.isVisible() && c.isVisible() && rateBoxes.contains(&c)) c.setVisible(false);
    }

    StandalonePluginHolder& owner;
    juce::AudioDeviceSelectorComponent selector;
    juce::Label muteLabel;
    juce::ToggleButton muteButton;
    juce::Label outage;
    juce::Value message;
    bool resizing = false;
    // The selector, its panels and the rate's boxes listened to; the rate's
    // boxes; whether they have been hidden since the line came.
    juce::Array<juce::Component::SafePointer<juce::Component>> watched, rateBoxes;
    bool ratesHidden = false;
};

// The device type of that name among the manager's, or null.
juce::AudioIODeviceType* deviceType(juce::AudioDeviceManager& devices, const juce::String& name) {
    for (auto* type : devices.getAvailableDeviceTypes())
        if (type->getTypeName() == name) return type;
    return nullptr;
}

// A type that lists no device: for JACK, no server answered its last scan.
bool listsNoDevice(const juce::AudioIODeviceType& type) {
    return type.getDeviceNames(true).isEmpty() && type.getDeviceNames(false).isEmpty();
}

// The setup a saved device state names, read as the device manager reads it
// (over the preferred setup, when there is one).
juce::AudioDeviceManager::AudioDeviceSetup savedSetup(
    const juce::XmlElement& xml, const juce::AudioDeviceManager::AudioDeviceSetup* preferred) {
    auto setup = preferred != nullptr ? *preferred : juce::AudioDeviceManager::AudioDeviceSetup();
    const auto both = xml.getStringAttribute("audioDeviceName");
    setup.inputDeviceName = both.isNotEmpty() ? both : xml.getStringAttribute("audioInputDeviceName");
    setup.outputDeviceName = both.isNotEmpty() ? both : xml.getStringAttribute("audioOutputDeviceName");
    setup.bufferSize = xml.getIntAttribute("audioDeviceBufferSize", setup.bufferSize);
    setup.sampleRate = xml.getDoubleAttribute("audioDeviceRate", setup.sampleRate);
    setup.inputChannels.parseString(xml.getStringAttribute("audioDeviceInChans", "11"), 2);
    setup.outputChannels.parseString(xml.getStringAttribute("audioDeviceOutChans", "11"), 2);
    setup.useDefaultInputChannels = !xml.hasAttribute("audioDeviceInChans");
    setup.useDefaultOutputChannels = !xml.hasAttribute("audioDeviceOutChans");
    return setup;
}

// A setup in the form the device manager saves a chosen one, as `savedSetup`
// reads it.
std::unique_ptr<juce::XmlElement> setupXml(const juce::String& type,
                                           const juce::AudioDeviceManager::AudioDeviceSetup& setup) {
    auto xml = std::make_unique<juce::XmlElement>("DEVICESETUP");
    xml->setAttribute("deviceType", type);
    xml->setAttribute("audioOutputDeviceName", setup.outputDeviceName);
    xml->setAttribute("audioInputDeviceName", setup.inputDeviceName);
    if (setup.sampleRate > 0.0) xml->setAttribute("audioDeviceRate", setup.sampleRate);
    if (!setup.useDefaultInputChannels)
        xml->setAttribute("audioDeviceInChans", setup.inputChannels.toString(2));
    if (!setup.useDefaultOutputChannels)
        xml->setAttribute("audioDeviceOutChans", setup.outputChannels.toString(2));
    return xml;
}

}  // namespace

// The running device as the player sees it behind a picker: its active inputs
// are the processor's input channels the picker writes, so the player gives
// the processor exactly those (it sizes its buffers from the device it is
// started with).
class StandalonePluginHolder::PickedDevice : public juce::AudioIODevice {
public:
    PickedDevice(juce::AudioIODevice& d, int channels)
        : juce::AudioIODevice(d.getName(), d.getTypeName()), device(d), inputs(channels) {}
    juce::StringArray getOutputChannelNames() override { return device.getOutputChannelNames(); }
    juce::StringArray getInputChannelNames() override {
        juce::StringArray names;
        for (int i = 0; i < inputs; ++i) names.add("in " + juce::String(i + 1));
        return names;
    }
    juce::Array<double> getAvailableSampleRates() override { return device.getAvailableSampleRates(); }
    juce::Array<int> getAvailableBufferSizes() override { return device.getAvailableBufferSizes(); }
    int getDefaultBufferSize() override { return device.getDefaultBufferSize(); }
    juce::String open(const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return device.isOpen(); }
    void start(juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return device.isPlaying(); }
    juce::String getLastError() override { return device.getLastError(); }
    int getCurrentBufferSizeSamples() override { return device.getCurrentBufferSizeSamples(); }
    double getCurrentSampleRate() override { return device.getCurrentSampleRate(); }
    int getCurrentBitDepth() override { return device.getCurrentBitDepth(); }
    juce::BigInteger getActiveOutputChannels() const override { return device.getActiveOutputChannels(); }
    juce::BigInteger getActiveInputChannels() const override {
        juce::BigInteger bits;
        bits.setRange(0, inputs, true);
        return bits;
    }
    int getOutputLatencyInSamples() override { return device.getOutputLatencyInSamples(); }
    int getInputLatencyInSamples() override { return device.getInputLatencyInSamples(); }

private:
    juce::AudioIODevice& device;
    int inputs;
};

// Follows MIDI inputs that come and go, for a holder that opens them itself.
class StandalonePluginHolder::MidiWatch : private juce::Timer {
public:
    explicit MidiWatch(juce::AudioDeviceManager& manager) : devices(manager) { startTimer(500); }

private:
    void timerCallback() override {
        const auto now = juce::MidiInput::getAvailableDevices();
        if (now == last) return;
        for (auto& old : last)
            if (!now.contains(old)) devices.setMidiInputDeviceEnabled(old.identifier, false);
        for (auto& fresh : now)
            if (!last.contains(fresh)) devices.setMidiInputDeviceEnabled(fresh.identifier, true);
        last = now;
    }

    juce::AudioDeviceManager& devices;
    juce::Array<juce::MidiDeviceInfo> last;
};

// Follows the device's state for the bar, a quarter of a second at a time.
class StandalonePluginHolder::DeviceWatch : private juce::Timer {
public:
    explicit DeviceWatch(StandalonePluginHolder& h) : holder(h) { startTimer(250); }
    ~DeviceWatch() override { stopTimer(); }

private:
    void timerCallback() override { holder.watchDevice(); }
    StandalonePluginHolder& holder;
};

StandalonePluginHolder::StandalonePluginHolder(
    juce::PropertySet* settingsToUse, ProcessorFactory factory,
    const juce::String& preferredDefaultDeviceName,
    const juce::AudioDeviceManager::AudioDeviceSetup* preferredSetup, bool shouldAutoOpenMidiDevices,
    const BeforeDevicesOpen& beforeDevicesOpen)
    : settings(settingsToUse),
      makeProcessor(std::move(factory)),
      autoOpenMidiDevices(shouldAutoOpenMidiDevices) {
    current = this;
    shouldMuteInput.addListener(this);
    shouldMuteInput = true;

    createPlugin();
    // Room for a JACK cycle's messages in the player's queue before any
    // device or MIDI input can write to it, so that queueing them on the
    // audio thread never grows it (emptying it keeps the room).
    player.getMidiMessageCollector().ensureStorageAllocated(midiQueueRoom);
    if (beforeDevicesOpen) beforeDevicesOpen(*this);
    if (preferredSetup != nullptr)
        options = std::make_unique<juce::AudioDeviceManager::AudioDeviceSetup>(*preferredSetup);

    setupAudioDevices(getNumInputChannels() > 0, preferredDefaultDeviceName, options.get());
    reloadPluginState();
    startPlaying();
    if (autoOpenMidiDevices) midiWatch = std::make_unique<MidiWatch>(deviceManager);
    followJackMidi();
    deviceManager.addChangeListener(this);
    deviceWatch = std::make_unique<DeviceWatch>(*this);
}

StandalonePluginHolder::~StandalonePluginHolder() {
    deviceWatch.reset();
    deviceManager.removeChangeListener(this);
    jackMidi.reset();
    midiWatch.reset();
    cancelPendingUpdate();
    deletePlugin();
    shutDownAudioDevices();
    if (current == this) current = nullptr;
}

void StandalonePluginHolder::followJackMidi() {
    // The JACK type's device carries the MIDI port on its own client, also
    // while it waits for its server, so no client of the app's own opens
    // beside it (with the type's devices set to none, no block would play
    // what came in anyway).
    if (deviceManager.getCurrentAudioDeviceType() == "JACK") {
        jackMidi.reset();
    } else if (jackMidi == nullptr) {
        auto* app = juce::JUCEApplicationBase::getInstance();
        jackMidi = JackMidiInput::open(player,
                                       app != nullptr ? app->getApplicationName() : juce::String("MIDI input"));
    }
    logJackMidiPort();
}

void StandalonePluginHolder::logJackMidiPort() {
    auto* jack = dynamic_cast<JackAudioMidiDevice*>(deviceManager.getCurrentAudioDevice());
    const auto port = jack != nullptr ? jack->midiPortName()
                      : jackMidi != nullptr ? jackMidi->portName()
                                            : juce::String();
    juce::String said;
    if (port.isNotEmpty()) {
        said = "JACK port \"" + port + "\"";
    } else if (jackMidi != nullptr && jackMidi->isWaiting()) {
        // The app's own client waits for its server as the audio device does,
        // and says so in the same words.
        said = jackMidi->hasBeenOpen() ? JackAudioMidiDevice::serverGoneMessage : jackAbsentMessage;
    }
    if (said.isNotEmpty() && said != loggedMidi) juce::Logger::writeToLog("MIDI: " + said);
    loggedMidi = said;
}

juce::StringArray StandalonePluginHolder::alwaysReadMidiInputs() const {
    juce::StringArray names;
    if (auto* jack = dynamic_cast<JackAudioMidiDevice*>(deviceManager.getCurrentAudioDevice()))
        names.add(jack->midiPortName());
    if (jackMidi != nullptr) names.add(jackMidi->portName());
    names.removeEmptyStrings();
    return names;
}

void StandalonePluginHolder::createPlugin() {
    // The processor learns that it runs as the standalone application while
    // it is made (its defaults and its links depend on it).
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Standalone);
    processor.reset(makeProcessor ? makeProcessor() : nullptr);
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    if (processor == nullptr) return;
    processor->disableNonMainBuses();
    processor->setRateAndBufferSizeDetails(44100, 512);
    processor->addListener(this);
    processorHasPotentialFeedbackLoop = getNumInputChannels() > 0 && getNumOutputChannels() > 0;
}

void StandalonePluginHolder::deletePlugin() {
    stopPlaying();
    if (processor != nullptr) processor->removeListener(this);
    processor = nullptr;
}

void StandalonePluginHolder::startPlaying() {
    player.setProcessor(processor.get());
}

void StandalonePluginHolder::stopPlaying() {
    player.setProcessor(nullptr);
}

int StandalonePluginHolder::getNumInputChannels() const {
    return processor != nullptr ? processor->getMainBusNumInputChannels() : 0;
}

int StandalonePluginHolder::getNumOutputChannels() const {
    return processor != nullptr ? processor->getMainBusNumOutputChannels() : 0;
}

int StandalonePluginHolder::defaultChannels(bool input) const {
    auto* bus = processor != nullptr ? processor->getBus(input, 0) : nullptr;
    return bus != nullptr ? juce::jmax(0, bus->getDefaultLayout().size()) : 0;
}

void StandalonePluginHolder::savePluginState() {
    if (settings == nullptr || processor == nullptr) return;
    juce::MemoryBlock data;
    processor->getStateInformation(data);
    settings->setValue("filterState", data.toBase64Encoding());
}

void StandalonePluginHolder::reloadPluginState() {
    if (settings == nullptr || processor == nullptr) return;
    auto* file = dynamic_cast<juce::PropertiesFile*>(settings);
    restoreKeptState(*processor, settings->getValue("filterState"),
                     file != nullptr ? file->getFile().getFullPathName() : juce::String("the settings"));
}

void StandalonePluginHolder::saveAudioDeviceState() {
    if (settings == nullptr) return;
    // The manager keeps only a setup chosen in the dialog (or read from the
    // settings); a device it opened by default, as at a first start, is the
    // setup all the same, so that the next start opens it again (or waits
    // for its JACK server).
    auto xml = deviceManager.createStateXml();
    if (xml == nullptr && lastPlayedType.isNotEmpty()) xml = setupXml(lastPlayedType, lastPlayedSetup);
    settings->setValue("audioSetup", xml.get());
    settings->setValue("shouldMuteInput", static_cast<bool>(shouldMuteInput.getValue()));
}

void StandalonePluginHolder::reloadAudioDeviceState(
    bool enableAudioInput, const juce::String& preferredDefaultDeviceName,
    const juce::AudioDeviceManager::AudioDeviceSetup* preferredSetup) {
    std::unique_ptr<juce::XmlElement> saved;
    if (settings != nullptr) {
        saved = settings->getXmlValue("audioSetup");
        shouldMuteInput.setValue(settings->getBoolValue("shouldMuteInput", true));
    }
    // A picker chooses among every input of the device: with no saved setup
    // the device opens with all of them, as the picker's first sight of a
    // device would switch them on (and so open the device a second time).
    int ins = inputPicker != nullptr && getNumInputChannels() > 0 ? pickerInputs : getNumInputChannels();
    int outs = getNumOutputChannels();
    if (ins == 0 && outs == 0 && processor != nullptr && processor->isMidiEffect()) outs = 1;

    if (!enableAudioInput) ins = 0;

    // A saved JACK setup whose server is not running yet (the patchbay's
    // server started after the app, as at the start of an evening or on a rig
    // started at boot) is waited for as after a restart. The manager would
    // open another device in its place (whose setup the settings would keep)
    // or none, and never look for the server again. The saved setup stays
    // what the settings keep until the server is up.
    const bool savedJack = saved != nullptr && saved->hasTagName("DEVICESETUP") &&
                           saved->getStringAttribute("deviceType") == "JACK";
    juce::String error = deviceManager.initialise(ins, outs, saved.get(), !savedJack,
                                                  preferredDefaultDeviceName, preferredSetup);
    if (savedJack && deviceManager.getCurrentAudioDevice() == nullptr) {
        // "<< none >>" for both devices, as the player chose it: none it stays,
        // as the device manager reads it, whether the server is up or not.
        const auto wanted = savedSetup(*saved, preferredSetup);
        if (wanted.inputDeviceName.isEmpty() && wanted.outputDeviceName.isEmpty()) {
            jackNoneChosen = true;
            return;
        }
        auto* jack = deviceType(deviceManager, "JACK");
        if (jack != nullptr && listsNoDevice(*jack)) {
            lastJackSetup = wanted;
            jackAwaited = true;
            return;
        }
        // A server without the saved devices: the default devices, as the
        // manager chooses them for a saved setup it cannot open.
        error = deviceManager.initialise(ins, outs, nullptr, false, preferredDefaultDeviceName, nullptr);
    }

    // With no saved setup the manager opens the first device type that has a
    // device. On a machine without a sound card that is a running JACK
    // server; should the first choice open nothing, JACK is tried by name.
    if (deviceManager.getCurrentAudioDevice() == nullptr) {
        deviceManager.setCurrentAudioDeviceType("JACK", true);
        if (deviceManager.getCurrentAudioDevice() == nullptr && error.isNotEmpty())
            juce::Logger::writeToLog("No audio device: " + error);
    }
}

void StandalonePluginHolder::setupAudioDevices(
    bool enableAudioInput, const juce::String& preferredDefaultDeviceName,
    const juce::AudioDeviceManager::AudioDeviceSetup* preferredSetup) {
    deviceManager.addAudioCallback(this);
    deviceManager.addMidiInputDeviceCallback({}, &player);
    reloadAudioDeviceState(enableAudioInput, preferredDefaultDeviceName, preferredSetup);
}

void StandalonePluginHolder::shutDownAudioDevices() {
    saveAudioDeviceState();
    deviceManager.removeMidiInputDeviceCallback({}, &player);
    deviceManager.removeAudioCallback(this);
}

void StandalonePluginHolder::audioDeviceIOCallbackWithContext(
    const float* const* inputChannelData, int numInputChannels, float* const* outputChannelData,
    int numOutputChannels, int numSamples, const juce::AudioIODeviceCallbackContext& context) {
    blocks.fetch_add(1, std::memory_order_relaxed);
    if (muteInput) {
        emptyBuffer.clear();
        inputChannelData = emptyBuffer.getArrayOfReadPointers();
    }
    if (inputPicker != nullptr && numSamples <= pickedInputs.getNumSamples()) {
        pickedInputs.setNotClear();
        inputPicker->process(inputChannelData, numInputChannels, pickedInputs.getArrayOfWritePointers(),
                             pickedInputs.getNumChannels(), numSamples);
        inputChannelData = pickedInputs.getArrayOfReadPointers();
        numInputChannels = pickedInputs.getNumChannels();
    }
    if (jackDevice != nullptr) {
        // Short messages only: a longer one would not fit a message's own
        // storage, and the processor reads controller and program changes.
        auto& collector = player.getMidiMessageCollector();
        const double now = juce::Time::getMillisecondCounterHiRes() * 0.001;
        for (const auto event : jackDevice->cycleMidi())
            if (event.numBytes <= 3) collector.addMessageToQueue(juce::MidiMessage(event.data, event.numBytes, now));
    }
    player.audioDeviceIOCallbackWithContext(inputChannelData, numInputChannels, outputChannelData,
                                            numOutputChannels, numSamples, context);
}

void StandalonePluginHolder::audioDeviceAboutToStart(juce::AudioIODevice* device) {
    const int length = device->getCurrentBufferSizeSamples();
    emptyBuffer.setSize(device->getActiveInputChannels().countNumberOfSetBits(), length);
    emptyBuffer.clear();
    pickedInputs.setSize(getNumInputChannels(), length, false, false, false);
    pickedInputs.clear();
    if (inputPicker != nullptr) inputPicker->prepare(device);
    startPlayer(device);
    jackDevice = dynamic_cast<JackAudioMidiDevice*>(device);
    player.setMidiOutput(deviceManager.getDefaultMidiOutput());
    starts.fetch_add(1, std::memory_order_relaxed);
    triggerAsyncUpdate();
}

void StandalonePluginHolder::startPlayer(juce::AudioIODevice* device) {
    if (inputPicker != nullptr) {
        PickedDevice picked(*device, pickedInputs.getNumChannels());
        player.audioDeviceAboutToStart(&picked);
    } else {
        player.audioDeviceAboutToStart(device);
    }
}

void StandalonePluginHolder::installInputPicker(InputPicker* picker) {
    if (deviceManager.getCurrentAudioDevice() == nullptr) {
        const juce::ScopedLock lock(deviceManager.getAudioCallbackLock());
        inputPicker = picker;
        return;
    }
    // The running device starts again so that the picker and the player are
    // prepared for it the way every device start prepares them.
    deviceManager.closeAudioDevice();
    {
        const juce::ScopedLock lock(deviceManager.getAudioCallbackLock());
        inputPicker = picker;
    }
    deviceManager.restartLastAudioDevice();
}

void StandalonePluginHolder::audioDeviceStopped() {
    jackDevice = nullptr;
    player.setMidiOutput(nullptr);
    player.audioDeviceStopped();
    emptyBuffer.setSize(0, 0);
    pickedInputs.setSize(0, 0);
}

void StandalonePluginHolder::audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) {
    if (details.latencyChanged) triggerAsyncUpdate();
}

void StandalonePluginHolder::audioDeviceError(const juce::String& message) {
    if (auto* jack = dynamic_cast<JackAudioMidiDevice*>(deviceManager.getCurrentAudioDevice())) {
        jackAwaited = jack->isWaiting();
        jackDeviceSeen = true;
    }
    showDeviceMessage(message);
}

void StandalonePluginHolder::showDeviceMessage(const juce::String& message, bool logged) {
    if (deviceMessage.toString() == message) return;
    if (logged) juce::Logger::writeToLog("Audio: " + message);
    deviceMessage = message;
    progressAtMessage = progress();
    startsSeen = starts.load(std::memory_order_relaxed);
}

std::uint64_t StandalonePluginHolder::progress() const {
    // A JACK device runs its cycles with no block passed on while nothing is
    // connected to its ports; it plays when its cycles run.
    if (auto* jack = dynamic_cast<JackAudioMidiDevice*>(deviceManager.getCurrentAudioDevice()))
        return jack->cyclesRun();
    return blocks.load(std::memory_order_relaxed);
}

bool StandalonePluginHolder::followJackAnswers() {
    auto* device = deviceManager.getCurrentAudioDevice();
    auto* jack = dynamic_cast<JackAudioMidiDevice*>(device);
    if (!jackcalls::unanswered()) {
        // The call has returned: a device that waits says why again (the log
        // said it before); one that plays clears the bar as ever, and with
        // none the watch says so.
        if (std::exchange(jackNoAnswerSaid, false) && deviceMessage.toString() == jackNoAnswerMessage &&
            jack != nullptr && jack->isWaiting() && jack->getLastError().isNotEmpty())
            showDeviceMessage(jack->getLastError(), false);
        return false;
    }
    // The bar says so while the app's audio waits on the server: a JACK
    // device that waits for it, or the JACK type with none. Otherwise the
    // call is the app's own MIDI client's.
    const bool jackType = deviceManager.getCurrentAudioDeviceType() == "JACK" && !jackNoneChosen;
    const bool waitsOnIt = jackType && (device == nullptr || (jack != nullptr && jack->isWaiting()));
    if (!std::exchange(jackNoAnswerSaid, true))
        juce::Logger::writeToLog((jackType ? "Audio: " : "MIDI: ") + juce::String(jackNoAnswerMessage));
    if (waitsOnIt) showDeviceMessage(jackNoAnswerMessage, false);
    return waitsOnIt;
}

void StandalonePluginHolder::watchDevice() {
    // The JACK MIDI client's port, back under another name after an outage.
    logJackMidiPort();
    // Nothing reaches a JACK server while a call to it is held.
    if (followJackAnswers()) return;
    auto* device = deviceManager.getCurrentAudioDevice();
    if (device != nullptr) {
        jackLookIn = 0;
        auto* jack = dynamic_cast<JackAudioMidiDevice*>(device);
        notePlayedSetup();
        // A JACK device given up while it waited for its server is opened
        // again once the server is back, unless another device plays first.
        jackAwaited = jack != nullptr && jack->isWaiting();
        jackDeviceSeen = jackDeviceSeen || jack != nullptr;
        // A device that says it plays has played only once it has run since,
        // and since it last started: only the cycles of the device open now
        // count.
        if (const auto started = starts.load(std::memory_order_relaxed); started != startsSeen) {
            startsSeen = started;
            progressAtMessage = progress();
        }
        const auto shown = deviceMessage.toString();
        if (shown.isNotEmpty() && shown != noInputMessage && device->isPlaying() &&
            progress() != progressAtMessage) {
            juce::Logger::writeToLog("Audio: " + device->getTypeName() + " \"" + device->getName() + "\" plays again");
            deviceMessage = juce::String();
            loggedLatency = -1;
            triggerAsyncUpdate();
        }
        followInputs(*device);
        return;
    }
    // The JACK type with no device waits for its server: a JACK device given
    // up while it waited, a saved setup whose server was not there at start,
    // or the type chosen while no server ran (its list is empty).
    auto* type = deviceManager.getCurrentDeviceTypeObject();
    const bool jackType = type != nullptr && type->getTypeName() == "JACK";
    if (!jackType || jackNoneChosen || !(jackAwaited || listsNoDevice(*type))) {
        showDeviceMessage(noDeviceMessage);
        return;
    }
    // The bar says the app waits for the server only once a look has found
    // none: the JACK type may have been chosen again with the server back
    // and the type's list still of a time it was away.
    if (--jackLookIn <= 0 && lookForJackServer()) return;
    if (jackServerAnswers)
        showDeviceMessage(noDeviceMessage);
    else
        showDeviceMessage(jackDeviceSeen ? JackAudioMidiDevice::serverGoneMessage : jackAbsentMessage);
}

void StandalonePluginHolder::noteJackNoneChosen() {
    // The manager keeps "<< none >>" for both as the JACK type with no device
    // names, as it keeps the type chosen while its list is empty (no server
    // answered its last scan), which is waited for. A setup that named a
    // device and names none now while the type lists devices is the
    // player's none (the type chosen would have taken its default devices);
    // it stays none through an outage, and any device chosen ends it.
    auto* type = deviceManager.getCurrentDeviceTypeObject();
    const auto setup = deviceManager.getAudioDeviceSetup();
    const bool named = setup.inputDeviceName.isNotEmpty() || setup.outputDeviceName.isNotEmpty();
    if (named || type == nullptr || type->getTypeName() != "JACK")
        jackNoneChosen = false;
    else if (setupNamedDevice && !listsNoDevice(*type))
        jackNoneChosen = true;
    setupNamedDevice = named;
}

bool StandalonePluginHolder::lookForJackServer() {
    // At once, then once a second.
    jackLookIn = 4;
    auto* type = deviceManager.getCurrentDeviceTypeObject();
    if (type == nullptr) return false;
    type->scanForDevices();
    const auto ins = type->getDeviceNames(true);
    const auto outs = type->getDeviceNames(false);
    jackServerAnswers = !ins.isEmpty() || !outs.isEmpty();
    auto setup = lastJackSetup;
    if (setup.outputDeviceName.isEmpty() && setup.inputDeviceName.isEmpty()) {
        // No JACK setup of this run or of the settings: the type's default
        // devices, as choosing the type with a server there opens them.
        if (!jackServerAnswers) return false;
        setup = deviceManager.getAudioDeviceSetup();
        setup.outputDeviceName = outs[type->getDefaultDeviceIndex(false)];
        setup.inputDeviceName = ins[type->getDefaultDeviceIndex(true)];
        setup.useDefaultInputChannels = setup.useDefaultOutputChannels = true;
    } else if (!outs.contains(setup.outputDeviceName) && !ins.contains(setup.inputDeviceName)) {
        return false;
    }
    deviceManager.setAudioDeviceSetup(setup, true);
    return deviceManager.getCurrentAudioDevice() != nullptr;
}

void StandalonePluginHolder::notePlayedSetup() {
    auto* device = deviceManager.getCurrentAudioDevice();
    if (device == nullptr || !device->isPlaying()) return;
    lastPlayedType = device->getTypeName();
    lastPlayedSetup = deviceManager.getAudioDeviceSetup();
    if (dynamic_cast<JackAudioMidiDevice*>(device) != nullptr) lastJackSetup = lastPlayedSetup;
}

void StandalonePluginHolder::followInputs(juce::AudioIODevice& device) {
    // Any other message says more (and goes first).
    const auto shown = deviceMessage.toString();
    if (shown.isNotEmpty() && shown != noInputMessage) return;
    const bool inputless = device.isPlaying() && defaultChannels(true) > 0 &&
                           device.getActiveInputChannels().isZero() &&
                           !device.getActiveOutputChannels().isZero();
    if (inputless)
        showDeviceMessage(noInputMessage);
    else if (shown.isNotEmpty())
        deviceMessage = juce::String();
}

// One line for whoever started the program from a terminal: the device in use
// and the processor's latency, each time either changes.
void StandalonePluginHolder::handleAsyncUpdate() {
    // Each device start comes here: a JACK server that goes away at once
    // leaves the setup to wait for all the same.
    notePlayedSetup();
    auto* device = deviceManager.getCurrentAudioDevice();
    if (device == nullptr || processor == nullptr) return;
    const int latency = processor->getLatencySamples();
    if (latency == loggedLatency) return;
    loggedLatency = latency;
    juce::Logger::writeToLog("Audio: " + device->getTypeName() + " \"" + device->getName() + "\", " +
                             juce::String(juce::roundToInt(device->getCurrentSampleRate())) + " Hz, " +
                             juce::String(device->getCurrentBufferSizeSamples()) +
                             " samples a block; latency " + juce::String(latency) + " samples");
}

std::unique_ptr<juce::Component> StandalonePluginHolder::createAudioSettings() {
    int maxInputs = defaultChannels(true);
    const int maxOutputs = defaultChannels(false);
    // A picker chooses among every input of the device, so the dialog lets
    // the user switch on more of them than the processor takes.
    if (inputPicker != nullptr) maxInputs = pickerInputs;
    auto content = std::make_unique<SettingsComponent>(*this, maxInputs, maxOutputs);
    content->setSize(500, 550);
    content->setToRecommendedSize();
    return content;
}

void StandalonePluginHolder::showAudioSettingsDialog() {
    juce::DialogWindow::LaunchOptions o;
    o.content.setOwned(createAudioSettings().release());
    o.dialogTitle = TRANS("Audio/MIDI Settings");
    o.dialogBackgroundColour =
        o.content->getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId);
    o.escapeKeyTriggersCloseButton = true;
    o.useNativeTitleBar = true;
    o.resizable = false;
    o.launchAsync();
}

juce::File stateDialogStart(const juce::String& lastStateFile) {
    const juce::File last = juce::File::isAbsolutePath(lastStateFile) ? juce::File(lastStateFile) : juce::File();
    if (last == juce::File())
        return velomamp::settings::existingFolder(
            juce::File::getSpecialLocation(juce::File::userDocumentsDirectory));
    if (last.getParentDirectory().isDirectory()) return last;
    return velomamp::settings::existingFolder(last.getParentDirectory());
}

juce::File StandalonePluginHolder::lastFile() const {
    return stateDialogStart(settings != nullptr ? settings->getValue("lastStateFile") : juce::String());
}

void StandalonePluginHolder::askUserToSaveState() {
    // The framework's own dialog, as every dialog of the program's is.
    stateFileChooser =
        std::make_unique<juce::FileChooser>(TRANS("Save current state"), lastFile(), "", false);
    const int flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                      juce::FileBrowserComponent::warnAboutOverwriting;
    stateFileChooser->launchAsync(flags, [this](const juce::FileChooser& fc) {
        if (fc.getResult() == juce::File() || processor == nullptr) return;
        if (settings != nullptr) settings->setValue("lastStateFile", fc.getResult().getFullPathName());
        juce::MemoryBlock data;
        processor->getStateInformation(data);
        if (!fc.getResult().replaceWithData(data.getData(), data.getSize()))
            juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon,
                                                   TRANS("Error whilst saving"),
                                                   TRANS("Couldn't write to the specified file!"));
    });
    keysToChooserBox();
}

void StandalonePluginHolder::askUserToLoadState() {
    stateLoadDialog = std::make_unique<StateLoadDialog>(lastFile(), [this](const juce::File& file) {
        if (processor == nullptr) return;
        if (settings != nullptr) settings->setValue("lastStateFile", file.getFullPathName());
        loadStateFile(*processor, file);
    });
}

namespace {

// Told of every change of the file box's text and of the highlight. The
// browser, in its open mode, copies the highlighted file into the box whenever
// the box loses focus; a highlight that is not the file the box names would
// then replace what the player typed.
class TypedNameKeeper : public juce::FileBrowserListener {
public:
    explicit TypedNameKeeper(juce::FileBrowserComponent& watched) : browser(watched) {}

    void selectionChanged() override {
        const juce::File highlighted = browser.getHighlightedFile();
        if (highlighted != juce::File() && browser.getSelectedFile(0) != highlighted)
            browser.deselectAllFiles();
    }
    void fileClicked(const juce::File&, const juce::MouseEvent&) override {}
    void fileDoubleClicked(const juce::File&) override {}
    void browserRootChanged(const juce::File&) override {}

private:
    juce::FileBrowserComponent& browser;
};

// The browser and its keeper come first, so that they are there when the
// dialog box that shows the browser is made, and go last.
struct StateLoadBrowser {
    explicit StateLoadBrowser(const juce::File& start)
        : browser(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles, start,
                  nullptr, nullptr),
          keeper(browser) {
        browser.addListener(&keeper);
    }
    ~StateLoadBrowser() { browser.removeListener(&keeper); }
    StateLoadBrowser(const StateLoadBrowser&) = delete;
    StateLoadBrowser& operator=(const StateLoadBrowser&) = delete;

    juce::FileBrowserComponent browser;
    TypedNameKeeper keeper;
};

}  // namespace

class StateLoadDialog::Box : private StateLoadBrowser, public juce::FileChooserDialogBox {
public:
    explicit Box(const juce::File& start)
        : StateLoadBrowser(start),
          juce::FileChooserDialogBox(TRANS("Load a saved state"), {}, browser, false,
                                     browser.findColour(juce::AlertWindow::backgroundColourId)) {}

    // The file the file box names, or none.
    juce::File answer() const {
        return browser.getNumSelectedFiles() > 0 ? browser.getSelectedFile(0) : juce::File();
    }
};

StateLoadDialog::StateLoadDialog(const juce::File& start, std::function<void(const juce::File&)> chosen)
    : box(std::make_unique<Box>(start)) {
    box->centreWithDefaultSize(nullptr);
    box->enterModalState(
        true,
        juce::ModalCallbackFunction::create([this, shown = juce::Component::SafePointer<Box>(box.get()),
                                             chosen = std::move(chosen)](int result) {
            // A dialog that ended with this object answers nothing.
            if (shown == nullptr) return;
            const juce::File file = result != 0 ? shown->answer() : juce::File();
            box.reset();
            if (file != juce::File()) chosen(file);
        }),
        false);
    keysToTextBoxOf(*box);
}

StateLoadDialog::~StateLoadDialog() = default;

namespace {

// The most bytes a state of `processor` may take: the largest it writes when
// it says, else the int the framework's set-state call takes.
std::size_t largestStateOf(juce::AudioProcessor& processor) {
    // The framework's set-state call takes the size as an int: no processor
    // takes a larger state than that.
    constexpr auto anyState = static_cast<std::size_t>(std::numeric_limits<int>::max());
    auto* checked = dynamic_cast<CheckedStateRestore*>(&processor);
    return checked != nullptr ? std::min(checked->largestStateBytes(), anyState) : anyState;
}

// Gives a state's bytes to the processor; a state a checked processor refuses
// is told through `notLoaded` (`subject` names the state where it is none of
// this processor's at all).
void giveState(juce::AudioProcessor& processor, const juce::MemoryBlock& data, const juce::String& subject,
               const std::function<void(const juce::String&)>& notLoaded) {
    auto* checked = dynamic_cast<CheckedStateRestore*>(&processor);
    if (checked == nullptr) {
        processor.setStateInformation(data.getData(), static_cast<int>(data.getSize()));
        return;
    }
    const auto refusal = checked->restoreCheckedState(data.getData(), static_cast<int>(data.getSize()));
    if (!refusal.refused()) return;
    // The log's words for a file that is no state at all (byte counts read
    // from a text's first letters) would tell the player nothing.
    notLoaded(refusal.foreign ? subject + " is not a saved state of " + processor.getName() + "."
                              : "This saved state cannot be loaded: " + refusal.reason + ".");
}

}  // namespace

void restoreKeptState(juce::AudioProcessor& processor, const juce::String& text, const juce::String& place) {
    if (text.isEmpty()) return;
    const auto notLoaded = [&place](const juce::String& why) {
        showRefusal("Not loaded", place + "\n\n" + why);
    };
    // The text claims its byte count before a dot, and the framework's
    // decoder sizes its block from that claim before it reads the rest (one
    // below zero wraps round to exabytes): the claim is checked first, against
    // the limit and against what the text after it can carry.
    const auto claim = text.upToFirstOccurrenceOf(".", false, false);
    const bool counted = text.containsChar('.') && claim.isNotEmpty() && claim.length() <= 18 &&
                         claim.containsOnly("0123456789");
    const auto claimed = counted ? static_cast<juce::uint64>(claim.getLargeIntValue()) : 0;
    const auto limit = largestStateOf(processor);
    if (claimed > limit) {
        notLoaded(
            "The state kept from the last session is too large to be a saved state: it is larger than " +
            juce::String(limit) + " bytes.");
        return;
    }
    const auto carried = static_cast<juce::uint64>(text.length() - claim.length() - 1) * 6 / 8;
    juce::MemoryBlock data;
    if (claimed == 0 || claimed > carried || !data.fromBase64Encoding(text) || data.getSize() == 0) {
        juce::Logger::writeToLog("Saved state: the state kept in " + place +
                                 " is no state's text; not loaded");
        return;
    }
    giveState(processor, data, "The state kept from the last session", notLoaded);
}

void loadStateFile(juce::AudioProcessor& processor, const juce::File& file) {
    const auto notLoaded = [&file](const juce::String& why) {
        showRefusal("Not loaded", file.getFullPathName() + "\n\n" + why);
    };
    juce::MemoryBlock data;
    const auto read = readRegularFile(file, largestStateOf(processor), data);
    switch (read.refusal) {
        case FileRead::Refusal::none:
            break;
        case FileRead::Refusal::tooLarge:
            notLoaded("This file is too large to be a saved state: " + read.reason + ".");
            return;
        case FileRead::Refusal::notRegular:
            notLoaded("This file cannot be a saved state: " + read.reason + ".");
            return;
        case FileRead::Refusal::unreadable:
            juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon,
                                                   TRANS("Error whilst loading"),
                                                   TRANS("Couldn't read from the specified file!"));
            return;
    }
    giveState(processor, data, "This file", notLoaded);
}

}  // namespace tarnwick::appkit
