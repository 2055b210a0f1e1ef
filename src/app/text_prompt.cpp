#include "app/text_prompt.h"

#include <memory>

#include "app/alerts.h"
#include "app/system_focus.h"

namespace tarnwick::appkit {

namespace {

// The first box of `in`, depth first, that the user can type into.
juce::TextEditor* firstTextBox(juce::Component& in) {
    for (auto* child : in.getChildren()) {
        if (auto* box = dynamic_cast<juce::TextEditor*>(child);
            box != nullptr && box->isVisible() && box->isEnabled() && !box->isReadOnly())
            return box;
        if (auto* inner = firstTextBox(*child)) return inner;
    }
    return nullptr;
}

// Hands the keyboard focus to a box whose window has just been made. The
// window reaches the screen in the window system's own time (a window
// manager maps it when it comes to it), and the framework's own grab, where
// it makes one as the modal state begins, comes before that (the window
// system refuses the focus then) and goes to the window's buttons or to the
// window itself, not to its box; so this tries on a timer until the box has
// the focus and the window system says its window has it, and for a moment
// after takes it back from another window of the program's. It never takes
// it from another program's window the user has gone to, however late the
// window shows. Deletes itself.
class KeysToBox : private juce::Timer {
public:
    explicit KeysToBox(juce::TextEditor& target) : box(&target) { startTimer(tickMs); }

private:
    static constexpr int tickMs = 20;
    // The longest it tries, and how long the box must keep the focus first.
    static constexpr int giveUpTicks = 4000 / tickMs;
    static constexpr int heldTicks = 300 / tickMs;

    void timerCallback() override {
        if (box == nullptr || ++ticks > giveUpTicks) {
            delete this;
            return;
        }
        auto* peer = box->isShowing() ? box->getPeer() : nullptr;
        if (peer == nullptr) return;
        if (box->hasKeyboardFocus(false) && peer->isFocused()) {
            had = true;
            if (++held >= heldTicks) delete this;
            return;
        }
        held = 0;
        auto* window = box->getTopLevelComponent();
        if (had) {
            // Once the box has had the keys, a part of its own window that
            // has them was given them by the user (a click, Tab); only
            // another window of the program's (the one behind, handed them
            // back by a window manager) gives them back.
            auto* focused = juce::Component::getCurrentlyFocusedComponent();
            if (focused != nullptr && (focused == window || window->isParentOf(focused))) {
                delete this;
                return;
            }
        }
        // A window above the box's (an alert it opened) keeps them.
        if (window->isCurrentlyBlockedByAnotherModalComponent()) return;
        // Another program the user went to keeps them, before the box has
        // had them too.
        focusUnlessElsewhere(*peer, [this] { box->grabKeyboardFocus(); });
    }

    juce::Component::SafePointer<juce::TextEditor> box;
    int ticks = 0, held = 0;
    bool had = false;
};

// A prompt's window, which takes no focus as it shows: the framework's
// windows take it then, or ask a window manager to make them the active
// window, which it may do once the user has gone to another program's
// window. Its box takes the focus once the window is on the screen, unless
// the user has gone there by then.
class PromptWindow : public juce::AlertWindow {
public:
    explicit PromptWindow(const juce::String& title)
        : juce::AlertWindow(title, {}, juce::MessageBoxIconType::NoIcon) {}

private:
    void visibilityChanged() override {}
};

}  // namespace

void keysToTextBoxOf(juce::Component& window) {
    auto* box = firstTextBox(window);
    if (box == nullptr) return;
    box->setWantsKeyboardFocus(true);
    box->setSelectAllWhenFocused(true);
    // A window that wants the focus itself takes it back from its box when
    // the window system's word that the window has the focus comes late:
    // without, the window keeps it where it is inside.
    window.setWantsKeyboardFocus(false);
    // The file browser's name box takes Escape for itself: with the focus in
    // it, Escape would no longer cancel its dialog.
    box->onEscapeKey = [shown = juce::Component::SafePointer<juce::Component>(&window)] {
        if (shown != nullptr && shown->isCurrentlyModal(false)) shown->exitModalState(0);
    };
    new KeysToBox(*box);
}

void keysToChooserBox() {
    auto* top = juce::ModalComponentManager::getInstance()->getModalComponent(0);
    if (auto* box = dynamic_cast<juce::FileChooserDialogBox*>(top)) keysToTextBoxOf(*box);
}

void showMenuLeavingFocus(juce::PopupMenu menu, const juce::PopupMenu::Options& options,
                          std::function<void(int)> chosen) {
    auto had = std::make_shared<juce::Component::SafePointer<juce::Component>>();
    auto& modal = *juce::ModalComponentManager::getInstance();
    const int before = modal.getNumModalComponents();
    menu.showMenuAsync(options, [had, chosen = std::move(chosen)](int id) {
        if (chosen) chosen(id);
        auto* part = had->getComponent();
        if (part == nullptr || !part->isShowing() || part->isCurrentlyBlockedByAnotherModalComponent())
            return;
        if (auto* peer = part->getPeer()) focusUnlessElsewhere(*peer, [part] { part->grabKeyboardFocus(); });
    });
    // A menu's callbacks run last attached first: this one as the menu
    // closes, before the framework's hand-back, which then finds no part
    // with the keys to give them back to.
    if (modal.getNumModalComponents() > before)
        modal.attachCallback(modal.getModalComponent(0), juce::ModalCallbackFunction::create([had](int) {
                                 *had = juce::Component::getCurrentlyFocusedComponent();
                                 juce::Component::unfocusAllComponents();
                             }));
}

void textPrompt(const juce::String& title, const juce::String& initialText,
                std::function<void(juce::String)> confirmed, const EmptyTextRefusal& whenEmpty) {
    auto* window = new PromptWindow(title);
    window->addTextEditor("v", initialText, {});
    if (auto* field = window->getTextEditor("v")) {
        field->setColour(juce::TextEditor::backgroundColourId, juce::Colour(0xff2b2f36u));
        field->setColour(juce::TextEditor::outlineColourId, juce::Colour(0xff808080u));
        field->setColour(juce::TextEditor::focusedOutlineColourId, juce::Colour(0xff9778ffu));
        field->setColour(juce::TextEditor::textColourId, juce::Colour(0xffffffffu));
        // First in the order Tab goes through, before the buttons.
        field->setExplicitFocusOrder(1);
    }
    window->addButton("OK", 1, juce::KeyPress(juce::KeyPress::returnKey));
    window->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    juce::Component::SafePointer<juce::AlertWindow> safe(window);
    if (auto* peer = window->getPeer()) noFocusOnMap(*peer);
    window->enterModalState(
        false, juce::ModalCallbackFunction::create([safe, confirmed, whenEmpty](int result) {
            const auto text = safe != nullptr ? safe->getTextEditorContents("v").trim() : juce::String();
            if (result != 1) return;
            if (text.isEmpty())
                showRefusal(whenEmpty.title, whenEmpty.message);
            else if (confirmed)
                confirmed(text);
        }),
        true);
    keysToTextBoxOf(*window);
}

}  // namespace tarnwick::appkit
