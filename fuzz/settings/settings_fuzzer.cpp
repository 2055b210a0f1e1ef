// Settings files: whatever lies in "settings.json" is read, edited and read
// back; a value the file held under one key must survive the edit of another.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <juce_core/juce_core.h>

#include "app/settings_store.h"
#include "app/var_json.h"

namespace {

const juce::File& folder() {
    static const juce::File dir = [] {
        auto d = juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getChildFile("velo-fuzz-settings-" + juce::String(juce::Time::currentTimeMillis()) +
                                   "-" + juce::String(juce::Random::getSystemRandom().nextInt64()));
        d.createDirectory();
        return d;
    }();
    return dir;
}

}  // namespace

using tarnwick::appkit::toJsonText;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static tarnwick::appkit::SettingsStore store("fuzz", folder(), 200);
    const juce::File& file = store.file();
    file.getParentDirectory().createDirectory();
    file.replaceWithData(data, size);

    const juce::Identifier probe("tunerReference");
    const juce::var before = store.get(probe, juce::var());
    if (store.set("fuzzTouched", 1)) {
        const juce::var after = store.get(probe, juce::var());
        // Compared as the store writes them: numbers may come back as another
        // numeric type, and an object's own text is only its address.
        if (toJsonText(before) != toJsonText(after)) std::abort();
    }
    return 0;
}
