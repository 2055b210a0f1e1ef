// How cabinet responses come into the processor: files the user picks, drawn
// cabinets rendered on the cabinet pool, the first file of the user's folder,
// and what a restored state or loaded preset needs before it is installed.
#include "cabinets/cabinet_toml.h"
#include "cabinets/ir_decode.h"
#include "processor/amp_processor.h"
#include "processor/state_blob.h"
#include "synth/drawn_cab.h"

namespace velomamp {

void AmpProcessor::notifyStateChanged() {
    updateHostDisplay(ChangeDetails().withNonParameterStateChanged(true));
}

juce::File AmpProcessor::userIrFolder() const {
    return cabs::userIrFolder(juce::String::fromUTF8(productRef.id), folderRoots);
}

bool AmpProcessor::loadUserIrFile(const juce::File& file) {
    auto state = tree.state;
    if (cabs::storeUserIrFile(irStore, state, file, userIrFolder()).isEmpty()) return false;
    dropDrawnRequests();
    notifyStateChanged();
    return true;
}

void AmpProcessor::adoptFirstUserIr(juce::ValueTree& state) {
    cabs::adoptFirstUserIr(state, irStore, {juce::String::fromUTF8(productRef.id), productRef.isBass()},
                           userIrFolder());
}

void AmpProcessor::bindDrawnCabinets() {
    cabs::DrawnCabRequests::Host host;
    host.stateTree = [this] { return tree.state; };
    host.store = &irStore;
    host.marks = &cabinet.marks;
    // The adoption is one edit of the workspace; a state that counted as
    // saved still counts as saved afterwards.
    host.asEdit = [this](const std::function<void()>& adopt) {
        const bool wasSaved = work.revision == cleanRevision;
        work.beginGesture();
        adopt();
        work.endGesture();
        if (wasSaved && !work.busy) cleanRevision = work.revision;
        notifyStateChanged();
    };
    cabinet.drawn = std::make_unique<cabs::DrawnCabRequests>(
        cabinetPool, cabinetJobToken,
        [this](const cabir::State& state) {
            return cabir::synth::renderDrawnCab(cabinet.renderer, state, false);
        },
        std::move(host));
}

void AmpProcessor::requestDrawnOnce(const cabir::State& state, const juce::String& text) {
    cabinet.drawn->requestDrawnOnce(state, text);
}

void AmpProcessor::requestCabSynth(const cabir::State& state) {
    const int generation = ++cabinet.latestRequest;
    const std::uint32_t epoch = stateGeneration.load();
    cabinetPool.addJob([this, alive = std::weak_ptr<int>(cabinetJobToken), generation, state, epoch] {
        // A newer request supersedes this one before it costs anything. The
        // destructor waits for a running job, so the processor is whole here.
        if (cabinet.latestRequest.load() != generation) return;
        auto drawn = cabir::synth::renderDrawnCab(cabinet.renderer, state, false);
        juce::MessageManager::callAsync([this, alive, generation, state, epoch, drawn = std::move(drawn)] {
            if (alive.expired()) return;
            finishCabSynth(generation, state, epoch, drawn);
        });
    });
}

void AmpProcessor::dropDrawnRequests() {
    // A drawn cabinet asked for before (the channel's own, asked for when the
    // processor was made) must not land on a response picked since: it
    // replaced the pick a moment later, and the cabinet that played was not
    // the one chosen.
    ++cabinet.latestRequest;
}

void AmpProcessor::finishCabSynth(int generation, const cabir::State& state, std::uint32_t epoch,
                                  const cabs::DrawnCab& drawn) {
    if (drawn.wav == nullptr || drawn.wav->getSize() == 0) return;
    if (cabinet.latestRequest.load() != generation) return;
    // A result asked for before a restore is never the restored state's own:
    // a state that names no drawn cabinet plays the response it names (a
    // factory pick, say), and the one asked for before would replace it, so
    // the next start would play another cabinet than the one saved.
    if (epoch != stateGeneration.load()) {
        if (channels != nullptr) channels->resetCabCache();
        return;
    }
    cabinet.lastAppliedRequest = generation;
    cabs::adoptDrawnCab(tree.state, state, *drawn.wav, drawn.parts, irStore, cabinet.marks);
    notifyStateChanged();
}

void AmpProcessor::cacheMissingFactoryIr() {
    if (productRef.isBass()) return;
    const auto choice = cabinetChoice();
    if (choice.missingName.isEmpty() || choice.userKey.isNotEmpty()) return;
    if (tree.state.getProperty("cab_ir_user").toString().isNotEmpty()) return;
    if (choice.factoryIndex > 30) return;
    factoryLibraryFor(folderRoots).loadOnDemand(juce::String::fromUTF8(productRef.id), choice.factoryIndex);
}

void AmpProcessor::rerenderMissingDrawnCabs(const juce::ValueTree& node) {
    if (!node.isValid()) return;
    if (!node.hasType("state")) {
        for (const auto& child : node) rerenderMissingDrawnCabs(child);
        return;
    }
    const auto text = node.getProperty("cab_ir_from").toString();
    if (text.isEmpty()) return;
    const auto [state, ok] = cabir::State::fromText(text);
    if (!ok) return;
    const auto user = node.getProperty("cab_ir_user").toString();
    if (user.isEmpty() || irStore.find(user) == nullptr) requestDrawnOnce(state, text);
}

juce::String AmpProcessor::prepareTakenState(juce::ValueTree& root, state::TakenFrom from) {
    cabs::restoreEmbeddedIrs(irStore, root);
    state::stripProductHeader(root);
    // A state or preset from outside keeps no more than the program can write
    // back within its largest state, and all of its own settings or nothing.
    if (auto refusal = state::boundCarriedStates(root, ownNames, from); refusal.isNotEmpty()) return refusal;
    migrateLegacyParameters(root);
    migrateLegacyCab(root);
    if (productRef.defaultCabText != nullptr)
        rerenderMissingDrawnCabs(root);
    else
        adoptFirstUserIr(root);
    return {};
}

void AmpProcessor::startCabinet() {
    auto& state = tree.state;
    if (productRef.defaultCabText != nullptr && state.isValid() && state.hasType("state")) {
        const auto text = productRef.defaultCabText();
        if (const auto [definition, ok] = cabir::State::fromText(text); ok) {
            for (const char* key : {"cab_ir_user", "cab_ir_name", "cab_ir_from"})
                state.removeProperty(key, nullptr);
            state.setProperty("cab_ir_name", juce::String::fromUTF8(definition.box.c_str()), nullptr);
            state.setProperty("cab_ir_from", text, nullptr);
            const auto cached = cabs::drawnCabCache(text);
            if (cached.wav != nullptr && cached.wav->getSize() != 0)
                cabs::adoptDrawnCab(state, definition, *cached.wav, cached.parts, irStore, cabinet.marks);
            else
                requestDrawnOnce(definition, text);
            return;
        }
    }
    adoptFirstUserIr(state);
}

}  // namespace velomamp
