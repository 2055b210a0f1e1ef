// The program: the standalone application object that makes the settings
// file, the plug-in holder and the main window, and takes them down in a
// fixed order.

#include <csignal>

#include <juce_audio_utils/juce_audio_utils.h>

#include "app/standalone/filter_window.h"
#include "app/standalone/plugin_holder.h"
#include "constants/products.h"
#include "editor/factory/editor_factory.h"
#include "standalone/input_picker.h"
#include "standalone/product_title.h"

namespace velomamp {

namespace {

constexpr const char* productKey = "SorrelbyAmp";

// A termination request from the system (SIGTERM, or SIGINT from a terminal)
// becomes the application's quit request on the message thread, so the state
// is saved as for any other quit.
std::atomic<bool> quitSignalled{false};

extern "C" void onQuitSignal(int) {
    quitSignalled.store(true);
}

class QuitSignalWatch : private juce::Timer {
public:
    QuitSignalWatch() {
        struct sigaction action {};
        action.sa_handler = onQuitSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
        startTimer(50);
    }

private:
    void timerCallback() override {
        if (!quitSignalled.exchange(false)) return;
        if (auto* app = juce::JUCEApplicationBase::getInstance()) app->systemRequestedQuit();
    }
};

class StandaloneApp : public juce::JUCEApplication {
public:
    ~StandaloneApp() override = default;

    const juce::String getApplicationName() override { return "Sorrelby Amp"; }
    const juce::String getApplicationVersion() override { return "1.0.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise(const juce::String&) override {
        quitWatch = std::make_unique<QuitSignalWatch>();
        if (juce::Desktop::getInstance().getDisplays().displays.size() > 0) {
            const auto* record = findProduct(productKey);
            mainWindow = std::make_unique<tarnwick::appkit::StandaloneFilterWindow>(
                juce::String::fromUTF8(productTitle(*record).c_str()),
                juce::LookAndFeel::getDefaultLookAndFeel().findColour(
                    juce::ResizableWindow::backgroundColourId),
                createPluginHolder());
        } else {
            mainWindow = nullptr;
        }
        if (mainWindow != nullptr)
            mainWindow->setVisible(true);
        else
            pluginHolder = createPluginHolder();
    }

    void shutdown() override {
        pluginHolder = nullptr;
        mainWindow = nullptr;
        if (settings != nullptr) settings->saveIfNeeded();
        quitWatch = nullptr;
    }

    void anotherInstanceStarted(const juce::String&) override {}

    void systemRequestedQuit() override {
        if (pluginHolder != nullptr) pluginHolder->savePluginState();
        if (mainWindow != nullptr) mainWindow->pluginHolder->savePluginState();
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents()) {
            juce::Timer::callAfterDelay(100, [] {
                if (auto* app = juce::JUCEApplicationBase::getInstance()) app->systemRequestedQuit();
            });
        } else {
            quit();
        }
    }

private:
    std::unique_ptr<tarnwick::appkit::StandalonePluginHolder> createPluginHolder() {
        if (settings == nullptr) {
            juce::PropertiesFile::Options options;
            options.applicationName = "Sorrelby Amp";
            options.filenameSuffix = ".settings";
            options.folderName = "";
            options.osxLibrarySubFolder = "Application Support";
            const juce::File file = productDataFolder(productKey).getChildFile("standalone.settings");
            file.getParentDirectory().createDirectory();
            settings = std::make_unique<juce::PropertiesFile>(file, options);
        }
        // The input picker is in place before the audio device opens, so the
        // device opens once: a device opened again drops its JACK ports and
        // every connection a patchbay made to them. (The faceplate's console
        // would install it too, but only once the window's editor exists.)
        return std::make_unique<tarnwick::appkit::StandalonePluginHolder>(
            settings.get(), [] { return createPluginFilter(kestwell::productWiring()); }, juce::String(),
            nullptr, false, [](tarnwick::appkit::StandalonePluginHolder&) { standaloneInputs::installPicker(); });
    }

    std::unique_ptr<juce::PropertiesFile> settings;
    std::unique_ptr<tarnwick::appkit::StandaloneFilterWindow> mainWindow;
    std::unique_ptr<tarnwick::appkit::StandalonePluginHolder> pluginHolder;
    std::unique_ptr<QuitSignalWatch> quitWatch;
};

}  // namespace

}  // namespace velomamp

START_JUCE_APPLICATION(velomamp::StandaloneApp)
