#pragma once

#include <juce_core/juce_core.h>

namespace velomamp::tuner {

enum class DisplayMode : int { Needle = 0, Strobe = 1, Poly = 2, Auto = 3 };

// Where the cached settings come from on first use: the product's settings
// store, adapted by its owner. Returns the stored value, or a void var when
// the key is absent or the file unreadable (the range rules then give the
// key's default).
class SettingsReader {
public:
    virtual ~SettingsReader() = default;
    virtual juce::var read(const juce::Identifier& key) = 0;
};

// Cached settings (message thread). Each is read once per product id and
// process, brought into range by the shared settings rules and kept in a
// process-wide cache; the reference stays valid for the life of the process,
// so the console may write through it. The reader is asked, with the cache's
// mutex held, only on the first call for a product.
int& storedMode(const char* productId, SettingsReader& reader);
int& storedReferenceA(const char* productId, SettingsReader& reader);
int& storedThresholdDb(const char* productId, SettingsReader& reader);
// Row of `tunings`: a bass product (bass flag 1) searches the bass rows only.
int& storedTuning(const char* productId, bool bassProduct, SettingsReader& reader);

}  // namespace velomamp::tuner
