#include "panel/channels/presets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "app/file_read.h"
#include "app/file_replace.h"
#include "app/free_memory.h"
#include "app/number_text.h"
#include "app/utf8_check.h"
#include "app/xml_outline.h"
#include "app/xml_reader.h"
#include "cabinets/cabinet_state.h"

namespace velomamp::channels {

namespace {

const juce::Identifier presetId{"preset"};
const juce::Identifier presetSoundId{"presetSound"};

// Far deeper than any state we write (root, product, channel) yet shallow
// enough that the recursive XML reader cannot run out of stack.
constexpr int maxXmlDepth = 32;
constexpr int maxEmbeddedIrs = 16;

using tarnwick::appkit::finiteNumber;

// Both names lead to one file (a name differing only in letter case, on a
// file system that ignores case).
bool sameFile(const juce::File& a, const juce::File& b) {
    struct stat sa {
    }, sb{};
    return ::stat(a.getFullPathName().toRawUTF8(), &sa) == 0 &&
           ::stat(b.getFullPathName().toRawUTF8(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// One rename that never replaces another file. A rename onto another name
// of the same file goes through a temporary name, which a plain rename would
// treat as nothing to do.
bool moveWithoutReplacing(const juce::File& from, const juce::File& to) {
    const juce::String sourcePath = from.getFullPathName(), targetPath = to.getFullPathName();
    const char* source = sourcePath.toRawUTF8();
    const char* target = targetPath.toRawUTF8();
    if (sameFile(from, to)) {
        const juce::String stepPath =
            to.getSiblingFile(".rename-" + juce::String::toHexString(juce::Random().nextInt64()))
                .getFullPathName();
        if (::renameat2(AT_FDCWD, source, AT_FDCWD, stepPath.toRawUTF8(), RENAME_NOREPLACE) != 0)
            return false;
        if (::rename(stepPath.toRawUTF8(), target) == 0) return true;
        ::rename(stepPath.toRawUTF8(), source);
        return false;
    }
    if (::renameat2(AT_FDCWD, source, AT_FDCWD, target, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
    // A file system without the no-replace rename: a hard link cannot replace either.
    if (::link(source, target) == 0) {
        ::unlink(source);  // should this fail the preset merely keeps its old name as well
        return true;
    }
    if (errno == EEXIST || to.exists()) return false;
    return ::rename(source, target) == 0;
}

// What the system said when an operation on a preset's file failed, taken
// from errno right after the failing call.
juce::String systemReason(const char* failed, int error) {
    return "The preset file could not be " + juce::String(failed) + ": " +
           juce::String(std::strerror(error)) + ".";
}

// What a file name may hold on Linux: 255 bytes.
constexpr int maxFileNameBytes = 255;

// A preset's file in `folder` under exactly this name: the framework's child
// lookup would read a name starting with "~" as a home folder.
juce::File childNamed(const juce::File& folder, const juce::String& fileName) {
    return juce::File(folder.getFullPathName() + juce::File::getSeparatorString() + fileName);
}

}  // namespace

bool Presets::fail(const juce::String& why, const juce::File& file) {
    lastError = why;
    lastFile = file;
    return false;
}

bool Presets::succeed(const juce::String& stored, const juce::String& typed) {
    lastError.clear();
    lastFile = juce::File();
    // Shorter than the typed name without the characters the framework's
    // legal-name rule removes: that rule had to cut it.
    nameShortened = stored.length() < typed.removeCharacters("\"#@,;:<>*^|?\\/").length();
    return true;
}

Presets::FileKind Presets::fileKind() const {
    const juce::String key = processor->product().id;
    return {key, "." + key.toLowerCase()};
}

juce::File Presets::folder(const juce::String&) const {
    const juce::File presets = processor->dataFolder().getChildFile("Presets");
    presets.createDirectory();
    return presets;
}

juce::File Presets::fileFor(const FileKind& kind, const juce::String& name) const {
    return childNamed(folder(kind.first), storedName(kind, name) + kind.second);
}

juce::String Presets::storedName(const juce::String& name) const {
    return storedName(fileKind(), name);
}

juce::String Presets::storedName(const FileKind& kind, const juce::String& name) const {
    if (name.isNotEmpty() && !name.containsChar('/')) {
        const juce::File same = childNamed(folder(kind.first), name + kind.second);
        if (same.exists() || same.isSymbolicLink()) return name;
    }
    juce::String legal = juce::File::createLegalFileName(name);
    const int room = maxFileNameBytes - static_cast<int>(kind.second.getNumBytesAsUTF8()) -
                     tarnwick::appkit::temporaryNameExtraBytes;
    while (static_cast<int>(legal.getNumBytesAsUTF8()) > room) legal = legal.dropLastCharacters(1);
    return legal;
}

bool Presets::exists(const juce::String& name) const {
    return name.isNotEmpty() && fileFor(fileKind(), name).existsAsFile();
}

void Presets::setParam(juce::ValueTree tree, const juce::String& id, float value) {
    juce::ValueTree param = tree.getChildWithProperty("id", id);
    if (param.isValid()) param.setProperty("value", value, nullptr);
}

juce::String Presets::snapshot() const {
    Channels& ch = *channels;
    const auto& spec = *ch.spec;
    juce::ValueTree copy = processor->parameters().copyState();
    setParam(copy, "in_trim", 0.0f);
    if (const char* legacy = processor->product().legacyInputOffsetId; legacy != nullptr)
        copy.removeProperty(legacy, nullptr);
    setParam(copy, "preamp_smooth", 1.0f);
    setParam(copy, "preamp_device", 0.0f);
    copy.removeChild(copy.getChildWithProperty("id", juce::String(spec.channelParam)), nullptr);
    copy.removeChild(copy.getChildWithName(spec.key), nullptr);

    const juce::ValueTree live = ch.state().getChildWithName(spec.key);
    juce::ValueTree product(spec.key);
    const int selected = ch.selected();
    product.setProperty("active", selected, nullptr);
    const int cur = ch.pairEven(selected);
    for (int i = 0; i < ch.count(); ++i) {
        if (spec.channelsFixed && (i & 1) != 0) continue;
        const juce::ValueTree stored = live.getChildWithProperty("i", i);
        juce::ValueTree c("channel");
        c.setProperty("i", i, nullptr);
        const bool isCur = i == cur;
        if (spec.channelsFixed) c.setProperty("played", isCur ? selected : ch.select(i), nullptr);
        for (const juce::String& id : ch.channelIds) {
            const juce::var* value = stored.getPropertyPointer(id);
            const double v = isCur              ? ch.plain(id)
                             : value != nullptr ? static_cast<double>(*value)
                                                : ch.channelDefault(i, id);
            c.setProperty(id, v, nullptr);
        }
        for (int kind = 0; kind < 4; ++kind) {
            const char* k = voicingKinds[static_cast<size_t>(kind)];
            c.setProperty(k, isCur ? ch.voicing(kind) : static_cast<bool>(stored.getProperty(k, false)),
                          nullptr);
        }
        const int def = ch.defaultIrIndex();
        const juce::String defaultName = def >= 0 && def < ch.irFiles.size()
                                             ? ch.irFiles.getReference(def).getFileNameWithoutExtension()
                                             : "";
        c.setProperty("cabinet",
                      isCur                           ? juce::var(ch.userIrName())
                      : stored.hasProperty("cabinet") ? stored.getProperty("cabinet")
                                                      : juce::var(defaultName),
                      nullptr);
        if (spec.fixedCabs)
            c.setProperty("cabinet_slot",
                          isCur                                ? juce::var(ch.cabSlot())
                          : stored.hasProperty("cabinet_slot") ? stored.getProperty("cabinet_slot")
                                                               : juce::var(ch.entry(i).cabSlot),
                          nullptr);
        product.appendChild(c, nullptr);
    }
    for (int n = 0; n < static_cast<int>(spec.cabSlots.size()); ++n)
        product.setProperty(Channels::cabSlotKey(n), ch.cabSlotText(n), nullptr);
    copy.appendChild(product, nullptr);

    const std::unique_ptr<juce::XmlElement> xml = copy.createXml();
    const juce::String text =
        xml != nullptr ? xml->toString(juce::XmlElement::TextFormat().singleLine()) : "";
    std::uint64_t h = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty();)
        h = h * 101u + static_cast<std::uint64_t>(p.getAndAdvance());
    return juce::String::toHexString(static_cast<juce::int64>(h));
}

bool Presets::isChanged() const {
    const juce::String name = channels->productProperty(presetId).toString();
    return name.isNotEmpty() && channels->productProperty(presetSoundId).toString() != snapshot();
}

void Presets::markLoaded(const juce::String& name) {
    if (!channels->state().getChildWithName(channels->spec->key).isValid()) return;
    const HostGesture gesture(*processor);
    channels->setProductProperty(presetId, name);
    channels->setProductProperty(presetSoundId, name.isNotEmpty() ? snapshot() : juce::String());
}

bool Presets::save(const juce::String& typed) {
    // The menu lists the files by their names, so the preset becomes current
    // under the name its file holds, and is ticked there.
    const juce::String name = storedName(typed);
    if (typed.isEmpty()) return fail("The preset has no name.");
    if (name.isEmpty()) return fail("The name holds no character a file name can hold.");
    processor->syncCapturedDevice();
    processor->syncMeasuredPositions();

    // The file carries the name as the current preset, as the live state will
    // once the file is written; the live state only learns it then, so a
    // failed save leaves the previous preset current.
    juce::ValueTree tree = processor->parameters().copyState();
    if (juce::ValueTree product = tree.getChildWithName(channels->spec->key); product.isValid()) {
        product.setProperty(presetId, name, nullptr);
        product.setProperty(presetSoundId, snapshot(), nullptr);
    }
    processor->embedCabIrs(tree);
    processor->writeProductHeader(tree);
    const std::unique_ptr<juce::XmlElement> xml = tree.createXml();
    const juce::File file = fileFor(fileKind(), name);
    if (xml == nullptr) return fail("The sound could not be written as a preset.", file);

    if (!file.getParentDirectory().isDirectory()) return fail("The presets folder cannot be created.", file);
    const juce::String text = xml->toString();
    const char* bytes = text.toRawUTF8();
    if (const juce::Result written = tarnwick::appkit::replaceFileWith(file, bytes, std::strlen(bytes));
        written.failed())
        return fail("The preset file could not be written: " + written.getErrorMessage() + ".", file);

    markLoaded(name);
    if (!processor->workspaceBusy()) processor->markSaved();
    return succeed(name, typed);
}

bool Presets::rename(const juce::String& typed) {
    const juce::String cur = channels->productProperty(presetId).toString();
    const juce::String newName = storedName(typed);
    if (typed.isNotEmpty() && newName.isEmpty())
        return fail("The name holds no character a file name can hold.");
    if (newName.isEmpty()) return fail("Choose a different name.");
    if (newName == cur) return fail({});
    const juce::File from = fileFor(fileKind(), cur);
    if (!exists(cur)) return fail("The preset's file is gone.", from);
    const juce::File to = fileFor(fileKind(), newName);
    // On a file system that ignores letter case the new name of a case-only
    // rename finds the preset itself, which is no reason to refuse.
    if (to.exists() && !sameFile(from, to)) return fail("A preset of that name exists.", to);
    if (!moveWithoutReplacing(from, to)) return fail(systemReason("renamed", errno), to);
    {
        const HostGesture gesture(*processor);
        channels->setProductProperty(presetId, newName);
    }
    return succeed(newName, typed);
}

bool Presets::replacesAnother(const juce::String& typed) const {
    const juce::String name = storedName(typed);
    if (!exists(name)) return false;
    const juce::String cur = channels->productProperty(presetId).toString();
    return !exists(cur) || !sameFile(fileFor(fileKind(), cur), fileFor(fileKind(), name));
}

bool Presets::removeCurrent() {
    const juce::String cur = channels->productProperty(presetId).toString();
    if (!exists(cur)) return fail({});
    const juce::File file = fileFor(fileKind(), cur);
    const juce::String path = file.getFullPathName();
    if (std::remove(path.toRawUTF8()) != 0) return fail(systemReason("deleted", errno), file);
    lastError.clear();
    lastFile = juce::File();
    markLoaded({});
    return true;
}

void Presets::load() {
    processor->syncCapturedDevice();
    processor->syncMeasuredPositions();
    juce::ValueTree s = processor->parameters().copyState();
    for (const char* id :
         {"preamp_device_dev", "preamp_meas1_pos", "preamp_meas2_pos", "preamp_meas3_pos", "preamp_meas4_pos",
          "preamp_meas5_pos", "preamp_meas6_pos", "cab_ir_user", "cab_ir_name", "cab_ir_from"})
        s.removeProperty(id, nullptr);
    for (auto* p : processor->parameters().processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p);
            ranged != nullptr && ranged->paramID != "in_trim")
            setParam(s, ranged->paramID, ranged->convertFrom0to1(processor->parameterDefault(*ranged)));
    s.removeChild(s.getChildWithName(channels->spec->key), nullptr);
    processor->adoptFirstUserIr(s);
    if (!processor->workspaceBusy()) processor->storeActiveEntry(s, "Init");
    if (!processor->workspaceBusy()) processor->markSaved();
}

juce::ValueTree Presets::read(const juce::File& file) {
    const auto refuse = [this, &file](const juce::String& why, bool notOurs = false) {
        lastError = "\"" + file.getFileName() + "\": " + why;
        lastNotOurs = notOurs;
        return juce::ValueTree();
    };
    // A FIFO would block the reader for ever and a device such as /dev/zero
    // never ends: only a regular file of a preset's size is read.
    if (!file.exists() && !file.isSymbolicLink()) return refuse("The preset file is missing.");
    if (file.existsAsFile() && file.getSize() > maxFileBytes)
        return refuse("The file is too large to be a preset.");
    juce::MemoryBlock bytes;
    if (const auto readable =
            tarnwick::appkit::readRegularFile(file, static_cast<std::size_t>(maxFileBytes), bytes);
        readable.failed())
        return refuse("The preset file cannot be read: " + readable.reason + ".");
    // The bytes are read as they are, never copied into a string: a copy
    // of the whole file would be one more file's size on top of its tree.
    std::string_view text(static_cast<const char*>(bytes.getData()), bytes.getSize());
    // A byte-order mark some editors write at the start is no part of the
    // preset; one anywhere else still is.
    text.remove_prefix(tarnwick::appkit::xmlByteOrderMarkBytes(text.data(), text.size()));
    if (!tarnwick::appkit::isStrictUtf8(text.data(), text.size()))
        return refuse("The file is not UTF-8 text, so it is no preset.", true);
    // Said where it is: the reader would take the file for no XML at all.
    if (const auto* where = tarnwick::appkit::xmlMisplacedByteOrderMark(text.data(), text.size()))
        return refuse("The file holds " + juce::String(where) + ".");
    if (text.find("<!DOCTYPE") != text.npos || text.find("<!ENTITY") != text.npos)
        return refuse("The file declares its own document type; presets never do.");
    const auto outline = tarnwick::appkit::xmlOutline(text.data(), text.size(), maxXmlDepth);
    if (outline.deepest > maxXmlDepth) return refuse("The file nests too deeply to be a preset.");
    // The framework's reader loops for good on one followed by text.
    if (outline.instructionInside)
        return refuse("The file holds a processing instruction inside the preset; presets never do.");
    // Read as the framework's reader reads it, in time that grows with the
    // file, where that one's grows with the square of the entities in one
    // value; its texts counted, not built, as the preset's value tree has no
    // place for them.
    auto read = tarnwick::appkit::readXml(text.data(), text.size(), true, {maxNodes, false});
    // Presets use a few dozen, and every new one costs the reader more than
    // the one before.
    if (read.failure == tarnwick::appkit::XmlRead::Failure::tooManyNames)
        return refuse("The file holds more different names than a preset can.");
    if (read.failure == tarnwick::appkit::XmlRead::Failure::tooManyAttributes)
        return refuse("The file holds an element with more attributes than a preset can.");
    if (read.failure == tarnwick::appkit::XmlRead::Failure::tooManyNodes)
        return refuse("The file holds more elements, attributes and texts than a preset can.");
    const std::unique_ptr<juce::XmlElement> xml = std::move(read.element);
    if (xml == nullptr) return refuse("The file is not a whole XML document.", true);
    if (!xml->hasTagName("state")) return refuse("The file holds no preset state.", true);
    // The reader takes a text cut inside the root's start or end tag as a
    // whole document, and never looks past the root: a file may end in
    // comments and white space after it, but in nothing else.
    const auto rootEnd = tarnwick::appkit::xmlRootEnd(text.data(), text.size());
    if (rootEnd == text.npos) return refuse("The file is cut short: it ends before the preset does.");
    if (!tarnwick::appkit::endsAfterRoot(text.data(), text.size(), rootEnd))
        return refuse("The file holds more after the preset's end than comments and white space.");
    juce::ValueTree tree = juce::ValueTree::fromXml(*xml);
    if (!tree.isValid()) return refuse("The file holds no preset state.", true);

    const juce::String product = tree.getProperty("product").toString();
    // Said in so many words: the alert's sentence for a file that may be no
    // preset at all would only say it again, less surely.
    if (product.isNotEmpty() && product != juce::String(processor->product().id))
        return refuse("This preset is another amp's.");
    if (!processor->checkProductChain(tree)) return refuse("This preset is another amp's.");

    auto& apvts = processor->parameters();
    for (const juce::ValueTree& child : tree) {
        if (!child.hasType("PARAM")) continue;
        const auto value = finiteNumber(child.getProperty("value"));
        if (!value) return refuse("A parameter value is not a number.");
        if (auto* p = apvts.getParameter(child.getProperty("id").toString())) {
            const auto& range = p->getNormalisableRange();
            const double span = range.end - range.start;
            if (*value < range.start - span || *value > range.end + span)
                return refuse("A parameter value lies far outside its range.");
        }
    }

    const juce::ValueTree node = tree.getChildWithName(channels->spec->key);
    const auto wholeOrMissing = [](const juce::ValueTree& t, const char* id) {
        if (!t.hasProperty(id)) return true;
        const auto v = finiteNumber(t.getProperty(id));
        return v && std::abs(*v) <= 1.0e6;
    };
    if (node.isValid()) {
        for (const char* id : {"active", "cabinet_slot"})
            if (!wholeOrMissing(node, id)) return refuse("The channel store is damaged.");
        for (const juce::ValueTree& c : node) {
            for (const char* id : {"i", "played", "cabinet_slot"})
                if (!wholeOrMissing(c, id)) return refuse("The channel store is damaged.");
            for (int n = 0; n < c.getNumProperties(); ++n) {
                const juce::Identifier id = c.getPropertyName(n);
                const bool numeric =
                    channels->channelIds.contains(id.toString()) || id.toString().startsWith("knob_");
                if (numeric && !finiteNumber(c.getProperty(id)))
                    return refuse("The channel store is damaged.");
            }
        }
    }

    // A user response is written back under its path in the "IRs" folder; a
    // path that leaves that folder would write anywhere.
    const juce::String from = tree.getProperty("cab_ir_from").toString();
    if (from.isNotEmpty() && !cabir::State::fromText(from).second) {
        const juce::File irs = processor->dataFolder().getChildFile("IRs");
        const juce::String relative = from.replaceCharacter('\\', '/');
        juce::StringArray parts;
        parts.addTokens(relative, "/", "");
        if (juce::File::isAbsolutePath(relative) || relative.startsWithChar('~') || parts.contains("..") ||
            relative.containsChar(':') || !irs.getChildFile(relative).isAChildOf(irs))
            return refuse("The preset's cabinet lies outside the IRs folder.");
    }

    const juce::ValueTree embedded = tree.getChildWithName("EmbeddedIRs");
    if (embedded.getNumChildren() > maxEmbeddedIrs) return refuse("The preset embeds too many cabinets.");

    lastError.clear();
    lastNotOurs = false;
    return tree;
}

bool Presets::loadPreset(const juce::String& name) {
    // Once the tree read is gone, taken or refused: a large preset's blocks
    // would otherwise stay with the process.
    const struct HandBack {
        ~HandBack() { tarnwick::appkit::handBackFreedMemory(); }
    } handBack;
    juce::ValueTree tree = read(fileFor(fileKind(), name));
    if (!tree.isValid()) {
        juce::Logger::writeToLog("Preset not loaded: " + lastError);
        return false;
    }
    // Its own settings are never dropped to keep it within its bound: a
    // preset holding more than any of ours is not loaded.
    if (const auto refusal = processor->prepareLoadedState(tree); refusal.isNotEmpty()) {
        lastError = "\"" + fileFor(fileKind(), name).getFileName() +
                    "\": " + refusal.substring(0, 1).toUpperCase() + refusal.substring(1) + ".";
        lastNotOurs = false;
        juce::Logger::writeToLog("Preset not loaded: " + lastError);
        return false;
    }
    if (const auto* p = channels->parameter("in_trim"))
        setParam(tree, "in_trim", p->convertFrom0to1(p->getValue()));
    if (const auto* p = channels->parameter("preamp_smooth"))
        setParam(tree, "preamp_smooth", p->convertFrom0to1(p->getValue()));
    if (!processor->workspaceBusy()) processor->storeActiveEntry(tree, "Load " + name);
    markLoaded(name);
    if (!processor->workspaceBusy()) processor->markSaved();
    return true;
}

}  // namespace velomamp::channels
