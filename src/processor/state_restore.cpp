// The processor's state: the cached blob the host saves, and the restore of a
// blob the host gives back.
#include <cmath>
#include <utility>

#include "app/free_memory.h"
#include "cabinets/factory_ir_library.h"
#include "constants/choice_lists.h"
#include "constants/factory_irs.h"
#include "processor/amp_processor.h"
#include "processor/state_blob.h"

namespace velomamp {

namespace {

bool onMessageThread() {
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    return manager != nullptr && manager->isThisTheMessageThread();
}

tarnwick::appkit::StateRefusal refuse(const tarnwick::appkit::StateRefusal& refusal) {
    juce::Logger::writeToLog("Saved state refused: " + refusal.reason);
    return refusal;
}

}  // namespace

void AmpProcessor::getStateInformation(juce::MemoryBlock& destination) {
    if (onMessageThread() && pendingRestores.load() <= 0) {
        // The saved names must describe what plays now.
        syncCapturedDevice();
        syncMeasuredPositions();
        rebuildStateBlob(true);
    }
    const juce::ScopedLock lock(stateLock);
    if (givenState.data() != nullptr)
        destination.replaceAll(givenState.data(), givenState.size());
    else
        destination = stateBlob;
}

juce::MemoryBlock AmpProcessor::saveStateNow() {
    jassert(onMessageThread());
    juce::MemoryBlock block;
    getStateInformation(block);
    return block;
}

void AmpProcessor::writeProductHeader(juce::ValueTree& root) const {
    state::writeProductHeader(productRef, root);
}

void AmpProcessor::embedCabIrs(juce::ValueTree& root) {
    state::embedCabIrs(irStore, root);
}

bool AmpProcessor::checkProductChain(const juce::ValueTree& root) const {
    return state::checkProductChain(productRef, root);
}

void AmpProcessor::rebuildStateBlob(bool force) {
    if (pendingRestores.load() > 0) return;
    blobTicks = std::min(blobTicks, 9) + 1;
    bool structureChanged = work.active != blobActive || blobSnapRefs.size() != work.snaps.size();
    for (size_t i = 0; !structureChanged && i < work.snaps.size(); ++i) {
        const auto node = work.snaps[i] ? *work.snaps[i] : juce::ValueTree();
        structureChanged = !(node == blobSnapRefs[i]);
    }
    if (!force && !((structureChanged || stateDirty.load()) && blobTicks >= 10)) return;

    auto root = work.toValueTree();
    embedCabIrs(root);
    writeProductHeader(root);
    const int lines = inputLines.load();
    root.setProperty("input",
                     juce::isPositiveAndBelow(lines, ChoiceLists::inputLineKeys.size())
                         ? ChoiceLists::inputLineKeys[lines]
                         : juce::String(),
                     nullptr);
    auto block = state::encode(root);

    stateDirty.store(false);
    blobTicks = 0;
    blobActive = work.active;
    blobSnapRefs.clear();
    for (const auto& slot : work.snaps) blobSnapRefs.push_back(slot ? *slot : juce::ValueTree());
    const juce::ScopedLock lock(stateLock);
    stateBlob.swapWith(block);
    givenState = {};
}

void AmpProcessor::setStateInformation(const void* data, int size) {
    restoreCheckedState(data, size);
}

tarnwick::appkit::StateRefusal AmpProcessor::restoreCheckedState(const void* data, int size) {
    const auto refusal = restoreGivenState(data, size);
    // The trees of a state taken or refused are freed by now, and a large
    // one's blocks would otherwise stay with the process.
    tarnwick::appkit::handBackFreedMemory();
    return refusal;
}

tarnwick::appkit::StateRefusal AmpProcessor::restoreGivenState(const void* data, int size) {
    stateReceived.store(true);
    // Read, and kept for the state, without a byte-order mark in front (see
    // withoutByteOrderMark): a state saved after it is as the program writes
    // one.
    juce::MemoryBlock unmarked;
    const auto bytes = state::withoutByteOrderMark(data, size, unmarked);
    tarnwick::appkit::StateRefusal refusal;
    auto root = state::decode(bytes.data(), static_cast<int>(bytes.size()), refusal);
    if (!root.isValid()) return refuse(refusal);
    if (!checkProductChain(root))
        return refuse({"made for another chain (" + root["chain"].toString() + ")"});
    // Settings of its own are never dropped to keep a state within its
    // bound: a state holding more than any of ours is refused whole.
    if (auto reason = state::refusalOfOwnParts(root, ownNames, state::TakenFrom::savedState);
        reason.isNotEmpty())
        return refuse({reason});
    const int lines = ChoiceLists::inputLineKeys.indexOf(root["input"].toString());
    if (lines >= 0) inputLines.store(lines);
    ++pendingRestores;
    if (onMessageThread()) {
        // Restored here and now, so the caller's bytes stand for the state
        // until it is written anew, read where they are: a copy would be one
        // more state's size at the peak of a large load.
        {
            const juce::ScopedLock lock(stateLock);
            givenState = bytes;
        }
        restoreState(root);
        const juce::ScopedLock lock(stateLock);
        // Not written anew while another restore waits: the bytes are kept.
        if (givenState.data() != nullptr) stateBlob.replaceAll(givenState.data(), givenState.size());
        givenState = {};
        return {};
    }
    {
        const juce::ScopedLock lock(stateLock);
        stateBlob.replaceAll(bytes.data(), bytes.size());
        givenState = {};
    }
    juce::MessageManager::callAsync([self = juce::WeakReference<AmpProcessor>(this), root]() mutable {
        auto* processor = self.get();
        if (processor == nullptr) return;
        processor->restoreState(std::exchange(root, {}));
        tarnwick::appkit::handBackFreedMemory();
    });
    return {};
}

std::size_t AmpProcessor::largestStateBytes() const noexcept {
    return state::largestBlobBytes;
}

void AmpProcessor::migrateLegacyParameters(juce::ValueTree& root) const {
    state::migrateLegacyParameters(productRef, root);
}

void AmpProcessor::migrateLegacyCab(juce::ValueTree& root) {
    const cabs::CabinetProduct cabinetProduct{juce::String::fromUTF8(productRef.id), productRef.isBass()};
    state::migrateLegacyCab(productRef, root, irStore, [this, &cabinetProduct] {
        const auto row = factoryLibraryFor(folderRoots).get(cabinetProduct, cabs::defaultFactoryIrIndex);
        juce::MemoryBlock bytes;
        if (row.data != nullptr && row.size > 0 && row.row == cabs::defaultFactoryIrIndex)
            bytes.append(row.data, static_cast<size_t>(row.size));
        return bytes;
    });
}

void AmpProcessor::restoreState(juce::ValueTree root) {
    prepareTakenState(root, state::TakenFrom::savedState);
    // Whether this is a workspace is settled before a refused live part
    // leaves it without one.
    const bool workspace = state::isWorkspaceTree(root);
    state::refuseUnfitParts(root, tree);

    if (!work.busy) {
        work.busy = true;
        if (workspace) {
            work.holdDepth = 0;
            work.gestureDepth = 0;
            work.holdLabel.clear();
            const int saved = state::savedSlotCount(root, work.count);
            state::restoreWorkspace(work, root);
            for (auto& history : work.histories) history = Workspace::SlotHistory{};
            work.reset();
            if (work.onEvent) work.onEvent(Workspace::eventRestore);
            if (work.onChange) work.onChange();
            if (saved != work.count && work.onCountMismatch) work.onCountMismatch(saved, work.count);
            cleanRevision = work.revision;
            const int schema = root.hasProperty("schema") ? static_cast<int>(root["schema"]) : 0;
            work.busy = false;
            if (schema < 2) resyncAfterStateChange();
        } else {
            work.busy = false;
        }
    }
    if (root.hasType(tree.state.getType())) {
        tree.replaceState(root);
        work.clear();
        resyncAfterStateChange();
    }
    resolveRestoredDevice();
    --pendingRestores;
    rebuildStateBlob(true);
}

void AmpProcessor::resyncAfterStateChange() {
    resolveCountdown = restoreResolveTicks;
    ++stateGeneration;

    // A device the state names but this machine lacks stays asked for.
    auto& block = capturedBlock;
    const juce::String name = storedDeviceName();
    if (name.isNotEmpty() && block.deviceIndexByName(name) < 0) {
        const int c = static_cast<int>(std::nearbyint(rawValue("preamp_device")));
        if (block.missingDevice != name || block.selectedIndex != c) {
            block.missingDevice = name;
            block.select(c);
        }
    } else if (block.missingDevice.isNotEmpty()) {
        block.missingDevice.clear();
        block.selectedIndex = -1;
    }

    resyncCabinet();
    if (channels != nullptr) channels->channelFromParameter();

    // The restored values are where the timer's passes start from, not edits.
    seenDevice = rawValue("preamp_device");
    if (auto* device = tree.getParameter("preamp_device")) resolvedDevice = device->getValue();
    for (int n = 0; n < 6; ++n) {
        const float x = rawValue(("preamp_meas" + juce::String(n + 1)).toRawUTF8());
        seenPositions[static_cast<size_t>(n)] = x;
        resolvedPositions[static_cast<size_t>(n)] = x;
    }
}

}  // namespace velomamp
