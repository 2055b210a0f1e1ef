#include "standalone/input_picker.h"

#include <array>
#include <atomic>
#include <cmath>

#include "app/standalone/input_list.h"
#include "app/standalone/plugin_holder.h"
#include "engine/utilities/stereo_downmix.h"
#include "processor/amp_processor.h"

namespace velomamp::standaloneInputs {

namespace {

constexpr int maxInputs = 64;

std::optional<int> inputNumber(const juce::String& text) {
    if (text.length() < 1 || text.length() > 2 || !text.containsOnly("0123456789")) return std::nullopt;
    const int n = text.getIntValue();
    if (n < 1 || n > maxInputs) return std::nullopt;
    return n;
}

bool active(std::uint64_t mask, int i) {
    return i >= 0 && i < maxInputs && ((mask >> i) & 1u) != 0;
}

// The lowest active input at or after `from`, or -1.
int nextActive(std::uint64_t mask, int from) {
    for (int i = from; i < maxInputs; ++i)
        if (active(mask, i)) return i;
    return -1;
}

std::uint64_t firstBits(const juce::BigInteger& bits) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(bits.getBitRangeAsInt(0, 32))) |
           (static_cast<std::uint64_t>(static_cast<std::uint32_t>(bits.getBitRangeAsInt(32, 32))) << 32);
}

std::array<std::atomic<float>, maxInputs> inputLevels{};

class Picker;
Picker* picker = nullptr;

class Picker : public tarnwick::appkit::StandalonePluginHolder::InputPicker,
               public juce::DeletedAtShutdown,
               public juce::Timer {
public:
    // The menu's cell for the input grid; a click leaves the menu open.
    class ListItem : public juce::PopupMenu::CustomComponent {
    public:
        explicit ListItem(std::unique_ptr<tarnwick::appkit::InputList> l)
            : juce::PopupMenu::CustomComponent(false), list(std::move(l)) {
            addAndMakeVisible(*list);
        }
        void getIdealSize(int& w, int& h) override {
            w = list->getWidth();
            h = list->getHeight();
        }
        void resized() override { list->setTopLeftPosition(0, 0); }

    private:
        std::unique_ptr<tarnwick::appkit::InputList> list;
    };

    Picker() {
        router.prepare(~std::uint64_t{0}, 48000.0);
        picker = this;
    }
    ~Picker() override {
        stopTimer();
        if (picker == this) picker = nullptr;
    }

    void prepare(juce::AudioIODevice* device) override {
        router.prepare(firstBits(device->getActiveInputChannels()), device->getCurrentSampleRate());
    }

    void process(const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                 int numSamples) override {
        router.process(inputs, numInputs, outputs, numOutputs, numSamples);
    }

    void timerCallback() override {
        for (int i = 0; i < inputCount; ++i) {
            const float peak = router.peak[static_cast<size_t>(i)].exchange(0.0f);
            auto& level = inputLevels[static_cast<size_t>(i)];
            level.store(juce::jmax(level.load() * 0.85f, peak));
        }
        readDeviceInputs();
    }

    static juce::String loadValue(const juce::String& key) {
        auto* holder = tarnwick::appkit::StandalonePluginHolder::currentInstance();
        if (holder == nullptr || holder->settings == nullptr) return {};
        return holder->settings->getValue(key);
    }
    static void saveValue(const juce::String& key, const juce::String& value) {
        auto* holder = tarnwick::appkit::StandalonePluginHolder::currentInstance();
        if (holder == nullptr || holder->settings == nullptr) return;
        holder->settings->setValue(key, value);
    }

    void enableInputs(std::uint64_t mask) {
        if ((mask & activeMask) == mask) return;
        auto* holder = tarnwick::appkit::StandalonePluginHolder::currentInstance();
        if (holder == nullptr) return;
        auto setup = holder->deviceManager.getAudioDeviceSetup();
        setup.useDefaultInputChannels = false;
        for (int i = 0; i < inputCount; ++i)
            if (active(mask, i)) setup.inputChannels.setBit(i);
        holder->deviceManager.setAudioDeviceSetup(setup, true);  // a failure leaves the device as it was
        holder->saveAudioDeviceState();
    }

    Choice storedInUse() const { return stereoWanted ? stereoChoice : monoChoice; }

    void readDeviceInputs() {
        auto* holder = tarnwick::appkit::StandalonePluginHolder::currentInstance();
        auto* device = holder != nullptr ? holder->deviceManager.getCurrentAudioDevice() : nullptr;
        if (device == nullptr) {
            inputCount = 0;
            return;
        }
        const juce::String name = holder->deviceManager.getAudioDeviceSetup().inputDeviceName;
        inputCount = juce::jmin(device->getInputChannelNames().size(), maxInputs);
        activeMask = firstBits(device->getActiveInputChannels());
        auto* amp = dynamic_cast<AmpProcessor*>(holder->processor.get());

        if (name != deviceName) {
            deviceName = name;
            if (!parseChoice(loadValue(monoKey(name)))) {
                const int inputChoice = amp != nullptr ? amp->engine().inputChoice.load() : 0;
                const Defaults d = firstSightDefaults(activeMask, inputChoice);
                saveValue(monoKey(name), choiceText(d.mono));
                saveValue(stereoKey(name), choiceText(d.stereo));
                enableInputs(inputCount >= maxInputs ? ~std::uint64_t{0}
                                                     : ((std::uint64_t{1} << inputCount) - 1));
                activeMask = firstBits(device->getActiveInputChannels());
            }
            monoChoice = parseChoice(loadValue(monoKey(name))).value_or(Choice{0, 0, 0});
            stereoChoice = parseChoice(loadValue(stereoKey(name))).value_or(Choice{2, 0, 1});
        }

        stereoWanted = false;
        if (amp != nullptr) {
            const auto* stereoMode = amp->bindings().stereoMode;
            const bool stereoSet =
                !amp->product().isBass() && stereoMode != nullptr && std::lround(stereoMode->load()) == 1;
            stereoWanted = stereoSet || amp->getTotalNumInputChannels() < 2;
        }

        const Choice next = selectionFor(storedInUse(), activeMask);
        const std::uint32_t word = dsp::StereoDownmix::makeRouting(next.mode, juce::jlimit(0, 63, next.first),
                                                                   juce::jlimit(0, 63, next.second));
        if (next == current && router.routing.load() == word) return;
        current = next;
        router.routing.store(word);
    }

    void clicked(int i, juce::ModifierKeys mods) {
        if (i < 0 || i >= inputCount) return;
        enableInputs(std::uint64_t{1} << i);
        const Choice next = clickedChoice(storedInUse(), activeMask, stereoWanted, i, mods.isShiftDown());
        saveValue(stereoWanted ? stereoKey(deviceName) : monoKey(deviceName), choiceText(next));
        // The device may not be seen as new: reload the saved choice.
        (stereoWanted ? stereoChoice : monoChoice) = next;
        readDeviceInputs();
    }

    dsp::StereoDownmix router;
    juce::String deviceName;
    int inputCount = 0;
    std::uint64_t activeMask = 0;
    Choice monoChoice{0, 0, 0};
    Choice stereoChoice{2, 0, 1};
    Choice current{0, 0, 0};
    bool stereoWanted = false;
};

}  // namespace

std::optional<Choice> parseChoice(const juce::String& text) {
    const int slash = text.indexOfChar('/');
    const int plus = text.indexOfChar('+');
    int at = slash;
    if (at < 0 || (plus >= 0 && plus < at)) at = plus;
    if (at >= 0) {
        const auto a = inputNumber(text.substring(0, at));
        const auto b = inputNumber(text.substring(at + 1));
        if (!a || !b) return std::nullopt;
        return Choice{static_cast<std::uint8_t>(text[at] == '+' ? 1 : 2), *a - 1, *b - 1};
    }
    const auto n = inputNumber(text);
    if (!n) return std::nullopt;
    return Choice{0, *n - 1, 0};
}

juce::String choiceText(const Choice& c) {
    const juce::String first(c.first + 1);
    if (c.mode == 1) return first + "+" + juce::String(c.second + 1);
    if (c.mode == 2) return first + "/" + juce::String(c.second + 1);
    return first;
}

juce::String monoKey(const juce::String& deviceName) {
    return "inputOf " + deviceName;
}
juce::String stereoKey(const juce::String& deviceName) {
    return monoKey(deviceName) + " (STEREO)";
}

Defaults firstSightDefaults(std::uint64_t mask, int inputChoice) {
    const int a = nextActive(mask, 0);
    const int b = a >= 0 ? nextActive(mask, a + 1) : -1;
    if (a < 0) return {{0, 0, 0}, {2, 0, 1}};
    if (b < 0) return {{0, a, 0}, {2, a, a}};
    const Choice mono = inputChoice == 2   ? Choice{1, a, b}
                        : inputChoice == 1 ? Choice{0, b, 0}
                                           : Choice{0, a, 0};
    return {mono, {2, a, b}};
}

bool isUsable(const Choice& r, std::uint64_t mask) {
    if (!(r.first < maxInputs && active(mask, r.first))) return false;
    return r.mode == 0 || (r.second <= 63 && active(mask, r.second));
}

Choice selectionFor(const Choice& r, std::uint64_t mask) {
    if (isUsable(r, mask)) return r.mode == 0 ? Choice{0, r.first, 0} : r;
    const int a = nextActive(mask, 0);
    if (a < 0) return {0, 0, 0};
    const int b = nextActive(mask, a + 1);
    if (r.mode != 0 && b >= 0) return {r.mode, a, b};
    return {0, a, 0};
}

Choice clickedChoice(const Choice& r, std::uint64_t mask, bool stereo, int i, bool shift) {
    int e = 0;
    int h = 0;
    if (isUsable(r, mask)) {
        e = r.first;
        h = r.mode == 0 ? e : r.second;
    } else {
        e = juce::jmax(0, nextActive(mask, 0));
        const int b = nextActive(mask, e + 1);
        h = (r.mode != 0 && b >= 0) ? b : e;
    }
    if (stereo) return shift ? Choice{2, e, i} : Choice{2, i, h};
    if (shift && i != e) return {1, juce::jmin(i, e), juce::jmax(i, e)};
    return {0, i, 0};
}

juce::String tagFor(const Choice& c, int i) {
    if (c.mode == 1) return (i == c.first || i == c.second) ? "+" : "";
    if (c.mode == 2) {
        if (c.first == c.second) return i == c.first ? "LR" : "";
        if (i == c.first) return "L";
        if (i == c.second) return "R";
    }
    return {};
}

void installPicker() {
    auto* holder = tarnwick::appkit::StandalonePluginHolder::currentInstance();
    if (picker != nullptr || holder == nullptr) return;
    auto* p = new Picker();  // deleted with the framework's shut-down objects
    p->readDeviceInputs();
    holder->installInputPicker(p);
    p->startTimer(33);
}

juce::String inputsLabel() {
    if (picker == nullptr || picker->inputCount == 0) return {};
    const Choice& c = picker->current;
    juce::String s = "IN " + juce::String(c.first + 1);
    if (c.mode == 1) s << " + IN " << (c.second + 1);
    if (c.mode == 2) s << ", IN " << (c.second + 1);
    return s;
}

LiveHeading::LiveHeading(std::function<juce::String()> textSource)
    : juce::PopupMenu::CustomComponent(false), source(std::move(textSource)) {
    shown = source ? source() : juce::String();
    startTimerHz(15);
}

void LiveHeading::getIdealSize(int& width, int& height) {
    // The same size as the menu's own section headings.
    getLookAndFeel().getIdealPopupMenuItemSize(shown, false, -1, width, height);
    height += height / 2;
    width += width / 4;
}

void LiveHeading::paint(juce::Graphics& g) {
    getLookAndFeel().drawPopupMenuSectionHeader(g, getLocalBounds(), shown);
}

std::unique_ptr<juce::AccessibilityHandler> LiveHeading::createAccessibilityHandler() {
    return createIgnoredAccessibilityHandler(*this);
}

void LiveHeading::timerCallback() {
    const juce::String now = source ? source() : juce::String();
    if (now == shown) return;
    shown = now;
    repaint();
}

bool addTo(juce::PopupMenu& menu, bool withHeading) {
    if (withHeading) {
        juce::PopupMenu::Item heading;
        heading.itemID = 0x7F000002;
        heading.isEnabled = false;  // neither highlighted nor chosen, as a heading
        heading.customComponent = new LiveHeading([] { return "IN  " + inputsLabel(); });
        menu.addItem(std::move(heading));
    }
    if (picker == nullptr || picker->inputCount == 0) return false;

    tarnwick::appkit::InputList::Hooks hooks;
    hooks.chosen = [](int i) {
        if (picker == nullptr) return false;
        const Choice& c = picker->current;
        return i == c.first || (c.mode != 0 && i == c.second);
    };
    hooks.tag = [](int i) { return picker != nullptr ? tagFor(picker->current, i) : juce::String(); };
    hooks.level = [](int i) {
        return i >= 0 && i < maxInputs ? inputLevels[static_cast<size_t>(i)].load() : 0.0f;
    };
    hooks.clicked = [](int i, juce::ModifierKeys mods) {
        if (picker != nullptr) picker->clicked(i, mods);
    };
    auto list = std::make_unique<tarnwick::appkit::InputList>(
        picker->deviceName, juce::jlimit(1, 64, picker->inputCount), tarnwick::appkit::InputListStyle{},
        std::move(hooks));
    menu.addCustomItem(0x7F000000, std::make_unique<Picker::ListItem>(std::move(list)), nullptr);
    menu.addItem(
        juce::PopupMenu::Item(picker->stereoWanted
                                  ? "Click: the left amp's input, Shift-click: the right one's"
                                  : "Shift-click adds a second input: the two together, which combs a DI "
                                    "with a mic")
            .setID(0x7F000001)
            .setEnabled(false));
    return true;
}

}  // namespace velomamp::standaloneInputs
