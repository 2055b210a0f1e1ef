#include "app/standalone/filter_window.h"

#include "app/system_focus.h"

namespace tarnwick::appkit {

namespace {
// How often the window looks whether a window of the program's has gone.
constexpr int focusWatchMs = 20;
}  // namespace

// The editor, with the bar above it while the input is muted or the audio
// device has stopped by itself (the device's message then takes the bar).
class StandaloneFilterWindow::MainContent : public juce::Component,
                                            private juce::Value::Listener,
                                            private juce::Button::Listener,
                                            private juce::ComponentListener {
public:
    explicit MainContent(StandaloneFilterWindow& window) : owner(window) {
        auto* processor = owner.getAudioProcessor();
        if (processor != nullptr)
            editor.reset(processor->hasEditor() ? processor->createEditorIfNeeded()
                                                : new juce::GenericAudioProcessorEditor(*processor));
        inputMuted.referTo(owner.pluginHolder->getMuteInputValue());
        deviceMessage.referTo(owner.pluginHolder->getDeviceMessageValue());
        deviceMessage.addListener(this);
        if (editor != nullptr) {
            editor->addComponentListener(this);
            addAndMakeVisible(editor.get());
        }
        addChildComponent(notification);
        notification.settings.addListener(this);
        if (owner.pluginHolder->getProcessorHasPotentialFeedbackLoop()) {
            inputMuted.addListener(this);
            watchMuted = true;
        }
        updateNotification();
    }

    ~MainContent() override {
        if (editor != nullptr) {
            editor->removeComponentListener(this);
            if (auto* processor = owner.getAudioProcessor()) processor->editorBeingDeleted(editor.get());
            editor = nullptr;
        }
    }

    void resized() override {
        auto r = getLocalBounds();
        if (showNotification) notification.setBounds(r.removeFromTop(Notification::height));
        if (editor == nullptr || resizingEditor) return;
        // A full-screen window is sized by the screen: the editor takes the
        // room, as far as its own limits allow. Otherwise the editor's size
        // rules and the window is fitted to it.
        const bool fullScreen = juce::Desktop::getInstance().getKioskModeComponent() == &owner;
        const bool otherSize = r.getWidth() != editor->getWidth() || r.getHeight() != editor->getHeight();
        if (fullScreen && editor->isResizable() && !r.isEmpty() && otherSize)
            editor->setBoundsConstrained(r);
        else
            editor->setTopLeftPosition(r.getTopLeft());
    }

private:
    struct Notification : juce::Component {
        static constexpr int height = 30;
        Notification() {
            setOpaque(true);
            message.setColour(juce::Label::textColourId, juce::Colours::black);
            addAndMakeVisible(message);
            addAndMakeVisible(settings);
            // As the Options button: the faceplate keeps the keys.
            settings.setWantsKeyboardFocus(false);
            settings.setMouseClickGrabsKeyboardFocus(false);
        }
        void paint(juce::Graphics& g) override {
            auto r = getLocalBounds();
            g.setColour(juce::Colours::darkgoldenrod);
            g.fillRect(r.removeFromBottom(1));
            g.setColour(juce::Colours::lightgoldenrodyellow);
            g.fillRect(r);
        }
        void resized() override {
            auto r = getLocalBounds().reduced(5);
            settings.setBounds(r.removeFromRight(70));
            message.setBounds(r);
        }
        static constexpr const char* mutedText = "Audio input is muted to avoid feedback loop";
        juce::Label message{"notification", mutedText};
        juce::TextButton settings{"Settings..."};
    };

    void updateNotification() {
        const auto device = deviceMessage.toString();
        const bool muted = watchMuted && static_cast<bool>(inputMuted.getValue());
        notification.message.setText(device.isNotEmpty() ? device : juce::String(Notification::mutedText),
                                     juce::dontSendNotification);
        showNotification = muted || device.isNotEmpty();
        notification.setVisible(showNotification);
        fitEditor();
    }

    void fitEditor() {
        const juce::ScopedValueSetter<bool> scope(resizingEditor, true);
        const int extra = showNotification ? Notification::height : 0;
        if (editor != nullptr)
            setSize(editor->getWidth(), editor->getHeight() + extra);
        else
            setSize(400, extra + 100);
        resized();
        if (editor != nullptr) editor->setTopLeftPosition(0, extra);
    }

    void valueChanged(juce::Value&) override { updateNotification(); }
    void buttonClicked(juce::Button*) override { owner.pluginHolder->showAudioSettingsDialog(); }
    void componentMovedOrResized(juce::Component&, bool, bool wasResized) override {
        if (wasResized && !resizingEditor) fitEditor();
    }

    StandaloneFilterWindow& owner;
    Notification notification;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::Value inputMuted, deviceMessage;
    bool watchMuted = false;
    bool showNotification = false;
    bool resizingEditor = false;
};

StandaloneFilterWindow::StandaloneFilterWindow(const juce::String& title, juce::Colour background,
                                               std::unique_ptr<StandalonePluginHolder> holder)
    : juce::DocumentWindow(title, background,
                           juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton),
      pluginHolder(std::move(holder)) {
    setTitleBarButtonsRequired(juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton,
                               false);
    juce::Component::addAndMakeVisible(optionsButton);
    optionsButton.addListener(this);
    optionsButton.setTriggeredOnMouseDown(true);
    // The faceplate keeps the keyboard focus while the menu is open and once
    // it closes: a button holding it would take the faceplate's keys.
    optionsButton.setWantsKeyboardFocus(false);
    optionsButton.setMouseClickGrabsKeyboardFocus(false);

    updateContent();
    startTimer(focusWatchMs);

    // Back where the user left it, kept on screen; else centred.
    const int w = getWidth();
    const int h = getHeight();
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    juce::Rectangle<int> bounds;
    constexpr int unset = -100;
    const int x =
        pluginHolder->settings != nullptr ? pluginHolder->settings->getIntValue("windowX", unset) : unset;
    const int y =
        pluginHolder->settings != nullptr ? pluginHolder->settings->getIntValue("windowY", unset) : unset;
    if (x != unset && y != unset) {
        const auto limits = displays.getDisplayForRect({x, y, w, h})->userArea;
        bounds = {juce::jlimit(limits.getX(), juce::jmax(limits.getX(), limits.getRight() - w), x),
                  juce::jlimit(limits.getY(), juce::jmax(limits.getY(), limits.getBottom() - h), y), w, h};
    } else {
        const auto area = displays.getPrimaryDisplay()->userArea;
        bounds = {area.getCentreX() - w / 2, area.getCentreY() - h / 2, w, h};
    }
    setBoundsConstrained(bounds);
    if (auto* processor = getAudioProcessor())
        if (auto* editor = processor->getActiveEditor()) setResizable(editor->isResizable(), false);
}

StandaloneFilterWindow::~StandaloneFilterWindow() {
    stopTimer();
    if (auto* props = pluginHolder->settings) {
        props->setValue("windowX", getX());
        props->setValue("windowY", getY());
    }
    pluginHolder->stopPlaying();
    clearContentComponent();
    pluginHolder = nullptr;
}

void StandaloneFilterWindow::updateContent() {
    setContentOwned(new MainContent(*this), true);
}

void StandaloneFilterWindow::resetToDefaultState() {
    pluginHolder->stopPlaying();
    clearContentComponent();
    pluginHolder->deletePlugin();
    if (auto* props = pluginHolder->settings) props->removeValue("filterState");
    pluginHolder->createPlugin();
    updateContent();
    pluginHolder->startPlaying();
}

void StandaloneFilterWindow::closeButtonPressed() {
    // The application's quit path saves the state and cancels open dialogs.
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
    else
        pluginHolder->savePluginState();
}

void StandaloneFilterWindow::resized() {
    juce::DocumentWindow::resized();
    optionsButton.setBounds(8, 6, 60, getTitleBarHeight() - 8);
}

void StandaloneFilterWindow::focusGained(FocusChangeType) {
    // The framework gives the window itself the focus on a press on its
    // title bar, and when the window is active again with none of its parts
    // to give it back to (a dialog that took the focus at once, before the
    // window's loss of it was seen, leaves none).
    if (hasKeyboardFocus(false)) focusEditor();
}

void StandaloneFilterWindow::focusEditor() {
    if (auto* processor = getAudioProcessor())
        if (auto* editor = processor->getActiveEditor())
            if (editor->isShowing() && editor->getWantsKeyboardFocus()) editor->grabKeyboardFocus();
}

void StandaloneFilterWindow::timerCallback() {
    // Without a window manager nothing gives the focus back to this window
    // once a window of the program's that had it has gone: the window system
    // leaves it on no window, where the faceplate's keys reach nothing. One
    // window fewer on the screen is one that went.
    const int shown = juce::Desktop::getInstance().getNumComponents();
    const bool went = shown < windowsShown;
    windowsShown = shown;
    if (!went || !isShowing() || isMinimised() || isCurrentlyBlockedByAnotherModalComponent()) return;
    // Where the focus is on a window, of this program or another's, it stays.
    if (systemFocus() != SystemFocus::nowhere) return;
    if (auto* peer = getPeer()) peer->grabFocus();
    focusEditor();
}

void StandaloneFilterWindow::buttonClicked(juce::Button*) {
    juce::PopupMenu m;
    m.addItem(1, TRANS("Audio/MIDI Settings..."));
    m.addSeparator();
    m.addItem(2, TRANS("Save current state..."));
    m.addItem(3, TRANS("Load a saved state..."));
    m.addSeparator();
    m.addItem(4, TRANS("Reset to default state"));
    juce::Component::SafePointer<StandaloneFilterWindow> self(this);
    m.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&optionsButton), [self](int result) {
        if (self != nullptr && result != 0) self->handleMenuResult(result);
    });
}

void StandaloneFilterWindow::handleMenuResult(int result) {
    switch (result) {
        case 1:
            pluginHolder->showAudioSettingsDialog();
            break;
        case 2:
            pluginHolder->askUserToSaveState();
            break;
        case 3:
            pluginHolder->askUserToLoadState();
            break;
        case 4:
            resetToDefaultState();
            break;
        default:
            break;
    }
}

}  // namespace tarnwick::appkit
