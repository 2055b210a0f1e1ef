/*
 * Runs one device chosen from the library: its player, the loading of its models, its file gains
 * and the fitting of its dry path. select builds the player's state and plans the fits; pump and
 * serveFit, called repeatedly, hand loads and fits to a pool thread, and their results come back
 * as posted calls. Those calls check a token for the block's life, and generation counters tell
 * results for an earlier device apart. Loads go before fits, and no fit is planned until
 * syncCapturedBlock has run once.
 */
#include "devices/block/captured_block.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <juce_events/juce_events.h>

namespace velomamp::core {

using tarnwick::rigplayer::Alignment;
using tarnwick::rigplayer::Bytes;
using tarnwick::rigplayer::RigPlayer;

// Counts from 1 in the id: prefix "amp" with n = 0 gives "amp_sel1".
juce::String selectorParamId(const juce::String& prefix, int n) {
    return prefix + "_sel" + juce::String(n + 1);
}

CapturedBlock::CapturedBlock() {
    fileGain[0].store(1.0f);
    fileGain[1].store(1.0f);
}

CapturedBlock::~CapturedBlock() {
    // Completions still on their way find the token gone and touch nothing.
    aliveToken.reset();
}

namespace {

// Runs on the pool thread, so it must not read the block: the poster is a copy.
void postWith(const std::function<void(std::function<void()>)>& poster, std::function<void()> call) {
    // Without a poster the call goes to the message thread.
    if (poster)
        poster(std::move(call));
    else
        juce::MessageManager::callAsync(std::move(call));
}

}  // namespace

// A missing device unloads and mutes the block, an empty library unloads and unmutes it, and
// otherwise the chosen entry is copied and the player is set up anew. The models themselves arrive
// later, through pump.
void CapturedBlock::select(int index) {
    selectedIndex = index;
    // Raising both generations makes results still on their way count as outdated. The tone flag
    // comes last because it reads the player just cleared.
    const auto unload = [&] {
        selectedName.clear();
        pack.reset();
        ++fitGeneration;
        fitQueue.clear();
        player.clear();
        ++loadGeneration;
        loadedFile[0].clear();
        loadedFile[1].clear();
        fileGain[0].store(1.0f);
        fileGain[1].store(1.0f);
        hasToneControls = hasToneShaping();
    };
    if (missingDevice.isNotEmpty()) {
        // Cleared so that a load delivered later cannot unmute a block whose device is missing.
        unmuteOnInstall = false;
        unload();
        muted.store(true);
        return;
    }
    // A block that was muted stays silent until a load has been delivered, not merely until the
    // device is chosen.
    unmuteOnInstall = muted.load();
    if (library.packs.isEmpty()) {
        unmuteOnInstall = false;
        muted.store(false);
        unload();
        return;
    }
    const auto count = static_cast<unsigned>(library.packs.size());
    // As unsigned, a negative index is larger than any count, so -1 falls back to entry 0 just as
    // one past the end does.
    const Pack& entry = library.packs.getReference(static_cast<unsigned>(index) < count ? index : 0);
    selectedName = entry.shownName();
    // A shared copy: the reader and the fit asks keep it alive even when the library list changes
    // or another device is selected.
    auto fresh = std::make_shared<const Pack>(entry);
    const std::function<Bytes(const std::string&)> reader = [held = fresh](const std::string& name) {
        const juce::MemoryBlock block =
            device::DeviceLibrary::readEntry(*held, juce::String::fromUTF8(name.c_str()));
        const auto* data = static_cast<const std::byte*>(block.getData());
        return Bytes(data, data + block.getSize());
    };

    // Only the first stage of kind 0 is played; without one the player stays cleared and inactive.
    const device::DeviceLibrary::Stage* nam = nullptr;
    for (const auto& s : fresh->rig.chain)
        if (s.kind == 0) {
            nam = &s;
            break;
        }
    player.clear();
    if (nam != nullptr && !nam->controlSet.files.empty()) {
        RigPlayer& p = player;
        p.stage = *nam;
        p.inputGain.store(tarnwick::rigplayer::linearGain(p.stage.inputDb));
        p.outputGain.store(tarnwick::rigplayer::linearGain(p.stage.outputDb));
        p.updateStageFilters();
        p.readEntry = reader;
        const auto& set = p.stage.controlSet;
        // Captures that name the same file share one model: files a, b, a give the list {a, b} and
        // the map {0, 1, 0}.
        p.captureModel.assign(set.files.size(), -1);
        for (std::size_t i = 0; i < set.files.size(); ++i) {
            const std::string& name = set.files[i].file;
            auto it =
                std::find_if(p.files.begin(), p.files.end(), [&](const auto& f) { return f.name == name; });
            if (it == p.files.end()) {
                p.files.push_back({name, nullptr});
                it = p.files.end() - 1;
            }
            p.captureModel[i] = static_cast<int>(it - p.files.begin());
        }
        for (const auto& c : set.controls) p.settings[c.name] = device::controlText(c);
        for (const auto& c : set.controls) {
            // The gain control is the first with role 1, a positive sweep and at least one value
            // that reads as a step number. Its position comes from its default text, or is 0 when
            // that is no number.
            if (c.role != 1 || c.sweep <= 0) continue;
            if (std::none_of(c.values.begin(), c.values.end(),
                             [](const std::string& v) { return device::stepNumber(v).has_value(); }))
                continue;
            p.gainControl = c.name;
            p.gainSteps = c.sweep;
            p.gainPosition = device::stepNumber(p.settings[c.name]).value_or(0);
            break;
        }
        const auto check = tarnwick::rigplayer::planKnob(set, p.settings, p.gainControl, p.gainPosition,
                                                         p.xfadeCentre, p.xfadeWidth, p.dbPerStep);
        if (check.captureLower < 0)
            for (const auto& c : set.controls)
                if (tarnwick::rigplayer::snapToCapture(set, p.settings, c.name, p.settings[c.name]) !=
                    nullptr)
                    break;
        // Tones and blends without a default start at their reference.
        for (const auto& t : p.stage.tones)
            p.toneValues[t.name] = t.defaultValue.empty() ? t.reference : t.defaultValue;
        for (const auto& b : p.stage.blends)
            p.blendValues[b.name] = b.defaultValue.empty() ? b.reference : b.defaultValue;
        p.alignment = tarnwick::rigplayer::buildAlignment(set);
        p.modelRates.assign(p.files.size(), std::numeric_limits<double>::quiet_NaN());
        // With a rig id the label is the same at every load; without one it carries the player's
        // generation number.
        p.rigLabel = set.rigId.empty() ? "load:" + std::to_string(p.generation) : "rig:" + set.rigId;
        p.carryLag(p.alignment, true);
        p.rebuildAlignment();
        p.active = true;
        // Filters and bands are rebuilt for both slots only in a prepared player; before that just
        // the blend gains are brought up to date.
        if (p.prepared) {
            p.rebuildFilters(0);
            p.rebuildBands(0);
            p.rebuildFilters(1);
            p.rebuildBands(1);
            p.rebuildBlend();
        } else {
            p.updateBlendGains();
        }
        p.update();
    }
    // A load begun for the earlier device no longer matches this number, so its file name is not
    // recorded. The gains stay at 1 until updateFileGain finds a loaded file that matches.
    ++loadGeneration;
    loadedFile[0].clear();
    loadedFile[1].clear();
    fileGain[0].store(1.0f);
    fileGain[1].store(1.0f);
    // Set after the player was rebuilt, so an active player has to be updated once more to take up
    // the new crossfade.
    player.xfadeCentre = 0.5;
    player.xfadeWidth = lastSmooth ? 1.0 : 0.0;
    if (player.active) player.update();
    // Must come before rebuildRecords, which takes the cache key and the asks from pack.
    pack = std::move(fresh);
    ++fitGeneration;
    rebuildRecords();
    if (tonesAtReference) applyControls();
    lastGain = -1.0f;
    lastMeasPos.fill(-1.0f);
    lastSelector = {-1, -1};
    hasToneControls = hasToneShaping();
}

// ---- Fit planning -----------------------------------------------------------------------

void CapturedBlock::rebuildRecords() {
    fitQueue.clear();
    fits.clear();
    packMatches.clear();
    // This is why syncCapturedBlock calls here again after enabling fits: a device selected
    // earlier got no plan.
    if (!player.fitsEnabled || pack == nullptr || !player.active) return;
    const auto& set = player.stage.controlSet;
    // Matches that come with the device itself; these files are not fitted. A capture without a
    // file name counts as matched too.
    packMatches = tarnwick::rigplayer::buildAlignment(set).cleanMatches;
    const bool allMatched = std::all_of(set.files.begin(), set.files.end(), [&](const auto& f) {
        return f.file.empty() || packMatches.count(f.file) != 0;
    });
    if (allMatched) return;
    // The modification stamp is part of the key, so a device file that has changed is fitted
    // afresh.
    cacheKey = pack->path.getFullPathName() + "|" + juce::String(pack->modified);
    if (const auto it = fitCache.find(cacheKey); it != fitCache.end()) {
        // An empty cached result also ends the planning: the files were tried and nothing better
        // was found.
        if (!it->second.empty()) applyFits(it->second);
        return;
    }
    for (const auto& f : set.files) {
        if (f.file.empty() || packMatches.count(f.file) != 0) continue;
        // Several captures may name one file; it is asked for once.
        if (std::any_of(fitQueue.begin(), fitQueue.end(),
                        [&](const FitAsk& a) { return a.controlSet.files.front().file == f.file; }))
            continue;
        // One file per ask, with copies of all it needs, because the pool thread must not read the
        // player. Small asks also let loads in between.
        FitAsk ask;
        ask.pack = pack;
        ask.controlSet = set;
        ask.controlSet.files = {f};
        ask.inputTrimDb = player.stage.inputDb;
        ask.alignment = player.alignment;
        fitQueue.push_back(std::move(ask));
    }
}

void CapturedBlock::applyFits(const CleanMatches& results) {
    RigPlayer& p = player;
    Alignment a = p.alignment;
    a.cleanMatches = packMatches;
    // emplace keeps an entry that is already there, so the device's own match wins over a fitted
    // one. Starting from packMatches drops earlier fits, so callers pass the full set.
    for (const auto& [name, match] : results) a.cleanMatches.emplace(name, match);
    // Called while the player still holds the old alignment; the new one is moved in afterwards.
    p.carryLag(a, false);
    p.alignment = std::move(a);
    if (p.active) {
        const int captures[2] = {p.slotCaptureA, p.slotCaptureB};
        for (int k = 0; k < 2; ++k) {
            const int c = captures[k];
            const std::uint64_t m =
                c >= 0 && c < static_cast<int>(p.captureModel.size())
                    ? static_cast<std::uint64_t>(p.captureModel[static_cast<std::size_t>(c)] + 1)
                    : 0;
            // The upper 32 bits hold the model number counted from 1, with 0 for no capture, and
            // the lower bits its delay. A file index of 2 gives 3 << 32 plus the delay. One store
            // keeps both together for a reader on another thread.
            p.slotDelay[static_cast<std::size_t>(k)].store((m << 32) |
                                                           p.delayOfModel(m, *p.slotStage[k].load()));
        }
    }
    p.rebuildAlignment();
}

// True as soon as one tone qualifies: a stepped one with bands at some position, or a swept one
// with sections or with an acceptable trusted range.
bool CapturedBlock::hasToneShaping() const {
    for (const auto& t : player.stage.tones) {
        if (t.sweep <= 0 && std::any_of(t.positions.begin(), t.positions.end(),
                                        [](const auto& p) { return !p.bands.empty(); }))
            return true;
        if (t.sweep > 0 && !t.sections.empty()) return true;
        if (t.sweep > 0) {
            const bool noRange = t.trustedLoHz <= 0.0 && t.trustedHiHz <= 0.0 && t.trustedLoIndex == 0 &&
                                 t.trustedHiIndex == 0;
            const bool consistent = t.trustedLoIndex <= t.trustedHiIndex &&
                                    (t.trustedHiHz <= 0.0 || t.trustedLoHz < t.trustedHiHz);
            // With two or more trusted levels, a range that is set must be in order: indices 4 to
            // 2 do not count, while an upper limit of 0 Hz means none is given.
            if (t.trustedLevels < 2 || noRange || consistent) return true;
        }
    }
    return false;
}

// ---- Selectors and parking ---------------------------------------------------------------

juce::Array<CapturedBlock::Selector> CapturedBlock::selectors() const {
    juce::Array<Selector> out;
    if (!player.active) return out;
    for (const auto& c : player.stage.controlSet.controls) {
        // Role 1 is left out, as is a control with fewer than two values, which offers no choice.
        if (c.role == 1 || c.values.size() < 2) continue;
        Selector s;
        s.name = juce::String::fromUTF8(c.name.c_str());
        for (const auto& v : c.values) s.values.add(juce::String::fromUTF8(v.c_str()));
        const juce::String def = juce::String::fromUTF8(device::controlText(c).c_str());
        // A default that is not in the list gives -1, which becomes the first value.
        s.index = std::max(0, s.values.indexOf(def, false));
        out.add(s);
    }
    return out;
}

void CapturedBlock::applyControls() {
    // Loops over a copy, so setControl may change the player's stage meanwhile.
    const auto tones = player.stage.tones;
    for (const auto& t : tones) player.setControl(t.name, t.reference);
}

juce::String CapturedBlock::positionName(int control, float value) const {
    if (!player.active || control < 0 || control >= static_cast<int>(player.stage.tones.size())) return {};
    const auto& tone = player.stage.tones[static_cast<std::size_t>(control)];
    const int n = static_cast<int>(tone.positions.size());
    if (tone.sweep > 0 || n == 0) return {};
    // Spreads 0 to 1 evenly over the positions: with 4 of them, 0.6 gives 1.8 and so index 2.
    // Values outside the range go to the nearest end.
    const int i = std::clamp(static_cast<int>(std::lrint(value * static_cast<float>(n - 1))), 0, n - 1);
    return juce::String::fromUTF8(tone.positions[static_cast<std::size_t>(i)].value.c_str());
}

// Separate passes give a shown name anywhere in the list precedence over an alias, and an alias
// over a rig id.
int CapturedBlock::deviceIndexByName(const juce::String& name) const {
    const auto& list = library.packs;
    for (int i = 0; i < list.size(); ++i)
        if (list.getReference(i).shownName() == name) return i;
    for (int i = 0; i < list.size(); ++i)
        if (list.getReference(i).alias.isNotEmpty() && list.getReference(i).alias == name) return i;
    // A channel whose device was missing when the state was saved names it by
    // its rig id.
    for (int i = 0; i < list.size(); ++i)
        if (list.getReference(i).rigId.isNotEmpty() && list.getReference(i).rigId == name) return i;
    return -1;
}

bool CapturedBlock::holdsDevice(const juce::String& name) const {
    // Without this an empty name would match a device that has no alias or rig id.
    if (name.isEmpty()) return false;
    if (selectedName == name) return true;
    return pack != nullptr && (pack->shownName() == name || pack->alias == name || pack->rigId == name);
}

// ---- Loading --------------------------------------------------------------------------------

void CapturedBlock::pump(juce::ThreadPool* pool) {
    // This upkeep runs on every call, even without a pool.
    for (auto& s : player.fixedStages) s.collectGarbage();
    player.freeRetiredTables();
    player.commitFilters();
    updateFileGain();
    if (pool == nullptr) return;
    auto job = player.nextLoadJob();
    if (!job) return;
    // The pool takes a copyable function, so the job travels behind a shared pointer.
    auto shared = std::make_shared<RigPlayer::LoadJob>(std::move(*job));
    std::weak_ptr<int> weak = aliveToken;
    const int generation = loadGeneration;
    auto waiting = loadsWaiting;
    // Counted before the job is queued, so a running fit sees it at its next check and gives way;
    // the job counts itself off when it starts. The counter is shared and outlives the block.
    waiting->fetch_add(1);
    pool->addJob([this, weak, shared, generation, waiting, poster = post] {
        waiting->fetch_sub(1);
        auto loaded = std::make_shared<RigPlayer::Loaded>(RigPlayer::prepareLoaded(std::move(*shared)));
        // The block may be gone by now; only the posted call, guarded by the
        // token, may look at it.
        auto deliver = [this, weak, loaded, generation] {
            if (weak.lock() == nullptr) return;
            installLoaded(std::move(*loaded), generation);
            if (unmuteOnInstall) {
                unmuteOnInstall = false;
                muted.store(false);
            }
            if (onModelsInstalled) onModelsInstalled();
        };
        postWith(poster, std::move(deliver));
    });
}

// Two generations are checked: the player's decides whether the model is placed, the block's
// whether its file name is recorded.
void CapturedBlock::installLoaded(RigPlayer::Loaded loaded, int generation) {
    RigPlayer& p = player;
    // Read before the move below and before install takes the model, as both empty the pointer.
    const bool current = generation == loadGeneration && loaded.prepared != nullptr;
    RigPlayer::Loaded local = std::move(loaded);
    // Cleared for outdated and failed loads too; serveFit starts nothing while it is set.
    p.jobInFlight = false;
    bool placed = false;
    if (local.generation == p.generation && p.active) {
        // Keeps the bytes just read if the file has none yet. Model ids count from 1, so id 3
        // belongs to files[2].
        if (local.bytesRead && local.bytes && !local.bytes->empty() && local.modelId >= 1 &&
            local.modelId <= p.files.size() && !p.files[static_cast<std::size_t>(local.modelId - 1)].bytes)
            p.files[static_cast<std::size_t>(local.modelId - 1)].bytes = local.bytes;
        const unsigned slot = static_cast<unsigned>(local.slot) & 1u;
        tarnwick::nam::NamStage& stage = p.fixedStages[slot];
        if (local.prepared && stage.install(std::move(local.prepared))) {
            p.placeModel(slot, &stage, local.modelId);
            placed = true;
        } else {
            const std::uint64_t r = p.request.load();
            // The lowest bit of a request names its slot. It is withdrawn only when it is for this
            // slot, so a request for the other one survives.
            if (r != 0 && (r & 1u) == slot) p.request.store(0);
            p.failedSlot.store(static_cast<int>(slot) + 1);
        }
    }
    // The file name follows the model that plays, so the file gain does too.
    if (current && placed) {
        loadedFile[static_cast<std::size_t>(local.slot & 1)] = juce::String::fromUTF8(local.fileName.c_str());
        updateFileGain();
    }
}

void CapturedBlock::updateFileGain() {
    if (!player.active) return;
    const auto& files = player.stage.controlSet.files;
    const int captures[2] = {player.slotCaptureA, player.slotCaptureB};
    for (int k = 0; k < 2; ++k) {
        const int c = captures[k];
        if (c < 0 || c >= static_cast<int>(files.size())) continue;
        const auto& f = files[static_cast<std::size_t>(c)];
        // While a slot's new capture is still loading, the old model plays on and keeps its gain.
        // Once the names agree, the file's output level applies: -6 dB gives about 0.5.
        if (juce::String::fromUTF8(f.file.c_str()) != loadedFile[static_cast<std::size_t>(k)]) continue;
        fileGain[static_cast<std::size_t>(k)].store(static_cast<float>(std::pow(10.0, f.outputDb / 20.0)));
    }
}

// ---- Fitting ------------------------------------------------------------------------------------

void CapturedBlock::serveFit(juce::ThreadPool* pool) {
    // One fit at a time; the next starts on a later call.
    if (fitBusy || fitQueue.empty() || pool == nullptr) return;
    // A load the audio thread waits for goes first: the pool has one thread.
    if (player.jobInFlight || player.request.load() != 0) return;
    auto ask = std::make_shared<FitAsk>(fitQueue.front());
    // Taken off the queue while it runs; an interrupted ask returns to the front unless the plan
    // has changed.
    fitQueue.erase(fitQueue.begin());
    const int generation = fitGeneration;
    fitBusy = true;
    std::weak_ptr<int> weak = aliveToken;
    auto waiting = loadsWaiting;
    pool->addJob([this, weak, ask, generation, waiting, poster = post] {
        bool interrupted = false;
        auto results = std::make_shared<CleanMatches>(fitOne(
            *ask, [waiting] { return waiting->load() > 0; }, &interrupted));
        auto deliver = [this, weak, ask, generation, results, interrupted] {
            if (weak.lock() == nullptr) return;
            // Cleared before acceptFits, which stores to the cache only when no fit is running.
            fitBusy = false;
            if (interrupted) {
                // Tried again once the load has gone through.
                if (generation == fitGeneration) fitQueue.insert(fitQueue.begin(), *ask);
                return;
            }
            acceptFits(generation, std::move(*results));
        };
        postWith(poster, std::move(deliver));
    });
}

void CapturedBlock::acceptFits(int generation, CleanMatches results) {
    if (generation != fitGeneration) return;
    for (auto& [name, match] : results) fits[name] = match;
    // Passes all fits gathered so far, because applyFits starts again from the device's own
    // matches.
    if (!results.empty()) applyFits(fits);
    // Cached once the queue is empty, so a partial set is not later taken for a complete one.
    if (fitQueue.empty() && !fitBusy) fitCache[cacheKey] = fits;
}

// ---- Blend sync -------------------------------------------------------------------------------------

void syncCapturedBlock(CapturedBlock& block, float ampBlendWet, std::optional<float> wetOverride,
                       float ampBlendHz, bool fullBandBlend) {
    auto& p = block.player;
    const float wet = wetOverride ? *wetOverride : ampBlendWet;
    const float hz = fullBandBlend ? 20000.0f : ampBlendHz;
    if (!p.fitsEnabled) {
        p.fitsEnabled = true;
        block.rebuildRecords();
    }
    const float dry = 1.0f - wet;
    // Written as a negated equality so that a remembered NaN counts as a change. A new NaN is
    // ignored, and an infinite value is remembered but not passed on.
    if (!(dry == p.lastBlendDry) && !std::isnan(dry)) {
        p.lastBlendDry = dry;
        if (std::isfinite(dry)) {
            const float v = std::clamp(dry, 0.0f, 1.0f);
            p.blendBlock.blendAmount.store(v);
            p.blendBlock.blend = v;
        }
    }
    if (!(hz == p.lastBlendHz) && !std::isnan(hz)) {
        p.lastBlendHz = hz;
        if (std::isfinite(hz)) {
            // 20000 and above means full band; anything lower is held between 20 and 2000, so 5000
            // gives 2000.
            const float v = hz >= 20000.0f ? 20000.0f : (hz < 20.0f ? 20.0f : std::min(hz, 2000.0f));
            p.blendBlock.crossoverHz.store(v);
        }
    }
}

}  // namespace velomamp::core
