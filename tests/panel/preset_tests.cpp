#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include "app/xml_reader.h"
#include "editor/setup/channel_hooks.h"
#include "panel/channel_rig.h"
#include "panel/channels/presets.h"
#include "panel/console/menu_kit.h"
#include "panel/console_rig.h"
#include "processor/state_blob.h"
#include "support/comma_locale.h"
#include "support/log_lines.h"
#include "support/peak_memory.h"
#include "support/read_times.h"
#include "support/x_display.h"
#include "support/xml_shapes.h"

namespace {

using chantest::TestHost;
using velomamp::channels::Presets;

struct Rig {
    TestHost host;
    std::unique_ptr<velomamp::channels::Engine> engine = velomamp::kestwell::buildChannels(host);
    Presets presets{host, engine->channels};

    juce::File file(const juce::String& name) { return presets.fileFor(presets.fileKind(), name); }
    juce::String current() { return engine->channels.productProperty("preset").toString(); }
    void pick(int channel) {
        host.setPlain("rover_channel", static_cast<float>(channel));
        engine->sync();
    }
};

TEST(Presets, FilesAreNamedLegallyWithTheProductsExtension) {
    Rig rig;
    EXPECT_EQ(rig.presets.fileKind().first, "SorrelbyAmp");
    EXPECT_EQ(rig.presets.fileKind().second, ".sorrelbyamp");
    EXPECT_EQ(rig.file("a/b:c").getFileName(), "abc.sorrelbyamp");
    EXPECT_EQ(rig.file("x").getParentDirectory(), rig.host.dataFolder().getChildFile("Presets"));
    EXPECT_FALSE(rig.presets.exists(""));
    EXPECT_FALSE(rig.presets.exists("a/b:c"));
    ASSERT_TRUE(rig.presets.save("a/b:c"));
    EXPECT_TRUE(rig.presets.exists("a/b:c"));
    EXPECT_TRUE(rig.file("abc").existsAsFile());
}

TEST(Presets, ASavedFileIsXmlWithCrLfLinesAndASecondSaveReplacesItWhole) {
    Rig rig;
    rig.engine->channels.state().setProperty("long", juce::String::repeatedString("x", 5000), nullptr);
    ASSERT_TRUE(rig.presets.save("Lead"));
    const juce::int64 longSize = rig.file("Lead").getSize();
    rig.engine->channels.state().removeProperty("long", nullptr);
    ASSERT_TRUE(rig.presets.save("Lead"));
    juce::MemoryBlock bytes;
    ASSERT_TRUE(rig.file("Lead").loadFileAsData(bytes));
    const std::string text(static_cast<const char*>(bytes.getData()), bytes.getSize());
    EXPECT_LT(static_cast<juce::int64>(text.size()), longSize - 4000);
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n", 0), 0u);
    EXPECT_NE(static_cast<unsigned char>(text[0]), 0xEF);  // no byte-order mark
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare line feed at " << i;
        }
    }
    EXPECT_EQ(text.find("long="), std::string::npos);
    EXPECT_NE(text.find("product=\"SorrelbyAmp\""), std::string::npos);
    EXPECT_NE(text.find("chain=\"guitar\""), std::string::npos);
    EXPECT_NE(text.find("<rover"), std::string::npos);
    EXPECT_EQ(rig.current(), "Lead");
    EXPECT_FALSE(rig.presets.isChanged());
    EXPECT_EQ(rig.host.saves, 2);
    // No temporary file is left beside it.
    EXPECT_EQ(rig.file("Lead").getParentDirectory().getNumberOfChildFiles(juce::File::findFiles), 1);
}

TEST(Presets, OnlyChangesToTheSoundCount) {
    struct Case {
        const char* name;
        std::function<void(Rig&)> change;
        bool changed;
    };
    const Case cases[] = {
        {"input trim", [](Rig& r) { r.host.setPlain("in_trim", 6.0f); }, false},
        {"amp smoothing", [](Rig& r) { r.host.setPlain("preamp_smooth", 1.0f); }, false},
        {"legacy input offset",
         [](Rig& r) { r.host.parameters().state.setProperty("rover_input_zero", 3, nullptr); }, false},
        {"amp gain", [](Rig& r) { r.host.setPlain("preamp_gain", 8.0f); }, true},
        {"a voicing switch", [](Rig& r) { r.engine->channels.setVoicing(1, true); }, true},
        {"a stored channel value",
         [](Rig& r) {
             r.engine->channels.channelNode(r.engine->channels.productNode(), 4)
                 .setProperty("delay_mix", 77.0, nullptr);
         },
         true},
        {"the channel", [](Rig& r) { r.pick(2); }, true},
        {"the cabinet slot", [](Rig& r) { r.engine->channels.selectCabSlot(3); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        EXPECT_FALSE(rig.presets.isChanged());  // no preset current
        ASSERT_TRUE(rig.presets.save("P"));
        EXPECT_FALSE(rig.presets.isChanged());
        c.change(rig);
        EXPECT_EQ(rig.presets.isChanged(), c.changed);
    }
}

TEST(Presets, TheFingerprintIsLowerCaseHexWithoutLeadingZeros) {
    Rig rig;
    const juce::String s = rig.presets.snapshot();
    EXPECT_TRUE(s.containsOnly("0123456789abcdef"));
    EXPECT_TRUE(s == "0" || !s.startsWith("0"));
    EXPECT_EQ(s, rig.presets.snapshot());
}

TEST(Presets, ARoundTripRestoresEveryParameter) {
    Rig rig;
    rig.pick(3);
    std::mt19937 random(7);
    for (auto& [id, value] : rig.host.allValues()) {
        if (id == "rover_channel") continue;
        auto& p = rig.host.param(id);
        p.setValueNotifyingHost(std::uniform_real_distribution<float>(0.0f, 1.0f)(random));
    }
    rig.engine->channels.setVoicing(3, true);
    const auto saved = rig.host.allValues();
    ASSERT_TRUE(rig.presets.save("Round"));

    rig.presets.load();  // Init: everything back to its default
    rig.engine->sync();
    EXPECT_EQ(rig.host.labels.back(), "Init");
    const float trim = rig.host.plain("in_trim");
    EXPECT_NE(rig.host.allValues(), saved);
    rig.host.setPlain("in_trim", -7.0f);
    rig.host.setPlain("preamp_smooth", saved.at("preamp_smooth") > 0.5f ? 0.0f : 1.0f);
    const float smooth = rig.host.plain("preamp_smooth");

    ASSERT_TRUE(rig.presets.loadPreset("Round")) << rig.presets.lastError;
    EXPECT_EQ(rig.host.labels.back(), "Load Round");
    for (const auto& [id, value] : rig.host.allValues()) {
        SCOPED_TRACE(id.toStdString());
        if (id == "in_trim")
            EXPECT_FLOAT_EQ(value, -7.0f);  // the running trim stays
        else if (id == "preamp_smooth")
            EXPECT_EQ(value, smooth);
        else
            EXPECT_NEAR(value, saved.at(id), 1e-4f * std::max(1.0f, std::abs(saved.at(id))));
    }
    EXPECT_TRUE(rig.engine->channels.voicing(3));
    EXPECT_EQ(rig.current(), "Round");
    EXPECT_FALSE(rig.presets.isChanged());
    (void)trim;
}

// Under a locale whose decimal separator is a comma every preset was refused
// as holding a value that is not a number.
TEST(Presets, APresetSavedAndLoadedUnderACommaLocaleComesBack) {
    const velotest::CommaLocale comma;
    if (!comma.problem().empty()) VELO_SKIP_OR_FAIL(comma.problem());
    Rig rig;
    rig.host.setPlain("preamp_gain", 3.25f);
    rig.host.setPlain("delay_mix", 12.3f);
    rig.host.setPlain("preamp_meas1", 0.001f);
    const auto saved = rig.host.allValues();
    ASSERT_TRUE(rig.presets.save("Komma"));
    rig.presets.load();  // Init
    rig.engine->sync();
    ASSERT_NE(rig.host.allValues(), saved);
    ASSERT_TRUE(rig.presets.loadPreset("Komma")) << rig.presets.lastError;
    for (const char* id : {"preamp_gain", "delay_mix", "preamp_meas1"})
        EXPECT_EQ(rig.host.plain(id), saved.at(id)) << id;
}

TEST(Presets, InitResetsAllButTheInputTrimAndDropsTheChannelStore) {
    Rig rig;
    rig.pick(4);
    rig.host.setPlain("in_trim", 5.0f);
    rig.host.setPlain("preamp_gain", 9.0f);
    auto state = rig.host.parameters().state;
    for (const char* id :
         {"cab_ir_user", "cab_ir_name", "cab_ir_from", "preamp_device_dev", "preamp_meas3_pos"})
        state.setProperty(id, "x", nullptr);
    rig.presets.load();
    state = rig.host.parameters().state;
    EXPECT_FALSE(state.getChildWithName("rover").isValid());
    for (const char* id :
         {"cab_ir_user", "cab_ir_name", "cab_ir_from", "preamp_device_dev", "preamp_meas3_pos"})
        EXPECT_FALSE(state.hasProperty(id)) << id;
    EXPECT_FLOAT_EQ(rig.host.plain("in_trim"), 5.0f);
    EXPECT_FLOAT_EQ(rig.host.plain("preamp_gain"), 5.0f);
    EXPECT_FLOAT_EQ(rig.host.plain("reverb_mix"), 20.0f);
    EXPECT_EQ(rig.host.labels, std::vector<juce::String>{"Init"});
    // A busy workspace stores nothing.
    rig.host.busy = true;
    rig.presets.load();
    EXPECT_EQ(rig.host.labels.size(), 1u);
}

TEST(Presets, RenameRefusesTheSameOrATakenNameAndLeavesBothFiles) {
    Rig rig;
    ASSERT_TRUE(rig.presets.save("Other"));
    ASSERT_TRUE(rig.presets.save("Lead"));
    const juce::String lead = rig.file("Lead").loadFileAsString();
    const juce::String other = rig.file("Other").loadFileAsString();
    EXPECT_FALSE(rig.presets.rename("Lead"));
    EXPECT_FALSE(rig.presets.rename("Other"));
    EXPECT_FALSE(rig.presets.rename(""));
    EXPECT_EQ(rig.file("Lead").loadFileAsString(), lead);
    EXPECT_EQ(rig.file("Other").loadFileAsString(), other);
    EXPECT_EQ(rig.current(), "Lead");

    ASSERT_TRUE(rig.presets.rename("Solo"));
    EXPECT_FALSE(rig.file("Lead").exists());
    EXPECT_EQ(rig.file("Solo").loadFileAsString(), lead);
    EXPECT_EQ(rig.current(), "Solo");
    rig.file("Solo").deleteFile();
    EXPECT_FALSE(rig.presets.rename("Again"));  // its file is gone
}

TEST(Presets, RenamingToADifferentCaseKeepsTheFile) {
    Rig rig;
    ASSERT_TRUE(rig.presets.save("Lead"));
    const juce::String text = rig.file("Lead").loadFileAsString();
    ASSERT_TRUE(rig.presets.rename("LEAD")) << rig.presets.lastError;
    EXPECT_EQ(rig.current(), "LEAD");
    EXPECT_EQ(rig.file("LEAD").loadFileAsString(), text);
    juce::StringArray names;
    for (const auto& f : rig.file("x").getParentDirectory().findChildFiles(juce::File::findFiles, false))
        names.add(f.getFileName());
    EXPECT_EQ(names, juce::StringArray({"LEAD.sorrelbyamp"}));
    ASSERT_TRUE(rig.presets.rename("lead"));
    EXPECT_EQ(rig.file("lead").loadFileAsString(), text);
}

TEST(Presets, AFailedSaveIsReportedAndNeverBecomesCurrent) {
    Rig rig;
    ASSERT_TRUE(rig.presets.save("Good"));
    const int saves = rig.host.saves;
    // A folder where the file should go: the rename over it fails.
    ASSERT_TRUE(rig.file("Blocked").createDirectory());
    EXPECT_FALSE(rig.presets.save("Blocked"));
    EXPECT_FALSE(rig.presets.lastError.isEmpty());
    EXPECT_EQ(rig.current(), "Good");
    EXPECT_EQ(rig.host.saves, saves);
    EXPECT_TRUE(rig.file("Blocked").isDirectory());
    EXPECT_EQ(rig.file("x").getParentDirectory().getNumberOfChildFiles(juce::File::findFiles), 1);
    EXPECT_FALSE(rig.presets.save(""));
    EXPECT_EQ(rig.current(), "Good");
}

// The menu lists the files by their names; each of them loads, and a save
// of it writes that file again rather than a second one under the name the
// legal-name rule would make (a name longer than it allows, a character it
// removes, a "~" that the framework reads as a home folder).
TEST(Presets, EveryListedFileLoadsAndSavesBackIntoItself) {
    Rig rig;
    ASSERT_TRUE(rig.presets.save("Lead"));
    const juce::File folder = rig.file("Lead").getParentDirectory();
    const juce::String extension = rig.presets.fileKind().second;
    const juce::String longName = juce::String::repeatedString("Long ", 40).trimEnd();  // 199 characters
    for (const juce::String& name : {longName, juce::String("Rock, clean"), juce::String("~Lead")})
        ASSERT_TRUE(
            rig.file("Lead").copyFileTo(juce::File(folder.getFullPathName() + "/" + name + extension)));
    const auto names = velomamp::face::presetNames(folder, extension);
    ASSERT_EQ(names.size(), 4);
    const int files = folder.getNumberOfChildFiles(juce::File::findFiles);
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(rig.presets.exists(name));
        EXPECT_TRUE(rig.presets.loadPreset(name)) << rig.presets.lastError;
        EXPECT_EQ(rig.current(), name);
        EXPECT_EQ(rig.file(name).getParentDirectory(), folder);
        EXPECT_EQ(rig.file(name).getFileName(), name + extension);
        ASSERT_TRUE(rig.presets.save(name)) << rig.presets.lastError;
        EXPECT_FALSE(rig.presets.nameShortened);
        EXPECT_EQ(rig.current(), name);
        EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFiles), files);
    }
}

// A typed name is cut to 128 characters, and further where its file name
// would pass the 255 bytes a file system takes (with room for the temporary
// name written beside it); the cut is reported, a removed character is not.
TEST(Presets, ANameTooLongForAFileIsCutToFitAndTheCutIsReported) {
    Rig rig;
    const int extensionBytes = static_cast<int>(rig.presets.fileKind().second.getNumBytesAsUTF8());
    const int room = 255 - extensionBytes - 21;
    const juce::String e = juce::String::fromUTF8("\xc3\xa9"), euro = juce::String::fromUTF8("\xe2\x82\xac");
    struct Case {
        const char* name;
        juce::String typed;
        int length;  // of the stored name, in characters
        bool shortened;
    };
    const Case cases[] = {
        {"plain, 200 characters", juce::String::repeatedString("x", 200), 128, true},
        {"two bytes each, 128 characters", juce::String::repeatedString(e, 128), room / 2, true},
        {"three bytes each, 100 characters", juce::String::repeatedString(euro, 100), room / 3, true},
        {"short", "Lead", 4, false},
        {"characters removed only", "a/b:c", 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(rig.presets.save(c.typed)) << rig.presets.lastError;
        EXPECT_EQ(rig.presets.nameShortened, c.shortened);
        EXPECT_EQ(rig.current().length(), c.length);
        EXPECT_LE(static_cast<int>(rig.current().getNumBytesAsUTF8()), room);
        EXPECT_TRUE(rig.file(rig.current()).existsAsFile());
        EXPECT_TRUE(rig.presets.loadPreset(rig.current())) << rig.presets.lastError;
    }
    const juce::String omega = juce::String::fromUTF8("\xce\xa9");
    ASSERT_TRUE(rig.presets.rename(juce::String::repeatedString(omega, 150))) << rig.presets.lastError;
    EXPECT_TRUE(rig.presets.nameShortened);
    EXPECT_EQ(rig.current(), juce::String::repeatedString(omega, room / 2));
    ASSERT_TRUE(rig.presets.rename("Solo"));
    EXPECT_FALSE(rig.presets.nameShortened);
}

// Damaged and hostile files: each is refused with a reason, and neither the
// live parameters nor the channel store move.
TEST(Presets, DamagedFilesAreRefusedAndChangeNothing) {
    Rig rig;
    rig.host.setPlain("preamp_gain", 3.0f);
    ASSERT_TRUE(rig.presets.save("Base"));
    const juce::String good = rig.file("Base").loadFileAsString();
    const auto replaced = [&](const char* from, const char* to) { return good.replace(from, to); };
    std::string nested;
    for (int i = 0; i < 100000; ++i) nested += "<state>";
    const juce::String deep(nested);
    juce::String manyIrs = good.replace("</state>", "");
    manyIrs << "<EmbeddedIRs>";
    for (int i = 0; i < 40; ++i) manyIrs << "<IR data=\"0.AAAA\"/>";
    manyIrs << "</EmbeddedIRs></state>";
    // One name more than any preset can hold, each new to the reader.
    // Names each new to the reader, one more than a preset can hold, as
    // elements (one element holds at most xmlAttributeLimit attributes).
    juce::String manyNames;
    for (int i = 0; i <= static_cast<int>(tarnwick::appkit::xmlNameLimit); ++i)
        manyNames << "<n" << i << "/>";
    const juce::String named = good.replace("<PARAM ", manyNames + "<PARAM ");
    juce::String manyAttributes;
    for (int i = 0; i <= static_cast<int>(tarnwick::appkit::xmlAttributeLimit); ++i)
        manyAttributes << " n" << i << "=\"\"";
    const juce::String attributed = good.replace("<state ", "<state" + manyAttributes + " ");

    struct Case {
        const char* name;
        juce::String text;
        const char* why;  // a word of the reason given
    };
    const Case cases[] = {
        {"empty file", "", "XML"},
        {"truncated in the middle", good.substring(0, good.length() / 2), "XML"},
        {"truncated before the end tag", good.substring(0, good.length() - 12), "XML"},
        {"not XML", "PK\x03\x04 garbage", "XML"},
        {"another root", "<?xml version=\"1.0\"?><settings/>", "no preset"},
        {"another amp's product", replaced("product=\"SorrelbyAmp\"", "product=\"ZelvithBass\""),
         "another amp"},
        {"a bass chain", replaced("chain=\"guitar\"", "chain=\"bass\""), "another amp"},
        {"a huge value", replaced("id=\"preamp_gain\" value=\"3.0\"", "id=\"preamp_gain\" value=\"1e300\""),
         "range"},
        {"a value that is no number",
         replaced("id=\"preamp_gain\" value=\"3.0\"", "id=\"preamp_gain\" value=\"nan\""), "number"},
        {"an infinite value",
         replaced("id=\"preamp_gain\" value=\"3.0\"", "id=\"preamp_gain\" value=\"inf\""), "number"},
        {"a huge channel number", replaced("active=\"0\"", "active=\"99999999999999999999\""), "damaged"},
        {"a cabinet path out of the IRs folder",
         replaced("<state ", "<state cab_ir_user=\"k\" cab_ir_name=\"x\" cab_ir_from=\"../../../.bashrc\" "),
         "outside"},
        {"an absolute cabinet path",
         replaced("<state ", "<state cab_ir_user=\"k\" cab_ir_from=\"/etc/passwd\" "), "outside"},
        {"a cabinet path through a parent step",
         replaced("<state ", "<state cab_ir_user=\"k\" cab_ir_from=\"sub/../../x.wav\" "), "outside"},
        {"a document type with entities",
         "<?xml version=\"1.0\"?><!DOCTYPE s [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
         "\"&a;&a;&a;&a;\">]><state x=\"&b;\"/>",
         "document type"},
        {"nested a hundred thousand deep", deep, "deeply"},
        // The framework's reader looped for good on this one.
        {"a processing instruction before text", replaced("<PARAM ", "<?x?>text<PARAM "), "instruction"},
        {"too many embedded cabinets", manyIrs, "embeds"},
        {"more different names than a preset can hold", named, "names"},
        {"an element with more attributes than a preset can hold", attributed, "attributes"},
    };
    ASSERT_TRUE(good.contains("id=\"preamp_gain\" value=\"3.0\"")) << good;
    ASSERT_TRUE(good.contains("active=\"0\""));
    const juce::String before = chantest::stateText(rig.host);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(rig.file("Bad").replaceWithText(c.text));
        EXPECT_FALSE(rig.presets.read(rig.file("Bad")).isValid());
        EXPECT_TRUE(rig.presets.lastError.contains(c.why)) << rig.presets.lastError;
        EXPECT_FALSE(rig.presets.loadPreset("Bad"));
        EXPECT_EQ(chantest::stateText(rig.host), before);
        EXPECT_EQ(rig.current(), "Base");
    }
    EXPECT_TRUE(rig.host.labels.empty());
    // The good file still loads.
    EXPECT_TRUE(rig.presets.loadPreset("Base")) << rig.presets.lastError;
    EXPECT_FALSE(rig.presets.loadPreset("Missing"));
}

TEST(Presets, AFileTooLargeToBeAPresetIsNotRead) {
    Rig rig;
    juce::FileOutputStream out(rig.file("Huge"));
    ASSERT_TRUE(out.openedOk());
    out.setPosition(Presets::maxFileBytes + 1);
    out.writeByte(0);
    out.flush();
    EXPECT_FALSE(rig.presets.read(rig.file("Huge")).isValid());
    EXPECT_TRUE(rig.presets.lastError.contains("large"));
}

// Presets whose one long value is plain text or spelt out as entities
// ("&quot;", six bytes for a character) of the same size, at sizes in pairs
// where the second doubles the first, the last near the limit, and both kinds
// just over it. Those within the limit are taken with their value whole,
// those over it refused as too large; one of entities is read within a few
// times the time of the plain one, and a doubled size takes at most about
// twice the time. The framework's reader took the square of the entities'
// count (a preset of 16 MiB held the window for minutes). The margins hold
// beside a load on every core: each figure is the fastest of runs taken in
// turn with the others, and only ratios are compared, with room: entities
// within 4 times the plain, a doubling within 3 times (the square gives 4 and
// more).
TEST(Presets, PresetsOfEntitiesAreReadInTimeThatGrowsWithTheirSize) {
    Rig rig;
    ASSERT_TRUE(rig.presets.save("Base"));
    const juce::String good = rig.file("Base").loadFileAsString();
    const auto presetOf = [&](const juce::String& name, const juce::String& spelt) {
        const auto file = rig.file(name);
        EXPECT_TRUE(file.replaceWithText(good.replace("<state ", "<state cab_ir_name=\"" + spelt + "\" "),
                                         false, false, nullptr));
        return file;
    };
    constexpr int mib = 1024 * 1024;
    const int limit = static_cast<int>(Presets::maxFileBytes);
    for (const auto& [name, quotes] : {std::pair{"Plain", false}, std::pair{"Quotes", true}}) {
        SCOPED_TRACE(name);
        const int characters = (limit + 6) / 6;
        const auto file = presetOf(name, quotes ? juce::String::repeatedString("&quot;", characters)
                                                : juce::String::repeatedString("q", characters * 6));
        EXPECT_GT(file.getSize(), Presets::maxFileBytes);
        EXPECT_FALSE(rig.presets.read(file).isValid());
        EXPECT_TRUE(rig.presets.lastError.contains("too large")) << rig.presets.lastError;
    }
    // The small pair first: a reader that takes the square fails there within
    // seconds, before the large presets would hold it for minutes. Half a MiB
    // and its copies still fit the processor's caches, which the doubled one
    // does not (that doubling took up to 3.7 times as long): 1 MiB at least.
    const int scale = velotest::sanitizedBuild ? 8 : 1;
    const std::vector<std::pair<int, int>> pairs = {
        {mib, 2 * mib}, {(limit / scale - 64 * 1024) / 2, limit / scale - 64 * 1024}};
    for (const auto& [small, large] : pairs) {
        std::vector<juce::File> files;  // plain, entities; small, then large
        std::vector<juce::String> texts;
        for (const int bytes : {small, large}) {
            const int characters = bytes / 6;
            texts.push_back(juce::String::repeatedString("q", characters * 6));
            files.push_back(presetOf("Plain" + juce::String(bytes), texts.back()));
            texts.push_back(juce::String::repeatedString("\"", characters));
            files.push_back(
                presetOf("Quotes" + juce::String(bytes), juce::String::repeatedString("&quot;", characters)));
        }
        EXPECT_LE(files.back().getSize(), Presets::maxFileBytes);
        for (std::size_t i = 0; i < files.size(); ++i) {
            SCOPED_TRACE(files[i].getFileName());
            const auto tree = rig.presets.read(files[i]);
            ASSERT_TRUE(tree.isValid()) << rig.presets.lastError;
            EXPECT_EQ(tree["cab_ir_name"].toString(), texts[i]);
        }
        std::vector<std::function<void()>> reads;
        for (const auto& file : files)
            reads.push_back([&rig, &file] { EXPECT_TRUE(rig.presets.read(file).isValid()); });
        const auto seconds = velotest::fastestSecondsInTurn(reads, 5);
        ASSERT_TRUE(velotest::readInLinearTime(seconds));
    }
}

// Presets of one small shape over and over (empty elements, nests, texts
// between elements, CDATA sections, elements full of attributes) cost a
// reader many times their size: 12 MiB of them built half a gigabyte and
// more. A preset that holds as many elements, attributes and texts as one
// can is taken, the most that takes well within the time of plain text in
// one value as large as a preset may be; one more, or a preset of the shape
// as large as a preset may be, is refused for it, the large one within a few
// times the time of plain text of its size. The read of a file takes at its
// peak about twice its size (the bytes read and a long value's string, for
// plain text), and once a load is over the process comes back near what it
// held before. Times are the fastest of runs in turn in this thread's
// processor time, ratios with room for a load (the large shapes measure at
// half the plain text, the most at the bound at a fifth of the largest plain
// text).
TEST(Presets, PresetsOfManySmallPartsAreHeldToWhatAPresetHolds) {
    using velotest::XmlShape;
    Rig rig;
    const auto presetOf = [&](const juce::String& name, const std::string& text) {
        const auto file = rig.file(name);
        EXPECT_TRUE(file.replaceWithData(text.data(), text.size()));
        return file;
    };
    const juce::String tooMany = "more elements, attributes and texts than a preset can";
    const std::size_t largest =
        (static_cast<std::size_t>(Presets::maxFileBytes) - (64 << 10)) / (velotest::sanitizedBuild ? 8 : 1);
    const auto plain = presetOf("Plain", velotest::xmlOfShapeBytes(XmlShape::plain, largest));
    const auto read = [&rig](const juce::File& file) { return rig.presets.read(file).isValid(); };
    double slowestAtTheBound = 0;
    for (const auto shape : velotest::xmlShapesOfManyParts) {
        SCOPED_TRACE(velotest::xmlShapeName(shape));
        const auto atTheBound = presetOf("Most", velotest::xmlOfShapeNodes(shape, Presets::maxNodes));
        const auto seconds = velotest::fastestSecondsInTurn(
            {[&] { EXPECT_TRUE(read(atTheBound)) << rig.presets.lastError; }}, 3);
        slowestAtTheBound = std::max(slowestAtTheBound, seconds[0]);
        EXPECT_TRUE(rig.presets.loadPreset("Most")) << rig.presets.lastError;
        EXPECT_FALSE(read(presetOf("More", velotest::xmlOfShapeNodes(shape, Presets::maxNodes + 1))));
        EXPECT_TRUE(rig.presets.lastError.contains(tooMany)) << rig.presets.lastError;
        if (!velotest::sanitizedBuild) {
            // The blocks of its trees are handed back once they are freed.
            const auto kept = velotest::keptBytes(
                [&] { EXPECT_TRUE(rig.presets.loadPreset("Most")) << rig.presets.lastError; });
            EXPECT_LT(kept, 4 << 20) << kept << " bytes";
        }

        const auto large = presetOf("Large", velotest::xmlOfShapeBytes(shape, largest));
        const auto times = velotest::fastestSecondsInTurn(
            {[&] { EXPECT_TRUE(read(plain)) << rig.presets.lastError; },
             [&] {
                 EXPECT_FALSE(read(large));
                 EXPECT_TRUE(rig.presets.lastError.contains(tooMany)) << rig.presets.lastError;
             }},
            3);
        EXPECT_LT(times[1], 4 * times[0]) << "plain " << times[0] << " s, the shape " << times[1] << " s";
        if (!velotest::sanitizedBuild) {
            const auto taken = velotest::peakGrowthBytes([&] { read(large); });
            EXPECT_LT(taken, large.getSize() * 9 / 4) << taken << " bytes";
        }
    }
    // Sanitizer builds read a plain text of an eighth of the size.
    if (velotest::sanitizedBuild) return;
    const auto plainTimes = velotest::fastestSecondsInTurn({[&] { read(plain); }}, 3);
    EXPECT_LT(slowestAtTheBound, plainTimes[0])
        << "at the bound " << slowestAtTheBound << " s, plain " << plainTimes[0] << " s";
    {
        const auto taken = velotest::peakGrowthBytes([&] { read(plain); });
        EXPECT_LT(taken, plain.getSize() * 9 / 4) << taken << " bytes";
    }
}

TEST(Presets, ACabinetPathInsideTheIrsFolderAndADrawnCabinetAreAccepted) {
    Rig rig;
    ASSERT_TRUE(rig.presets.save("Base"));
    const juce::String good = rig.file("Base").loadFileAsString();
    for (const juce::String& from : {juce::String("sub/cab.wav"), juce::String("cab.wav")}) {
        SCOPED_TRACE(from.toStdString());
        rig.file("Inside").replaceWithText(good.replace("<state ", "<state cab_ir_from=\"" + from + "\" "));
        EXPECT_TRUE(rig.presets.read(rig.file("Inside")).isValid()) << rig.presets.lastError;
    }
    const juce::String drawn = rig.engine->channels.cabSlotText(2);
    rig.host.parameters().state.setProperty("cab_ir_from", drawn, nullptr);
    ASSERT_TRUE(rig.presets.save("Drawn"));
    EXPECT_TRUE(rig.presets.read(rig.file("Drawn")).isValid()) << rig.presets.lastError;
}

// Mutated copies of a real preset: whatever the reader makes of them, it
// neither crashes nor lets a refused file touch the live state.
TEST(Presets, MutatedFilesNeverCrashTheReader) {
    Rig rig;
    rig.pick(2);
    rig.host.parameters().state.setProperty("cab_ir_user", "k", nullptr);
    ASSERT_TRUE(rig.presets.save("Seed"));
    juce::MemoryBlock seed;
    ASSERT_TRUE(rig.file("Seed").loadFileAsData(seed));
    std::mt19937 random(20261231);
    const juce::String tokens[] = {"<",     ">", "\"", "/>",   "</state>", "&amp;",
                                   "1e308", "-", "..", "\r\n", "\0"};
    int accepted = 0;
    for (int round = 0; round < 300; ++round) {
        std::string bytes(static_cast<const char*>(seed.getData()), seed.getSize());
        const int edits = 1 + static_cast<int>(random() % 6);
        for (int e = 0; e < edits && !bytes.empty(); ++e) {
            const size_t at = random() % bytes.size();
            switch (random() % 5) {
                case 0:
                    bytes[at] = static_cast<char>(random());
                    break;
                case 1:
                    bytes.erase(at, 1 + random() % 40);
                    break;
                case 2:
                    bytes.resize(at);
                    break;
                case 3:
                    bytes.insert(at, tokens[random() % std::size(tokens)].toStdString());
                    break;
                default:
                    bytes.insert(at, bytes.substr(at, random() % 200));
                    break;
            }
        }
        rig.file("Fuzz").replaceWithData(bytes.data(), bytes.size());
        const juce::String before = chantest::stateText(rig.host);
        if (rig.presets.loadPreset("Fuzz")) {
            ++accepted;
            rig.engine->sync();
        } else {
            EXPECT_EQ(chantest::stateText(rig.host), before);
        }
    }
    EXPECT_GT(accepted, 0);  // some mutations are harmless, and those load
}

}  // namespace

namespace {

// The reader took a text cut inside the root's start or end tag as a whole
// document: a preset cut after its first line loaded as an empty state.
TEST(Presets, AFileCutShortAnywhereIsRefusedWithItsName) {
    Rig rig;
    rig.host.setPlain("preamp_gain", 3.0f);
    ASSERT_TRUE(rig.presets.save("Base"));
    juce::MemoryBlock good;
    ASSERT_TRUE(rig.file("Base").loadFileAsData(good));
    const juce::String before = chantest::stateText(rig.host);
    const auto cutAt = [&](size_t n) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(rig.file("Cut").replaceWithData(good.getData(), n));
        EXPECT_FALSE(rig.presets.loadPreset("Cut"));
        EXPECT_TRUE(rig.presets.lastError.startsWith("\"Cut.sorrelbyamp\": ")) << rig.presets.lastError;
    };
    for (size_t n = 0; n + 2 < good.getSize(); ++n) cutAt(n);  // all but the last line end
    EXPECT_EQ(chantest::stateText(rig.host), before);
    // Cut inside the start tag, or inside the end tag, the reason says so.
    const auto header = good.toString().indexOf("chain=\"") + 6;
    ASSERT_GT(header, 6);
    for (const size_t n : {static_cast<size_t>(header), good.getSize() - 5}) {
        cutAt(n);
        EXPECT_TRUE(rig.presets.lastError.contains("cut short")) << rig.presets.lastError;
    }
    // Without the last line end it is whole.
    ASSERT_TRUE(rig.file("Cut").replaceWithData(good.getData(), good.getSize() - 2));
    EXPECT_TRUE(rig.presets.loadPreset("Cut")) << rig.presets.lastError;
}

// A FIFO blocked the reader for ever and a link to /dev/zero read until the
// memory ran out; none of them may stop the folder's listing either.
TEST(Presets, OnlyRegularFilesAreReadAndTheListingStaysWhole) {
    Rig rig;
    ASSERT_TRUE(rig.presets.save("Good"));
    const auto folder = rig.file("Good").getParentDirectory();
    const auto path = [&](const char* name) { return rig.file(name).getFullPathName().toStdString(); };
    ASSERT_EQ(::mkfifo(path("Fifo").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("/dev/zero", path("Zero").c_str()), 0);
    ASSERT_EQ(::symlink(path("Loop").c_str(), path("Loop").c_str()), 0);
    ASSERT_EQ(::symlink(path("Pong").c_str(), path("Ping").c_str()), 0);
    ASSERT_EQ(::symlink(path("Ping").c_str(), path("Pong").c_str()), 0);
    ASSERT_EQ(::symlink(path("Fifo").c_str(), path("ToFifo").c_str()), 0);
    ASSERT_TRUE(rig.file("Folder").createDirectory());
    struct Case {
        const char* name;
        const char* why;
    };
    const Case cases[] = {
        {"Fifo", "not a regular file"}, {"ToFifo", "not a regular file"}, {"Zero", "not a regular file"},
        {"Loop", "loop of links"},      {"Ping", "loop of links"},        {"Folder", "folder"},
    };
    const juce::String before = chantest::stateText(rig.host);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(rig.presets.loadPreset(c.name));
        EXPECT_TRUE(rig.presets.lastError.startsWith("\"" + rig.file(c.name).getFileName() + "\": "))
            << rig.presets.lastError;
        EXPECT_TRUE(rig.presets.lastError.contains(c.why)) << rig.presets.lastError;
    }
    EXPECT_EQ(chantest::stateText(rig.host), before);
    const auto names = velomamp::face::presetNames(folder, rig.presets.fileKind().second);
    EXPECT_TRUE(names.contains("Good"));
    EXPECT_FALSE(names.contains("Folder"));
    EXPECT_TRUE(rig.presets.loadPreset("Good")) << rig.presets.lastError;
}

}  // namespace

namespace {

// A state text of another program's making may carry text raw that the
// framework's writer spells out as entities: U+07FF takes 7 characters of its
// 2 bytes.
juce::String wideText(std::size_t bytes) {
    std::string text;
    text.reserve(bytes);
    while (text.size() + 2 <= bytes) text += "\xDF\xBF";
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

}  // namespace

// A preset of the largest size a preset may be, carrying a response of the
// largest size and text of its own besides, loaded into every slot: the
// state written is within what "Load a saved state..." reads, and loads back
// value for value.
TEST(Presets, TheLargestPresetsInEverySlotMakeAStateThatLoads) {
    consoletest::ConsoleRig rig(consoletest::testPlaces(), consoletest::fileCabinetSetup());
    auto& processor = *rig.processor;
    auto& presets = rig.console->presets;
    auto& work = processor.workspace();
    constexpr auto response = velomamp::cabs::EmbeddedIrStore::maxEntryBytes;
    juce::StringArray keys;
    for (int i = 0; i < work.count; ++i) {
        SCOPED_TRACE(i);
        juce::MemoryBlock bytes(response);
        bytes.fillWith(static_cast<juce::uint8>(i + 1));
        keys.add(processor.embeddedIrs().add(bytes));
        processor.parameters().state.setProperty("cab_ir_user", keys[i], nullptr);
        rig.setPlain("preamp_gain", 1.0f + static_cast<float>(i));
        const juce::String name = "Slot " + juce::String(i);
        ASSERT_TRUE(presets.save(name)) << presets.lastError;
        // Filled with a note of its own up to the size a preset may be.
        const auto file = presets.fileFor(presets.fileKind(), name);
        const auto room = static_cast<std::size_t>(Presets::maxFileBytes - file.getSize()) - 64;
        ASSERT_GT(room, std::size_t(4) << 20);
        const auto text = file.loadFileAsString().replaceFirstOccurrenceOf(
            "<state ", "<state notes=\"" + wideText(room) + "\" ");
        ASSERT_TRUE(file.replaceWithText(text, false, false, nullptr));
        ASSERT_LE(file.getSize(), Presets::maxFileBytes);
        ASSERT_GT(file.getSize(), Presets::maxFileBytes - 1024);
    }
    for (int i = 0; i < work.count; ++i) {
        work.selectSlot(i);
        ASSERT_TRUE(presets.loadPreset("Slot " + juce::String(i))) << presets.lastError;
    }
    juce::MemoryBlock written;
    processor.getStateInformation(written);
    ASSERT_LE(written.getSize(), processor.largestStateBytes());
    EXPECT_GT(written.getSize(), response * 4 * 4 / 3);

    // Loaded back into slots emptied and another sound, it is the same state.
    for (auto& slot : work.snaps) slot.reset();
    rig.setPlain("preamp_gain", 9.0f);
    EXPECT_FALSE(
        processor.restoreCheckedState(written.getData(), static_cast<int>(written.getSize())).refused());
    juce::MemoryBlock again;
    processor.getStateInformation(again);
    EXPECT_EQ(again, written);
    for (int i = 0; i < work.count; ++i) {
        SCOPED_TRACE(i);
        const auto slot = i == work.active
                              ? processor.parameters().copyState()
                              : work.snaps[static_cast<std::size_t>(i)].value_or(juce::ValueTree());
        EXPECT_EQ(slot["cab_ir_user"].toString(), keys[i]);
        EXPECT_NEAR(static_cast<double>(slot.getChildWithProperty("id", "preamp_gain")["value"]), 1.0 + i,
                    1e-4);
        EXPECT_FALSE(slot.hasProperty("notes"));
    }
}

// The largest state this program writes of its own, beside its cabinet text:
// a record of every channel and every name at its longest, each character an
// entity once written. It is within what the saved state's size allows for
// it, and a state taken in keeps it whole; the size the bound counts is the
// writer's own.
TEST(StatesTakenIn, AStateOfOursWithTheLongestNamesIsTakenInAsItIs) {
    namespace state = velomamp::state;
    consoletest::ConsoleRig rig(consoletest::testPlaces(), consoletest::fileCabinetSetup());
    auto& processor = *rig.processor;
    auto& channels = rig.console->channels;
    const auto longest = juce::String::repeatedString("\"", static_cast<int>(state::maxNameBytes));
    auto live = processor.parameters().state;
    live.setProperty("cab_ir_user", processor.embeddedIrs().add(juce::MemoryBlock(1000, true)), nullptr);
    live.setProperty("cab_ir_name", longest, nullptr);
    live.setProperty(velomamp::AmpProcessor::deviceNameId, longest, nullptr);
    for (int n = 1; n <= 6; ++n) live.setProperty("preamp_meas" + juce::String(n) + "_pos", longest, nullptr);
    // Each channel's record names the response as the channels store it.
    auto product = channels.productNode();
    for (int i = 0; i < channels.count(); ++i) channels.storeChannel(channels.channelNode(product, i));
    ASSERT_EQ(product.getChild(0)["cabinet"].toString(), longest);
    rig.console->presets.markLoaded(longest);
    ASSERT_EQ(channels.productProperty("preset").toString(), longest);

    const auto ours = processor.parameters().copyState();
    const auto written =
        ours.createXml()->toString(juce::XmlElement::TextFormat().singleLine().withoutHeader());
    EXPECT_EQ(state::writtenBytes(ours), written.getNumBytesAsUTF8());
    const auto bytes = state::writtenBytes(ours, "cab_ir_from");
    EXPECT_GT(bytes, 15 * 6 * state::maxNameBytes);  // the names make most of it
    EXPECT_LE(bytes, state::ownStateBytes);
    auto taken = ours.createCopy();
    EXPECT_EQ(state::boundCarriedText(taken, processor.ownStateNames(), "ours"), "");
    EXPECT_TRUE(taken.isEquivalentTo(ours));
    // Beside as many parts of another program's as a state carries, it is
    // taken in whole too: no part of ours counts as carried.
    auto carrying = ours.createCopy();
    for (std::size_t i = 0; i < state::carriedStateBytes / 4; ++i)
        carrying.appendChild(juce::ValueTree("x"), nullptr);
    auto kept = carrying.createCopy();
    EXPECT_EQ(state::boundCarriedText(kept, processor.ownStateNames(), "ours"), "");
    EXPECT_TRUE(kept.isEquivalentTo(carrying));
}

namespace {

// Every attribute of `part`, at every depth, is in `whole` with the same
// value, and `part`'s children are among `whole`'s in their order; what
// `whole` holds besides is not looked at. The first part missing, or empty.
std::string firstMissing(const juce::ValueTree& whole, const juce::ValueTree& part,
                         const std::string& at = {}) {
    const auto here = at + "/" + part.getType().toString().toStdString();
    if (whole.getType() != part.getType()) return here + " is a " + whole.getType().toString().toStdString();
    for (int i = 0; i < part.getNumProperties(); ++i) {
        const auto name = part.getPropertyName(i);
        if (!whole.hasProperty(name) || whole[name].toString() != part[name].toString())
            return here + " " + name.toString().toStdString() + "=\"" + part[name].toString().toStdString() +
                   "\", found \"" + whole[name].toString().toStdString() + "\"";
    }
    int next = 0;
    for (const auto& child : part) {
        while (next < whole.getNumChildren() && !firstMissing(whole.getChild(next), child, here).empty())
            ++next;
        if (next == whole.getNumChildren())
            return firstMissing(whole.getChildWithName(child.getType()), child, here) +
                   " (or the child is gone)";
        ++next;
    }
    return {};
}

// Parts no version of this program writes, in three shapes, `text` each.
struct ForeignShape {
    const char* name;
    std::string text;
};

std::vector<ForeignShape> foreignShapes() {
    const auto emptyOnes = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) text += velotest::xmlShapeUnit(velotest::XmlShape::empty).text;
        return text;
    };
    // Elements of 16 attributes, each as long as an attribute a state keeps.
    const auto longOnes = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            text += "<annex";
            for (int a = 0; a < 16; ++a)
                text += " a" + std::to_string(a) + "=\"" +
                        std::string(velomamp::state::maxNameBytes, static_cast<char>('a' + a)) + "\"";
            text += "/>";
        }
        return text;
    };
    return {{"16000 empty elements", emptyOnes(16000)},
            {"16 elements of 16 long attributes", longOnes(16)},
            {"8000 empty elements and 8 long ones", emptyOnes(4000) + longOnes(8) + emptyOnes(4000)}};
}

// `text` with `parts` put in right after the start tag of the first element
// that begins with `opening`.
std::string withPartsAfter(const std::string& text, const std::string& opening, const std::string& parts) {
    const auto start = text.find(opening);
    EXPECT_NE(start, std::string::npos) << opening;
    if (start == std::string::npos) return text;
    const auto end = text.find('>', start + opening.size()) + 1;
    return text.substr(0, end) + parts + text.substr(end);
}

std::string textOfBlob(const juce::MemoryBlock& blob) {
    return {static_cast<const char*>(blob.getData()) + 8, blob.getSize() - 9};
}

// A console of this product whose live state holds every parameter off its
// default and a record of every channel, and whose slot 1 another sound.
struct DressedRig {
    consoletest::ConsoleRig rig{consoletest::testPlaces(), consoletest::fileCabinetSetup()};
    velomamp::AmpProcessor& processor = *rig.processor;
    velomamp::channels::Channels& channels = rig.console->channels;
    velomamp::channels::Presets& presets = rig.console->presets;

    DressedRig() {
        settle();
        const auto channelParam = juce::String(channels.spec->channelParam);
        for (auto* p : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p);
                ranged != nullptr && processor.parameters().getParameter(ranged->paramID) == ranged &&
                ranged->paramID != channelParam)
                ranged->setValueNotifyingHost(ranged->getValue() > 0.5f ? 0.13f : 0.87f);
        auto product = channels.productNode();
        for (int i = 0; i < channels.count(); ++i) channels.storeChannel(channels.channelNode(product, i));
        auto other = processor.parameters().copyState();
        other.getChildWithProperty("id", "preamp_gain").setProperty("value", 1.5, nullptr);
        processor.workspace().storeEntry(1, other, "one");
        settle();
    }

    juce::MemoryBlock restored(const juce::MemoryBlock& blob) {
        const auto refusal = processor.restoreCheckedState(blob.getData(), static_cast<int>(blob.getSize()));
        EXPECT_FALSE(refusal.refused()) << refusal.reason;
        settle();
        return processor.saveStateNow();
    }
    juce::ValueTree live() { return processor.parameters().copyState(); }
    // Runs the message loop until the passes that follow a load (a device
    // loaded, its controls placed) change the live state no more.
    void settle() {
        for (int i = 0; i < 100; ++i) {
            const auto before = live();
            rig.settle();
            if (live().isEquivalentTo(before)) return;
        }
        ADD_FAILURE() << "the live state never settled";
    }
    juce::ValueTree slot() { return processor.workspace().snaps[1].value_or(juce::ValueTree()); }
};

}  // namespace

// A state or a preset carrying parts this program does not know, more of them
// than a state carries, in any shape: the parts go, never a setting of ours
// (a preset of a whole channel store with 16,000 empty elements played with
// every value at its default). And the state written after it, with all it
// carried still, loads back as it was written, a change of the player's with
// it: save, load and save give the same bytes.
TEST(StatesTakenIn, WhatAStateCarriesNeverCostsASettingOfOurs) {
    enum class Place { live, slot, preset };
    const std::pair<Place, const char*> places[] = {{Place::live, "the live state of a saved state"},
                                                    {Place::slot, "the state of a slot"},
                                                    {Place::preset, "a preset"}};
    for (const auto& shape : foreignShapes())
        for (const auto& [place, placeName] : places) {
            SCOPED_TRACE(std::string(shape.name) + " in " + placeName);
            DressedRig dressed;
            auto& processor = dressed.processor;
            // What the same load keeps without the parts: every setting.
            juce::ValueTree live, slot;
            juce::MemoryBlock carrying;
            if (place == Place::preset) {
                // The same preset without the parts, loaded as it will be:
                // after a load of it.
                ASSERT_TRUE(dressed.presets.save("Full")) << dressed.presets.lastError;
                const auto file = dressed.presets.fileFor(dressed.presets.fileKind(), "Full");
                for (int i = 0; i < 2; ++i) {
                    ASSERT_TRUE(dressed.presets.loadPreset("Full")) << dressed.presets.lastError;
                    dressed.settle();
                }
                live = dressed.live();
                // The fingerprint of the sound is taken over what it carries too.
                live.getChildWithName(dressed.channels.spec->key).removeProperty("presetSound", nullptr);
                const auto text =
                    withPartsAfter(file.loadFileAsString().toStdString(), "<state ", shape.text);
                ASSERT_TRUE(file.replaceWithData(text.data(), text.size()));
                ASSERT_LE(file.getSize(), velomamp::channels::Presets::maxFileBytes);
                velotest::LogLines log;
                ASSERT_TRUE(dressed.presets.loadPreset("Full")) << dressed.presets.lastError;
                dressed.settle();
                EXPECT_GE(log.count("does not know"), 1);
            } else {
                const auto clean = processor.saveStateNow();
                dressed.restored(clean);
                live = dressed.live();
                slot = dressed.slot();
                ASSERT_TRUE(slot.isValid());
                const auto opening = place == Place::live ? "<Live><state" : "<Snap i=\"1\"><state";
                carrying = velotest::stateBlobOfText(withPartsAfter(textOfBlob(clean), opening, shape.text));
                velotest::LogLines log;
                dressed.restored(carrying);
                EXPECT_GE(log.count("does not know"), 1);
            }
            EXPECT_EQ(firstMissing(dressed.live(), live), "");
            if (slot.isValid()) EXPECT_EQ(firstMissing(dressed.slot(), slot), "");

            // A change of the player's, then save, load, save.
            dressed.rig.setPlain("preamp_gain", 7.25f);
            dressed.settle();
            live = dressed.live();
            const auto written = processor.saveStateNow();
            const auto again = dressed.restored(written);
            EXPECT_EQ(again, written);
            EXPECT_EQ(firstMissing(dressed.live(), live), "");
            EXPECT_FLOAT_EQ(dressed.rig.plain("preamp_gain"), 7.25f);
            if (slot.isValid()) EXPECT_EQ(firstMissing(dressed.slot(), slot), "");
            if (place == Place::preset) {
                // Saved as a preset and loaded, it is written the same again.
                ASSERT_TRUE(dressed.presets.save("Again")) << dressed.presets.lastError;
                const auto file = dressed.presets.fileFor(dressed.presets.fileKind(), "Again");
                const auto first = file.loadFileAsString();
                live = dressed.live();
                ASSERT_TRUE(dressed.presets.loadPreset("Again")) << dressed.presets.lastError;
                dressed.settle();
                EXPECT_EQ(firstMissing(dressed.live(), live), "");
                ASSERT_TRUE(dressed.presets.save("Again")) << dressed.presets.lastError;
                EXPECT_EQ(file.loadFileAsString(), first);
            }
        }
}

// Settings of ours more than any state of ours holds (a file made by hand:
// a parameter written over and over) cannot all be kept: the load is refused
// and says so, where the largest were dropped without a word and the rest
// played. The words speak of what was loaded and of its settings' bytes,
// not its file's (a saved state's file of 140 KB is as the program writes
// one): a preset's refusal spoke of "the state", and neither said what was
// counted.
TEST(StatesTakenIn, AStateWhoseOwnSettingsPassWhatOursHoldIsRefusedInWords) {
    std::string repeats;
    for (int i = 0; i < 1000; ++i) repeats += "<PARAM id=\"preamp_gain\" value=\"2.0\"/>";
    ASSERT_GT(repeats.size(), velomamp::state::ownStateBytes);
    enum class Place { live, slot, preset };
    const std::string bound =
        " bytes, more than the " + std::to_string(velomamp::state::ownStateBytes) + " bytes of settings any ";
    const std::string unlikeTheFile = " of this program holds (the size of the file does not count)";
    const struct {
        Place place;
        const char* name;
        std::string before, after;  // the words around the count
    } cases[] = {
        {Place::live, "the live state of a saved state", "the settings of the live state take ",
         bound + "state" + unlikeTheFile},
        {Place::slot, "the state of a slot", "the settings of the state of slot 1 take ",
         bound + "state" + unlikeTheFile},
        {Place::preset, "a preset", "\"Full.sorrelbyamp\": The settings of this preset take ",
         bound + "preset" + unlikeTheFile + "."},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        DressedRig dressed;
        if (k.place == Place::preset) ASSERT_TRUE(dressed.presets.save("Full")) << dressed.presets.lastError;
        const auto before = dressed.live();
        juce::String words;
        if (k.place == Place::preset) {
            const auto file = dressed.presets.fileFor(dressed.presets.fileKind(), "Full");
            const auto text = withPartsAfter(file.loadFileAsString().toStdString(), "<state ", repeats);
            ASSERT_TRUE(file.replaceWithData(text.data(), text.size()));
            EXPECT_FALSE(dressed.presets.loadPreset("Full"));
            EXPECT_FALSE(dressed.presets.lastNotOurs);
            words = dressed.presets.lastError;
            const auto message = velomamp::face::notLoadedMessage("Full", words, dressed.presets.lastNotOurs);
            EXPECT_TRUE(message.endsWith(words)) << message;
        } else {
            const auto opening = k.place == Place::live ? "<Live><state" : "<Snap i=\"1\"><state";
            const auto blob = velotest::stateBlobOfText(
                withPartsAfter(textOfBlob(dressed.processor.saveStateNow()), opening, repeats));
            const auto refusal =
                dressed.processor.restoreCheckedState(blob.getData(), static_cast<int>(blob.getSize()));
            EXPECT_FALSE(refusal.foreign);
            words = refusal.reason;
        }
        // The words, and the count between them: the settings' bytes, the
        // repeated parameter's among them.
        const std::string said = words.toStdString();
        ASSERT_TRUE(said.starts_with(k.before)) << said;
        ASSERT_TRUE(said.ends_with(k.after)) << said;
        const auto count = said.substr(k.before.size(), said.size() - k.before.size() - k.after.size());
        ASSERT_FALSE(count.empty());
        ASSERT_EQ(count.find_first_not_of("0123456789"), std::string::npos) << said;
        EXPECT_GE(std::stoull(count), repeats.size());
        EXPECT_TRUE(dressed.live().isEquivalentTo(before));
    }
}

// XML lets comments and white space follow the root: a whole preset with a
// comment after it, or ending in a no-break space, was refused as cut short.
// What follows it otherwise is refused for it, and a file that ends before
// its root does is still cut short. Before it, XML takes one byte-order mark
// at the very start, as some text editors write: a preset so saved was
// refused as not a whole XML document. A mark anywhere else before the root's
// content (a second at the start, one after the declaration or a comment, or
// in the root's start tag) is refused as such, where it was refused as not a
// whole XML document, maybe no preset at all; one in a comment is the
// comment's. What loads reads as the preset without what surrounds it.
TEST(Presets, WhatSurroundsAWholePresetIsTakenAsXmlTakesIt) {
    Rig rig;
    rig.host.setPlain("preamp_gain", 3.0f);
    ASSERT_TRUE(rig.presets.save("Base"));
    const std::string good = rig.file("Base").loadFileAsString().toStdString();
    ASSERT_TRUE(good.ends_with("</state>\r\n"));
    const std::string cut = good.substr(0, good.size() - 5);
    const auto bare = rig.presets.read(rig.file("Base"));
    ASSERT_TRUE(bare.isValid()) << rig.presets.lastError;
    const std::string mark = "\xEF\xBB\xBF";
    ASSERT_EQ(good.rfind("<?xml ", 0), 0u);
    const auto declared = good.find("?>") + 2;
    const auto root = good.find("<state");
    ASSERT_EQ(good.substr(declared, root - declared), "\r\n\r\n");
    // `before` put just before the root's start tag.
    const auto atRoot = [&](const std::string& before) {
        return good.substr(0, root) + before + good.substr(root);
    };
    const char* second =
        "The file holds a byte-order mark where XML allows none, after the one at the start.";
    struct Case {
        const char* name;
        std::string text;
        const char* why;       // words of the reason; null: it loads
        bool notOurs = false;  // refused as maybe no preset at all
    };
    const Case cases[] = {
        {"a comment after it", good + "<!-- kept by hand -->\r\n", nullptr},
        {"comments and white space", good + "<!-- one -->\t \n<!--two-->  ", nullptr},
        {"a no-break space", good + "\xC2\xA0", nullptr},
        {"Unicode's other spaces", good + "\xE3\x80\x80\xE2\x80\xA8\xE2\x80\x83\xC2\x85\xE1\x9A\x80",
         nullptr},
        {"a comment holding tags", good + "<!-- <state> </state> -->", nullptr},
        {"cut inside its end tag", cut, "cut short"},
        {"cut inside its end tag, a comment after", cut + "<!-- x -->", "cut short"},
        {"an end tag of another name", cut + ">", "cut short"},
        {"a second element", good + "<state/>", "after the preset's end"},
        {"text", good + "x", "after the preset's end"},
        {"a comment never closed", good + "<!-- open", "after the preset's end"},
        {"a zero-width no-break space", good + mark, "after the preset's end"},
        {"a byte-order mark at the start", mark + good, nullptr},
        {"a byte-order mark before a preset of no declaration", mark + good.substr(root), nullptr},
        {"a byte-order mark in a comment before the root", atRoot("<!-- " + mark + " -->"), nullptr},
        {"two byte-order marks at the start", mark + mark + good, second},
        {"two byte-order marks before a preset of no declaration", mark + mark + good.substr(root), second},
        {"a byte-order mark after the declaration", good.substr(0, declared) + mark + good.substr(declared),
         "The file holds a byte-order mark where XML allows none, after the XML declaration."},
        {"a byte-order mark after the declaration's line end", atRoot(mark),
         "The file holds a byte-order mark where XML allows none, after the XML declaration."},
        {"a byte-order mark after a comment before the root", atRoot("<!-- by hand -->" + mark),
         "The file holds a byte-order mark where XML allows none, before the root element."},
        {"a byte-order mark in the root's start tag", good.substr(0, root + 6) + mark + good.substr(root + 6),
         "The file holds a byte-order mark inside the root element's start tag."},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_TRUE(rig.presets.loadPreset("Base")) << rig.presets.lastError;
        rig.host.setPlain("preamp_gain", 5.0f);
        const juce::String before = chantest::stateText(rig.host);
        ASSERT_TRUE(rig.file("Surrounded").replaceWithData(k.text.data(), k.text.size()));
        const bool loaded = rig.presets.loadPreset("Surrounded");
        EXPECT_EQ(loaded, k.why == nullptr) << rig.presets.lastError;
        if (k.why != nullptr) {
            EXPECT_TRUE(rig.presets.lastError.contains(k.why)) << rig.presets.lastError;
            EXPECT_EQ(rig.presets.lastNotOurs, k.notOurs);
            EXPECT_EQ(chantest::stateText(rig.host), before);
        } else {
            EXPECT_TRUE(rig.presets.read(rig.file("Surrounded")).isEquivalentTo(bare));
            EXPECT_FLOAT_EQ(rig.host.plain("preamp_gain"), 3.0f);
            EXPECT_EQ(rig.current(), "Surrounded");
        }
    }
}

// A refusal is headed "another amp's, or no preset at all" only where the
// file may be no preset at all; a preset of ours holding more than a preset
// can (more elements, names or attributes, or bytes) is told by its reason
// alone, where it was headed as another amp's.
TEST(Presets, ARefusalIsHeadedAsItsReasonIs) {
    Rig rig;
    ASSERT_TRUE(rig.presets.save("Base"));
    const std::string good = rig.file("Base").loadFileAsString().toStdString();
    const auto inside = [&good](const std::string& parts) {
        const auto at = good.find("<PARAM ");
        return good.substr(0, at) + parts + good.substr(at);
    };
    std::string names, attributes = "<n", elements;
    for (std::size_t i = 0; i <= tarnwick::appkit::xmlNameLimit; ++i)
        names += "<n" + std::to_string(i) + "/>";
    for (std::size_t i = 0; i <= tarnwick::appkit::xmlAttributeLimit; ++i)
        attributes += " a" + std::to_string(i) + "=\"\"";
    attributes += "/>";
    for (std::size_t i = 0; i <= Presets::maxNodes; ++i) elements += "<x/>";
    const std::string heading = "This preset is another amp's, or no preset at all.";
    struct Case {
        const char* name;
        std::string text;
        bool headed;
        const char* why;
    };
    const Case cases[] = {
        {"more elements than a preset holds", inside(elements), false, "more elements, attributes and texts"},
        {"more names than a preset holds", inside(names), false, "more different names"},
        {"an element of more attributes than a preset's", inside(attributes), false, "more attributes"},
        {"more bytes than a preset holds",
         inside("<x a=\"" + std::string(Presets::maxFileBytes, 'a') + "\"/>"), false, "too large"},
        {"no XML", "no preset at all", true, "not a whole XML document"},
        {"not UTF-8", "\xff\xfe<state/>", true, "not UTF-8"},
        {"another root", "<settings/>", true, "no preset state"},
        {"another amp's",
         good.substr(0, good.find("product=\"")) + "product=\"ZelvithBass\" " +
             good.substr(good.find("product=\"") + 22),
         false, "another amp's"},
    };
    ASSERT_NE(good.find("product=\"SorrelbyAmp\" "), std::string::npos);
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_TRUE(rig.file("Refused").replaceWithData(k.text.data(), k.text.size()));
        EXPECT_FALSE(rig.presets.loadPreset("Refused"));
        EXPECT_TRUE(rig.presets.lastError.contains(k.why)) << rig.presets.lastError;
        const auto message =
            velomamp::face::notLoadedMessage("Refused", rig.presets.lastError, rig.presets.lastNotOurs);
        EXPECT_EQ(message.contains(heading), k.headed) << message;
        EXPECT_TRUE(message.endsWith(rig.presets.lastError)) << message;
    }
}
