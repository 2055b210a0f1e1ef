#include "processor/state_blob.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#include "app/number_text.h"
#include "app/utf8_check.h"
#include "app/xml_outline.h"
#include "app/xml_reader.h"
#include "constants/choice_lists.h"
#include "constants/factory_irs.h"
#include "processor/workspace.h"

namespace velomamp::state {

namespace {

const juce::Identifier stateType{"state"};
// The framework's binary form of a state begins with "VC2!".
constexpr juce::uint32 stateMagic = 0x21324356;

// The framework's reader sizes a binary attribute from the number written in
// front of it before it looks at the text, so a crafted "2000000000." would
// claim gigabytes. Attributes that claim more than one response file may hold,
// or more than the embedded store takes from one state in all, are dropped
// before the tree is built.
void dropOversizedBinaries(juce::XmlElement& element, std::size_t& total, std::size_t totalLimit) {
    // The element's attributes are walked once (the framework's access by
    // index walks its list from the start each time), then looked at from the
    // last as before.
    std::vector<std::pair<juce::String, juce::String>> binaries;
    tarnwick::appkit::forEachAttribute(element,
                                       [&binaries](const juce::Identifier& id, const juce::String& text) {
                                           if (id.toString().startsWith("base64:"))
                                               binaries.emplace_back(id.toString(), text);
                                       });
    for (auto it = binaries.rbegin(); it != binaries.rend(); ++it) {
        const auto& [name, text] = *it;
        const auto dot = text.indexOfChar('.');
        const auto claimed = dot > 0 ? text.substring(0, dot).getLargeIntValue() : -1;
        // Four text characters carry three bytes: a claim beyond what the text
        // holds is never one this program wrote.
        const auto carried = static_cast<juce::int64>(text.length() - dot) * 3 / 4 + 3;
        const bool fits = claimed >= 0 && claimed <= carried &&
                          static_cast<std::size_t>(claimed) <= cabs::EmbeddedIrStore::maxEntryBytes &&
                          total + static_cast<std::size_t>(claimed) <= totalLimit;
        if (fits) {
            total += static_cast<std::size_t>(claimed);
            continue;
        }
        juce::Logger::writeToLog("Saved state: binary property " +
                                 name.fromFirstOccurrenceOf(":", false, false) + " claims " +
                                 juce::String(claimed) + " bytes; dropped");
        element.removeAttribute(name);
    }
    for (auto* child : element.getChildIterator()) dropOversizedBinaries(*child, total, totalLimit);
}

int nearestInt(const juce::var& v) {
    return static_cast<int>(std::lround(static_cast<double>(v)));
}

juce::String withoutExtension(const char* fileName) {
    return juce::String::fromUTF8(fileName).upToLastOccurrenceOf(".", false, false);
}

}  // namespace

juce::MemoryBlock encode(const juce::ValueTree& tree) {
    juce::MemoryBlock block;
    if (auto xml = tree.createXml()) juce::AudioProcessor::copyXmlToBinary(*xml, block);
    return block;
}

std::string_view withoutByteOrderMark(const void* data, int size, juce::MemoryBlock& unmarked) {
    const auto* bytes = static_cast<const char*>(data);
    const auto count = data != nullptr && size > 0 ? static_cast<std::size_t>(size) : 0;
    if (const auto mark = tarnwick::appkit::xmlByteOrderMarkBytes(bytes, count); mark != 0)
        return {bytes + mark, count - mark};
    constexpr std::size_t header = 8;
    if (count < header || juce::ByteOrder::littleEndianInt(bytes) != stateMagic) return {bytes, count};
    const auto length = juce::ByteOrder::littleEndianInt(bytes + 4);
    const auto mark = tarnwick::appkit::xmlByteOrderMarkBytes(bytes + header, count - header);
    if (mark == 0 || length < mark) return {bytes, count};
    unmarked.setSize(count - mark);
    auto* out = static_cast<char*>(unmarked.getData());
    std::memcpy(out, bytes, 4);
    const auto shorter = juce::ByteOrder::swapIfBigEndian(static_cast<juce::uint32>(length - mark));
    std::memcpy(out + 4, &shorter, 4);
    std::memcpy(out + header, bytes + header + mark, count - header - mark);
    return {out, count - mark};
}

bool isWorkspaceTree(const juce::ValueTree& tree) {
    if (!tree.hasType("Workspace")) return false;
    const auto live = tree.getChildWithName("Live");
    return live.isValid() && live.getNumChildren() > 0;
}

juce::ValueTree decode(const void* data, int size, tarnwick::appkit::StateRefusal& refusal,
                       std::size_t binaryLimit) {
    const auto refuse = [&refusal](const juce::String& reason, bool foreign = false) {
        refusal = {reason, foreign};
        return juce::ValueTree();
    };
    if (data == nullptr || size < 9) return refuse("shorter than a state", true);
    // Marks still in front of a state are more than the one a file may
    // begin with: told as a text's second mark is, not as another magic
    // number.
    const auto* bytes = static_cast<const char*>(data);
    const auto count = static_cast<std::size_t>(size);
    std::size_t marks = 0;
    while (const auto mark = tarnwick::appkit::xmlByteOrderMarkBytes(bytes + marks, count - marks))
        marks += mark;
    if (marks > 0 && count - marks >= 4 && juce::ByteOrder::littleEndianInt(bytes + marks) == stateMagic)
        return refuse(tarnwick::appkit::xmlMisplacedByteOrderMark(bytes, count));
    // The reader refuses another magic number too; asked first, so that any
    // file that is no state is told as one, not by the length its first bytes
    // would give.
    if (juce::ByteOrder::littleEndianInt(data) != stateMagic) return refuse("another magic number", true);
    // The reader parses whatever part of the text is there, and a cut text
    // can still parse: a state missing its end would restore part of a rig.
    const auto length = juce::ByteOrder::littleEndianInt(juce::addBytesToPointer(data, 4));
    if (static_cast<juce::uint32>(size - 8) < length)
        return refuse("truncated: " + juce::String(size - 8) + " of " + juce::String(length) +
                      " bytes of text");
    const char* const text = static_cast<const char*>(data) + 8;
    // A writer that counts the closing zero byte in the length makes a state
    // the framework's reader takes all the same: it stops at that byte.
    const juce::uint32 textLength = length > 0 && text[length - 1] == 0 ? length - 1 : length;
    if (textLength == 0) return refuse("the text is empty");
    // Anywhere else the reader would stop there and take the text before it
    // for the whole state.
    if (std::memchr(text, 0, textLength) != nullptr) return refuse("a zero byte inside its text");
    // The framework's XML reader steps over a lead byte's whole sequence, so a
    // cut or malformed one walks it past the end of the text.
    if (!tarnwick::appkit::isStrictUtf8(text, textLength)) return refuse("the text is not UTF-8");
    // Said where it is: the reader would take the text for no XML at all.
    if (const auto* where = tarnwick::appkit::xmlMisplacedByteOrderMark(text, textLength))
        return refuse(where);
    // The framework's reader recurses once per level and slows with depth: a
    // state thousands of levels deep hangs it or runs it out of stack. Ours
    // nest six levels (workspace, snapshots, slot, state, channels, channel).
    constexpr int maxDepth = 32;
    const auto outline = tarnwick::appkit::xmlOutline(text, textLength, maxDepth);
    if (outline.deepest > maxDepth) return refuse("nested deeper than " + juce::String(maxDepth) + " levels");
    // Ours never write one, and the framework's reader loops for good on one
    // followed by text.
    if (outline.instructionInside) return refuse("a processing instruction inside its elements");
    // Read as the framework's reader reads it, in time that grows with the
    // text, where that one's grows with the square of the entities in one
    // value; its texts counted, not built, as the state's value tree has no
    // place for them.
    auto read = tarnwick::appkit::readXml(text, textLength, true, {largestBlobNodes, false});
    // Ours never write one, and the framework's reader expands the entities
    // it declares.
    if (read.failure == tarnwick::appkit::XmlRead::Failure::documentType)
        return refuse("a document type declaration");
    // Ours use a few dozen, and every new one costs the reader more than the
    // one before.
    if (read.failure == tarnwick::appkit::XmlRead::Failure::tooManyNames)
        return refuse("more than " + juce::String(tarnwick::appkit::xmlNameLimit) + " different names");
    if (read.failure == tarnwick::appkit::XmlRead::Failure::tooManyAttributes)
        return refuse("an element with more than " + juce::String(tarnwick::appkit::xmlAttributeLimit) +
                      " attributes");
    // What the tree of a state from elsewhere would take, beyond what any of
    // ours holds.
    if (read.failure == tarnwick::appkit::XmlRead::Failure::tooManyNodes)
        return refuse("more than " + juce::String(largestBlobNodes) + " elements, attributes and texts");
    auto xml = std::move(read.element);
    if (xml == nullptr) return refuse("the text is not an XML document");
    std::size_t total = 0;
    dropOversizedBinaries(*xml, total, binaryLimit);
    auto tree = juce::ValueTree::fromXml(*xml);
    if (!isWorkspaceTree(tree) && !tree.hasType(stateType))
        // Another program's tree in the same binary form is no state of ours;
        // a workspace without its live state is one, damaged.
        return refuse("neither a workspace with a live state nor a parameter state",
                      !tree.hasType("Workspace"));
    return tree;
}

namespace {

const juce::Identifier cabTextId{"cab_ir_from"};
const juce::Identifier paramType{"PARAM"};

bool isLegalInXml(juce::juce_wchar c) {
    // The framework writer's own set of characters it writes as they are.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           juce::CharPointer_ASCII(" .,;:-()_+=?!$#@[]/|*%~{}'\\").indexOf(c) >= 0;
}

std::size_t decimalDigits(std::uint64_t n) {
    std::size_t digits = 1;
    for (; n >= 10; n /= 10) ++digits;
    return digits;
}

// The framework's text form of a binary value: its byte count, a dot, then
// 4 characters for every 3 bytes, none of which the writer spells out.
std::size_t binaryTextBytes(std::size_t bytes) {
    return decimalDigits(bytes) + 1 + (bytes * 8 + 5) / 6;
}

// The text an attribute's value is written from, in UTF-8 bytes.
std::size_t textBytes(const juce::var& value) {
    if (const auto* block = value.getBinaryData()) return binaryTextBytes(block->getSize());
    return value.toString().getNumBytesAsUTF8();
}

std::size_t writtenValueBytes(const juce::var& value) {
    if (const auto* block = value.getBinaryData()) return binaryTextBytes(block->getSize());
    return writtenTextBytes(value.toString());
}

// ` name="value"`, a binary one's name with its "base64:" in front.
std::size_t writtenAttributeBytes(const juce::Identifier& name, const juce::var& value) {
    return 4 + name.toString().getNumBytesAsUTF8() + (value.isBinaryData() ? 7 : 0) +
           writtenValueBytes(value);
}

// Drops every attribute longer than any this program writes there; the first
// few are logged by name, the rest counted.
void dropLongAttributes(juce::ValueTree node, const juce::String& what, bool top, int& dropped) {
    for (int i = node.getNumProperties(); --i >= 0;) {
        const auto name = node.getPropertyName(i);
        const auto length = textBytes(node.getProperty(name));
        const auto limit = top && name == cabTextId ? toml::limits::maxTextBytes : maxNameBytes;
        if (length <= limit) continue;
        if (dropped++ < 8)
            juce::Logger::writeToLog(what + ": \"" + name.toString() + "\" of " +
                                     juce::String(static_cast<juce::uint64>(length)) +
                                     " bytes is longer than any this program writes; dropped");
        node.removeProperty(name, nullptr);
    }
    for (auto child : node) dropLongAttributes(child, what, false, dropped);
}

// The characters of an element's own tags: "<tag" and "/>", or "<tag", ">"
// and "</tag>" around its children.
std::size_t tagsBytes(const juce::ValueTree& node) {
    const auto tag = node.getType().toString().getNumBytesAsUTF8();
    return node.getNumChildren() == 0 ? 1 + tag + 2 : 1 + tag + 1 + 2 + tag + 1;
}

}  // namespace

std::size_t writtenTextBytes(const juce::String& text) {
    std::size_t bytes = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty();) {
        const auto c = p.getAndAdvance();
        if (isLegalInXml(c))
            bytes += 1;
        else if (c == '&')
            bytes += 5;  // &amp;
        else if (c == '"')
            bytes += 6;  // &quot;
        else if (c == '<' || c == '>')
            bytes += 4;  // &lt; &gt;
        else
            bytes += 3 + decimalDigits(static_cast<std::uint64_t>(c));  // &#N;
    }
    return bytes;
}

std::size_t writtenBytes(const juce::ValueTree& node, const juce::Identifier& except) {
    std::size_t bytes = tagsBytes(node);
    for (int i = 0; i < node.getNumProperties(); ++i) {
        const auto name = node.getPropertyName(i);
        if (name != except) bytes += writtenAttributeBytes(name, node.getProperty(name));
    }
    for (const auto& child : node) bytes += writtenBytes(child);
    return bytes;
}

bool OwnNames::ownsElement(const juce::ValueTree& element) const {
    if (!elements.contains(element.getType().toString())) return false;
    return !element.hasType(paramType) || parameters.empty() ||
           parameters.contains(element.getProperty("id").toString());
}

void OwnNames::add(const juce::StringArray& elementTypes, const juce::StringArray& attributeNames) {
    elements.insert(elementTypes.begin(), elementTypes.end());
    attributes.insert(attributeNames.begin(), attributeNames.end());
}

OwnNames processorStateNames(const Product& product, const juce::AudioProcessorValueTreeState& parameters) {
    OwnNames own;
    // The device's name is the processor's deviceNameId, its positions'
    // "preamp_meas<n>_pos"; "product" and "chain" head a preset's state.
    own.add({paramType.toString()}, {"id", "value", "cab_ir_user", "cab_ir_name", cabTextId.toString(),
                                     "cab_opening", "preamp_device_dev", "product", "chain"});
    for (int n = 1; n <= 6; ++n) own.attributes.insert("preamp_meas" + juce::String(n) + "_pos");
    if (product.legacyInputOffsetId != nullptr)
        own.attributes.insert(juce::String::fromUTF8(product.legacyInputOffsetId));
    for (auto* p : parameters.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p);
            ranged != nullptr && parameters.getParameter(ranged->paramID) == ranged) {
            own.parameters.insert(ranged->paramID);
            own.attributes.insert(ranged->paramID);
        }
    return own;
}

namespace {

const juce::Identifier embeddedType{"EmbeddedIRs"};

// The parts of a state the program does not know, each with the characters
// the writer makes of it.
struct Carried {
    struct Part {
        std::size_t bytes;
        int parent;                  // in `parents`
        juce::Identifier attribute;  // null: the child
        int child = -1;
    };
    std::vector<juce::ValueTree> parents;
    std::vector<Part> parts;
    std::size_t bytes = 0;
    // What the state is written in beside its cabinet text, less what the
    // bound drops anyway (an attribute longer than any the program writes, a
    // bare state's responses).
    std::size_t total = 0;
};

// Looks through the parts of ours below `node`; `top` for the state itself,
// `bare` for a state as a file holds it alone (its responses beside it).
void findCarried(const juce::ValueTree& node, const OwnNames& own, bool top, bool bare, Carried& carried) {
    int parent = -1;
    const auto carry = [&](std::size_t bytes, const juce::Identifier& attribute, int child) {
        if (parent < 0) {
            parent = static_cast<int>(carried.parents.size());
            carried.parents.push_back(node);
        }
        carried.parts.push_back({bytes, parent, attribute, child});
        carried.bytes += bytes;
    };
    for (int i = 0; i < node.getNumProperties(); ++i) {
        const auto name = node.getPropertyName(i);
        const auto& value = node.getProperty(name);
        if ((top && name == cabTextId) || textBytes(value) > maxNameBytes) continue;
        const auto bytes = writtenAttributeBytes(name, value);
        carried.total += bytes;
        if (!own.attributes.contains(name.toString())) carry(bytes, name, -1);
    }
    for (int i = 0; i < node.getNumChildren(); ++i) {
        const auto child = node.getChild(i);
        if (top && bare && child.hasType(embeddedType)) continue;
        if (own.ownsElement(child)) {
            // Its own tags; what it holds is counted as it is looked through.
            carried.total += tagsBytes(child);
            findCarried(child, own, false, bare, carried);
        } else {
            const auto bytes = writtenBytes(child);
            carried.total += bytes;
            carry(bytes, {}, i);
        }
    }
}

Carried carriedOf(const juce::ValueTree& state, const OwnNames& own, bool bare) {
    Carried carried;
    carried.total = tagsBytes(state);
    findCarried(state, own, true, bare, carried);
    return carried;
}

// The reason a state whose own parts pass what the program writes of one is
// not taken. Said of its settings: the file they came in holds more, and a
// saved state's far more.
juce::String ownPartsRefusal(const Carried& carried, const juce::String& what, TakenFrom from) {
    const auto ours = carried.total - carried.bytes;
    if (ours <= ownStateBytes) return {};
    return "the settings of " + what + " take " + juce::String(static_cast<juce::uint64>(ours)) +
           " bytes, more than the " + juce::String(static_cast<juce::uint64>(ownStateBytes)) +
           " bytes of settings any " + (from == TakenFrom::preset ? "preset" : "state") +
           " of this program holds (the size of the file does not count)";
}

// Drops the largest parts carried until the rest are within
// carriedStateBytes. The children kept are put back in their order: taking
// each dropped one out of the list on its own moves the rest every time, a
// square of a count that a state from elsewhere sets.
void dropCarried(Carried& carried, const juce::String& what) {
    if (carried.bytes <= carriedStateBytes) return;
    std::stable_sort(carried.parts.begin(), carried.parts.end(),
                     [](const Carried::Part& a, const Carried::Part& b) { return a.bytes > b.bytes; });
    const auto before = carried.bytes;
    int removed = 0;
    std::vector<std::vector<bool>> dropChild(carried.parents.size());
    for (const auto& part : carried.parts) {
        if (carried.bytes <= carriedStateBytes) break;
        auto& parent = carried.parents[static_cast<std::size_t>(part.parent)];
        if (part.attribute.isNull()) {
            auto& drop = dropChild[static_cast<std::size_t>(part.parent)];
            drop.resize(static_cast<std::size_t>(parent.getNumChildren()), false);
            drop[static_cast<std::size_t>(part.child)] = true;
        } else {
            parent.removeProperty(part.attribute, nullptr);
        }
        carried.bytes -= part.bytes;
        ++removed;
    }
    for (std::size_t p = 0; p < carried.parents.size(); ++p) {
        if (dropChild[p].empty()) continue;
        auto& parent = carried.parents[p];
        std::vector<juce::ValueTree> kept;
        for (int i = 0; i < parent.getNumChildren(); ++i)
            if (!dropChild[p][static_cast<std::size_t>(i)]) kept.push_back(parent.getChild(i));
        parent.removeAllChildren(nullptr);
        for (auto& child : kept) parent.appendChild(child, nullptr);
    }
    juce::Logger::writeToLog(what + ": " + juce::String(static_cast<juce::uint64>(before)) +
                             " bytes of parts this program does not know, more than the " +
                             juce::String(static_cast<juce::uint64>(carriedStateBytes)) +
                             " a state carries; the " + juce::String(removed) +
                             " largest of them dropped, its own settings kept");
}

// Each state a restored tree brings in, with the name the log gives it and
// whether it stands alone in its file.
void forEachTakenState(const juce::ValueTree& tree, TakenFrom from,
                       const std::function<void(juce::ValueTree, const juce::String&, bool)>& visit) {
    if (tree.hasType(stateType)) {
        visit(tree, from == TakenFrom::preset ? "this preset" : "the state", true);
        return;
    }
    if (!tree.hasType("Workspace")) return;
    // What the workspace keeps of its tree: the live state and each slot's
    // first child (restoreWorkspace); the frame is written afresh.
    if (auto live = tree.getChildWithName("Live").getChild(0); live.isValid())
        visit(live, "the live state", false);
    for (const auto& snap : tree.getChildWithName("Snaps"))
        if (auto stored = snap.getChild(0); stored.isValid())
            visit(stored, "the state of slot " + snap.getProperty("i").toString(), false);
}

}  // namespace

juce::String boundCarriedText(juce::ValueTree& state, const OwnNames& own, const juce::String& what,
                              TakenFrom from) {
    if (!state.isValid()) return {};
    const auto logged = "Loaded state, " + what;
    int overlong = 0;
    dropLongAttributes(state, logged, true, overlong);
    if (overlong > 8)
        juce::Logger::writeToLog(logged + ": " + juce::String(overlong - 8) + " more attributes dropped so");
    auto carried = carriedOf(state, own, false);
    if (auto refusal = ownPartsRefusal(carried, what, from); refusal.isNotEmpty()) {
        juce::Logger::writeToLog("Loaded state refused: " + refusal);
        return refusal;
    }
    dropCarried(carried, logged);
    return {};
}

juce::String boundCarriedStates(juce::ValueTree& tree, const OwnNames& own, TakenFrom from) {
    juce::String first;
    forEachTakenState(tree, from, [&](juce::ValueTree state, const juce::String& what, bool) {
        const auto refusal = boundCarriedText(state, own, what, from);
        if (first.isEmpty()) first = refusal;
    });
    return first;
}

juce::String refusalOfOwnParts(const juce::ValueTree& tree, const OwnNames& own, TakenFrom from) {
    juce::String first;
    forEachTakenState(tree, from, [&](juce::ValueTree state, const juce::String& what, bool bare) {
        if (first.isEmpty()) first = ownPartsRefusal(carriedOf(state, own, bare), what, from);
    });
    return first;
}

bool checkProductChain(const Product& product, const juce::ValueTree& tree) {
    const bool bass = tree.getProperty("chain").toString() == "bass";
    return product.isBass() ? bass : !bass;
}

void writeProductHeader(const Product& product, juce::ValueTree& tree) {
    tree.setProperty("product", juce::String::fromUTF8(product.id != nullptr ? product.id : ""), nullptr);
    tree.setProperty("chain", product.isBass() ? "bass" : "guitar", nullptr);
}

void stripProductHeader(juce::ValueTree& tree) {
    tree.removeProperty("product", nullptr);
    tree.removeProperty("chain", nullptr);
}

namespace {
void collectUserKeys(const juce::ValueTree& node, juce::StringArray& keys) {
    if (node.hasType(stateType)) {
        const auto key = node.getProperty("cab_ir_user").toString();
        if (key.isNotEmpty()) keys.addIfNotAlreadyThere(key);
        return;
    }
    for (const auto& child : node) collectUserKeys(child, keys);
}
}  // namespace

void embedCabIrs(const cabs::EmbeddedIrStore& store, juce::ValueTree& tree) {
    juce::StringArray keys;
    collectUserKeys(tree, keys);
    juce::ValueTree irs("EmbeddedIRs");
    for (const auto& key : keys)
        if (const auto* bytes = store.find(key)) {
            juce::ValueTree ir("IR");
            ir.setProperty("data", *bytes, nullptr);
            irs.appendChild(ir, nullptr);
        }
    if (irs.getNumChildren() > 0) tree.appendChild(irs, nullptr);
}

void addClampedOffset(juce::ValueTree& node, const juce::String& id, float offset, float low, float high) {
    auto param = node.getChildWithProperty("id", id);
    if (!param.isValid()) return;
    const auto value = static_cast<float>(param.getProperty("value")) + offset;
    param.setProperty("value", static_cast<double>(juce::jlimit(low, high, value)), nullptr);
}

void migrateLegacyParameters(const Product& product, juce::ValueTree& tree) {
    if (product.legacyInputOffsetId == nullptr || !tree.isValid()) return;
    const juce::Identifier legacy{product.legacyInputOffsetId};
    if (tree.hasType(stateType) && tree.hasProperty(legacy)) {
        const auto x = -static_cast<float>(static_cast<int>(tree.getProperty(legacy)));
        addClampedOffset(tree, "in_trim", x, -24.0f, 24.0f);
        addClampedOffset(tree, "gate_threshold", x, -80.0f, -10.0f);
        tree.removeProperty(legacy, nullptr);
    }
    for (auto child : tree) migrateLegacyParameters(product, child);
}

void migrateLegacyCab(const Product& product, juce::ValueTree& tree, cabs::EmbeddedIrStore& store,
                      const std::function<juce::MemoryBlock()>& defaultBytes) {
    constexpr int current = cabs::defaultFactoryIrIndex;
    if (tree.hasType(stateType)) {
        const int b = tree.hasProperty("cab_opening") ? static_cast<int>(tree.getProperty("cab_opening"))
                                                      : ChoiceLists::factoryIrNames.indexOf("DARK MATTER");
        if (b >= 0 && b < ChoiceLists::factoryIrNames.size() && b != current) {
            auto choice = tree.getChildWithProperty("id", "cab_ir");
            if (choice.isValid() && nearestInt(choice.getProperty("value")) == b)
                choice.setProperty("value", current, nullptr);
            if (product.makeChannels != nullptr) {
                const auto& oldRow = cabs::factoryIrTable[static_cast<size_t>(b)];
                const auto& newRow = cabs::factoryIrTable[static_cast<size_t>(current)];
                const auto oldName = withoutExtension(oldRow.fileName);
                const auto newName = withoutExtension(newRow.fileName);
                if (tree.getProperty("cab_ir_name").toString() == oldName) {
                    const auto bytes = defaultBytes ? defaultBytes() : juce::MemoryBlock();
                    const auto key = bytes.getSize() > 0 ? store.add(bytes) : juce::String();
                    if (key.isNotEmpty()) {
                        tree.setProperty("cab_ir_user", key, nullptr);
                        tree.setProperty("cab_ir_name", newName, nullptr);
                        tree.setProperty("cab_ir_from",
                                         tree.getProperty("cab_ir_from")
                                             .toString()
                                             .replace(juce::String::fromUTF8(oldRow.fileName),
                                                      juce::String::fromUTF8(newRow.fileName)),
                                         nullptr);
                    }
                }
                for (auto child : tree)
                    for (auto grandchild : child)
                        if (grandchild.getProperty("cabinet").toString() == oldName)
                            grandchild.setProperty("cabinet", newName, nullptr);
            }
        }
        tree.setProperty("cab_opening", current, nullptr);
    }
    for (auto child : tree) migrateLegacyCab(product, child, store, defaultBytes);
}

namespace {

// True when the part may be applied; an unfit value is replaced by what
// `fallback` gives for its id.
bool fitPart(juce::ValueTree part, const juce::AudioProcessorValueTreeState& parameters,
             const juce::String& what, const std::function<double(const juce::String&)>& fallback) {
    if (!part.hasType(parameters.state.getType())) {
        juce::Logger::writeToLog("Saved state: " + what + " is a \"" + part.getType().toString() +
                                 "\", not a parameter state; refused");
        return false;
    }
    for (auto child : part) {
        if (!child.hasType("PARAM")) continue;
        const auto id = child.getProperty("id").toString();
        const auto* parameter = parameters.getParameter(id);
        if (parameter == nullptr) continue;
        // Compared as the parameter holds values: a value this processor
        // wrote at an end not exact in binary comes back a hair outside it as
        // a double, and is the end itself as a float.
        const auto& range = parameter->getNormalisableRange();
        const auto value = tarnwick::appkit::finiteFloat(child.getProperty("value"));
        if (value && *value >= range.start && *value <= range.end) continue;
        juce::Logger::writeToLog("Saved state: " + what + ": " + id + " = \"" +
                                 child.getProperty("value").toString() +
                                 "\" is not a value it takes; it keeps its current value");
        // The parameter tree gives a missing value the default, so the value
        // is written in, not left out.
        child.setProperty("value", fallback(id), nullptr);
    }
    return true;
}

}  // namespace

void refuseUnfitParts(juce::ValueTree& tree, const juce::AudioProcessorValueTreeState& parameters) {
    const auto current = [&](const juce::String& id) {
        const auto* value = parameters.getRawParameterValue(id);
        return value != nullptr ? static_cast<double>(value->load()) : 0.0;
    };
    if (tree.hasType(stateType)) {
        fitPart(tree, parameters, "the state", current);
        return;
    }
    if (!tree.hasType("Workspace")) return;
    auto live = tree.getChildWithName("Live");
    if (live.getNumChildren() > 0 && !fitPart(live.getChild(0), parameters, "the live state", current))
        live.removeAllChildren(nullptr);
    // A slot's unfit value becomes what the restored live state gives.
    const auto liveState = live.getChild(0);
    const auto restored = [&](const juce::String& id) {
        const auto param = liveState.getChildWithProperty("id", id);
        return tarnwick::appkit::finiteNumber(param.getProperty("value")).value_or(current(id));
    };
    for (auto snap : tree.getChildWithName("Snaps"))
        if (snap.getNumChildren() > 0 &&
            !fitPart(snap.getChild(0), parameters, "snapshot " + snap.getProperty("i").toString(), restored))
            snap.removeAllChildren(nullptr);
}

int savedSlotCount(const juce::ValueTree& tree, int current) {
    if (tree.hasProperty("count")) return static_cast<int>(tree.getProperty("count"));
    const auto snaps = tree.getChildWithName("Snaps");
    return snaps.isValid() ? snaps.getNumChildren() : current;
}

void restoreWorkspace(Workspace& workspace, const juce::ValueTree& tree) {
    if (!tree.hasType("Workspace")) return;
    int active = tree.hasProperty("active") ? static_cast<int>(tree.getProperty("active")) : 0;
    if (active < 0 || active >= workspace.count) active = 0;
    workspace.active = active;
    for (auto& slot : workspace.snaps) slot.reset();
    const auto snaps = tree.getChildWithName("Snaps");
    for (const auto& snap : snaps) {
        const int i = snap.hasProperty("i") ? static_cast<int>(snap.getProperty("i")) : -1;
        if (i >= 0 && i < workspace.count && i != active && snap.getNumChildren() > 0)
            workspace.snaps[static_cast<size_t>(i)] = snap.getChild(0).createCopy();
    }
    workspace.snaps[static_cast<size_t>(active)].reset();
    const auto live = tree.getChildWithName("Live");
    if (live.getNumChildren() > 0 && workspace.apply) workspace.apply(live.getChild(0).createCopy());
}

}  // namespace velomamp::state
