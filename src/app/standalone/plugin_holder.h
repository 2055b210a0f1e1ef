#pragma once

// The holder that runs one audio processor on the computer's audio and MIDI
// devices: it makes the processor, owns the device manager, the player and the
// audio callback, and keeps the device setup and the processor's state in the
// standalone settings file. It behaves as the framework's standalone holder,
// with one hook added: an input picker that may rewrite the device inputs into
// the processor's input channels before the player sees them.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include <juce_audio_utils/juce_audio_utils.h>

#include "app/standalone/jack_device.h"
#include "app/standalone/jack_midi_input.h"

namespace tarnwick::appkit {

// Where the dialogs that save and load a state start: at the state file last
// chosen while its folder is still there, else in the nearest folder that
// exists (of that file, or of the documents folder when none was chosen; a
// home without "Documents" starts them at home).
juce::File stateDialogStart(const juce::String& lastStateFile);

// What "Load a saved state..." does with the file chosen: gives its bytes to
// the processor. Only a regular file no larger than the processor's largest
// state is read (a pipe, a device or a folder is not opened for long, nor a
// larger file read); one that is not, that cannot be read, or a state the
// processor says it refuses, is told in an alert ("Not loaded": the file's
// path and why; "Error whilst loading" for a file that cannot be read); the
// processor then keeps the state it had. Message thread.
void loadStateFile(juce::AudioProcessor& processor, const juce::File& file);

// What the holder does at its start with the state kept in the settings (the
// framework's base64 text, `place` naming where it was kept): as "Load a saved
// state...", only a state no larger than the processor's largest is decoded
// and given to it; a larger one, or one the processor refuses, is told in the
// same alert ("Not loaded", `place` and why). A text that is none (its count
// not a number or more than it carries) is logged and left. Message thread.
void restoreKeptState(juce::AudioProcessor& processor, const juce::String& text, const juce::String& place);

// The dialog of "Load a saved state...": the framework's own file browser in
// its dialog box, opened at `start` (a file there is highlighted and named in
// the file box), without blocking. Open gives `chosen` the file that the file
// box names: what the player typed there, a name or a full path, Return
// pressed or not. (The browser puts the highlighted file back into the box
// when the box loses focus, as it does on a click on Open, so the dialog takes
// the highlight away once the box names another file.) Cancel, or the end of
// this object before an answer, gives nothing. The file box has the keys once
// the dialog shows. Message thread.
class StateLoadDialog {
public:
    StateLoadDialog(const juce::File& start, std::function<void(const juce::File&)> chosen);
    ~StateLoadDialog();
    StateLoadDialog(const StateLoadDialog&) = delete;
    StateLoadDialog& operator=(const StateLoadDialog&) = delete;

private:
    class Box;
    std::unique_ptr<Box> box;
};

class StandalonePluginHolder : private juce::AudioIODeviceCallback,
                               private juce::Value::Listener,
                               private juce::AudioProcessorListener,
                               private juce::AsyncUpdater,
                               private juce::ChangeListener {
public:
    // Decides which device inputs feed the processor. prepare runs on the
    // thread that starts the device, process on the audio thread; both under
    // the device manager's audio-callback lock.
    class InputPicker {
    public:
        virtual ~InputPicker() = default;
        virtual void prepare(juce::AudioIODevice* device) = 0;
        virtual void process(const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                             int numSamples) = 0;
    };

    // Makes a new processor; called with the standalone wrapper type set.
    using ProcessorFactory = std::function<juce::AudioProcessor*()>;
    // Runs once the processor exists and before any device opens, so that
    // what it installs (the input picker) is in place when the device
    // starts: the device then opens once, with its final configuration.
    using BeforeDevicesOpen = std::function<void(StandalonePluginHolder&)>;

    // `settings` is not owned and must outlive the holder (may be null).
    // Opens the devices, restores the processor's state and starts playing.
    StandalonePluginHolder(juce::PropertySet* settings, ProcessorFactory factory,
                           const juce::String& preferredDefaultDeviceName = {},
                           const juce::AudioDeviceManager::AudioDeviceSetup* preferredSetup = nullptr,
                           bool autoOpenMidiDevices = false, const BeforeDevicesOpen& beforeDevicesOpen = {});
    ~StandalonePluginHolder() override;

    // The holder alive now (the last one made), or null. Message thread.
    static StandalonePluginHolder* currentInstance() noexcept { return current; }

    void createPlugin();
    void deletePlugin();
    void startPlaying();
    void stopPlaying();

    // The processor's main bus channel counts (0 without a processor).
    int getNumInputChannels() const;
    int getNumOutputChannels() const;

    juce::Value& getMuteInputValue() noexcept { return shouldMuteInput; }
    // What the window's bar says of the audio device: the error the device
    // reported when it stopped by itself (a JACK server that went away), that
    // the app waits for a JACK server, that no device is open, or that the
    // device plays with no input; empty again once blocks come from a device
    // with an input. Message thread.
    juce::Value& getDeviceMessageValue() noexcept { return deviceMessage; }
    // What the bar says while no device is open and none is waited for.
    static constexpr const char* noDeviceMessage = "No audio device is open; choose one in Settings...";
    // While a device plays its outputs with no input open (nothing reaches
    // the processor's inputs).
    static constexpr const char* noInputMessage = "No input is open; choose one in Settings...";
    // While the saved JACK setup waits for a server that was not there when
    // the app started.
    static constexpr const char* jackAbsentMessage =
        "The JACK server is not running; waiting for it to start";
    // Once a call to the JACK server has gone unanswered for the no-answer
    // time (a server stopped or hung, or a JACK library that holds the call),
    // while the app's audio waits on the server, until the call returns.
    static constexpr const char* jackNoAnswerMessage =
        "The JACK server does not answer; the app plays again once it does. Should it not, restart the app";
    // What the settings dialog says above its devices while the bar says
    // the JACK server is gone or not there, and while it says the server
    // does not answer (or stopped calling the app).
    static constexpr const char* jackDownSettingsMessage =
        "The JACK server is not running: its rate and block size show once it is back";
    static constexpr const char* jackFrozenSettingsMessage =
        "The JACK server does not answer: its rate and block size show once it does";
    bool getProcessorHasPotentialFeedbackLoop() const noexcept { return processorHasPotentialFeedbackLoop; }

    // The processor's state as base64 under "filterState"; the reload is
    // restoreKeptState's.
    void savePluginState();
    void reloadPluginState();
    // The device setup under "audioSetup" (the one chosen, else the one of
    // the device that played last) and the mute under "shouldMuteInput".
    void saveAudioDeviceState();
    void reloadAudioDeviceState(bool enableAudioInput, const juce::String& preferredDefaultDeviceName,
                                const juce::AudioDeviceManager::AudioDeviceSetup* preferredSetup);

    // The settings dialog's content: the device selector, above it the mute
    // switch for a processor that could feed its output back into its input,
    // and above those, while the bar says the app waits for the JACK server,
    // jackDownSettingsMessage. Message thread.
    std::unique_ptr<juce::Component> createAudioSettings();
    void showAudioSettingsDialog();
    void askUserToSaveState();
    void askUserToLoadState();

    juce::PropertySet* settings = nullptr;
    ProcessorFactory makeProcessor;
    std::unique_ptr<juce::AudioProcessor> processor;
    AppDeviceManager deviceManager;
    juce::AudioProcessorPlayer player;
    bool processorHasPotentialFeedbackLoop = true;
    std::atomic<bool> muteInput{true};
    juce::Value shouldMuteInput;
    juce::Value deviceMessage;
    juce::AudioBuffer<float> emptyBuffer;
    bool autoOpenMidiDevices = false;
    std::unique_ptr<juce::AudioDeviceManager::AudioDeviceSetup> options;
    std::unique_ptr<juce::FileChooser> stateFileChooser;
    std::unique_ptr<StateLoadDialog> stateLoadDialog;

    // MIDI from a JACK server whose audio the app does not play (its audio
    // device is of another type): one port of a client named after the
    // application, fed to the player as the device manager's MIDI inputs
    // are, waiting for a server that is not there. With the JACK type the
    // MIDI port is its device's own, and this is null (the app stays one
    // JACK client). Follows the device type as it changes.
    std::unique_ptr<JackMidiInput> jackMidi;
    // The running JACK device, whose MIDI of each cycle goes to the player in
    // that cycle's callback; null for other devices. Set and cleared as the
    // device starts and stops (under the callback lock).
    JackAudioMidiDevice* jackDevice = nullptr;
    // Bytes the player's MIDI queue holds before it grows: a JACK cycle's
    // messages and as much again from other inputs.
    static constexpr std::size_t midiQueueRoom = 2 * JackAudioMidiDevice::midiCapacity;
    // The MIDI inputs read whatever the device manager's MIDI settings say:
    // the JACK port ("<client>:midi_in") while a JACK server has one open.
    // Message thread.
    juce::StringArray alwaysReadMidiInputs() const;

    // The input-picker hook: set once by the picker's installer under the
    // audio-callback lock; never cleared here.
    InputPicker* inputPicker = nullptr;
    // The processor's input channels as the picker wrote them; sized only when
    // the device starts or stops.
    juce::AudioBuffer<float> pickedInputs;

    // Installs the picker under the audio-callback lock: prepares it for the
    // running device (if any) and has the player take the processor's input
    // count from then on. A running device is closed and opened again for
    // it (its ports and their connections go with it), so the application
    // installs its picker before the devices open. Message thread.
    void installInputPicker(InputPicker* picker);
    // How many device inputs a picker may choose among; the device opens with
    // that many (or all it has) so a picker never has to switch on more.
    static constexpr int pickerInputs = 64;

    // The audio callbacks (public so tests can drive them with a device of
    // their own).
    void audioDeviceIOCallbackWithContext(const float* const* inputChannelData, int numInputChannels,
                                          float* const* outputChannelData, int numOutputChannels,
                                          int numSamples,
                                          const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart(juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;
    // Logs the error and puts it in the device message; called on the message
    // thread (the JACK device reports from there).
    void audioDeviceError(const juce::String& message) override;

private:
    void valueChanged(juce::Value& value) override { muteInput = static_cast<bool>(value.getValue()); }
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override;
    void handleAsyncUpdate() override;
    juce::File lastFile() const;
    // The channels of the processor's main input or output bus as it is made
    // (the player may switch its buses off for a device without them).
    int defaultChannels(bool input) const;
    void setupAudioDevices(bool enableAudioInput, const juce::String& preferredDefaultDeviceName,
                           const juce::AudioDeviceManager::AudioDeviceSetup* preferredSetup);
    void shutDownAudioDevices();

    void startPlayer(juce::AudioIODevice* device);
    // Shows `message` in the bar and (when `logged`) the log, when it is not
    // already shown.
    void showDeviceMessage(const juce::String& message, bool logged = true);
    // On the watch: a message goes once blocks come again; with no device, the
    // bar says so, and a JACK setup waited for (a device given up while it
    // waited for its server, or a saved one whose server was not there at
    // start) is opened once the server lists it.
    void watchDevice();
    // Says that a call to the JACK server has gone unanswered for the
    // no-answer time: in the log once, in the bar while the app's audio
    // waits on the server; hands the bar back to the device once the call
    // returns. True while the bar says so.
    bool followJackAnswers();
    // The bar's message of a playing device with outputs and no input.
    void followInputs(juce::AudioIODevice& device);
    // Keeps the setup of a playing device as the one the settings keep when
    // none was chosen, and a JACK one's as the one to wait for.
    void notePlayedSetup();
    // Looks for the JACK server of the setup waited for and opens the setup
    // once the server lists it; true when it opened.
    bool lookForJackServer();
    // Opens or closes the separate JACK MIDI client as the audio device type
    // requires, and logs the JACK MIDI port when it changes.
    void followJackMidi();
    // Logs the JACK MIDI port ("MIDI: JACK port ...") when it is new, and
    // that the app's own client waits for its server when it begins to.
    void logJackMidiPort();
    // Notes whether the player chose no JACK device at all ("<< none >>" for
    // both), after each change of the device setup.
    void noteJackNoneChosen();
    void changeListenerCallback(juce::ChangeBroadcaster*) override {
        followJackMidi();
        noteJackNoneChosen();
    }

    class MidiWatch;
    class PickedDevice;
    class DeviceWatch;
    std::unique_ptr<MidiWatch> midiWatch;
    std::unique_ptr<DeviceWatch> deviceWatch;
    // Counted at every device block (one relaxed increment).
    std::atomic<std::uint64_t> blocks{0};
    // How far the device has run: its blocks, or a JACK device's cycles; and
    // how far when the bar's message was set, or when a device last started
    // after it (a device made anew counts its cycles from nothing).
    std::uint64_t progress() const;
    std::uint64_t progressAtMessage = 0;
    // Device starts, counted as each starts; and the count the watch last saw.
    std::atomic<std::uint32_t> starts{0};
    std::uint32_t startsSeen = 0;
    // The setup of the last JACK device that played, to open again when its
    // server is back after the device itself was closed (the device settings
    // changed while the server was away); or the saved setup, when its server
    // was not there at start.
    juce::AudioDeviceManager::AudioDeviceSetup lastJackSetup;
    // The type and setup of the last device that played.
    juce::String lastPlayedType;
    juce::AudioDeviceManager::AudioDeviceSetup lastPlayedSetup;
    // The JACK device was waiting for its server when last seen, or the saved
    // JACK setup waits for a server that was not there at start.
    bool jackAwaited = false;
    // A JACK device of ours has been open (so a server it waits for went
    // away, rather than never came).
    bool jackDeviceSeen = false;
    // The JACK type with no device on purpose: no server is waited for and
    // no device opened in its place.
    bool jackNoneChosen = false;
    // The device setup named a device when last noted.
    bool setupNamedDevice = false;
    // Watch ticks until the next look for the server, and whether the last
    // look found one.
    int jackLookIn = 0;
    bool jackServerAnswers = false;
    // That a JACK server call went unanswered has been said, and the call
    // has not returned since.
    bool jackNoAnswerSaid = false;
    int loggedLatency = -1;
    // What the log said last of the JACK MIDI port (after "MIDI: ").
    juce::String loggedMidi;

    static inline StandalonePluginHolder* current = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(StandalonePluginHolder)
};

}  // namespace tarnwick::appkit
