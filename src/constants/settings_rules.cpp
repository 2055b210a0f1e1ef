/*
 * Brings raw settings-store values into the ranges their readers work with. Numeric settings pass
 * through intOr, which supplies the default, and are then clamped, masked or moved to an accepted
 * value; text settings are looked up in a table, with a first entry as the fallback. The functions
 * keep no state, so they can be called in any order. The two folder functions also look at the
 * disk, so their answer can change between calls.
 */
#include "constants/settings_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "constants/area_choice_lists.h"
#include "constants/choice_lists.h"
#include "constants/tunings.h"

namespace velomamp::settings {

namespace {

int intOr(const juce::var& stored, int fallback) {
    if (stored.isVoid()) return fallback;
    // A hand-edited number beyond int's range keeps its side: the plain
    // conversion wraps a 64-bit integer and is undefined for such a double.
    if (stored.isDouble() || stored.isInt64()) {
        // Fractions are cut before the clamp: 2.9 gives 2 and 3e9 gives 2147483647. NaN has no
        // side to keep, so it reads as the default.
        const double d = stored;
        if (std::isnan(d)) return fallback;
        return static_cast<int>(std::clamp(std::trunc(d),
                                           static_cast<double>(std::numeric_limits<int>::min()),
                                           static_cast<double>(std::numeric_limits<int>::max())));
    }
    return static_cast<int>(stored);
}

}  // namespace

int nearestOf(int value, std::span<const int> choices) noexcept {
    jassert(!choices.empty());
    int best = choices.front();
    // 64-bit distances: a hand-edited value near the int limits must not overflow.
    auto distance = [value](int choice) { return std::llabs(static_cast<long long>(value) - choice); };
    for (int choice : choices) {
        const auto d = distance(choice);
        const auto bestD = distance(best);
        // A tie is settled by value, so the order of the list does not matter: 434 lies 2 from
        // both 432 and 436 and gives 432.
        if (d < bestD || (d == bestD && choice < best)) best = choice;
    }
    return best;
}

bool litByGuitar(const juce::var& stored, bool productDefault) {
    return stored.isVoid() ? productDefault : static_cast<bool>(stored);
}

int tunerFloorDb(const juce::var& stored) {
    return nearestOf(intOr(stored, defaultTunerFloorDb), tuner::floorValues);
}

int tunerReferenceHz(const juce::var& stored) {
    return nearestOf(intOr(stored, defaultTunerReferenceHz), tuner::referenceValues);
}

int tunerDisplay(const juce::var& stored) {
    const int v = intOr(stored, defaultTunerDisplay);
    return v == 0 || v == 1 ? v : 0;
}

int tunerTuning(const juce::var& stored, int chain) {
    const juce::String text = stored.isVoid() ? juce::String() : stored.toString();
    // The search stays inside the chain's own rows: "guitar-drop-d" stored for chain 1 gives row
    // 4, the first bass row.
    return tuner::tuningIndexFor(text.toStdString(), chain);
}

bool driveSteps(const juce::var& stored) {
    return !stored.isVoid() && static_cast<bool>(stored);
}

juce::File dialogFolder(const juce::var& stored) {
    const juce::String path = stored.isVoid() ? juce::String() : stored.toString();
    // Checked first because juce::File expects an absolute path; a relative or empty text goes
    // straight to the documents folder.
    if (juce::File::isAbsolutePath(path)) {
        const juce::File folder(path);
        if (folder.isDirectory()) return folder;
    }
    return juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
}

juce::File existingFolder(const juce::File& folder) {
    for (juce::File f = folder; f != juce::File(); f = f.getParentDirectory()) {
        if (f.isDirectory()) return f;
        // The parent of a root folder is the root itself, so without this exit a missing root
        // would loop forever.
        if (f.getParentDirectory() == f) break;
    }
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory);
}

int landscapeView(const juce::var& stored) {
    const juce::String text = stored.isVoid() ? ChoiceLists::landscapeViews[0] : stored.toString();
    return ChoiceLists::indexOrFirst(ChoiceLists::landscapeViews, text);
}

int landscapeFps(const juce::var& stored) {
    return intOr(stored, defaultLandscapeFps) < 60 ? 30 : 60;
}

int screenView(const juce::var& stored, int setupDefault) {
    return juce::jlimit(1, 5, intOr(stored, setupDefault));
}

int wipers(const juce::var& stored) {
    return juce::jlimit(0, 3, intOr(stored, defaultWipers));
}

int searchlights(const juce::var& stored) {
    // Negative numbers are masked too: -1 gives 3, both on.
    return intOr(stored, 0) & 3;
}

}  // namespace velomamp::settings
