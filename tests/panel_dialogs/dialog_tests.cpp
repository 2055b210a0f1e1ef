// The console's dialogs as the user meets them, in real windows: the text
// prompt, the alerts and the file choosers are JUCE's own components, opened
// without blocking and answered here as a user would answer them.

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/settings_store.h"
#include "app/standalone/plugin_holder.h"
#include "app/text_prompt.h"
#include "nam/get_dsp.h"
#include "panel/console/menu_kit.h"
#include "panel/console_rig.h"
#include "panel/widgets/midi_panel.h"
#include "processor/state_blob.h"
#include "support/display_environment.h"
#include "support/named_pipe.h"
#include "support/peak_memory.h"
#include "support/xml_shapes.h"

namespace {

using consoletest::ConsoleRig;

void pump(int ms = 60) {
    juce::MessageManager::getInstance()->runDispatchLoopUntil(ms);
}

// The topmost modal component of a kind, once it is there.
template <typename Kind>
Kind* modal() {
    for (int i = 0; i < 50; ++i) {
        auto& manager = *juce::ModalComponentManager::getInstance();
        for (int k = manager.getNumModalComponents(); --k >= 0;)
            if (auto* found = dynamic_cast<Kind*>(manager.getModalComponent(k))) return found;
        pump(10);
    }
    return nullptr;
}

juce::StringArray buttonTexts(juce::Component& window) {
    juce::StringArray texts;
    for (auto* child : window.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*>(child)) texts.add(button->getButtonText());
    return texts;
}

void closeAll() {
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    pump();
}

// A response of that name written into the console's user cabinets folder
// and loaded; none when it did not load.
juce::File loadedUserCabinet(ConsoleRig& rig, const char* name) {
    auto& c = *rig.console;
    const auto file = consoletest::writeResponse(c.channels.userIrsFolder().getChildFile(name), 256);
    c.channels.userIrFolder();
    return c.channels.processor->loadUserIrFile(file) ? file : juce::File();
}

// An alert's message as shown (the window keeps it, after its title, in the
// label that screen readers read).
juce::String alertMessage(juce::AlertWindow& alert) {
    for (auto* child : alert.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            return label->getText().fromFirstOccurrenceOf(alert.getName() + ". ", false, false);
    return {};
}

// The alert wraps its text only between words: each word must fit beside
// the icon, or it runs off the window's side.
void expectWordsFit(juce::AlertWindow& alert) {
    const juce::Font font = alert.getLookAndFeel().getAlertWindowMessageFont();
    const float room = static_cast<float>(alert.getWidth() - 80 - 2 * 10);
    juce::StringArray words;
    words.addTokens(alertMessage(alert), " \n", "");
    EXPECT_GT(words.size(), 1);
    for (const auto& word : words) EXPECT_LE(font.getStringWidthFloat(word), room) << word;
}

// The alert that is up: its title, the texts its message holds (read across
// the breaks put into long words) and words that fit; then it is closed.
void expectAlert(const juce::String& title, const juce::StringArray& shows) {
    auto* alert = modal<juce::AlertWindow>();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->getName(), title);
    const juce::String shown = alertMessage(*alert).removeCharacters("\n");
    for (const auto& text : shows) EXPECT_TRUE(shown.contains(text)) << shown;
    expectWordsFit(*alert);
    closeAll();
}

// A folder made read-only for as long as this lives. Root would delete from
// it all the same, so this thread also goes without root's override of file
// permissions, as every other user does; both come back when this goes.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const juce::File& folder) : path(folder.getFullPathName().toStdString()) {
        if (capabilities(SYS_capget)) {
            const __user_cap_data_struct held = data[0];
            data[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
            lowered = capabilities(SYS_capset);
            data[0] = held;
        }
        ok = lowered && ::chmod(path.c_str(), 0555) == 0;
    }
    ~ReadOnlyFolder() {
        if (lowered) capabilities(SYS_capset);
        ::chmod(path.c_str(), 0755);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    bool ok = false;

private:
    // The calling thread's own capabilities, read into `data` or set from it.
    bool capabilities(long call) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(call, &header, data) == 0;
    }

    std::string path;
    __user_cap_data_struct data[2]{};
    bool lowered = false;
};

// Gives the component the keyboard focus, as a click on it does, and waits
// until it keeps it: the window system takes a moment to give its window the
// focus, and the window's focus events that follow move it about meanwhile.
bool focus(juce::Component& component) {
    for (int i = 0, kept = 0; i < 200; ++i) {
        if (!component.hasKeyboardFocus(false)) {
            kept = 0;
            component.grabKeyboardFocus();
        } else if (++kept == 5) {
            return true;
        }
        pump(20);
    }
    return false;
}

juce::FileBrowserComponent* browserOf(juce::Component& box) {
    for (auto* child : box.getChildren()) {
        if (auto* b = dynamic_cast<juce::FileBrowserComponent*>(child)) return b;
        for (auto* inner : child->getChildren())
            if (auto* b = dynamic_cast<juce::FileBrowserComponent*>(inner)) return b;
    }
    return nullptr;
}

TEST(TextPrompt, ConfirmsOnlyANonEmptyTrimmedTextWithOkAndSaysWhyForAnEmptyOne) {
    VELO_NEED_DISPLAY();
    struct Case {
        const char* name;
        const char* typed;
        int button;
        const char* expected;  // null: no call
        bool refused;          // the empty name's refusal shows
    };
    const Case cases[] = {
        {"OK with a padded name", "  Big Box  ", 1, "Big Box", false},
        {"OK with blanks only", "   ", 1, nullptr, true},
        {"OK with nothing", "", 1, nullptr, true},
        {"Cancel", "Big Box", 0, nullptr, false},
        {"Cancel with nothing", "", 0, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        juce::String got;
        int calls = 0;
        tarnwick::appkit::textPrompt("Rename the cabinet", "Crunch",
                                     [&](juce::String text) {
                                         got = text;
                                         ++calls;
                                     },
                                     {"Not renamed", "A cabinet needs a name."});
        auto* window = modal<juce::AlertWindow>();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->getName(), "Rename the cabinet");
        auto* field = window->getTextEditor("v");
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->getText(), "Crunch");
        EXPECT_EQ(field->findColour(juce::TextEditor::focusedOutlineColourId), juce::Colour(0xff9778ffu));
        EXPECT_EQ(buttonTexts(*window), (juce::StringArray{"OK", "Cancel"}));
        field->setText(c.typed);
        window->exitModalState(c.button);
        pump();
        EXPECT_EQ(calls, c.expected != nullptr ? 1 : 0);
        if (c.expected != nullptr) {
            EXPECT_EQ(got, c.expected);
        }
        if (c.refused) {
            auto* alert = modal<juce::AlertWindow>();
            ASSERT_NE(alert, nullptr) << "nothing says why nothing was done";
            EXPECT_EQ(alert->getName(), "Not renamed");
            EXPECT_EQ(alertMessage(*alert), "A cabinet needs a name.");
            EXPECT_EQ(alert->getTextEditor("v"), nullptr);
            closeAll();
        }
        // The window deleted itself.
        EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    }
}

// Each window that opens for a name has the keys in its name box once it
// shows, with no click: what the box shows is selected, so the first key
// typed replaces it; a key pressed there goes into the box, and Escape
// there cancels the window.
TEST(NameBoxes, HaveTheKeysOnceTheirWindowShowsAndEscapeThereCancels) {
    VELO_NEED_DISPLAY();
    ConsoleRig rig(consoletest::testPlaces(), consoletest::fileCabinetSetup());
    auto& c = *rig.console;
    const auto file = loadedUserCabinet(rig, "Crunch.wav");
    ASSERT_TRUE(file.existsAsFile());
    c.cabinetsChanged();
    const auto states = juce::File::createTempFile("");
    ASSERT_TRUE(states.createDirectory());
    ASSERT_TRUE(states.getChildFile("last.state").replaceWithText("x"));
    std::unique_ptr<tarnwick::appkit::StateLoadDialog> loading;
    struct Case {
        const char* name;
        std::function<void()> open;
        const char* shown;  // what the name box shows as the window opens
    };
    const Case cases[] = {
        {"the cabinet's rename prompt", [&] { c.renameCab(); }, "Crunch"},
        {"the cabinet's save dialog", [&] { c.saveCab(); }, "SorrelbyAmp-IR-Crunch.wav"},
        {"the state's load dialog",
         [&] {
             loading = std::make_unique<tarnwick::appkit::StateLoadDialog>(states.getChildFile("last.state"),
                                                                           [](const juce::File&) {});
         },
         "last.state"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        k.open();
        auto* window = modal<juce::Component>();
        ASSERT_NE(window, nullptr);
        juce::Component::SafePointer<juce::Component> shown(window);
        juce::TextEditor* box = nullptr;
        if (auto* prompt = dynamic_cast<juce::AlertWindow*>(window)) {
            box = prompt->getTextEditor("v");
        } else if (auto* browser = browserOf(*window)) {
            for (auto* child : browser->getChildren())
                if (auto* editor = dynamic_cast<juce::TextEditor*>(child)) box = editor;
        }
        ASSERT_NE(box, nullptr);
        for (int i = 0; i < 100 && !box->hasKeyboardFocus(false); ++i) pump(20);
        // And it keeps them once the window system's word of the window's
        // focus has come, as the window lays itself out.
        pump(500);
        ASSERT_TRUE(box->hasKeyboardFocus(false))
            << "the name box has no keys; "
            << (juce::Component::getCurrentlyFocusedComponent() != nullptr
                    ? "another part of the window has them"
                    : "nothing has them");
        auto* peer = box->getPeer();
        ASSERT_TRUE(peer != nullptr && peer->isFocused()) << "the window system gave the window no focus";
        EXPECT_EQ(box->getText(), k.shown);
        EXPECT_EQ(box->getHighlightedRegion(), juce::Range<int>(0, box->getTotalNumChars()));
        // The keys as the window system hands them to the window.
        peer->handleKeyPress(juce::KeyPress('q', juce::ModifierKeys(), 'q'));
        pump();
        EXPECT_EQ(box->getText(), "q");
        peer->handleKeyPress(juce::KeyPress(juce::KeyPress::escapeKey));
        for (int i = 0; i < 50 && shown != nullptr && shown->isCurrentlyModal(false); ++i) pump(20);
        EXPECT_TRUE(shown == nullptr || !shown->isCurrentlyModal(false)) << "Escape left the window open";
        closeAll();
        loading.reset();
    }
    states.deleteRecursively();
}

// A prompt asked for from the preset menu as the user goes to another
// program's window shows without taking the focus from it, though the
// program has not heard of the move yet: the user moves as the menu's close
// is handled, before the window system's word that the focus went is read,
// as on a loaded machine. A click into the prompt's box gives the box the
// keys.
TEST(NameBoxes, APromptShownAfterTheUserWentToAnotherProgramHasTheKeysOnlyOnAClick) {
    VELO_NEED_DISPLAY();
    velotest::OtherProgram other;
    ASSERT_EQ(other.problem(), "");
    ConsoleRig rig;
    auto& c = *rig.console;
    juce::DocumentWindow window("console", juce::Colours::black, 0);
    window.setContentNonOwned(&c, true);
    window.setVisible(true);
    // The console takes the keys itself a moment after it shows.
    pump(400);
    ASSERT_TRUE(focus(c));
    ASSERT_TRUE(window.getPeer() != nullptr && window.getPeer()->isFocused());
    c.showPresetMenu();
    auto* menu = modal<juce::Component>();
    ASSERT_NE(menu, nullptr);
    // "Save as...": up from the menu's foot past "Init" ("Delete" and
    // "Rename..." are off until the preset is saved).
    menu->keyPressed(juce::KeyPress(juce::KeyPress::upKey));
    menu->keyPressed(juce::KeyPress(juce::KeyPress::upKey));
    // The menu's callbacks run last attached first: this one before the
    // program's own.
    juce::ModalComponentManager::getInstance()->attachCallback(
        menu, juce::ModalCallbackFunction::create([&other](int) { other.takeFocus(); }));
    menu->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    auto* prompt = modal<juce::AlertWindow>();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->getName(), "Save preset");
    auto* box = prompt->getTextEditor("v");
    ASSERT_NE(box, nullptr);
    // Past the moment the box is handed the keys once its window shows.
    for (int i = 0; i < 50 && other.hasFocus(); ++i) pump(20);
    EXPECT_TRUE(other.hasFocus()) << "the focus left the other program's window as the prompt showed";
    EXPECT_TRUE(prompt->isShowing());
    const auto at = box->getScreenBounds().getCentre();
    other.click(at.x, at.y);
    auto* peer = prompt->getPeer();
    ASSERT_NE(peer, nullptr);
    for (int i = 0; i < 100 && !(box->hasKeyboardFocus(false) && peer->isFocused()); ++i) pump(20);
    ASSERT_TRUE(box->hasKeyboardFocus(false) && peer->isFocused()) << "a click into the box gave it no keys";
    const auto shown = box->getText();
    other.press("q");
    for (int i = 0; i < 100 && box->getText() == shown; ++i) pump(20);
    EXPECT_EQ(box->getText().length(), shown.length() + 1) << box->getText();
    EXPECT_TRUE(box->getText().containsChar('q')) << box->getText();
    closeAll();
    window.clearContentComponent();
}

TEST(ConsoleDialogs, RenameThroughThePromptAndTheNotRenamedAlert) {
    VELO_NEED_DISPLAY();
    ConsoleRig rig(consoletest::testPlaces(), consoletest::fileCabinetSetup());
    auto& c = *rig.console;
    const auto user = c.channels.userIrsFolder();
    for (const char* name : {"Crunch.wav", "Deep.wav"})
        consoletest::writeResponse(user.getChildFile(name), 256);
    c.channels.userIrFolder();
    ASSERT_TRUE(c.channels.processor->loadUserIrFile(user.getChildFile("Crunch.wav")));
    c.cabinetsChanged();

    c.renameCab();
    auto* prompt = modal<juce::AlertWindow>();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->getTextEditorContents("v"), "Crunch");
    prompt->getTextEditor("v")->setText("Big Box.aiff");
    prompt->exitModalState(1);
    pump();
    EXPECT_TRUE(user.getChildFile("Big Box.wav").existsAsFile());

    // Renaming onto a name that is taken shows the alert and moves nothing.
    c.renameCab();
    prompt = modal<juce::AlertWindow>();
    ASSERT_NE(prompt, nullptr);
    prompt->getTextEditor("v")->setText("Deep");
    prompt->exitModalState(1);
    pump();
    auto* alert = modal<juce::AlertWindow>();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->getName(), "Not renamed");
    EXPECT_EQ(buttonTexts(*alert), juce::StringArray{"OK"});
    EXPECT_TRUE(user.getChildFile("Big Box.wav").existsAsFile());
    closeAll();
}

TEST(ConsoleDialogs, RemovalAsksFirstAndCancelKeepsTheFile) {
    VELO_NEED_DISPLAY();
    ConsoleRig rig(consoletest::testPlaces(), consoletest::fileCabinetSetup());
    auto& c = *rig.console;
    const auto file = loadedUserCabinet(rig, "Old-Box.wav");
    ASSERT_TRUE(file.existsAsFile());

    c.removeCab();
    auto* ask = modal<juce::AlertWindow>();
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->getName(), "Remove the cabinet?");
    EXPECT_EQ(buttonTexts(*ask), (juce::StringArray{"Remove", "Cancel"}));
    ask->exitModalState(0);
    pump();
    EXPECT_TRUE(file.existsAsFile());

    c.removeCab();
    ask = modal<juce::AlertWindow>();
    ASSERT_NE(ask, nullptr);
    ask->exitModalState(1);
    pump();
    EXPECT_FALSE(file.exists());
}

TEST(ConsoleDialogs, TheCabinetSaveDialogIsOurOwnAndCancellingChangesNothing) {
    VELO_NEED_DISPLAY();
    ConsoleRig rig(consoletest::testPlaces(), consoletest::fileCabinetSetup());
    auto& c = *rig.console;
    const auto file = loadedUserCabinet(rig, "03 red-giant.wav");
    ASSERT_TRUE(file.existsAsFile());
    auto* store = tarnwick::appkit::SettingsStore::forProduct("SorrelbyAmp");
    store->set("cab_folder", juce::var());

    c.saveCab();
    ASSERT_NE(c.cabChooser, nullptr);
    auto* box = modal<juce::FileChooserDialogBox>();
    ASSERT_NE(box, nullptr);  // JUCE's own dialog, not the system's
    EXPECT_EQ(box->getName(), "Save the cabinet");
    box->exitModalState(0);
    pump();
    EXPECT_TRUE(store->get("cab_folder", {}).toString().isEmpty());
    closeAll();
}

// Delete asks first, removes the file and leaves no preset current; a delete
// the system refuses shows the preset's path and the system's reason, and
// keeps the file and the current preset.
TEST(ConsoleDialogs, PresetDeleteAsksAndRemovesTheFileOrSaysWhyNot) {
    VELO_NEED_DISPLAY();
    for (const bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "a read-only presets folder" : "a writable presets folder");
        ConsoleRig rig;
        auto& c = *rig.console;
        ASSERT_TRUE(c.presets.save("Gone"));
        const auto file = c.presets.fileFor(c.presets.fileKind(), "Gone");
        const juce::String bytes = file.loadFileAsString();
        velomamp::face::Console::PresetMenuContext context;
        c.presetMenu(context);
        std::optional<ReadOnlyFolder> folder;
        if (readOnly) {
            folder.emplace(file.getParentDirectory());
            ASSERT_TRUE(folder->ok);
        }
        c.presetChosen(4, context);
        auto* ask = modal<juce::AlertWindow>();
        ASSERT_NE(ask, nullptr);
        EXPECT_EQ(ask->getName(), "Delete preset");
        EXPECT_EQ(buttonTexts(*ask), (juce::StringArray{"Delete", "Cancel"}));
        ask->exitModalState(1);
        pump();
        if (!readOnly) {
            EXPECT_FALSE(file.exists());
            EXPECT_TRUE(c.channels.productProperty("preset").toString().isEmpty());
            continue;
        }
        expectAlert("Not deleted", {file.getFullPathName(), "The preset file could not be deleted: " +
                                                                juce::String(std::strerror(EACCES)) + "."});
        folder.reset();
        EXPECT_EQ(file.loadFileAsString(), bytes);
        EXPECT_EQ(c.channels.productProperty("preset").toString(), "Gone");
    }
}

// Save as onto another kept preset asks first: Cancel leaves both files as
// they were and the current preset current, Replace writes the sound over
// it, also when the naming rule cleans the typed name into that preset's.
// The current preset's own name and a plain Save ask nothing.
TEST(ConsoleDialogs, SavingOverAnotherPresetAsksFirst) {
    VELO_NEED_DISPLAY();
    ConsoleRig rig;
    auto& c = *rig.console;
    const auto fileOf = [&](const juce::String& name) {
        return c.presets.fileFor(c.presets.fileKind(), name);
    };
    const auto gainIn = [&](const juce::String& name) {
        return static_cast<float>(
            c.presets.read(fileOf(name)).getChildWithProperty("id", "preamp_gain")["value"]);
    };
    struct Case {
        const char* name;
        int item;             // 1 Save, 2 Save as
        const char* typed;    // into the prompt; null: no prompt
        int answer;           // to "Replace preset": 1 Replace, 0 Cancel, -1 not asked
        const char* written;  // the preset that takes the new sound; null: none
    };
    const Case cases[] = {
        {"save as onto another preset, cancelled", 2, "Alpha", 0, nullptr},
        {"save as onto another preset, replaced", 2, "Alpha", 1, "Alpha"},
        {"save as onto a name that cleans into another's, replaced", 2, "Al:pha?", 1, "Alpha"},
        {"save as onto the current preset's own name", 2, "Beta", -1, "Beta"},
        {"save of the current preset", 1, nullptr, -1, "Beta"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        rig.setPlain("preamp_gain", 5.0f);
        ASSERT_TRUE(c.presets.save("Alpha"));
        rig.setPlain("preamp_gain", 6.0f);
        ASSERT_TRUE(c.presets.save("Beta"));
        rig.setPlain("preamp_gain", 7.89f);
        const juce::StringArray names{"Alpha", "Beta"};
        juce::StringArray before;
        for (const auto& name : names) before.add(fileOf(name).loadFileAsString());

        velomamp::face::Console::PresetMenuContext context;
        c.presetMenu(context);
        c.presetChosen(k.item, context);
        if (k.typed != nullptr) {
            auto* prompt = modal<juce::AlertWindow>();
            ASSERT_NE(prompt, nullptr);
            prompt->getTextEditor("v")->setText(k.typed);
            prompt->exitModalState(1);
            pump();
        }
        if (k.answer >= 0) {
            auto* ask = modal<juce::AlertWindow>();
            ASSERT_NE(ask, nullptr);
            EXPECT_EQ(ask->getName(), "Replace preset");
            EXPECT_TRUE(alertMessage(*ask).contains("\"Alpha\"")) << alertMessage(*ask);
            EXPECT_EQ(buttonTexts(*ask), (juce::StringArray{"Replace", "Cancel"}));
            ask->exitModalState(k.answer);
            pump();
        }
        EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
        closeAll();

        for (int i = 0; i < names.size(); ++i) {
            SCOPED_TRACE(names[i]);
            if (names[i] == juce::String(k.written))
                EXPECT_NEAR(gainIn(names[i]), 7.89f, 0.01f);
            else
                EXPECT_EQ(fileOf(names[i]).loadFileAsString(), before[i]);
        }
        EXPECT_EQ(c.channels.productProperty("preset").toString(), k.written != nullptr ? k.written : "Beta");
    }
}

// Save as and Rename with a name that makes no file name, a rename onto
// another preset and a plain save whose write fails: each shows the file (or
// the typed name) and why; a name cut to fit says so.
TEST(ConsoleDialogs, PresetRefusalsNameTheFileAndTheReason) {
    VELO_NEED_DISPLAY();
    ConsoleRig rig;
    auto& c = *rig.console;
    ASSERT_TRUE(c.presets.save("Other"));
    ASSERT_TRUE(c.presets.save("Lead"));
    const auto fileOf = [&](const juce::String& name) {
        return c.presets.fileFor(c.presets.fileKind(), name);
    };
    const juce::String longName = juce::String::repeatedString("x", 200);
    struct Case {
        const char* name;
        int item;  // 2 Save as, 3 Rename
        juce::String typed;
        const char* title;
        juce::String shows;  // what the message names
        const char* why;
    };
    const Case cases[] = {
        {"save as, no character a file name holds", 2, "::??", "Not saved", "\"::??\"",
         "The name holds no character a file name can hold."},
        {"rename, no character a file name holds", 3, "<>|", "Not renamed", "\"<>|\"",
         "The name holds no character a file name can hold."},
        {"rename onto another preset", 3, "Other", "Not renamed", fileOf("Other").getFullPathName(),
         "A preset of that name exists."},
        {"save as, a name too long", 2, longName, "Name shortened", "\"" + longName.substring(0, 128) + "\"",
         "too long for a file name"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_TRUE(c.presets.loadPreset("Lead"));
        velomamp::face::Console::PresetMenuContext context;
        c.presetMenu(context);
        c.presetChosen(k.item, context);
        auto* prompt = modal<juce::AlertWindow>();
        ASSERT_NE(prompt, nullptr);
        prompt->getTextEditor("v")->setText(k.typed);
        prompt->exitModalState(1);
        pump();
        expectAlert(k.title, {k.shows, k.why});
    }
    EXPECT_TRUE(fileOf("Other").existsAsFile());
    EXPECT_TRUE(fileOf("Lead").existsAsFile());

    // A plain save of the current preset whose file cannot be replaced.
    ASSERT_TRUE(c.presets.loadPreset("Lead"));
    velomamp::face::Console::PresetMenuContext context;
    c.presetMenu(context);
    ASSERT_TRUE(context.currentExists);
    ASSERT_TRUE(fileOf("Lead").deleteFile());
    ASSERT_TRUE(fileOf("Lead").getChildFile("in the way").create());
    c.presetChosen(1, context);
    expectAlert("Not saved", {fileOf("Lead").getFullPathName(), "cannot replace the file (Is a directory)"});
}

// A preset listed under a name longer than 128 characters is read from its
// own file; one that is no preset says why, in an alert it fits in.
TEST(ConsoleDialogs, ALongNamedPresetLoadsOrSaysWhyInAFittingAlert) {
    VELO_NEED_DISPLAY();
    ConsoleRig rig;
    auto& c = *rig.console;
    ASSERT_TRUE(c.presets.save("Lead"));
    const juce::File folder = c.presets.fileFor(c.presets.fileKind(), "Lead").getParentDirectory();
    const juce::String extension = c.presets.fileKind().second;
    const juce::String good = juce::String::repeatedString("Good", 50),
                       bad = juce::String::repeatedString("Bad", 60);
    ASSERT_TRUE(folder.getChildFile("Lead" + extension).copyFileTo(folder.getChildFile(good + extension)));
    ASSERT_TRUE(folder.getChildFile(bad + extension).replaceWithText("no preset at all"));
    velomamp::face::Console::PresetMenuContext context;
    c.presetMenu(context);
    ASSERT_EQ(context.names, (juce::StringArray{bad, good, "Lead"}));

    c.presetChosen(100 + 1, context);
    pump();
    EXPECT_EQ(c.channels.productProperty("preset").toString(), good);
    EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);

    c.presetChosen(100, context);
    expectAlert("Not loaded", {bad + extension + "\": The file is not a whole XML document."});
}

// "This preset is another amp's, or no preset at all." stands before the
// reader's reason only for a file that may be no preset at all; another
// product's preset is called another amp's once, by its reason, and a preset
// of this amp with one bad line is told by its reason alone.
TEST(ConsoleDialogs, APresetNotLoadedIsCalledAnotherAmpsOnlyWhenItIs) {
    VELO_NEED_DISPLAY();
    ConsoleRig rig;
    auto& c = *rig.console;
    rig.setPlain("preamp_gain", 3.0f);
    ASSERT_TRUE(c.presets.save("Lead"));
    const juce::File lead = c.presets.fileFor(c.presets.fileKind(), "Lead");
    const juce::String good = lead.loadFileAsString();
    ASSERT_TRUE(good.contains("product=\"SorrelbyAmp\"")) << good;
    ASSERT_TRUE(good.contains("id=\"preamp_gain\" value=\"3.0\"")) << good;
    const juce::String sentence = "This preset is another amp's, or no preset at all.";
    struct Case {
        const char* name;
        juce::String text;
        bool notOurs;  // the sentence stands before the reason
        const char* why;
    };
    const Case cases[] = {
        {"Bass", good.replace("product=\"SorrelbyAmp\"", "product=\"ZelvithBass\""), false,
         "This preset is another amp's."},
        {"Noise", "no preset at all", true, "The file is not a whole XML document."},
        {"Broken", good.replace("id=\"preamp_gain\" value=\"3.0\"", "id=\"preamp_gain\" value=\"nan\""),
         false, "A parameter value is not a number."},
    };
    for (const auto& k : cases)
        ASSERT_TRUE(lead.getSiblingFile(k.name + c.presets.fileKind().second).replaceWithText(k.text));
    velomamp::face::Console::PresetMenuContext context;
    c.presetMenu(context);
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        c.presetChosen(100 + context.names.indexOf(k.name), context);
        auto* alert = modal<juce::AlertWindow>();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->getName(), "Not loaded");
        const juce::String shown = alertMessage(*alert);
        EXPECT_TRUE(shown.startsWith(juce::String(k.name) + "\n\n")) << shown;
        EXPECT_EQ(shown.contains(sentence), k.notOurs) << shown;
        // Said once at most.
        EXPECT_EQ(shown.indexOf("another amp's"), shown.lastIndexOf("another amp's")) << shown;
        EXPECT_TRUE(shown.endsWith(k.why)) << shown;
        closeAll();
    }
    EXPECT_EQ(c.channels.productProperty("preset").toString(), "Lead");
}

// The state saved with the input trim at 5 dB, the trim then moved to -2 dB:
// a refused load leaves -2, a state that loads gives 5 back.
juce::MemoryBlock savedAtFiveThenMoved(ConsoleRig& rig) {
    rig.setPlain("in_trim", 5.0f);
    juce::MemoryBlock saved;
    rig.processor->getStateInformation(saved);
    rig.setPlain("in_trim", -2.0f);
    return saved;
}

// A file chosen with "Load a saved state..." that is refused says so, with its
// path and why, at once and without reading more than a state can hold, and
// the processor keeps the state it had; a state of ours loads without a word.
TEST(StateDialogs, ARefusedStateSaysWhyAndTheSoundStays) {
    VELO_NEED_DISPLAY();
    // Cabinet files, not drawn ones: no cabinet is rendered into the state
    // behind the test's back.
    ConsoleRig rig(consoletest::testPlaces(), consoletest::fileCabinetSetup());
    auto& processor = *rig.processor;
    const auto saved = savedAtFiveThenMoved(rig);

    VELO_REQUIRE_FIXTURE(instruction, "hostile/state/instruction-before-text.state");
    velotest::TempDir temp;
    const juce::File folder(juce::String(temp.path().string()));
    const juce::File text = folder.getChildFile("notes.txt"), empty = folder.getChildFile("empty.state"),
                     cut = folder.getChildFile("cut.state"), good = folder.getChildFile("good.state"),
                     large = folder.getChildFile("large.state"), huge = folder.getChildFile("huge.state"),
                     inner = folder.getChildFile("inner.state"), parts = folder.getChildFile("parts.state"),
                     marked = folder.getChildFile("marked.state"), full = folder.getChildFile("full.state"),
                     twice = folder.getChildFile("twice.state");
    ASSERT_TRUE(text.replaceWithText("These are no saved state, only notes.\n"));
    ASSERT_TRUE(empty.create());
    ASSERT_TRUE(cut.replaceWithData(saved.getData(), saved.getSize() / 2));
    ASSERT_TRUE(good.replaceWithData(saved.getData(), saved.getSize()));
    // Sparse: sizes of no state, taking no disk. 3 GB wrapped round as an int;
    // 40 GB is more than the machine's memory.
    for (const auto& [file, size] :
         {std::pair{large, std::int64_t(3) << 30}, std::pair{huge, std::int64_t(40) << 30}}) {
        ASSERT_TRUE(file.create());
        ASSERT_EQ(::truncate(file.getFullPathName().toRawUTF8(), size), 0) << std::strerror(errno);
    }
    const velotest::NamedPipe pipe(temp.path() / "pipe.state");
    ASSERT_TRUE(pipe.made());
    ASSERT_TRUE(inner.createDirectory());
    // 32 MiB of empty elements: a state of that shape twice the size held
    // the window 6 s and took 2.6 GB.
    const auto ofParts =
        velotest::stateBlobOfText(velotest::xmlOfShapeBytes(velotest::XmlShape::empty, 32u << 20));
    ASSERT_TRUE(parts.replaceWithData(ofParts.getData(), ofParts.getSize()));
    // As a text editor saves it: a byte-order mark in front.
    juce::MemoryBlock withMark("\xEF\xBB\xBF", 3);
    withMark.append(saved.getData(), saved.getSize());
    ASSERT_TRUE(marked.replaceWithData(withMark.getData(), withMark.getSize()));
    // One more than XML takes.
    juce::MemoryBlock withMarks("\xEF\xBB\xBF", 3);
    withMarks.append(withMark.getData(), withMark.getSize());
    ASSERT_TRUE(twice.replaceWithData(withMarks.getData(), withMarks.getSize()));
    // A live state of a parameter written 1,000 times: more settings than any
    // state of ours holds, in a file far smaller than a state may be.
    std::string fullText(static_cast<const char*>(saved.getData()) + 8, saved.getSize() - 9);
    const auto live = fullText.find("<state", fullText.find("<Live>"));
    ASSERT_NE(live, std::string::npos);
    std::string repeats;
    for (int i = 0; i < 1000; ++i) repeats += "<PARAM id=\"preamp_gain\" value=\"2.0\"/>";
    fullText.insert(fullText.find('>', live) + 1, repeats);
    const auto ofFull = velotest::stateBlobOfText(fullText);
    ASSERT_TRUE(full.replaceWithData(ofFull.getData(), ofFull.getSize()));
    const juce::String notOurs = "This file is not a saved state of Sorrelby Amp.";
    const juce::String tooLarge = "This file is too large to be a saved state: it is larger than " +
                                  juce::String(static_cast<juce::int64>(processor.largestStateBytes())) +
                                  " bytes.";
    const juce::String notRegular = "This file cannot be a saved state: it is a ";
    struct Case {
        const char* name;
        juce::File file;
        juce::String why;  // empty: it loads
        bool whole;        // the reason is all of it, not its start
    };
    const Case cases[] = {
        {"a text file", text, notOurs, true},
        {"an empty file", empty, notOurs, true},
        {"a processing instruction inside the root", juce::File(instruction.string()),
         "This saved state cannot be loaded: a processing instruction inside its elements.", true},
        {"a state cut short", cut, "This saved state cannot be loaded: truncated: ", false},
        {"a large state of empty elements", parts,
         "This saved state cannot be loaded: more than " + juce::String(velomamp::state::largestBlobNodes) +
             " elements, attributes and texts.",
         true},
        {"a sparse 3 GB file", large, tooLarge, true},
        {"a sparse 40 GB file", huge, tooLarge, true},
        {"a named pipe", juce::File(juce::String(pipe.path().string())),
         notRegular + "pipe, not a regular file.", true},
        {"a device", juce::File("/dev/zero"), notRegular + "device, not a regular file.", true},
        {"a folder", inner, notRegular + "folder, not a regular file.", true},
        {"settings more than a state holds", full,
         "This saved state cannot be loaded: the settings of the live state take ", false},
        {"a state of ours", good, {}, true},
        {"a state of ours, a byte-order mark in front", marked, {}, true},
        {"a state of ours, two byte-order marks in front", twice,
         "This saved state cannot be loaded: a byte-order mark where XML allows none, after the one at the "
         "start.",
         true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        rig.setPlain("in_trim", -2.0f);
        juce::MemoryBlock before;
        processor.getStateInformation(before);
        std::chrono::steady_clock::duration took{};
        const auto held = velotest::peakGrowthBytes([&] {
            const auto start = std::chrono::steady_clock::now();
            tarnwick::appkit::loadStateFile(processor, k.file);
            took = std::chrono::steady_clock::now() - start;
        });
        // At once, holding no more than a state can take (the refused ones
        // read nothing at all): some 20 ms at most beside a load on every
        // core, where the 3 GB file had taken 10 s and the pipe waits 2 s.
        EXPECT_LT(took, std::chrono::milliseconds(500));
        EXPECT_LT(held, static_cast<std::int64_t>(processor.largestStateBytes()));
        if (k.why.isEmpty()) {
            pump();
            EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
            EXPECT_FLOAT_EQ(rig.plain("in_trim"), 5.0f);
            continue;
        }
        auto* alert = modal<juce::AlertWindow>();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->getName(), "Not loaded");
        // The path, then the reason (read across the breaks put into long
        // words and the blank line between them).
        const juce::String shown = alertMessage(*alert).removeCharacters("\n");
        const juce::String expected = k.file.getFullPathName() + k.why;
        EXPECT_TRUE(k.whole ? shown == expected : shown.startsWith(expected)) << shown;
        expectWordsFit(*alert);
        closeAll();
        EXPECT_FLOAT_EQ(rig.plain("in_trim"), -2.0f);
        juce::MemoryBlock after;
        processor.getStateInformation(after);
        EXPECT_EQ(after, before);
    }
}

// The state kept in the settings at the last quit is restored at the next
// start as "Load a saved state..." loads a file: one that claims more than the
// largest state was decoded whatever its size, now a larger one is refused at
// once with the settings' path and why, as is one the processor refuses; a
// text that is no state's is left alone, and the sound stays.
TEST(StateDialogs, TheStateKeptAtTheLastQuitIsRestoredWithTheSameLimitAndRefusal) {
    VELO_NEED_DISPLAY();
    ConsoleRig rig(consoletest::testPlaces(), consoletest::fileCabinetSetup());
    auto& processor = *rig.processor;
    const auto saved = savedAtFiveThenMoved(rig);
    const auto limit = static_cast<juce::int64>(processor.largestStateBytes());
    const juce::String place = "/home/player/.config/standalone.settings";
    const struct {
        const char* name;
        juce::String text;
        juce::String why;  // empty: nothing is told
        bool loads;
    } cases[] = {
        {"a claim one byte over the limit",
         juce::String(limit + 1) + "." + saved.toBase64Encoding().fromFirstOccurrenceOf(".", false, false),
         "The state kept from the last session is too large to be a saved state: it is larger than " +
             juce::String(limit) + " bytes.",
         false},
        {"a claim of 60 GB", "60000000000.AAAA",
         "The state kept from the last session is too large to be a saved state: it is larger than " +
             juce::String(limit) + " bytes.",
         false},
        {"a claim below zero", "-1.AAAA", {}, false},
        {"a claim beyond its text", "1000.AAAA", {}, false},
        {"no count", "AAAA", {}, false},
        {"another program's state", juce::MemoryBlock("VC2!\x04\x00\x00\x00<a/>\0", 13).toBase64Encoding(),
         "The state kept from the last session is not a saved state of Sorrelby Amp.", false},
        {"a state of ours", saved.toBase64Encoding(), {}, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        rig.setPlain("in_trim", -2.0f);
        const auto start = std::chrono::steady_clock::now();
        tarnwick::appkit::restoreKeptState(processor, k.text, place);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
        pump();
        EXPECT_FLOAT_EQ(rig.plain("in_trim"), k.loads ? 5.0f : -2.0f);
        if (k.why.isEmpty()) {
            EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
            continue;
        }
        auto* alert = modal<juce::AlertWindow>();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->getName(), "Not loaded");
        EXPECT_EQ(alertMessage(*alert).removeCharacters("\n"), place + k.why);
        closeAll();
    }
}

// The largest state the processor writes, every slot naming a response of
// the largest size and holding the longest cabinet text, spelt out as
// entities, is no larger than what the loader reads; and a state with those
// responses is read from its file and loads.
TEST(StateDialogs, TheLargestStatesWrittenAreReadAndLoad) {
    VELO_NEED_DISPLAY();
    ConsoleRig rig(consoletest::testPlaces(), consoletest::fileCabinetSetup());
    auto& processor = *rig.processor;
    auto& work = processor.workspace();
    ASSERT_EQ(work.count, velomamp::Workspace::slotCount);
    juce::StringArray keys;
    for (int i = 0; i < work.count; ++i) {
        juce::MemoryBlock response(velomamp::cabs::EmbeddedIrStore::maxEntryBytes);
        response.fillWith(static_cast<juce::uint8>(i + 1));
        keys.add(processor.embeddedIrs().add(response));
        ASSERT_TRUE(keys[i].isNotEmpty());
    }
    // Every character an entity: "&quot;", six bytes for one.
    const juce::String longest =
        juce::String::repeatedString("\"", static_cast<int>(velomamp::toml::limits::maxTextBytes));
    // The live state and the stored slots (all but the active one) each name
    // their own response, with `text` as their cabinet's.
    const auto stateWith = [&](const juce::String& text) {
        auto live = processor.parameters().state;
        live.setProperty("cab_ir_user", keys[0], nullptr);
        live.setProperty("cab_ir_from", text, nullptr);
        for (int i = 0, k = 1; i < work.count; ++i) {
            if (i == work.active) continue;
            auto slot = live.createCopy();
            slot.setProperty("cab_ir_user", keys[k++], nullptr);
            work.snaps[static_cast<std::size_t>(i)] = slot;
        }
        juce::MemoryBlock blob;
        processor.getStateInformation(blob);
        return blob;
    };
    const auto largest = stateWith(longest);
    EXPECT_LE(largest.getSize(), processor.largestStateBytes());
    // The responses alone make most of it.
    EXPECT_GT(largest.getSize(), velomamp::cabs::EmbeddedIrStore::maxEntryBytes * 4 * 4 / 3);

    // Loaded, with a cabinet path the console can use (the text of entities
    // is read back value for value in the processor's own tests).
    const auto written = stateWith("IRs/Box.wav");
    velotest::TempDir temp;
    const juce::File file = juce::File(juce::String(temp.path().string())).getChildFile("large.state");
    ASSERT_TRUE(file.replaceWithData(written.getData(), written.getSize()));
    const auto trim = rig.plain("in_trim");
    rig.setPlain("in_trim", trim - 3.0f);
    for (auto& slot : work.snaps) slot.reset();
    tarnwick::appkit::loadStateFile(processor, file);
    pump();
    EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    EXPECT_FLOAT_EQ(rig.plain("in_trim"), trim);
    EXPECT_EQ(processor.parameters().state["cab_ir_user"].toString(), keys[0]);
    for (int i = 0, k = 1; i < work.count; ++i)
        if (i != work.active) {
            ASSERT_TRUE(work.snaps[static_cast<std::size_t>(i)].has_value());
            EXPECT_EQ((*work.snaps[static_cast<std::size_t>(i)])["cab_ir_user"].toString(), keys[k++]);
        }
    closeAll();
}

// "Load a saved state..." opens with the last state highlighted; Open loads
// the file its file box names: one typed there as a full path (Return pressed
// or not, in this folder or another) or as a name, the highlighted one when
// nothing was typed, and one clicked in the list after typing.
TEST(StateDialogs, OpenLoadsTheFileTheFileBoxNames) {
    VELO_NEED_DISPLAY();
    ConsoleRig rig(consoletest::testPlaces(), consoletest::fileCabinetSetup());
    auto& processor = *rig.processor;
    velotest::TempDir temp;
    const juce::File folder(juce::String(temp.path().string()));
    const juce::File last = folder.getChildFile("last.state"), other = folder.getChildFile("other.state"),
                     far = folder.getChildFile("elsewhere").getChildFile("far.state");
    for (const auto& [file, gain] : {std::pair{last, 7.0f}, std::pair{other, 8.5f}, std::pair{far, 6.0f}}) {
        rig.setPlain("preamp_gain", gain);
        juce::MemoryBlock state;
        processor.getStateInformation(state);
        ASSERT_TRUE(file.getParentDirectory().createDirectory());
        ASSERT_TRUE(file.replaceWithData(state.getData(), state.getSize()));
    }
    struct Case {
        const char* name;
        juce::String typed;  // into the file box, key by key
        bool pressReturn;
        juce::File clicked;  // in the list after typing; none: no click
        juce::File loads;
        float gain;
    };
    const Case cases[] = {
        {"nothing typed", {}, false, {}, last, 7.0f},
        {"a full path typed, Return", other.getFullPathName(), true, {}, other, 8.5f},
        {"a full path typed", other.getFullPathName(), false, {}, other, 8.5f},
        {"a name typed", "other.state", false, {}, other, 8.5f},
        {"a full path in another folder typed, Return", far.getFullPathName(), true, {}, far, 6.0f},
        {"a name typed, then the last state clicked", "other.state", false, last, last, 7.0f},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        rig.setPlain("preamp_gain", 5.0f);
        juce::File chosen;
        tarnwick::appkit::StateLoadDialog dialog(last, [&](const juce::File& file) {
            chosen = file;
            tarnwick::appkit::loadStateFile(processor, file);
        });
        // The dialog may close before Open is clicked (Return on a name
        // opens it), so nothing of it is touched once it is gone.
        juce::Component::SafePointer<juce::FileChooserDialogBox> box = modal<juce::FileChooserDialogBox>();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->getName(), "Load a saved state");
        auto* browser = browserOf(*box);
        ASSERT_NE(browser, nullptr);
        for (int i = 0; i < 100 && browser->getHighlightedFile() != last; ++i) pump(10);
        ASSERT_EQ(browser->getHighlightedFile(), last);
        juce::Component::SafePointer<juce::TextEditor> fileBox;
        for (auto* child : browser->getChildren())
            if (auto* editor = dynamic_cast<juce::TextEditor*>(child)) fileBox = editor;
        ASSERT_NE(fileBox, nullptr);
        ASSERT_EQ(fileBox->getText(), "last.state");
        if (k.typed.isNotEmpty()) {
            ASSERT_TRUE(focus(*fileBox));
            for (const auto c : k.typed) fileBox->keyPressed(juce::KeyPress(c, juce::ModifierKeys(), c));
            pump();
            if (fileBox != nullptr) {
                EXPECT_EQ(fileBox->getText(), k.typed);
            }
            if (k.pressReturn && fileBox != nullptr) {
                fileBox->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
                pump();
                // The box shows the typed file's name.
                if (fileBox != nullptr) {
                    EXPECT_EQ(fileBox->getText(), k.loads.getFileName());
                }
            }
        }
        if (k.clicked != juce::File() && box != nullptr) {
            for (auto* child : browser->getChildren())
                if (auto* list = dynamic_cast<juce::FileListComponent*>(child))
                    list->setSelectedFile(k.clicked);
            pump();
        }
        if (box != nullptr) {
            juce::TextButton* open = nullptr;
            for (auto* child : box->getChildren())
                for (auto* inner : child->getChildren())
                    if (auto* button = dynamic_cast<juce::TextButton*>(inner);
                        button != nullptr && button->getButtonText() == "Open")
                        open = button;
            ASSERT_NE(open, nullptr);
            // As a click on it does: the button takes the focus from the file
            // box, then it is clicked.
            ASSERT_TRUE(focus(*open));
            open->triggerClick();
            pump(200);
        }
        EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
        EXPECT_EQ(chosen, k.loads);
        EXPECT_FLOAT_EQ(rig.plain("preamp_gain"), k.gain);
        closeAll();
    }
}

// The MIDI commands' save dialog on a home without "Documents" starts at
// home, and a save that fails says why.
TEST(ConsoleDialogs, TheMidiSaveStartsInAFolderThatExistsAndAFailureSaysWhy) {
    VELO_NEED_DISPLAY();
    const juce::File home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    ASSERT_FALSE(juce::File::getSpecialLocation(juce::File::userDocumentsDirectory).exists());
    velomamp::face::MidiPanel panel("SorrelbyAmp", "CC 1\tGain");
    panel.saveCommands();
    auto* box = modal<juce::FileChooserDialogBox>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getName(), "Save the MIDI commands");
    auto* browser = browserOf(*box);
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->getRoot(), home);
    EXPECT_EQ(browser->getSelectedFile(0), home.getChildFile("SorrelbyAmp MIDI commands.txt"));

    // A file where the folder should be.
    const juce::File plain = home.getChildFile("plain.txt");
    ASSERT_TRUE(plain.replaceWithText("x"));
    const juce::File target = plain.getChildFile("SorrelbyAmp MIDI commands.txt");
    browser->setFileName(target.getFullPathName());
    box->exitModalState(1);
    expectAlert("Not saved", {target.getFullPathName(), "does not exist"});

    // And one that succeeds writes where it was pointed.
    panel.saveCommands();
    box = modal<juce::FileChooserDialogBox>();
    ASSERT_NE(box, nullptr);
    box->exitModalState(1);
    pump(200);
    EXPECT_EQ(home.getChildFile("SorrelbyAmp MIDI commands.txt").loadFileAsString(), "CC 1\tGain");
    EXPECT_EQ(panel.saveKey.flash, "Saved");
    home.getChildFile("SorrelbyAmp MIDI commands.txt").deleteFile();
    plain.deleteFile();
}

}  // namespace

namespace {

TEST(ConsoleDialogs, ACaptureSavedThroughTheDialogLoadsBack) {
    VELO_NEED_DISPLAY();
    VELO_REQUIRE_FIXTURE(capture, "captures/standard-clean.nam");
    const auto rig = consoletest::captureConsole(capture);
    ASSERT_NE(rig, nullptr);
    auto& c = *rig->console;
    velotest::TempDir temp;
    const juce::File folder(juce::String(temp.path().string()));
    auto* store = tarnwick::appkit::SettingsStore::forProduct("SorrelbyAmp");
    store->set("capture_folder", folder.getFullPathName());

    c.saveCapture();
    auto* box = modal<juce::FileChooserDialogBox>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getName(), "Save the capture");
    auto* browser = browserOf(*box);
    ASSERT_NE(browser, nullptr);
    // Offered in the remembered folder under the capture's clock name.
    EXPECT_EQ(browser->getSelectedFile(0), folder.getChildFile("SorrelbyAmp-NamA2-a-3h.nam"));
    box->exitModalState(1);
    pump(200);

    const auto saved = folder.getChildFile("SorrelbyAmp-NamA2-a-3h.nam");
    ASSERT_TRUE(saved.existsAsFile());
    juce::MemoryBlock original, written;
    juce::File(capture.string()).loadFileAsData(original);
    saved.loadFileAsData(written);
    EXPECT_EQ(written, original);
    EXPECT_NE(nam::get_dsp(nlohmann::json::parse(saved.loadFileAsString().toStdString())), nullptr);
    EXPECT_EQ(store->get("capture_folder", {}).toString(), folder.getFullPathName());
}

TEST(ConsoleDialogs, EveryMenuOpensWithoutBlockingAndIsDismissed) {
    VELO_NEED_DISPLAY();
    ConsoleRig rig;
    auto& c = *rig.console;
    juce::DocumentWindow window("console", juce::Colours::black, 0);
    window.setContentNonOwned(&c, true);
    window.setVisible(true);
    pump();
    struct Case {
        const char* name;
        std::function<void()> open;
    };
    const Case cases[] = {
        {"settings", [&] { c.showSettingsMenu(); }}, {"tuner", [&] { c.showTunerMenu(); }},
        {"output", [&] { c.showOutputMenu(); }},     {"drawn cabinets", [&] { c.showDrawnCabs(); }},
        {"input", [&] { c.showInputMenu(); }},       {"gate", [&] { c.showGateMenu(); }},
        {"drive", [&] { c.showDriveMenu(); }},       {"delay", [&] { c.showDelayMenu(); }},
        {"reverb", [&] { c.showReverbMenu(); }},     {"preset", [&] { c.showPresetMenu(); }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        k.open();
        pump();
        EXPECT_TRUE(juce::PopupMenu::dismissAllActiveMenus());
        pump();
        EXPECT_FALSE(juce::PopupMenu::dismissAllActiveMenus());
    }
    window.clearContentComponent();
}

}  // namespace
