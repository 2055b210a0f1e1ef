#pragma once

// The main window of the standalone application: the processor's editor with
// an options button in the title bar (device settings, saving and loading the
// state, back to the defaults) and a bar that says when the input is muted.
// It owns its holder.

#include <memory>

#include <juce_audio_utils/juce_audio_utils.h>

#include "app/standalone/plugin_holder.h"

namespace tarnwick::appkit {

class StandaloneFilterWindow : public juce::DocumentWindow,
                               private juce::Button::Listener,
                               private juce::Timer {
public:
    StandaloneFilterWindow(const juce::String& title, juce::Colour background,
                           std::unique_ptr<StandalonePluginHolder> holder);
    ~StandaloneFilterWindow() override;

    juce::AudioProcessor* getAudioProcessor() const noexcept { return pluginHolder->processor.get(); }
    StandalonePluginHolder* getPluginHolder() noexcept { return pluginHolder.get(); }

    // Makes the processor anew with its defaults.
    void resetToDefaultState();

    // Saves the processor's state and quits.
    void closeButtonPressed() override;
    void resized() override;
    // The window takes no keys of its own: the keyboard focus it is given
    // goes on to the editor. As a window of the program's goes away (a
    // prompt, a dialog, a menu) leaving the window system's focus on no
    // window, with no window manager to hand it on, the window takes it
    // back for the editor; never from another program's window.
    void focusGained(FocusChangeType cause) override;

    std::unique_ptr<StandalonePluginHolder> pluginHolder;

private:
    class MainContent;

    void updateContent();
    void buttonClicked(juce::Button*) override;
    void handleMenuResult(int result);
    void timerCallback() override;
    void focusEditor();

    // The program's windows on the screen when the timer last looked.
    int windowsShown = 0;

    juce::TextButton optionsButton{"Options"};
};

}  // namespace tarnwick::appkit
