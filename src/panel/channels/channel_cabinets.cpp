/*
 * Manages the cabinet side of a channel: the list of impulse response files, the cabinet slots,
 * and the copying of dropped folders. userIrFolder builds the list with factory files first and
 * user files after them, and the look-ups by index, name or content key work on that list until it
 * is rebuilt. Slots resolve to cabinet text, from a factory preset, saved text or a default, which
 * is parsed and sent to the processor for synthesis. Until the stored cab_ir_from changes, the
 * requested text is reported as the current drawn cabinet.
 */
#include "panel/channels/channels.h"

#include <mutex>

#include "cabinets/cabinet_state.h"
#include "cabinets/cabinet_toml.h"
#include "cabinets/factory_presets.h"
#include "cabinets/user_irs.h"
#include "devices/device_folders.h"

namespace velomamp::channels {

namespace {

constexpr juce::int64 maxIrBytes = 8388608;
const juce::String irExtensions = "wav;aif;aiff";

// Names starting with a dot are left out, which also drops the "._" companion files macOS writes
// next to real ones.
bool hasIrExtension(const juce::File& file) {
    return file.hasFileExtension(irExtensions) && !file.getFileName().startsWith(".");
}

// Components of a relative path that climb out of where it starts.
bool climbs(const juce::String& relative) {
    // Only a whole ".." component counts, with either slash: "IRs/../x.wav" and "IRs\..\x.wav"
    // climb, "IRs/a..b.wav" does not.
    juce::StringArray parts;
    parts.addTokens(relative.replaceCharacter('\\', '/'), "/", "");
    return parts.contains("..");
}

bool validCabinet(const juce::String& text) {
    return text.isNotEmpty() && cabir::State::fromText(text).second;
}

juce::String toText(const cabir::State& state) {
    return juce::String::fromUTF8(writeCabinetToml(state).c_str());
}

}  // namespace

// Tries to create the folder on each call and ignores failure, so callers that list it check
// isDirectory themselves.
juce::File Channels::userIrsFolder() const {
    const juce::File folder = processor->dataFolder().getChildFile("IRs");
    folder.createDirectory();
    return folder;
}

void Channels::userIrFolder() {
    irFiles.clearQuick();
    factoryIrCount = 0;
    irKeys.clear();
    if (spec->fixedCabs) return;

    const juce::File factory = processor->factoryFolder();
    const juce::File factoryIrs = factory.getChildFile("IRs");
    juce::Array<juce::File> kept;
    // A listed line is used only if it starts with "IRs/", has no ".." component, resolves below
    // the factory IRs folder and names an existing file. Other lines are skipped without an error.
    for (const juce::String& line : device::readFactorySet(factory, processor->product().id)) {
        if (!line.startsWith("IRs/") || climbs(line)) continue;
        const juce::File f = factory.getChildFile(line);
        if (f.isAChildOf(factoryIrs) && f.existsAsFile()) kept.add(f);
    }
    irFiles = irFilesIn(kept, factoryIrs);
    // Marks the border in irFiles: lower indices are factory files, the rest belong to the user.
    // The factory files must therefore be added first.
    factoryIrCount = irFiles.size();

    const juce::File user = userIrsFolder();
    if (user.isDirectory())
        irFiles.addArray(irFilesIn(
            user.findChildFiles(juce::File::findFiles, true, "*", juce::File::FollowSymlinks::noCycles), {}));
    // Keys are cached by index, so they are worthless once the list behind those indices has
    // changed.
    irKeys.clear();
}

juce::Array<juce::File> Channels::irFilesIn(const juce::Array<juce::File>& files, const juce::File& base) {
    juce::Array<juce::File> kept;
    for (const juce::File& f : files)
        if (f.existsAsFile() && hasIrExtension(f) && f.getSize() <= maxIrBytes) kept.add(f);
    const bool withBase = base != juce::File();
    // Natural order puts "Cab 2" before "Cab 10". With a base, files sort by their path below it,
    // which keeps folders together; without one only the file name counts, and equal names stay in
    // the order they were found.
    std::stable_sort(kept.begin(), kept.end(), [&](const juce::File& a, const juce::File& b) {
        if (withBase) {
            const int byPath = a.getRelativePathFrom(base).compareNatural(b.getRelativePathFrom(base), false);
            if (byPath != 0) return byPath < 0;
        }
        return a.getFileName().compareNatural(b.getFileName(), false) < 0;
    });
    return kept;
}

// Strips a leading number and the separators after it: "01-Green_Back" becomes "Green_Back". A
// name made only of digits, such as "412", is kept whole, while "01_" leaves an empty string.
juce::String Channels::cleanIrName(const juce::File& file) {
    const juce::String name = file.getFileNameWithoutExtension();
    int digits = 0;
    while (digits < name.length() && juce::CharacterFunctions::isDigit(name[digits])) ++digits;
    if (digits == 0 || digits == name.length()) return name;
    juce::String rest = name.substring(digits);
    while (rest.isNotEmpty() && juce::String("-_. ").containsChar(rest[0])) rest = rest.substring(1);
    return rest;
}

juce::String Channels::irDisplayName(const juce::File& file) {
    return cleanIrName(file).replaceCharacter('-', ' ').replaceCharacter('_', ' ').trim();
}

// Gives the factory subfolder of a file, such as "Brit/Open" for IRs/Brit/Open/a.wav. The result
// is empty for user files, for an index out of range and for files lying directly in IRs.
juce::String Channels::irRelativePath(int index) const {
    if (index < 0 || index >= std::min(irFiles.size(), factoryIrCount)) return {};
    const juce::File folder = irFiles.getReference(index).getParentDirectory();
    const juce::File irs = processor->factoryFolder().getChildFile("IRs");
    if (!folder.isAChildOf(irs)) return {};
    return folder.getRelativePathFrom(irs).replaceCharacter('\\', '/');
}

// Only factory files are matched against the default name. Without a match the first file of the
// list is taken, and -1 means the list is empty.
int Channels::defaultIrIndex() const {
    const int factory = std::min(irFiles.size(), factoryIrCount);
    for (int i = 0; i < factory; ++i)
        if (cleanIrName(irFiles.getReference(i)).equalsIgnoreCase(spec->defaultCab)) return i;
    return irFiles.isEmpty() ? -1 : 0;
}

juce::String Channels::userIrName() const {
    return stateText("cab_ir_user").isNotEmpty() ? stateText("cab_ir_name") : juce::String();
}

int Channels::currentIrIndex() {
    const juce::String name = userIrName();
    if (name.isEmpty()) return -1;
    // Names are tried first because they cost no file access. The second pass compares content
    // keys, which may load each file, and still finds a file that was renamed. Of several files
    // with the same name the first wins, so factory files come before user files.
    for (int i = 0; i < irFiles.size(); ++i)
        if (irFiles.getReference(i).getFileNameWithoutExtension() == name) return i;
    const juce::String key = stateText("cab_ir_user");
    for (int i = 0; i < irFiles.size(); ++i)
        if (irKeyAt(i) == key) return i;
    return -1;
}

juce::String Channels::irKeyAt(int index) {
    irKeys.resize(static_cast<size_t>(irFiles.size()));
    if (index < 0 || index >= irFiles.size()) return {};
    auto& key = irKeys[static_cast<size_t>(index)];
    // Computed on first use. A file that is too large or cannot be read gets an empty key, which
    // is remembered too, so it is not read again until the list is rebuilt.
    if (!key) {
        const juce::File& file = irFiles.getReference(index);
        juce::MemoryBlock bytes;
        key = file.getSize() <= maxIrBytes && file.loadFileAsData(bytes) ? processor->embeddedIrKey(bytes)
                                                                         : juce::String();
    }
    return *key;
}

// A match found only by content means the file was renamed, which counts as stale. With the name
// unchanged, the content keys decide, and an unreadable file is not reported as stale.
bool Channels::userIrStale() {
    const int c = currentIrIndex();
    if (c < 0) return false;
    if (irFiles.getReference(c).getFileNameWithoutExtension() != userIrName()) return true;
    const juce::String key = irKeyAt(c);
    return key.isNotEmpty() && key != stateText("cab_ir_user");
}

// The name is stored without its extension because currentIrIndex compares it in that form.
// Forward slashes keep the stored path the same on each platform.
void Channels::noteUserIrFile(const juce::File& file) {
    juce::ValueTree root = state();
    root.setProperty("cab_ir_name", file.getFileNameWithoutExtension(), nullptr);
    root.setProperty(
        "cab_ir_from",
        file.getRelativePathFrom(processor->dataFolder().getChildFile("IRs")).replaceCharacter('\\', '/'),
        nullptr);
}

bool Channels::cabOn() const {
    return plain("cab_on") > 0.5f;
}

void Channels::setCabOn(bool on) {
    if (on != cabOn()) setIfDifferent("cab_on", on ? 1.0f : 0.0f);
}

// Uses the slot stored for this product, or the selected entry's own slot if none is stored. The
// clamp keeps an old or damaged value within the slots: a stored 5 with three slots gives 2.
int Channels::cabSlot() const {
    const int slots = static_cast<int>(spec->cabSlots.size());
    if (slots < 2) return 0;
    const juce::var* stored = state().getChildWithName(spec->key).getPropertyPointer("cabinet_slot");
    const int slot = stored != nullptr ? static_cast<int>(*stored) : entry(pairEven(selected())).cabSlot;
    return juce::jlimit(0, slots - 1, slot);
}

// The position of the name in the table is used as the index into the presets, so both must keep
// the same order. A null or unknown name, or a position past the presets, gives -1.
std::pair<const std::vector<cabir::catalog::FactoryPreset>*, int> Channels::findFactoryCab(
    const char* name, const std::array<const char*, 12>& table, int mode) {
    // The catalogues build themselves once and are then only read; the lock
    // keeps the first look-up of each mode to one thread.
    static std::mutex lock;
    const std::lock_guard<std::mutex> guard(lock);
    const auto& presets = cabir::catalog::factoryPresets(mode);
    int i = -1;
    for (size_t n = 0; n < table.size() && name != nullptr && i < 0; ++n)
        if (std::string_view(table[n]) == name) i = static_cast<int>(n);
    return {&presets, i >= 0 && i < static_cast<int>(presets.size()) ? i : -1};
}

namespace {

const cabir::catalog::FactoryPreset* slotPreset(const kestwell::RoverSpec::CabSlot& slot) {
    if (slot.preset == nullptr) return nullptr;
    // Mode 1 is searched before mode 2, so a name present in both resolves to mode 1. The returned
    // pointer refers into the catalogue and is not owned by the caller.
    for (int mode : {1, 2}) {
        const auto [presets, i] =
            Channels::findFactoryCab(slot.preset, cabir::catalog::presetNames(mode), mode);
        if (i >= 0) return &(*presets)[static_cast<size_t>(i)];
    }
    return nullptr;
}

cabir::State defaultCabinet(const kestwell::RoverSpec::CabSlot& slot) {
    cabir::State s;
    s.box = slot.box != nullptr ? slot.box : "";
    s.back = cabir::backOwn;
    s.wall = false;
    s.horn = slot.horn;
    s.horn_db = 0.0;
    s.mic_a = cabir::Mic{true, std::string(), -0.3, 0.0, 0.05, 0.0};
    s.mic_b = cabir::Mic{false, "u87", 0.4, 0.0, 0.25, 0.0};
    s.blend = 0.5;
    // The second microphone is off by default; a slot that names one switches it on and changes
    // the blend.
    if (slot.mic != nullptr) {
        s.mic_b = cabir::Mic{true, slot.mic, 0.0, 0.0, 0.3, 0.0};
        s.blend = 0.35;
    }
    s.align = true;
    s.invert = false;
    s.shift = 0.0;
    s.eq = cabir::Eq{};
    return s;
}

}  // namespace

juce::String Channels::cabSlotName(int slot) const {
    if (slot < 0 || slot >= static_cast<int>(spec->cabSlots.size())) return {};
    const auto* preset = slotPreset(spec->cabSlots[static_cast<size_t>(slot)]);
    return preset != nullptr ? preset->label : juce::String();
}

juce::String Channels::cabSlotText(int slot) const {
    if (slot < 0 || slot >= static_cast<int>(spec->cabSlots.size())) return {};
    const auto& s = spec->cabSlots[static_cast<size_t>(slot)];
    // A slot tied to a preset ignores saved text. Other slots use the text saved under their key,
    // falling back to the default cabinet when it is missing or does not parse.
    if (s.preset != nullptr) {
        const auto* preset = slotPreset(s);
        return preset != nullptr ? toText(preset->state) : juce::String();
    }
    const juce::String kept = productProperty(cabSlotKey(slot)).toString();
    return validCabinet(kept) ? kept : toText(defaultCabinet(s));
}

juce::Identifier Channels::cabSlotKey(int slot) {
    return juce::Identifier("cabinet_slot_" + juce::String(slot));
}

juce::String Channels::drawnCabText() {
    const juce::String from = stateText("cab_ir_from");
    // While cab_ir_from still has the value noted at the request, the requested text is the
    // answer. Once it changes, the request is forgotten and the stored value is used, provided it
    // parses as a cabinet; a plain file path gives an empty string.
    if (drawnText.isNotEmpty() && from == drawnFrom) return drawnText;
    drawnText.clear();
    return validCabinet(from) ? from : juce::String();
}

void Channels::applyDrawnCab(const juce::String& text) {
    if (text.isEmpty()) return;
    const auto [cabinet, valid] = cabir::State::fromText(text);
    // Text equal to the current cabinet is dropped, so repeating the same edit does not start
    // another synthesis.
    if (!valid || text == drawnCabText()) return;
    drawnFrom = stateText("cab_ir_from");
    drawnText = text;
    processor->requestCabSynth(cabinet);
}

void Channels::selectCabSlot(int slot) {
    const int slots = static_cast<int>(spec->cabSlots.size());
    // Stored before cabSlot() is called below, which reads this property back. The choice is kept
    // even if the slot's text turns out not to parse.
    productNode().setProperty("cabinet_slot", juce::jlimit(0, std::max(0, slots - 1), slot), nullptr);
    const juce::String text = cabSlotText(cabSlot());
    const auto [cabinet, valid] = cabir::State::fromText(text);
    if (!valid) return;
    drawnFrom = stateText("cab_ir_from");
    drawnText = text;
    processor->requestCabSynth(cabinet);
}

// Numbers go before the extension and start at 2: if "Cab.wav" exists, "Cab 2.wav" is tried, then
// "Cab 3.wav". Only the part after the last dot counts as the extension, and no file is created.
juce::File Channels::uniqueChildFile(const juce::File& folder, const juce::String& fileName) {
    juce::File candidate = folder.getChildFile(fileName);
    if (!candidate.exists()) return candidate;
    const int dot = fileName.lastIndexOfChar('.');
    const juce::String base = dot < 0 ? fileName : fileName.substring(0, dot);
    const juce::String ext = dot < 0 ? juce::String() : fileName.substring(dot);
    for (int n = 2;; ++n) {
        candidate = folder.getChildFile(base + " " + juce::String(n) + ext);
        if (!candidate.exists()) return candidate;
    }
}

namespace {

// A folder linked to one of its own parents would otherwise be copied for ever.
constexpr int maxCopyDepth = 32;

// Creates the target folder only when a file is about to go into it, so folders without impulse
// responses leave no empty copies.
bool copyAsItIs(const juce::File& from, const juce::File& to) {
    return to.getParentDirectory().createDirectory() && from.copyFileTo(to);
}

// True when `file`, links resolved, still lies in the dropped tree: a link out
// of it would pull in (or overwrite through) whatever it points at.
bool staysInside(const juce::File& file, const juce::File& realRoot) {
    const std::string real = cabs::realPath(file);
    if (real.empty()) return false;
    const juce::File resolved{juce::String(real)};
    return resolved == realRoot || resolved.isAChildOf(realRoot);
}

int copyIrLevel(const juce::File& source, const juce::File& destination, const juce::File& realRoot,
                const Channels::IrFileCopier& copyFile, int depth) {
    // A link back to a parent still lies inside the tree and passes staysInside, so this depth
    // check is what ends such a loop.
    if (depth > maxCopyDepth) return 0;
    int copied = 0;
    for (const juce::File& child :
         source.findChildFiles(juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false,
                               "*", juce::File::FollowSymlinks::yes)) {
        if (!staysInside(child, realRoot)) continue;
        if (child.isDirectory()) {
            copied += copyIrLevel(child, destination.getChildFile(child.getFileName()), realRoot, copyFile,
                                  depth + 1);
        } else if (hasIrExtension(child)) {
            // A failed copy is left out of the count and does not stop the remaining files.
            if (copyFile(child, destination.getChildFile(child.getFileName()))) ++copied;
        }
    }
    return copied;
}

}  // namespace

int Channels::copyIrTree(const juce::File& source, const juce::File& destination,
                         const IrFileCopier& copyFile) {
    // The root is resolved as well, because staysInside compares resolved paths; if the dropped
    // folder were itself reached through a link, its own files would otherwise seem to lie
    // outside.
    const std::string realRoot = cabs::realPath(source);
    if (realRoot.empty()) return 0;
    return copyIrLevel(source, destination, juce::File{juce::String(realRoot)},
                       copyFile ? copyFile : IrFileCopier(copyAsItIs), 0);
}

}  // namespace velomamp::channels
