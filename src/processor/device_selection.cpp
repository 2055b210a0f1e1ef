// The captured device and its measured positions by name. Device indices and
// position fractions are not stable between machines (each has its own device
// list, and a control's positions are named), so the state keeps the device's
// shown name and each measured control's position name beside the parameters,
// and after a restore the names decide which index and fraction to set.
// Everything here runs on the message thread.

#include <cmath>
#include <utility>
#include <vector>

#include "constants/products.h"
#include "processor/amp_processor.h"
#include "processor/state_blob.h"

namespace velomamp {

namespace {

juce::Identifier positionNameId(int index) {
    return "preamp_meas" + juce::String(index + 1) + "_pos";
}

// A capture's metadata or a rig's description can name a device or a
// position at any length; the state keeps the names a file name could be
// (see state::maxNameBytes) and finds a device of a longer name by its index.
bool keptAsName(const juce::String& name) {
    return name.isNotEmpty() && name.getNumBytesAsUTF8() <= state::maxNameBytes;
}

juce::String positionParamId(int index) {
    return "preamp_meas" + juce::String(index + 1);
}

// The framework's float comparison (relative to the larger magnitude).
bool near(float a, float b) {
    return juce::approximatelyEqual(a, b);
}

}  // namespace

juce::File AmpProcessor::dataFolder() const {
    const char* id = productRef.id != nullptr ? productRef.id : "";
    return productDataFolder(id, folderRoots.userData);
}

juce::File AmpProcessor::factoryFolder() const {
    return device::factoryFolder(juce::String::fromUTF8(productRef.id), folderRoots);
}

float AmpProcessor::rawValue(const char* id) const {
    auto* value = tree.getRawParameterValue(id);
    return value != nullptr ? value->load() : 0.0f;
}

void AmpProcessor::storeDeviceName(const juce::String& name) {
    if (keptAsName(name))
        tree.state.setProperty(deviceNameId, name, nullptr);
    else
        tree.state.removeProperty(deviceNameId, nullptr);
}

juce::String AmpProcessor::storedDeviceName() const {
    return tree.state[deviceNameId].toString();
}

void AmpProcessor::setPendingDevice(const juce::String& name, int index) {
    capturedBlock.missingDevice = name;
    capturedBlock.selectedIndex = index;
}

bool AmpProcessor::onDeviceChanged(bool clearFirst) {
    // A prepare on the host's thread may be reselecting the device.
    const juce::ScopedLock passes(passLock);
    const float v = rawValue("preamp_device");
    auto& block = capturedBlock;
    if (block.selectedIndex != static_cast<int>(std::nearbyint(v))) return false;
    seenDevice = v;
    if (block.missingDevice.isNotEmpty()) {
        // The state asked for a device this machine lacks: keep asking for it.
        storeDeviceName(block.missingDevice);
        recordSeenValues(v);
        return true;
    }
    storeDeviceName(block.selectedName);
    for (int n = 0; n < 6; ++n) {
        if (clearFirst) tree.state.removeProperty(positionNameId(n), nullptr);
        onMeasuredPositionChanged(n);
    }
    return true;
}

void AmpProcessor::recordSeenValues(float device) {
    seenDevice = device;
    for (int n = 0; n < 6; ++n)
        seenPositions[static_cast<size_t>(n)] = rawValue(positionParamId(n).toRawUTF8());
}

void AmpProcessor::onMeasuredPositionChanged(int index) {
    const juce::ScopedLock passes(passLock);
    if (index < 0 || index >= 6) return;
    const float x = rawValue(positionParamId(index).toRawUTF8());
    const juce::String name = capturedBlock.positionName(index, x);
    if (keptAsName(name))
        tree.state.setProperty(positionNameId(index), name, nullptr);
    else
        tree.state.removeProperty(positionNameId(index), nullptr);
    seenPositions[static_cast<size_t>(index)] = x;
}

void AmpProcessor::syncMeasuredPositions() {
    const juce::ScopedLock passes(passLock);
    const float v = rawValue("preamp_device");
    if (resolveCountdown > 0 || !snapshotTaken) {
        // Values a restore is still resolving are not the user's edits.
        recordSeenValues(v);
    } else if (near(v, seenDevice)) {
        for (int n = 0; n < 6; ++n) {
            const float x = rawValue(positionParamId(n).toRawUTF8());
            if (near(x, seenPositions[static_cast<size_t>(n)]))
                seenPositions[static_cast<size_t>(n)] = x;
            else
                onMeasuredPositionChanged(n);
        }
    } else {
        onDeviceChanged(true);
    }
    snapshotTaken = true;
}

void AmpProcessor::resolveRestoredDevice() {
    const juce::ScopedLock passes(passLock);
    if (resolveCountdown <= 0) return;
    --resolveCountdown;
    auto& block = capturedBlock;
    auto* device = tree.getParameter("preamp_device");
    const juce::String name = storedDeviceName();
    std::vector<std::pair<juce::RangedAudioParameter*, float>> pending;
    bool finished = true;

    const auto forgetMissing = [&block] {
        if (block.missingDevice.isNotEmpty()) {
            block.missingDevice.clear();
            // The device pass then selects the device anew.
            block.selectedIndex = -1;
        }
    };

    // The positions are resolved once the device is in place.
    bool positionsNext = true;
    if (name.isEmpty()) {
        forgetMissing();
    } else if (device != nullptr && !near(device->getValue(), resolvedDevice)) {
        // The host or the user chose a device since the restore: theirs wins.
        if (onDeviceChanged(true))
            resolvedDevice = device->getValue();
        else {
            finished = false;
            positionsNext = false;
        }
    } else if (const int i = block.deviceIndexByName(name); i >= 0) {
        forgetMissing();
        if (device != nullptr) {
            const float target = device->convertTo0to1(static_cast<float>(i));
            if (!near(device->getValue(), target)) {
                pending.emplace_back(device, target);
                resolvedDevice = target;
            }
        }
        // A device found by its alias or rig id is in place too, or its
        // positions would never be resolved.
        const bool inPlace = block.holdsDevice(name);
        if (!inPlace) {
            finished = false;
            positionsNext = false;
        }
    } else {
        // Not on this machine: the block keeps no device and reports it missing.
        const int r = static_cast<int>(std::nearbyint(rawValue("preamp_device")));
        if (block.missingDevice != name || block.selectedIndex != r) {
            block.missingDevice = name;
            block.select(r);
        }
        finished = false;
        positionsNext = false;
    }

    if (positionsNext) {
        const bool loaded = block.player.active;
        for (int n = 0; n < 6; ++n) {
            const juce::String stored = tree.state[positionNameId(n)].toString();
            auto* parameter = tree.getParameter(positionParamId(n));
            if (stored.isEmpty() || parameter == nullptr) continue;
            auto& resolved = resolvedPositions[static_cast<size_t>(n)];
            const float now = parameter->getValue();
            if (!near(now, resolved)) {
                // Moved since the restore: the new position is the one to keep.
                onMeasuredPositionChanged(n);
                resolved = now;
                continue;
            }
            if (loaded && block.positionName(n, rawValue(positionParamId(n).toRawUTF8())) == stored) continue;
            const auto& tones = block.player.stage.tones;
            int index = -1;
            int count = 0;
            if (loaded && n < static_cast<int>(tones.size()) && tones[static_cast<size_t>(n)].sweep <= 0) {
                const auto& positions = tones[static_cast<size_t>(n)].positions;
                count = static_cast<int>(positions.size());
                for (int k = 0; k < count && index < 0; ++k)
                    if (juce::String::fromUTF8(positions[static_cast<size_t>(k)].value.c_str()) == stored)
                        index = k;
            }
            if (index < 0) {
                if (!loaded) finished = false;
                continue;
            }
            const float target =
                count == 1 ? 0.0f : static_cast<float>(index) / static_cast<float>(count - 1);
            if (!near(now, target)) {
                pending.emplace_back(parameter, target);
                resolved = parameter->convertTo0to1(parameter->convertFrom0to1(target));
            }
        }
    }

    if (!pending.empty()) {
        work.beginGesture();
        for (auto& [parameter, value] : pending) parameter->setValueNotifyingHost(value);
        work.endGesture();
    }
    if (finished) resolveCountdown = 0;
}

}  // namespace velomamp
