#include <atomic>
#include <bit>
#include <cstdint>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "app/xml_reader.h"
#include "cabinets/embedded_ir_store.h"
#include "processor/state_blob.h"
#include "processor_fixture.h"
#include "support/comma_locale.h"
#include "support/log_lines.h"
#include "support/peak_memory.h"
#include "support/read_times.h"
#include "support/x_display.h"
#include "support/xml_shapes.h"
#include "support/xml_spelling.h"

namespace {

using velomamp::AmpProcessor;
namespace state = velomamp::state;

juce::MemoryBlock blobOf(AmpProcessor& processor) {
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return block;
}

juce::ValueTree treeOf(const juce::MemoryBlock& block) {
    tarnwick::appkit::StateRefusal refusal;
    return state::decode(block.getData(), static_cast<int>(block.getSize()), refusal);
}

juce::MemoryBlock bytes(int size, int seed) {
    juce::MemoryBlock block(static_cast<size_t>(size));
    for (int i = 0; i < size; ++i) static_cast<char*>(block.getData())[i] = static_cast<char>(i * 7 + seed);
    static_cast<char*>(block.getData())[0] = static_cast<char>(seed >> 8);
    return block;
}

juce::ValueTree paramState(float trim, float gate) {
    juce::ValueTree s("state");
    s.appendChild(juce::ValueTree("PARAM", {{"id", "in_trim"}, {"value", trim}}), nullptr);
    s.appendChild(juce::ValueTree("PARAM", {{"id", "gate_threshold"}, {"value", gate}}), nullptr);
    return s;
}

float paramValue(const juce::ValueTree& s, const char* id) {
    return static_cast<float>(s.getChildWithProperty("id", id)["value"]);
}

// A state blob around a text of the test's own (any bytes).
using velotest::stateBlobOfText;

// The refusal of one parameter's saved value, as the log says it.
constexpr const char* refusedValue = "is not a value it takes";

TEST(StateBlob, AfterConstructionHoldsTheHeaderAndTheWorkspace) {
    const auto product = velotest::plainProduct();
    auto processor = velotest::makeProcessor(product);
    juce::MemoryBlock block;
    std::thread([&] { processor->getStateInformation(block); }).join();
    ASSERT_GT(block.getSize(), 9u);
    const auto* b = static_cast<const unsigned char*>(block.getData());
    EXPECT_EQ(juce::ByteOrder::littleEndianInt(b), 0x21324356u);
    EXPECT_EQ(juce::ByteOrder::littleEndianInt(b + 4), block.getSize() - 9);
    EXPECT_EQ(b[block.getSize() - 1], 0);
    const juce::String text(reinterpret_cast<const char*>(b + 8), block.getSize() - 9);
    EXPECT_FALSE(text.containsChar('\n'));
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Workspace schema=\"1\""));

    const auto root = treeOf(block);
    EXPECT_EQ(root.getType().toString(), "Workspace");
    EXPECT_EQ(static_cast<int>(root["count"]), 4);
    EXPECT_EQ(static_cast<int>(root["active"]), 0);
    EXPECT_EQ(root["product"].toString(), "SorrelbyAmp");
    EXPECT_EQ(root["chain"].toString(), "guitar");
    EXPECT_EQ(root["input"].toString(), "both");
    ASSERT_EQ(root.getChildWithName("Live").getNumChildren(), 1);
    EXPECT_EQ(root.getChildWithName("Live").getChild(0).getType().toString(), "state");
    const auto snaps = root.getChildWithName("Snaps");
    ASSERT_EQ(snaps.getNumChildren(), 4);
    for (const auto& snap : snaps) EXPECT_EQ(snap.getNumChildren(), 0);
    EXPECT_FALSE(root.getChildWithName("EmbeddedIRs").isValid());
}

// A processor whose state differs from the defaults everywhere the blob keeps
// something: parameters, two slots, the active slot, the input lines and two
// user responses (one named twice).
void dressUp(AmpProcessor& processor) {
    velotest::setPlain(processor, "in_trim", 4.5f);
    velotest::setPlain(processor, "gate_threshold", -33.0f);
    const auto first = processor.embeddedIrs().add(bytes(1000, 1));
    const auto second = processor.embeddedIrs().add(bytes(3000, 2));
    processor.parameters().state.setProperty("cab_ir_user", first, nullptr);
    auto slot = processor.parameters().copyState();
    slot.setProperty("cab_ir_user", second, nullptr);
    processor.workspace().storeEntry(1, slot, "one");
    slot.setProperty("cab_ir_user", first, nullptr);
    processor.workspace().storeEntry(3, slot, "three");
    processor.inputLineChoice().store(0);
}

TEST(StateRestore, RoundTripIsExact) {
    const auto product = velotest::plainProduct();
    auto from = velotest::makeProcessor(product);
    dressUp(*from);
    const auto saved = blobOf(*from);
    const auto root = treeOf(saved);
    ASSERT_EQ(root.getChildWithName("EmbeddedIRs").getNumChildren(), 2);
    EXPECT_EQ(root.getChildWithName("Snaps").getChild(1).getNumChildren(), 1);

    auto to = velotest::makeProcessor(product);
    const auto revision = to->workspace().revision;
    to->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    EXPECT_TRUE(to->wasStateReceived());
    EXPECT_EQ(to->pendingRestoreCount(), 0);
    EXPECT_EQ(blobOf(*to), saved);
    for (auto* id : {"in_trim", "gate_threshold"}) {
        EXPECT_EQ(velotest::plainValue(*to, id), velotest::plainValue(*from, id));  // bit for bit
    }
    EXPECT_NEAR(velotest::plainValue(*to, "in_trim"), 4.5f, 1e-4);
    EXPECT_NEAR(velotest::plainValue(*to, "gate_threshold"), -33.0f, 1e-4);
    EXPECT_EQ(to->inputLineChoice().load(), 0);
    EXPECT_EQ(to->embeddedIrs().size(), 2u);
    auto& ws = to->workspace();
    EXPECT_TRUE(ws.snaps[1].has_value());
    EXPECT_TRUE(ws.snaps[3].has_value());
    EXPECT_FALSE(ws.snaps[2].has_value());
    for (const auto& h : ws.histories) EXPECT_TRUE(h.undo.empty() && h.redo.empty());
    EXPECT_EQ(to->cleanRevision, ws.revision);
    EXPECT_GE(ws.revision, revision);

    // A second generation is the same again.
    auto third = velotest::makeProcessor(product);
    const auto again = blobOf(*to);
    third->setStateInformation(again.getData(), static_cast<int>(again.getSize()));
    EXPECT_EQ(blobOf(*third), saved);
}

TEST(StateRestore, FromAnotherThreadTheGivenBytesComeBackUntilTheRestoreRuns) {
    const auto product = velotest::plainProduct();
    auto from = velotest::makeProcessor(product);
    velotest::setPlain(*from, "in_trim", -7.0f);
    auto saved = blobOf(*from);
    // Not the encoder's own bytes: the zero byte's position moves one on.
    auto to = velotest::makeProcessor(product);
    std::thread([&] { to->setStateInformation(saved.getData(), static_cast<int>(saved.getSize())); }).join();
    EXPECT_EQ(to->pendingRestoreCount(), 1);
    juce::MemoryBlock seen;
    std::thread([&] { to->getStateInformation(seen); }).join();
    EXPECT_EQ(seen, saved);
    EXPECT_EQ(blobOf(*to), saved);  // a restore pending: not rebuilt here either
    const float wanted = velotest::plainValue(*from, "in_trim");
    EXPECT_NE(velotest::plainValue(*to, "in_trim"), wanted);
    velotest::runMessageLoop(50);
    EXPECT_EQ(to->pendingRestoreCount(), 0);
    EXPECT_EQ(velotest::plainValue(*to, "in_trim"), wanted);
}

TEST(StateRestore, PostedRestoreIsDroppedWithTheProcessor) {
    const auto product = velotest::plainProduct();
    auto from = velotest::makeProcessor(product);
    const auto saved = blobOf(*from);
    auto to = velotest::makeProcessor(product);
    std::thread([&] { to->setStateInformation(saved.getData(), static_cast<int>(saved.getSize())); }).join();
    to.reset();
    velotest::runMessageLoop(30);  // the posted call finds nothing
}

TEST(StateSave, OffTheMessageThreadTheBlobIsAtMostTenTicksOld) {
    const auto product = velotest::plainProduct();
    auto processor = velotest::makeProcessor(product);
    const auto before = blobOf(*processor);
    velotest::setPlain(*processor, "in_trim", 9.0f);
    juce::MemoryBlock seen;
    std::thread([&] { processor->getStateInformation(seen); }).join();
    EXPECT_EQ(seen, before);
    for (int i = 0; i < 9; ++i) processor->timerCallback();
    std::thread([&] { processor->getStateInformation(seen); }).join();
    EXPECT_EQ(seen, before);
    processor->timerCallback();
    std::thread([&] { processor->getStateInformation(seen); }).join();
    EXPECT_NE(seen, before);
    EXPECT_NEAR(paramValue(treeOf(seen).getChildWithName("Live").getChild(0), "in_trim"), 9.0f, 1e-4);

    // A slot store without a parameter change is seen by identity.
    processor->workspace().storeEntry(2, processor->parameters().copyState(), {});
    for (int i = 0; i < 10; ++i) processor->timerCallback();
    std::thread([&] { processor->getStateInformation(seen); }).join();
    EXPECT_EQ(treeOf(seen).getChildWithName("Snaps").getChild(2).getNumChildren(), 1);

    // The app's save on the message thread is current at once.
    velotest::setPlain(*processor, "in_trim", -2.0f);
    EXPECT_NEAR(paramValue(treeOf(processor->saveStateNow()).getChildWithName("Live").getChild(0), "in_trim"),
                -2.0f, 1e-4);
}

TEST(StateSave, ReadersOnAnotherThreadWhileTheTimerRebuilds) {
    const auto product = velotest::plainProduct();
    auto processor = velotest::makeProcessor(product);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0}, reads{0};
    std::thread reader([&] {
        while (!stop.load()) {
            juce::MemoryBlock block;
            processor->getStateInformation(block);
            if (!treeOf(block).isValid()) ++bad;
            ++reads;
        }
    });
    for (int i = 0; i < 20; ++i) {
        velotest::setPlain(*processor, "in_trim", static_cast<float>(i));
        velotest::runMessageLoop(20);
    }
    stop = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GT(reads.load(), 0);
}

// Every refused blob leaves the processor's state as it was.
TEST(StateRestore, DamagedBlobsAreRefusedAndChangeNothing) {
    const auto product = velotest::plainProduct();
    auto from = velotest::makeProcessor(product);
    dressUp(*from);
    const auto real = blobOf(*from);
    auto bass = treeOf(real);
    bass.setProperty("chain", "bass", nullptr);
    auto noLive = treeOf(real);
    noLive.getChildWithName("Live").removeAllChildren(nullptr);
    auto wrongMagic = real;
    static_cast<char*>(wrongMagic.getData())[0] = 'X';
    auto hugeLength = real;
    juce::ByteOrder::littleEndianInt(hugeLength.getData());
    static_cast<unsigned char*>(hugeLength.getData())[7] = 0xff;  // length above 2^31
    std::mt19937 random(19);
    juce::MemoryBlock noise(4096);
    for (size_t i = 0; i < noise.getSize(); ++i) noise[i] = static_cast<char>(random());
    // Its length takes in the closing zero byte, as the framework's reader
    // allows: read as that reader reads it, another program's element.
    juce::MemoryBlock other("\x56\x43\x32\x21\x05\x00\x00\x00<a/>\0", 13);
    // Found by the fuzzer: the XML reader walked a cut UTF-8 sequence past the
    // end of the text.
    const auto cutSequence =
        stateBlobOfText("<?xml version=\"1.0\" encoding=\"UTF-8\xd6\xd6\"?>\x95<state a=\"\xd6");
    const auto zeroInside = stateBlobOfText(std::string("<state a=\"1\"/>\0<x/>", 19));
    // Two zero bytes counted: the reader would stop at the first, which is
    // then no closing one.
    const auto twoZeros = stateBlobOfText(std::string("<state a=\"1\"/>\0\0", 16));
    const auto onlyZero = stateBlobOfText(std::string("\0", 1));
    // One name more than any state can hold, each new to the reader, as
    // elements (one element holds at most xmlAttributeLimit attributes).
    std::string manyNames = "<state>";
    for (std::size_t i = 1; i <= tarnwick::appkit::xmlNameLimit; ++i)
        manyNames += "<n" + std::to_string(i) + "/>";
    const auto named = stateBlobOfText(manyNames + "</state>");
    std::string manyAttributes = "<state";
    for (std::size_t i = 0; i <= tarnwick::appkit::xmlAttributeLimit; ++i)
        manyAttributes += " n" + std::to_string(i) + "=\"\"";
    const auto attributed = stateBlobOfText(manyAttributes + "/>");

    struct Case {
        const char* name;
        juce::MemoryBlock blob;
        bool foreign;        // no state of this program at all, rather than one of its own refused
        const char* reason;  // how the reason begins
    };
    const char* const neither = "neither a workspace with a live state nor a parameter state";
    const Case cases[] = {
        {"random bytes", noise, true, "another magic number"},
        {"wrong magic", wrongMagic, true, "another magic number"},
        {"length beyond an int", hugeLength, false, "truncated: "},
        {"bass chain on a guitar product", state::encode(bass), false, "made for another chain (bass)"},
        {"workspace without a live state", state::encode(noLive), false, neither},
        {"another element, its closing zero byte counted", other, true, neither},
        {"another program's tree", state::encode(juce::ValueTree("PluginSettings", {{"gain", 3}})), true,
         neither},
        {"cut UTF-8 sequence", cutSequence, false, "the text is not UTF-8"},
        {"zero byte inside the text", zeroInside, false, "a zero byte inside its text"},
        {"two zero bytes counted", twoZeros, false, "a zero byte inside its text"},
        {"only the zero byte counted", onlyZero, false, "the text is empty"},
        {"more different names than a state can hold", named, false, "more than 4096 different names"},
        {"an element with more attributes than a state can hold", attributed, false,
         "an element with more than 256 attributes"},
        {"empty", {}, true, "shorter than a state"},
    };
    auto to = velotest::makeProcessor(product);
    const auto before = blobOf(*to);
    velotest::LogLines log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int lines = log.lines.size();
        to->setStateInformation(c.blob.getData(), static_cast<int>(c.blob.getSize()));
        EXPECT_EQ(to->pendingRestoreCount(), 0);
        EXPECT_EQ(blobOf(*to), before);
        EXPECT_EQ(log.lines.size(), lines + 1);
        EXPECT_TRUE(log.last().startsWith("Saved state refused: "));
        // The checked restore refuses it alike and says why, as the log does.
        const auto refusal = to->restoreCheckedState(c.blob.getData(), static_cast<int>(c.blob.getSize()));
        EXPECT_EQ(refusal.foreign, c.foreign);
        EXPECT_TRUE(refusal.reason.startsWith(c.reason)) << refusal.reason;
        EXPECT_EQ(log.last(), "Saved state refused: " + refusal.reason);
        EXPECT_EQ(blobOf(*to), before);
    }
    // Truncated at every length: refused (a cut text may still parse, and
    // would restore part of a rig), or with only the zero byte cut off, the
    // whole state.
    for (size_t n = 0; n < real.getSize(); ++n) {
        to->setStateInformation(real.getData(), static_cast<int>(n));
        const auto now = blobOf(*to);
        if (n + 1 < real.getSize()) {
            ASSERT_EQ(now, before) << "length " << n;
        } else {
            EXPECT_EQ(now, real);
        }
    }
}

// A writer may count the closing zero byte in the text's length, as the
// framework's reader allows (it stops at that byte): such a state loads
// whole, as the one without it does.
TEST(StateRestore, ALengthCountingTheClosingZeroByteLoads) {
    const auto product = velotest::plainProduct();
    auto from = velotest::makeProcessor(product);
    dressUp(*from);
    const auto saved = blobOf(*from);
    auto counted = saved;
    const auto length = juce::ByteOrder::littleEndianInt(juce::addBytesToPointer(saved.getData(), 4)) + 1;
    const auto stored = juce::ByteOrder::swapIfBigEndian(length);
    counted.copyFrom(&stored, 4, 4);
    ASSERT_EQ(length, counted.getSize() - 8);

    auto to = velotest::makeProcessor(product);
    const auto refusal = to->restoreCheckedState(counted.getData(), static_cast<int>(counted.getSize()));
    EXPECT_FALSE(refusal.refused()) << refusal.reason;
    EXPECT_EQ(to->pendingRestoreCount(), 0);
    EXPECT_NEAR(velotest::plainValue(*to, "in_trim"), 4.5f, 1e-4);
    EXPECT_TRUE(to->workspace().snaps[1].has_value());
    EXPECT_EQ(to->embeddedIrs().size(), 2u);
    // Written again in the usual form.
    EXPECT_EQ(treeOf(blobOf(*to)).toXmlString(), treeOf(saved).toXmlString());
}

// Some text editors write a byte-order mark at the start of a file they
// save, and a text wrapped in a state's header may keep one of its own: such
// a state was refused (another magic number, or no XML document). One mark,
// at the very start of the bytes or else of their text, is no part of the
// state: it loads as without it, on the message thread and from another, and
// the bytes that stand for it until it is written anew are those without the
// mark. A mark elsewhere before the root's content is refused as a mark
// where XML allows none, told where it stands: two in front of the state were
// refused as another magic number (no state of ours), the others as no XML
// document.
TEST(StateRestore, AByteOrderMarkAtTheVeryStartIsNoPartOfTheState) {
    const auto product = velotest::plainProduct();
    auto from = velotest::makeProcessor(product);
    dressUp(*from);
    const auto saved = blobOf(*from);
    const std::string mark = "\xEF\xBB\xBF";
    const auto before = [&mark](const juce::MemoryBlock& blob) {
        juce::MemoryBlock marked(mark.data(), mark.size());
        marked.append(blob.getData(), blob.getSize());
        return marked;
    };
    // `put` (the mark) inside the text, its length that much more; `at` bytes
    // of the text before it.
    const auto inside = [](const juce::MemoryBlock& blob, std::size_t at = 0,
                           const std::string& put = "\xEF\xBB\xBF") {
        const auto* bytes = static_cast<const char*>(blob.getData());
        const auto length = juce::ByteOrder::swapIfBigEndian(juce::ByteOrder::littleEndianInt(bytes + 4) +
                                                             static_cast<juce::uint32>(put.size()));
        juce::MemoryBlock marked(bytes, 4);
        marked.append(&length, 4);
        marked.append(bytes + 8, at);
        marked.append(put.data(), put.size());
        marked.append(bytes + 8 + at, blob.getSize() - 8 - at);
        return marked;
    };
    const std::string text(static_cast<const char*>(saved.getData()) + 8, saved.getSize() - 8);
    ASSERT_EQ(text.rfind("<?xml ", 0), 0u);
    const auto declarationEnd = text.find("?>") + 2;
    const auto root = text.find('<', declarationEnd);
    ASSERT_EQ(text.compare(root, 10, "<Workspace"), 0);
    const char* second = "a byte-order mark where XML allows none, after the one at the start";
    struct Case {
        const char* name;
        juce::MemoryBlock blob;
        const char* reason;  // the reason; null: it loads
    };
    const Case cases[] = {
        {"a mark at the start of the file", before(saved), nullptr},
        {"a mark at the start of its text", inside(saved), nullptr},
        {"two marks at the start of the file", before(before(saved)), second},
        {"two marks at the start of its text", inside(inside(saved)), second},
        {"a mark at the start of the file and of its text", before(inside(saved)), second},
        {"a mark after the declaration", inside(saved, declarationEnd),
         "a byte-order mark where XML allows none, after the XML declaration"},
        {"a mark after a comment before the root", inside(saved, root, "<!-- by hand -->" + mark),
         "a byte-order mark where XML allows none, before the root element"},
        {"a mark in the root's start tag", inside(saved, root + 10),
         "a byte-order mark inside the root element's start tag"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto to = velotest::makeProcessor(product);
        const auto untouched = blobOf(*to);
        const auto refusal = to->restoreCheckedState(c.blob.getData(), static_cast<int>(c.blob.getSize()));
        if (c.reason != nullptr) {
            EXPECT_EQ(refusal.reason.toStdString(), c.reason);
            EXPECT_FALSE(refusal.foreign);
            EXPECT_EQ(blobOf(*to), untouched);
            continue;
        }
        EXPECT_FALSE(refusal.refused()) << refusal.reason;
        EXPECT_EQ(blobOf(*to), saved);
        for (auto* id : {"in_trim", "gate_threshold"})
            EXPECT_EQ(velotest::plainValue(*to, id), velotest::plainValue(*from, id));
        EXPECT_TRUE(to->workspace().snaps[1].has_value());
        EXPECT_EQ(to->embeddedIrs().size(), 2u);

        // From another thread: the bytes kept until the restore runs.
        auto later = velotest::makeProcessor(product);
        std::thread([&] {
            later->setStateInformation(c.blob.getData(), static_cast<int>(c.blob.getSize()));
        }).join();
        ASSERT_EQ(later->pendingRestoreCount(), 1);
        juce::MemoryBlock seen;
        std::thread([&] { later->getStateInformation(seen); }).join();
        EXPECT_EQ(seen, saved);
        velotest::runMessageLoop(50);
        EXPECT_EQ(later->pendingRestoreCount(), 0);
        EXPECT_EQ(velotest::plainValue(*later, "in_trim"), velotest::plainValue(*from, "in_trim"));
    }
}

TEST(StateRestore, BinaryClaimsBeyondTheirTextOrTheLimitAreDropped) {
    juce::ValueTree root("Workspace", {{"schema", 1}});
    root.appendChild(juce::ValueTree("Live"), nullptr);
    root.getChild(0).appendChild(juce::ValueTree("state"), nullptr);
    juce::ValueTree irs("EmbeddedIRs");
    for (int i = 0; i < 300; ++i) {
        juce::ValueTree ir("IR");
        ir.setProperty("data", bytes(100, i), nullptr);
        irs.appendChild(ir, nullptr);
    }
    root.appendChild(irs, nullptr);
    auto text = root.createXml()->toString(juce::XmlElement::TextFormat().singleLine());
    // One crafted claim of two gigabytes in four characters.
    text = text.replaceFirstOccurrenceOf("<IR base64:data=\"", "<IR base64:data=\"2000000000.AAAA\" x=\"");
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary(*juce::parseXML(text), blob);

    velotest::LogLines log;
    tarnwick::appkit::StateRefusal refusal;
    auto all = state::decode(blob.getData(), static_cast<int>(blob.getSize()), refusal);
    ASSERT_TRUE(all.isValid());
    EXPECT_FALSE(refusal.refused());
    EXPECT_TRUE(log.has("claims 2000000000"));
    const auto kept = all.getChildWithName("EmbeddedIRs");
    ASSERT_EQ(kept.getNumChildren(), 300);
    EXPECT_FALSE(kept.getChild(0).hasProperty("data"));
    EXPECT_EQ(kept.getChild(1)["data"].getBinaryData()->getSize(), 100u);

    // Capped in total: 250 bytes take two responses.
    auto capped = state::decode(blob.getData(), static_cast<int>(blob.getSize()), refusal, 250);
    int withData = 0;
    for (const auto& ir : capped.getChildWithName("EmbeddedIRs")) withData += ir.hasProperty("data") ? 1 : 0;
    EXPECT_EQ(withData, 2);

    // Hundreds of responses restore; equal bytes give one entry.
    const auto product = velotest::plainProduct();
    auto processor = velotest::makeProcessor(product);
    irs.appendChild(irs.getChild(5).createCopy(), nullptr);
    const auto plain = state::encode(root);
    processor->setStateInformation(plain.getData(), static_cast<int>(plain.getSize()));
    EXPECT_EQ(processor->embeddedIrs().size(), 300u);
    EXPECT_FALSE(treeOf(blobOf(*processor)).getChildWithName("EmbeddedIRs").isValid());
}

TEST(StateRestore, ChainCheckTable) {
    struct Case {
        const char* chain;
        bool guitarTakes, bassTakes;
    };
    const Case cases[] = {{nullptr, true, false},
                          {"", true, false},
                          {"guitar", true, false},
                          {"bass", false, true},
                          {"Bass", true, false}};
    auto guitar = velotest::plainProduct();
    auto bass = velotest::plainProduct();
    bass.chain = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chain == nullptr ? "absent" : c.chain);
        juce::ValueTree t("Workspace");
        if (c.chain != nullptr) t.setProperty("chain", c.chain, nullptr);
        EXPECT_EQ(state::checkProductChain(guitar, t), c.guitarTakes);
        EXPECT_EQ(state::checkProductChain(bass, t), c.bassTakes);
    }
}

TEST(StateMigration, LegacyInputOffsetTable) {
    struct Case {
        const char* name;
        int offset;
        float trim, gate, trimAfter, gateAfter;
    };
    const Case cases[] = {
        {"the Part's example", 6, 3.0f, -75.0f, -3.0f, -80.0f},
        {"negative offset clamped high", -30, 0.0f, -20.0f, 24.0f, -10.0f},
        {"zero", 0, 1.5f, -40.0f, 1.5f, -40.0f},
    };
    const auto product = velotest::plainProduct();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        juce::ValueTree root("Workspace");
        auto live = paramState(c.trim, c.gate);
        live.setProperty("rover_input_zero", c.offset, nullptr);
        juce::ValueTree liveNode("Live");
        liveNode.appendChild(live, nullptr);
        root.appendChild(liveNode, nullptr);
        auto slot = paramState(c.trim, c.gate);
        slot.setProperty("rover_input_zero", c.offset, nullptr);
        juce::ValueTree snap("Snap");
        snap.appendChild(slot, nullptr);
        root.appendChild(juce::ValueTree("Snaps"), nullptr);
        root.getChild(1).appendChild(snap, nullptr);
        state::migrateLegacyParameters(product, root);
        for (const auto& s : {live, slot}) {
            EXPECT_FLOAT_EQ(paramValue(s, "in_trim"), c.trimAfter);
            EXPECT_FLOAT_EQ(paramValue(s, "gate_threshold"), c.gateAfter);
            EXPECT_FALSE(s.hasProperty("rover_input_zero"));
        }
    }
    // A product without the legacy id leaves it.
    auto other = product;
    other.legacyInputOffsetId = nullptr;
    auto s = paramState(3.0f, -75.0f);
    s.setProperty("rover_input_zero", 6, nullptr);
    state::migrateLegacyParameters(other, s);
    EXPECT_TRUE(s.hasProperty("rover_input_zero"));
}

TEST(StateMigration, LegacyCabinetTable) {
    struct Case {
        const char* name;
        int opening;  // -1: absent
        float choice;
        const char* irName;
        bool channels;
        float choiceAfter;
        bool movedFile;
    };
    const Case cases[] = {
        {"absent opening, on the old default", -1, 21.0f, "x", false, 29.0f, false},
        {"absent opening, another choice", -1, 5.0f, "03-ion-cavity", true, 5.0f, false},
        {"opening already current", 29, 21.0f, "02-dark-matter", true, 21.0f, false},
        {"old default file with channels", -1, 21.0f, "02-dark-matter", true, 29.0f, true},
        {"old default file without channels", -1, 21.0f, "02-dark-matter", false, 29.0f, false},
        {"opening out of range", 40, 21.0f, "02-dark-matter", true, 21.0f, false},
    };
    const auto file = bytes(500, 9);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto product = velotest::plainProduct();
        if (c.channels)
            product.makeChannels = [](AmpProcessor&) -> std::unique_ptr<velomamp::ProductEngine> {
                return {};
            };
        juce::ValueTree s("state");
        if (c.opening >= 0) s.setProperty("cab_opening", c.opening, nullptr);
        s.setProperty("cab_ir_name", c.irName, nullptr);
        s.setProperty("cab_ir_from", juce::String("Deep Space/02-dark-matter.wav"), nullptr);
        s.appendChild(juce::ValueTree("PARAM", {{"id", "cab_ir"}, {"value", c.choice}}), nullptr);
        juce::ValueTree channelsNode("Channels");
        channelsNode.appendChild(juce::ValueTree("Channel", {{"cabinet", "02-dark-matter"}}), nullptr);
        s.appendChild(channelsNode, nullptr);
        velomamp::cabs::EmbeddedIrStore store;
        state::migrateLegacyCab(product, s, store, [&] { return file; });
        EXPECT_EQ(static_cast<int>(s["cab_opening"]), 29);
        EXPECT_FLOAT_EQ(paramValue(s, "cab_ir"), c.choiceAfter);
        EXPECT_EQ(s["cab_ir_name"].toString(), c.movedFile ? "11-red-giant" : c.irName);
        EXPECT_EQ(s["cab_ir_user"].toString(), c.movedFile ? velomamp::cabs::embeddedIrKey(file) : "");
        EXPECT_EQ(s["cab_ir_from"].toString(),
                  c.movedFile ? "Deep Space/11-red-giant.wav" : "Deep Space/02-dark-matter.wav");
        EXPECT_EQ(store.size(), c.movedFile ? 1u : 0u);
        const bool renamed = c.channels && c.opening != 29 && c.opening != 40;
        EXPECT_EQ(channelsNode.getChild(0)["cabinet"].toString(),
                  renamed ? "11-red-giant" : "02-dark-matter");
    }
}

TEST(StateMigration, OldBareStateBlobThroughTheProcessor) {
    const auto product = velotest::plainProduct();
    auto processor = velotest::makeProcessor(product);
    auto old = processor->parameters().copyState();
    old.removeProperty("cab_opening", nullptr);
    old.setProperty("rover_input_zero", 6, nullptr);
    old.getChildWithProperty("id", "in_trim").setProperty("value", 3.0, nullptr);
    old.getChildWithProperty("id", "gate_threshold").setProperty("value", -75.0, nullptr);
    old.getChildWithProperty("id", "cab_ir").setProperty("value", 21.0, nullptr);
    processor->workspace().storeEntry(2, old, {});
    const auto blob = state::encode(old);
    processor->setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    EXPECT_FLOAT_EQ(velotest::plainValue(*processor, "in_trim"), -3.0f);
    EXPECT_FLOAT_EQ(velotest::plainValue(*processor, "gate_threshold"), -80.0f);
    EXPECT_FLOAT_EQ(velotest::plainValue(*processor, "cab_ir"), 29.0f);
    EXPECT_FALSE(processor->parameters().state.hasProperty("rover_input_zero"));
    EXPECT_EQ(static_cast<int>(processor->parameters().state["cab_opening"]), 29);
    EXPECT_FALSE(processor->workspace().snaps[2].has_value());  // workspace cleared
}

TEST(StateRestore, WorkspaceSlotsTable) {
    const auto product = velotest::plainProduct();
    auto processor = velotest::makeProcessor(product);
    std::vector<std::pair<int, int>> mismatches;
    std::vector<int> events;
    processor->workspace().onCountMismatch = [&](int saved, int now) { mismatches.emplace_back(saved, now); };
    processor->workspace().onEvent = [&](int e) { events.push_back(e); };

    auto root = treeOf(blobOf(*processor));
    root.setProperty("count", 8, nullptr);
    root.setProperty("active", 2, nullptr);
    auto snaps = root.getChildWithName("Snaps");
    const auto live = root.getChildWithName("Live").getChild(0);
    const auto withTrim = [&](float v) {
        auto s = live.createCopy();
        s.getChildWithProperty("id", "in_trim").setProperty("value", v, nullptr);
        return s;
    };
    const struct {
        int i;
        float trim;
    } entries[] = {{7, 1.0f}, {2, 2.0f}, {0, 3.0f}, {0, 4.0f}, {-1, 5.0f}};
    for (const auto& e : entries) {
        juce::ValueTree snap("Snap");
        if (e.i >= 0) snap.setProperty("i", e.i, nullptr);
        snap.appendChild(withTrim(e.trim), nullptr);
        snaps.appendChild(snap, nullptr);
    }
    const auto blob = state::encode(root);
    processor->setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    auto& ws = processor->workspace();
    EXPECT_EQ(ws.active, 2);
    ASSERT_TRUE(ws.snaps[0].has_value());
    EXPECT_FLOAT_EQ(paramValue(*ws.snaps[0], "in_trim"), 4.0f);  // the later one for i 0
    EXPECT_FALSE(ws.snaps[1].has_value());
    EXPECT_FALSE(ws.snaps[2].has_value());  // the active slot
    EXPECT_EQ(mismatches, (std::vector<std::pair<int, int>>{{8, 4}}));
    EXPECT_EQ(events, std::vector<int>{velomamp::Workspace::eventRestore});

    root.setProperty("active", 9, nullptr);
    root.removeProperty("count", nullptr);
    const auto second = state::encode(root);
    processor->setStateInformation(second.getData(), static_cast<int>(second.getSize()));
    EXPECT_EQ(ws.active, 0);
    EXPECT_EQ(mismatches.size(), 2u);  // the "Snaps" children counted: 9
    EXPECT_EQ(mismatches.back().first, 9);
}

// The framework's XML reader recurses once per level: thousands of levels hung
// it for minutes, hundreds of thousands ran it out of stack.
TEST(StateRestore, DeeplyNestedStatesAreRefusedBeforeTheyAreParsed) {
    const auto product = velotest::plainProduct();
    auto processor = velotest::makeProcessor(product);
    const auto before = blobOf(*processor);
    const auto nested = [&](int levels) {
        auto text = treeOf(before).createXml()->toString(juce::XmlElement::TextFormat().singleLine());
        std::string inner;
        inner.reserve(static_cast<size_t>(levels) * 7);
        for (int i = 0; i < levels; ++i) inner += "<a>";
        for (int i = 0; i < levels; ++i) inner += "</a>";
        return stateBlobOfText(
            text.replaceFirstOccurrenceOf("</state>", juce::String(inner) + "</state>").toStdString());
    };
    velotest::LogLines log;
    // The live state lies three levels down.
    for (const int levels : {30, 200, 20000, 200000}) {
        SCOPED_TRACE(levels);
        const auto blob = nested(levels);
        processor->setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
        EXPECT_EQ(log.last(), "Saved state refused: nested deeper than 32 levels");
        EXPECT_EQ(blobOf(*processor), before);
    }
    // As deep as the limit is still read: the rule counts levels, no more.
    const int lines = log.lines.size();
    const auto shallow = nested(29);
    processor->setStateInformation(shallow.getData(), static_cast<int>(shallow.getSize()));
    EXPECT_EQ(log.lines.size(), lines);
    EXPECT_NE(blobOf(*processor), before);
}

// The framework's XML reader skips a processing instruction before text and
// steps back to read the text from before it, forever: a state holding one
// inside its elements hung the program on loading.
TEST(StateRestore, ProcessingInstructionsInsideTheStateAreRefusedBeforeItIsParsed) {
    const auto product = velotest::plainProduct();
    auto processor = velotest::makeProcessor(product);
    const auto before = blobOf(*processor);
    auto text = treeOf(before).createXml()->toString(juce::XmlElement::TextFormat().singleLine());
    text = text.replaceFirstOccurrenceOf("</state>", "<?x?>text</state>");
    VELO_REQUIRE_FIXTURE(found, "hostile/state/instruction-before-text.state");
    juce::MemoryBlock fuzzed;
    ASSERT_TRUE(juce::File(found.string()).loadFileAsData(fuzzed));
    velotest::LogLines log;
    for (const auto& blob : {stateBlobOfText(text.toStdString()), fuzzed}) {
        processor->setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
        EXPECT_EQ(log.last(), "Saved state refused: a processing instruction inside its elements");
        EXPECT_EQ(blobOf(*processor), before);
    }
}

// Values the state gives one parameter that it cannot take leave that
// parameter as it is; the other parameters are restored.
TEST(StateRestore, UnfitParameterValuesAreRefusedOneByOne) {
    const auto product = velotest::plainProduct();
    auto from = velotest::makeProcessor(product);
    velotest::setPlain(*from, "gate_threshold", -33.0f);
    auto root = treeOf(blobOf(*from));
    auto live = root.getChildWithName("Live").getChild(0);
    struct Case {
        const char* value;
    };
    // "24.000002" is the float just above the end, "-3.5e38" beyond any float.
    const Case cases[] = {{"nan"}, {"-nan"}, {"inf"},       {"-inf"},    {"1e300"},  {"24.5"},
                          {"-25"}, {"0x10"}, {"24.000002"}, {"-3.5e38"}, {"twelve"}, {""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        live.getChildWithProperty("id", "in_trim").setProperty("value", c.value, nullptr);
        auto to = velotest::makeProcessor(product);
        velotest::setPlain(*to, "in_trim", 3.0f);
        const auto blob = state::encode(root);
        velotest::LogLines log;
        to->setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
        EXPECT_FLOAT_EQ(velotest::plainValue(*to, "in_trim"), 3.0f);
        EXPECT_FLOAT_EQ(velotest::plainValue(*to, "gate_threshold"), -33.0f);
        EXPECT_TRUE(log.last().contains("in_trim")) << log.last();
        // What the next save writes is a number again.
        const auto saved = treeOf(blobOf(*to)).getChildWithName("Live").getChild(0);
        EXPECT_FLOAT_EQ(paramValue(saved, "in_trim"), 3.0f);
    }
    // The range's own ends are values it takes.
    for (const float end : {-24.0f, 24.0f}) {
        live.getChildWithProperty("id", "in_trim").setProperty("value", end, nullptr);
        auto to = velotest::makeProcessor(product);
        const auto blob = state::encode(root);
        to->setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
        EXPECT_FLOAT_EQ(velotest::plainValue(*to, "in_trim"), end);
    }
}

// A part of another type took the place of the processor's parameter tree,
// and the next save wrote something that is not a state.
TEST(StateRestore, PartsOfAnotherTypeAreRefusedAndTheOwnTreeStays) {
    const auto product = velotest::plainProduct();
    auto from = velotest::makeProcessor(product);
    velotest::setPlain(*from, "in_trim", 4.5f);
    from->workspace().storeEntry(1, from->parameters().copyState(), "one");
    from->workspace().storeEntry(2, from->parameters().copyState(), "two");
    auto root = treeOf(blobOf(*from));
    const auto rename = [](juce::ValueTree node) {
        juce::ValueTree other("NotAState");
        other.copyPropertiesAndChildrenFrom(node, nullptr);
        node.getParent().addChild(other, node.getParent().indexOf(node), nullptr);
        node.getParent().removeChild(node, nullptr);
    };
    rename(root.getChildWithName("Live").getChild(0));
    rename(root.getChildWithName("Snaps").getChildWithProperty("i", 2).getChild(0));
    const auto blob = state::encode(root);

    auto to = velotest::makeProcessor(product);
    velotest::setPlain(*to, "in_trim", -2.0f);
    velotest::LogLines log;
    to->setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    EXPECT_EQ(to->parameters().state.getType().toString(), "state");
    EXPECT_FLOAT_EQ(velotest::plainValue(*to, "in_trim"), -2.0f);
    EXPECT_GE(log.lines.size(), 2);
    auto& ws = to->workspace();
    ASSERT_TRUE(ws.snaps[1].has_value());  // the fit slot is restored
    EXPECT_FLOAT_EQ(paramValue(*ws.snaps[1], "in_trim"), 4.5f);
    EXPECT_FALSE(ws.snaps[2].has_value());
    const auto saved = treeOf(blobOf(*to));
    ASSERT_TRUE(state::isWorkspaceTree(saved));
    EXPECT_EQ(saved.getChildWithName("Live").getChild(0).getType().toString(), "state");
    // Recalling the slots never brings in another type either.
    ws.selectSlot(2);
    ws.selectSlot(1);
    EXPECT_EQ(to->parameters().state.getType().toString(), "state");
    EXPECT_FLOAT_EQ(velotest::plainValue(*to, "in_trim"), 4.5f);
}

// Where a round trip of every parameter puts them all (normalised), and where
// the fresh processor holds them before the restore.
struct Placement {
    const char* name;
    float normalised;
    float elsewhere;
};
const Placement placements[] = {{"start", 0.0f, 1.0f}, {"end", 1.0f, 0.0f}, {"middle", 0.37f, 1.0f}};

// Every parameter of the tree put at `at`, written by one processor and read
// by a fresh one, comes back to the bit, and nothing is refused.
void expectEveryParameterComesBack(const Placement& at) {
    SCOPED_TRACE(at.name);
    const auto product = velotest::plainProduct();
    auto from = velotest::makeProcessor(product);
    auto to = velotest::makeProcessor(product);
    // The parameter tree's own parameters: all but the processor's bypass.
    std::vector<juce::RangedAudioParameter*> table;
    for (auto* p : from->getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p))
            if (from->parameters().getParameter(ranged->paramID) == ranged) table.push_back(ranged);
    ASSERT_EQ(table.size(), 76u);
    for (auto* p : table) {
        p->setValueNotifyingHost(at.normalised);
        to->parameters().getParameter(p->paramID)->setValueNotifyingHost(at.elsewhere);
    }
    const auto saved = blobOf(*from);
    velotest::LogLines log;
    to->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    EXPECT_EQ(log.count(refusedValue), 0) << log.last();
    for (auto* p : table) {
        const auto id = p->paramID.toRawUTF8();
        const float written = velotest::plainValue(*from, id);
        const float read = velotest::plainValue(*to, id);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(read), std::bit_cast<std::uint32_t>(written))
            << id << ": written " << juce::String(written, 9) << ", read " << juce::String(read, 9);
    }
}

// The state writes each float with 16 significant digits: read back as a
// double, an end that is not exact in binary (0.001, -0.1) lands a hair
// outside the float range the parameter was made with, and was refused.
TEST(StateRestore, EveryParameterAtItsEndsAndMiddleComesBackBitExact) {
    for (const auto& at : placements) expectEveryParameterComesBack(at);
}

// Under a locale whose decimal separator is a comma every saved value with a
// fraction was refused.
TEST(StateRestore, AStateWrittenAndReadUnderACommaLocaleComesBackBitExact) {
    const velotest::CommaLocale comma;
    if (!comma.problem().empty()) VELO_SKIP_OR_FAIL(comma.problem());
    for (const auto& at : placements) expectEveryParameterComesBack(at);
    // The text keeps its decimal points, so the state reads the same anywhere.
    const auto product = velotest::plainProduct();
    auto processor = velotest::makeProcessor(product);
    velotest::setPlain(*processor, "in_trim", 4.5f);
    const auto live = treeOf(blobOf(*processor)).getChildWithName("Live").getChild(0);
    EXPECT_TRUE(live.getChildWithProperty("id", "in_trim")["value"].toString().startsWith("4.5"));
}

// A state as the processor wrote it before it read states with a reader of its
// own (tests/fixtures/saved-states/README.md says how it was made): it reads
// as the framework's reader reads it, every value spelt out below, restores
// and is written back byte for byte.
TEST(StateRestore, AStateWrittenBeforeLoadsValueForValue) {
    VELO_REQUIRE_FIXTURE(path, "saved-states/workspace.state");
    const auto file = velotest::readFile(path);
    ASSERT_GT(file.size(), 9u);
    const juce::MemoryBlock saved(file.data(), file.size());
    const auto root = treeOf(saved);
    ASSERT_TRUE(root.isValid());
    const auto framework =
        juce::AudioProcessor::getXmlFromBinary(saved.getData(), static_cast<int>(saved.getSize()));
    ASSERT_NE(framework, nullptr);
    EXPECT_TRUE(root.isEquivalentTo(juce::ValueTree::fromXml(*framework)));

    const auto live = root.getChildWithName("Live").getChild(0);
    EXPECT_EQ(
        live["cab_ir_name"].toString(),
        juce::String::fromUTF8("Quote \" apostrophe ' amp & lt < gt > tab \t newline \n return \r controls "
                               "\x01\x1f\x7f entity-like &amp; &#65; &foo; non-ASCII "
                               "\xc3\xa9\xe4\xb8\xad\xf0\x9d\x84\x9e end"));
    EXPECT_EQ(live["cab_ir_from"].toString(),
              "[cabinet]\nname = \"Box \\\"A\\\"\"\nspeakers = [\"12\\\"\", \"10'\"]\n# <drawn> & kept\n");
    const auto slot = root.getChildWithName("Snaps").getChild(1).getChild(0);
    EXPECT_EQ(slot["cab_ir_name"].toString(), juce::String::fromUTF8("Z\xc3\xbcrich \"Hall\" & <Room>"));
    EXPECT_EQ(root["input"].toString(), "left");

    const auto product = velotest::plainProduct();
    auto to = velotest::makeProcessor(product);
    EXPECT_FALSE(to->restoreCheckedState(saved.getData(), static_cast<int>(saved.getSize())).refused());
    EXPECT_NEAR(velotest::plainValue(*to, "in_trim"), 4.5f, 1e-4);
    EXPECT_NEAR(velotest::plainValue(*to, "gate_threshold"), -33.0f, 1e-4);
    ASSERT_EQ(to->embeddedIrs().size(), 2u);
    // Byte i of each is i * 7 and its seed.
    const auto response = [](int size, int seed) {
        juce::MemoryBlock block(static_cast<size_t>(size));
        for (int i = 0; i < size; ++i) block[static_cast<size_t>(i)] = static_cast<char>(i * 7 + seed);
        return block;
    };
    EXPECT_EQ(*to->embeddedIrs().find(live["cab_ir_user"].toString()), response(1000, 1));
    EXPECT_EQ(*to->embeddedIrs().find(slot["cab_ir_user"].toString()), response(3000, 2));
    EXPECT_EQ(blobOf(*to), saved);
}

// The largest state the processor writes: every slot naming a response of the
// largest size and holding the longest cabinet text, all of it quotes spelt
// out as entities. The framework's reader took 24 to 48 s over it; it is read
// within a few times the time of the same state without the entities, value
// for value (the text, every response), and written back byte for byte.
TEST(StateRestore, TheLargestStateWrittenIsReadBackValueForValue) {
    const auto product = velotest::plainProduct();
    auto from = velotest::makeProcessor(product);
    auto& work = from->workspace();
    std::vector<juce::MemoryBlock> responses;
    juce::StringArray keys;
    for (int i = 0; i < work.count; ++i) {
        responses.emplace_back(velomamp::cabs::EmbeddedIrStore::maxEntryBytes);
        responses.back().fillWith(static_cast<juce::uint8>(i + 1));
        keys.add(from->embeddedIrs().add(responses.back()));
        ASSERT_TRUE(keys[i].isNotEmpty());
    }
    const auto longest =
        juce::String::repeatedString("\"", static_cast<int>(velomamp::toml::limits::maxTextBytes));
    auto live = from->parameters().state;
    live.setProperty("cab_ir_user", keys[0], nullptr);
    live.setProperty("cab_ir_from", longest, nullptr);
    for (int i = 0, k = 1; i < work.count; ++i) {
        if (i == work.active) continue;
        auto slot = live.createCopy();
        slot.setProperty("cab_ir_user", keys[k++], nullptr);
        work.snaps[static_cast<std::size_t>(i)] = slot;
    }
    const auto largest = blobOf(*from);
    EXPECT_LE(largest.getSize(), from->largestStateBytes());
    // The same with letters for the quotes, a tenth smaller.
    const auto plainText = juce::String::repeatedString("q", longest.length());
    from->parameters().state.setProperty("cab_ir_from", plainText, nullptr);
    for (auto& slot : work.snaps)
        if (slot) slot->setProperty("cab_ir_from", plainText, nullptr);
    const auto plain = blobOf(*from);

    // Read within a few times the plain one's time, the margin holding beside
    // a load on every core: the fastest of runs taken in turn, a ratio of 4 where
    // ours measures near 1 (the framework's reader took 27 times as long).
    auto to = velotest::makeProcessor(product);
    const auto seconds = velotest::fastestSecondsInTurn(
        {[&] {
             EXPECT_FALSE(
                 to->restoreCheckedState(plain.getData(), static_cast<int>(plain.getSize())).refused());
         },
         [&] {
             EXPECT_FALSE(
                 to->restoreCheckedState(largest.getData(), static_cast<int>(largest.getSize())).refused());
         }},
        // Sanitizer builds take many times longer over these 70 MB: one run
        // there.
        velotest::sanitizedBuild ? 1 : 3);
    EXPECT_LT(seconds[1], 4 * seconds[0]) << "plain " << seconds[0] << " s, largest " << seconds[1] << " s";
    EXPECT_EQ(to->parameters().state["cab_ir_from"].toString(), longest);
    for (int i = 0, k = 1; i < work.count; ++i) {
        if (i == work.active) continue;
        const auto& slot = to->workspace().snaps[static_cast<std::size_t>(i)];
        ASSERT_TRUE(slot.has_value());
        EXPECT_EQ((*slot)["cab_ir_from"].toString(), longest);
        EXPECT_EQ((*slot)["cab_ir_user"].toString(), keys[k++]);
    }
    for (int i = 0; i < work.count; ++i) {
        const auto* stored = to->embeddedIrs().find(keys[i]);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(*stored, responses[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(blobOf(*to), largest);
}

// States whose one long value is plain text or spelt out as entities
// ("&quot;", six bytes for a character) of the same size, at sizes in pairs
// where the second doubles the first, the last near the largest state. Every
// one is taken, its value comes back whole, one of entities is read within a
// few times the time of the plain one, and a doubled size takes at most about
// twice the time. The framework's reader took the square of the entities'
// count: four times as long for each doubling (1 MiB 0.27 s, 2 MiB 1.08 s).
// The margins hold beside a load on every core: each figure is the fastest of
// runs taken in turn with the others, and only ratios are compared, with
// room: entities within 4 times the plain (measured at half of it), a
// doubling within 3 times (measured near 2; the square gives 4 and more).
TEST(StateRestore, StatesOfEntitiesAreReadInTimeThatGrowsWithTheirSize) {
    const auto product = velotest::plainProduct();
    auto from = velotest::makeProcessor(product);
    auto to = velotest::makeProcessor(product);
    const auto stateWith = [&](const juce::String& text) {
        from->parameters().state.setProperty("cab_ir_name", text, nullptr);
        return blobOf(*from);
    };
    constexpr std::size_t mib = 1024 * 1024;
    // The small pair first: a reader that takes the square fails there within
    // seconds, before the large states would hold it for hours.
    const std::size_t scale = velotest::sanitizedBuild ? 8 : 1;
    const std::vector<std::pair<std::size_t, std::size_t>> pairs = {{1 * mib, 2 * mib},
                                                                    {32 * mib / scale, 64 * mib / scale}};
    for (const auto& [small, large] : pairs) {
        std::vector<juce::MemoryBlock> blobs;  // plain, entities; small, then large
        std::vector<juce::String> texts;
        for (const auto bytes : {small, large}) {
            const int characters = static_cast<int>(bytes / 6);
            texts.push_back(juce::String::repeatedString("q", characters * 6));
            texts.push_back(juce::String::repeatedString("\"", characters));
        }
        for (const auto& text : texts) blobs.push_back(stateWith(text));
        EXPECT_LE(blobs.back().getSize(), to->largestStateBytes());
        for (std::size_t i = 0; i < blobs.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "state of " << blobs[i].getSize() << " bytes, "
                                            << (i % 2 == 0 ? "plain" : "entities"));
            // Of the same size, within the frame's few bytes.
            EXPECT_NEAR(static_cast<double>(blobs[i].getSize()),
                        static_cast<double>(blobs[i - i % 2].getSize()), 64);
            const auto root = treeOf(blobs[i]);
            EXPECT_EQ(root.getChildWithName("Live").getChild(0)["cab_ir_name"].toString(), texts[i]);
        }
        std::vector<std::function<void()>> reads;
        for (const auto& blob : blobs)
            reads.push_back([&to, &blob] {
                EXPECT_FALSE(
                    to->restoreCheckedState(blob.getData(), static_cast<int>(blob.getSize())).refused());
            });
        const auto seconds = velotest::fastestSecondsInTurn(reads, 5);
        ASSERT_TRUE(velotest::readInLinearTime(seconds));
    }
}

}  // namespace

namespace velotest_carried {

// `text` with every `from` replaced by `to`, in one pass.
std::string replaced(const std::string& text, const std::string& from, const std::string& to) {
    std::string out;
    out.reserve(text.size());
    std::size_t done = 0;
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, done)) {
        out.append(text, done, at - done).append(to);
        done = at + from.size();
    }
    return out.append(text, done, std::string::npos);
}

std::string repeated(const std::string& unit, std::size_t bytes) {
    std::string text;
    text.reserve(bytes);
    while (text.size() + unit.size() <= bytes) text += unit;
    return text;
}

}  // namespace velotest_carried

// Elements of as many attributes as one may hold, each name new to the
// element, up to as many elements and attributes in all as a state of ours
// holds, are read in time that grows with their count, and within a few
// times the time of as many attributes in elements of four, as ours hold:
// the framework's access to attributes by index and the tree's look through
// those before each one held a 2 MB element of them for minutes.
TEST(StateRestore, StatesOfElementsFullOfAttributesAreReadInTimeThatGrowsWithTheirSize) {
    const auto product = velotest::plainProduct();
    auto to = velotest::makeProcessor(product);
    const auto element = [](std::size_t attributes) {
        std::string text = "<n";
        for (std::size_t i = 0; i < attributes; ++i) text += " a" + std::to_string(i) + "=\"\"";
        return text + "/>";
    };
    std::vector<juce::MemoryBlock> blobs;  // fours, full; half the bound, then the bound
    for (const auto nodes : {state::largestBlobNodes / 2, state::largestBlobNodes})
        for (const auto attributes : {std::size_t{4}, tarnwick::appkit::xmlAttributeLimit}) {
            const auto one = element(attributes);
            std::string text = "<state>";
            for (std::size_t held = 1; held + attributes + 1 <= nodes; held += attributes + 1) text += one;
            blobs.push_back(stateBlobOfText(text + "</state>"));
        }
    std::vector<std::function<void()>> reads;
    for (const auto& blob : blobs)
        reads.push_back([&to, &blob] {
            EXPECT_FALSE(to->restoreCheckedState(blob.getData(), static_cast<int>(blob.getSize())).refused());
        });
    EXPECT_TRUE(velotest::readInLinearTime(velotest::fastestSecondsInTurn(reads, 3), "elements of four",
                                           "full elements"));
}

// States of one small shape over and over (empty elements, nests, texts
// between elements, CDATA sections, elements full of attributes) cost a
// reader many times their size: 60 MiB of empty elements built 2.2 GB and
// held the load for 6 s. A state that holds as many elements, attributes and
// texts as a state of ours can is taken, the most that takes well within the
// time of plain text in one value as large as a state may be; one more, or a
// state of the shape as large as a state may be, is refused for it, the
// large one within a few times the time of plain text of its size, and in a
// small part of its size in memory, where that plain text takes its size
// once (its value), beside the bytes given. Times are the fastest of runs in
// turn in this thread's processor time, ratios with room for a load (the
// large shapes measure at half the plain text, the most at the bound at half
// the largest plain text).
TEST(StateRestore, StatesOfManySmallPartsAreHeldToWhatAStateOfOursHolds) {
    using velotest::XmlShape;
    const auto product = velotest::plainProduct();
    auto to = velotest::makeProcessor(product);
    const auto restore = [&to](const juce::MemoryBlock& blob) {
        return to->restoreCheckedState(blob.getData(), static_cast<int>(blob.getSize()));
    };
    const juce::String tooMany =
        "more than " + juce::String(state::largestBlobNodes) + " elements, attributes and texts";
    // Near the largest state, a size sanitizer builds take many times longer
    // over.
    const std::size_t largest = (60u << 20) / (velotest::sanitizedBuild ? 8 : 1);
    ASSERT_LT(largest, to->largestStateBytes());
    const auto plain = stateBlobOfText(velotest::xmlOfShapeBytes(XmlShape::plain, largest));
    double slowestAtTheBound = 0;
    for (const auto shape : velotest::xmlShapesOfManyParts) {
        SCOPED_TRACE(velotest::xmlShapeName(shape));
        const auto atTheBound = stateBlobOfText(velotest::xmlOfShapeNodes(shape, state::largestBlobNodes));
        const auto seconds =
            velotest::fastestSecondsInTurn({[&] { EXPECT_FALSE(restore(atTheBound).refused()); }}, 3);
        slowestAtTheBound = std::max(slowestAtTheBound, seconds[0]);
        EXPECT_EQ(
            restore(stateBlobOfText(velotest::xmlOfShapeNodes(shape, state::largestBlobNodes + 1))).reason,
            tooMany);
        if (!velotest::sanitizedBuild) {
            // The blocks of its trees are handed back once they are freed:
            // the process comes back near what it held before (tens of
            // megabytes at the peak).
            const auto kept = velotest::keptBytes([&] { restore(atTheBound); });
            EXPECT_LT(kept, 4 << 20) << kept << " bytes";
        }

        const auto large = stateBlobOfText(velotest::xmlOfShapeBytes(shape, largest));
        const auto times =
            velotest::fastestSecondsInTurn({[&] { EXPECT_FALSE(restore(plain).refused()); },
                                            [&] { EXPECT_EQ(restore(large).reason, tooMany); }},
                                           3);
        // Twice at most (four times where sanitizers slow the reader more than
        // a copy): elements spelt as entities, read on to the end past the
        // bound, had taken three times.
        const double most = velotest::sanitizedBuild ? 4 : 2;
        EXPECT_LT(times[1], most * times[0]) << "plain " << times[0] << " s, the shape " << times[1] << " s";
        if (!velotest::sanitizedBuild) {
            const auto taken = velotest::peakGrowthBytes([&] { restore(large); });
            EXPECT_LT(taken, static_cast<std::int64_t>(large.getSize() / 4)) << taken << " bytes";
        }
    }
    // Sanitizer builds read a plain text of an eighth of the size.
    if (velotest::sanitizedBuild) return;
    const auto plainTimes = velotest::fastestSecondsInTurn({[&] { restore(plain); }}, 3);
    EXPECT_LT(slowestAtTheBound, 2 * plainTimes[0])
        << "at the bound " << slowestAtTheBound << " s, plain " << plainTimes[0] << " s";
    {
        const auto taken = velotest::peakGrowthBytes([&] { restore(plain); });
        EXPECT_LT(taken, static_cast<std::int64_t>(plain.getSize() * 5 / 4)) << taken << " bytes";
    }
}

// A state written elsewhere whose live state and slots each carry more
// empty elements than a state keeps is taken in with as many as it may keep,
// and the state written back, with all the elements and attributes a state
// of ours can hold, loads again whole: the bound on what a state holds is
// never one that a state of ours passes.
TEST(StateRestore, AStateOfOursCarryingAllTheSmallPartsItMayLoadsAgainWhole) {
    const auto product = velotest::plainProduct();
    auto from = velotest::makeProcessor(product);
    auto& work = from->workspace();
    const auto crowded = [](juce::ValueTree s) {
        for (int i = 0; i < 10000; ++i) s.appendChild(juce::ValueTree("x"), nullptr);
        return s;
    };
    crowded(from->parameters().state);
    for (int i = 0; i < work.count; ++i)
        if (i != work.active)
            work.snaps[static_cast<std::size_t>(i)] = crowded(from->parameters().copyState());
    const auto elsewhere = blobOf(*from);

    auto to = velotest::makeProcessor(product);
    ASSERT_FALSE(
        to->restoreCheckedState(elsewhere.getData(), static_cast<int>(elsewhere.getSize())).refused());
    const auto written = blobOf(*to);
    const auto text = std::string(static_cast<const char*>(written.getData()) + 8, written.getSize() - 9);
    const auto read = tarnwick::appkit::readXml(text.data(), text.size());
    ASSERT_NE(read.element, nullptr);
    const auto nodes = velotest::nodesOf(*read.element);
    EXPECT_GT(nodes, state::largestBlobNodes / 4);  // the kept elements make most of it
    EXPECT_LE(nodes, state::largestBlobNodes);
    auto again = velotest::makeProcessor(product);
    ASSERT_FALSE(
        again->restoreCheckedState(written.getData(), static_cast<int>(written.getSize())).refused());
    EXPECT_EQ(blobOf(*again), written);
}

// A state written elsewhere can carry any text in its states' attributes and
// children; the writer spells a quote as 6 characters and U+07FF as 7 of its
// 2 bytes. Whatever such a state brings in, the state written back is within
// the most a saved state may be, and what the program writes itself comes
// back value for value.
TEST(StateRestore, WhatAStateFromElsewhereCarriesIsWrittenBackWithinTheLargestState) {
    using velotest_carried::repeated;
    using velotest_carried::replaced;
    const auto product = velotest::plainProduct();
    auto from = velotest::makeProcessor(product);
    auto& work = from->workspace();
    juce::StringArray keys;
    for (int i = 0; i < work.count; ++i) {
        juce::MemoryBlock response(velomamp::cabs::EmbeddedIrStore::maxEntryBytes);
        response.fillWith(static_cast<juce::uint8>(i + 1));
        keys.add(from->embeddedIrs().add(response));
    }
    const auto maxText = static_cast<std::size_t>(velomamp::toml::limits::maxTextBytes);
    // Raw in the text another program wrote (no entities, which the
    // framework's reader takes long over), spelt out once written.
    const std::string quotes = repeated("\"", maxText), wide = repeated("\xDF\xBF", 2 << 20),
                      name = repeated("\"", state::maxNameBytes), plain = repeated("a", maxText);
    // The live state and each slot: its own response and trim, a cabinet
    // text, names of the longest kind a state holds, a long note and a child
    // of its own.
    const auto elsewhere = [&](const std::string& liveCab, const std::string& slotCab) {
        const auto dressed = [&](int i) {
            auto s = from->parameters().copyState();
            s.getChildWithProperty("id", "in_trim").setProperty("value", 0.5 + i, nullptr);
            s.setProperty("cab_ir_user", keys[i], nullptr);
            s.setProperty("cab_ir_from", i == 0 ? "@LIVECAB@" : "@CAB@", nullptr);
            s.setProperty("notes", "@WIDE@", nullptr);
            for (int n = 0; n < 200; ++n) s.setProperty("name" + juce::String(n), "@NAME@", nullptr);
            s.appendChild(juce::ValueTree("annex", {{"text", "@WIDE@"}}), nullptr);
            return s;
        };
        juce::ValueTree root("Workspace", {{"schema", 1}, {"count", work.count}, {"active", 0}});
        root.appendChild(juce::ValueTree("Live"), nullptr);
        root.getChild(0).appendChild(dressed(0), nullptr);
        juce::ValueTree snaps("Snaps");
        for (int i = 0; i < work.count; ++i) {
            juce::ValueTree snap("Snap", {{"i", i}});
            if (i > 0) snap.appendChild(dressed(i), nullptr);
            snaps.appendChild(snap, nullptr);
        }
        root.appendChild(snaps, nullptr);
        from->embedCabIrs(root);
        from->writeProductHeader(root);
        auto text = root.createXml()->toString(juce::XmlElement::TextFormat().singleLine()).toStdString();
        text = replaced(text, "\"@LIVECAB@\"", "'" + liveCab + "'");
        text = replaced(text, "\"@CAB@\"", "'" + slotCab + "'");
        text = replaced(text, "\"@NAME@\"", "'" + name + "'");
        return stateBlobOfText(replaced(text, "@WIDE@", wide));
    };

    const auto longer = quotes + quotes;
    struct Case {
        const char* name;
        const std::string& liveCab;
        const std::string& slotCab;
        std::size_t liveKept, slotKept;  // bytes of the cabinet texts
        bool loadedBack;                 // read back too (a plain text reads at once)
    };
    for (const auto& k : {Case{"cabinet texts of quotes, the live one longer than a cabinet's", longer,
                               quotes, 0, maxText, false},
                          Case{"plain cabinet texts", plain, plain, maxText, maxText, true}}) {
        SCOPED_TRACE(k.name);
        const auto blob = elsewhere(k.liveCab, k.slotCab);
        auto to = velotest::makeProcessor(product);
        to->setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
        ASSERT_EQ(to->pendingRestoreCount(), 0);
        const auto written = blobOf(*to);
        ASSERT_LE(written.getSize(), state::largestBlobBytes);
        // The responses and the cabinet texts came through.
        EXPECT_GT(written.getSize(),
                  4 * velomamp::cabs::EmbeddedIrStore::maxEntryBytes * 4 / 3 + k.liveKept + 3 * k.slotKept);
        auto& ws = to->workspace();
        for (int i = 0; i < ws.count; ++i) {
            SCOPED_TRACE(i);
            const auto s =
                i == ws.active ? to->parameters().copyState() : ws.snaps[static_cast<std::size_t>(i)].value();
            EXPECT_EQ(s["cab_ir_user"].toString(), keys[i]);
            EXPECT_NEAR(static_cast<double>(s.getChildWithProperty("id", "in_trim")["value"]), 0.5 + i, 1e-4);
            EXPECT_EQ(s["cab_ir_from"].toString().getNumBytesAsUTF8(), i == 0 ? k.liveKept : k.slotKept);
            EXPECT_FALSE(s.hasProperty("notes"));
            EXPECT_FALSE(s.getChildWithName("annex").hasProperty("text"));
        }
        if (!k.loadedBack) continue;
        EXPECT_EQ(treeOf(written).getChildWithName("EmbeddedIRs").getNumChildren(), ws.count);
        auto again = velotest::makeProcessor(product);
        again->setStateInformation(written.getData(), static_cast<int>(written.getSize()));
        EXPECT_EQ(blobOf(*again), written);
    }
}
