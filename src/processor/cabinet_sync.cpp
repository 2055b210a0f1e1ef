// The cabinet as the timer keeps it: the slot is bound to the render's cabinet
// stage (one convolver, planned by the slot's prepare), and each pass brings
// the shaping, the chosen response and pending commits into it.
#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "cabinets/factory_ir_library.h"
#include "constants/choice_lists.h"
#include "constants/factory_irs.h"
#include "processor/amp_processor.h"

namespace velomamp {

namespace {

bool onMessageThread() {
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    return manager == nullptr || manager->isThisTheMessageThread();
}

constexpr std::int32_t slopeDb[] = {6, 12, 18, 24, 48};

std::int32_t slopeOf(const std::atomic<float>* value) {
    const float v = value != nullptr ? value->load() : 1.0f;
    const int i = std::isfinite(v) ? static_cast<int>(std::nearbyint(std::clamp(v, 0.0f, 4.0f))) : 1;
    return slopeDb[i];
}

juce::String pathsOf(const cabs::FolderRoots& roots) {
    juce::String key = roots.userData.getFullPathName();
    for (const auto& root : roots.shareRoots) key << "\n" << root.getFullPathName();
    return key;
}

}  // namespace

// The factory caches live for the whole process. A processor on the system's
// folders shares the program's; one pointed elsewhere (tests) gets one per
// set of folders, kept as long.
cabs::FactoryIrLibrary& factoryLibraryFor(const cabs::FolderRoots& roots) {
    static const juce::String systemKey = pathsOf(cabs::FolderRoots::system());
    const auto key = pathsOf(roots);
    if (key == systemKey) return cabs::FactoryIrLibrary::shared();
    static std::mutex mutex;
    static std::map<juce::String, std::unique_ptr<cabs::FactoryIrLibrary>> libraries;
    const std::lock_guard lock(mutex);
    auto& library = libraries[key];
    if (library == nullptr) library = std::make_unique<cabs::FactoryIrLibrary>(roots);
    return *library;
}

void AmpProcessor::bindCabinet() {
    render.bindCabinet(cabinet.slot.convolver.convolver, [this](double rate, int block, int channels) {
        const bool planned = cabinet.slot.prepare(rate, block, channels, productRef.isBass());
        // The prepare emptied the slot: the next pass loads the choice again.
        cabinet.marks.cabIrChanged.exchange(true);
        return planned;
    });
}

cabs::IrChoice AmpProcessor::cabinetChoice() const {
    const auto* value = tree.getRawParameterValue("cab_ir");
    return cabs::IrChoice::fromState(tree.state, value != nullptr ? value->load() : 29.0f, irStore,
                                     {juce::String::fromUTF8(productRef.id), productRef.isBass()},
                                     channels != nullptr && channels->usesCabSlots(),
                                     factoryLibraryFor(folderRoots));
}

juce::String AmpProcessor::missingIrName() const {
    return cabinetChoice().missingName;
}

bool AmpProcessor::installCabIr(std::shared_ptr<const juce::MemoryBlock> bytes, const juce::String& tag,
                                std::shared_ptr<const cabs::CabParts> parts) {
    return cabinet.installed.install(std::move(bytes), tag, std::move(parts));
}

void AmpProcessor::syncCabinet() {
    const bool bass = productRef.isBass();
    const auto& c = bound.cab;
    const auto on = [](const std::atomic<float>* v) { return v != nullptr && v->load() > 0.5f; };
    const auto plain = [](const std::atomic<float>* v, float fallback) {
        return v != nullptr ? v->load() : fallback;
    };
    cabs::IrShaping shaping;
    shaping.trimOn = !bass && on(c.trimOn);
    shaping.trim = plain(c.trim, 1.0f);
    shaping.highPassOn = !bass && on(c.hpfOn);
    shaping.highPassHz = plain(c.hpfHz, 80.0f);
    shaping.highPassSlope = slopeOf(c.hpfSlope);
    shaping.lowPassOn = !bass && on(c.lpfOn);
    shaping.lowPassHz = plain(c.lpfHz, 7000.0f);
    shaping.lowPassSlope = slopeOf(c.lpfSlope);
    shaping.invert = on(c.phase);
    cabinet.slot.setShaping(shaping);

    auto& slot = cabinet.slot;
    const cabs::CabinetProduct cabinetProduct{juce::String::fromUTF8(productRef.id), bass};
    const auto* cabIr = tree.getRawParameterValue("cab_ir");
    const int index = cabIr != nullptr
                          ? ChoiceLists::indexForValue(cabIr->load(), ChoiceLists::factoryIrNames)
                          : cabs::defaultFactoryIrIndex;

    if (!onMessageThread()) {
        // A prepare on the host's thread: reload what the last pass chose,
        // without touching the state.
        if (!cabinet.marks.cabIrChanged.exchange(false)) return;
        if (cabinet.missing.load()) {
            slot.clear();
        } else if (const auto* user = cabinet.userImpulse.load()) {
            slot.loadFromMemory(user->getData(), user->getSize());
        } else {
            const auto ir = factoryLibraryFor(folderRoots).get(cabinetProduct, index);
            if (ir.data != nullptr && ir.size > 0)
                slot.loadFromMemory(ir.data, static_cast<std::size_t>(ir.size));
        }
        return;
    }

    // A new factory pick drops the user response, unless it is the first
    // index seen after construction or a restore.
    if (!cabinet.keepUser && index != cabinet.index) {
        if (tree.state.hasProperty("cab_ir_user")) {
            for (const char* key : {"cab_ir_user", "cab_ir_name", "cab_ir_from"})
                tree.state.removeProperty(key, nullptr);
        }
        adoptFirstUserIr(tree.state);
        dropDrawnRequests();
    }
    cabinet.keepUser = false;
    cabinet.index = index;

    const auto choice = cabinetChoice();
    cabinet.userImpulse.store(choice.data);
    const bool missing = choice.missingName.isNotEmpty();
    cabinet.missing.store(missing);
    render.cabSilence.store(missing);

    const bool reload = cabinet.marks.cabIrChanged.exchange(false);
    const auto tag = choice.sourceTag();
    if (reload || tag != cabinet.loadedTag) {
        cabinet.loadedTag = tag;
        if (missing) {
            slot.clear();
            installCabIr(nullptr, tag, nullptr);
        } else if (choice.data != nullptr) {
            slot.loadFromMemory(choice.data->getData(), choice.data->getSize());
            auto holder = std::make_shared<const juce::MemoryBlock>(*choice.data);
            installCabIr(std::move(holder), tag,
                         choice.userKey == cabinet.marks.drawnKey ? cabinet.marks.drawnParts : nullptr);
        } else {
            const auto ir = factoryLibraryFor(folderRoots).get(cabinetProduct, choice.factoryIndex);
            if (ir.data == nullptr || ir.size <= 0) {
                // A guitar product keeps what it played; a bass product has
                // no factory responses and goes silent.
                if (bass) {
                    slot.clear();
                    installCabIr(nullptr, tag, nullptr);
                }
            } else {
                slot.loadFromMemory(ir.data, static_cast<std::size_t>(ir.size));
                installCabIr(
                    std::make_shared<const juce::MemoryBlock>(ir.data, static_cast<std::size_t>(ir.size)),
                    tag, nullptr);
            }
        }
    }
    slot.retryCommit();
}

void AmpProcessor::resyncCabinet() {
    cacheMissingFactoryIr();
    const auto choice = cabinetChoice();
    cabinet.missing.store(choice.missingName.isNotEmpty());
    cabinet.userImpulse.store(choice.data);
    // A restored "cab_ir" is not a user's factory pick. The next pass loads
    // what the state names when its tag differs from what plays (a drawn
    // cabinet adopted meanwhile has raised the reload request itself).
    cabinet.keepUser = true;
}

}  // namespace velomamp
