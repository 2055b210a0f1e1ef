#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <random>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/settings_store.h"
#include "support/fixtures.h"

namespace {

using tarnwick::appkit::SettingsStore;

const juce::Identifier counterKey{"counter"};

class SettingsStoreTest : public testing::Test {
protected:
    juce::File userData() const { return juce::File(juce::String(temp.path().string())); }
    SettingsStore store(std::string_view product = "SorrelbyAmp", int lockTimeoutMs = 2000) const {
        return SettingsStore(product, userData(), lockTimeoutMs);
    }
    static nlohmann::json fileJson(const SettingsStore& s) {
        return nlohmann::json::parse(s.file().loadFileAsString().toStdString(), nullptr, false);
    }

    // The lock files live in the machine's shared temporary folder, named
    // after each settings file's path; a temporary folder's ones would pile
    // up there run after run.
    void TearDown() override {
        for (const char* product : {"SorrelbyAmp", "KestwellAmp"})
            for (const auto& folder : {userData(), userData().getChildFile("blocker")})
                for (const char* tmp : {"/var/tmp", "/tmp"})
                    juce::File(tmp).getChildFile(SettingsStore(product, folder).lockName()).deleteFile();
    }

    velotest::TempDir temp;
};

// A one-byte signal between a parent and a forked child.
struct Pipe {
    int fds[2]{-1, -1};
    Pipe() { EXPECT_EQ(::pipe(fds), 0); }
    ~Pipe() {
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    }
    void send() const { EXPECT_EQ(::write(fds[1], "x", 1), 1); }
    bool receive() const {
        char c;
        return ::read(fds[0], &c, 1) == 1;
    }
};

int waitForChild(pid_t child) {
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

bool incrementCounter(const SettingsStore& s) {
    return s.edit([](juce::var& settings) {
        settings.getDynamicObject()->setProperty(counterKey, static_cast<int>(settings[counterKey]) + 1);
    });
}

TEST_F(SettingsStoreTest, ValuesSurviveARoundTripThroughTheFile) {
    const auto a = store();
    EXPECT_EQ(a.file(), userData().getChildFile("Quillfen/Amps/Sorrelby Amp/settings.json"));
    EXPECT_EQ(a.get("tuner_reference_hz", 440), juce::var(440));
    EXPECT_FALSE(a.file().exists());

    juce::Array<juce::var> list{1, "two", true};
    auto* nested = new juce::DynamicObject();
    nested->setProperty("inner", 2.5);
    ASSERT_TRUE(a.set("tuner_reference_hz", 442));
    ASSERT_TRUE(a.set("view_lit_by_guitar", true));
    ASSERT_TRUE(a.set("capture_folder", juce::String(juce::CharPointer_UTF8("/home/j\xc3\xb6rg/Captures"))));
    ASSERT_TRUE(a.set("big", juce::var(static_cast<juce::int64>(1) << 40)));
    ASSERT_TRUE(a.set("list", list));
    ASSERT_TRUE(a.set("nested", juce::var(nested)));

    // A second store object on the same file sees every value with its type.
    const auto b = store();
    const juce::var reference = b.get("tuner_reference_hz", 0);
    EXPECT_TRUE(reference.isInt());
    EXPECT_EQ(static_cast<int>(reference), 442);
    EXPECT_TRUE(b.get("view_lit_by_guitar", false).isBool());
    EXPECT_TRUE(static_cast<bool>(b.get("view_lit_by_guitar", false)));
    EXPECT_EQ(b.get("capture_folder", {}).toString(),
              juce::String(juce::CharPointer_UTF8("/home/j\xc3\xb6rg/Captures")));
    EXPECT_EQ(static_cast<juce::int64>(b.get("big", 0)), static_cast<juce::int64>(1) << 40);
    EXPECT_EQ(b.get("list", {}), juce::var(list));
    EXPECT_DOUBLE_EQ(static_cast<double>(b.get("nested", {})["inner"]), 2.5);
    EXPECT_EQ(b.get("missing", "fallback"), juce::var("fallback"));

    // Other products keep their own files.
    EXPECT_EQ(store("KestwellAmp").get("tuner_reference_hz", 440), juce::var(440));
    EXPECT_EQ(a.file().getParentDirectory().getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1)
        << "no temporary file is left behind";
}

TEST_F(SettingsStoreTest, WrittenTextUsesLfAndAtMostFifteenDecimals) {
    const auto s = store();
    ASSERT_TRUE(s.set("sum", 0.1 + 0.2));  // 0.30000000000000004 as a double
    ASSERT_TRUE(s.set("third", 1.0 / 3.0));
    ASSERT_TRUE(s.set("nan", std::nan("")));
    const juce::String text = s.file().loadFileAsString();
    EXPECT_FALSE(text.containsChar('\r'));
    EXPECT_TRUE(text.endsWithChar('\n'));
    EXPECT_GT(juce::StringArray::fromLines(text.trimEnd()).size(), 1) << "multi-line layout";
    EXPECT_FALSE(text.contains("0.30000000000000004")) << text;
    EXPECT_TRUE(text.contains("0.333333333333333")) << text;
    EXPECT_FALSE(text.contains("0.3333333333333333")) << text;
    EXPECT_DOUBLE_EQ(static_cast<double>(s.get("sum", 0)), 0.3);
    EXPECT_TRUE(s.get("nan", 1).isVoid()) << "a non-finite number is stored as null";
}

TEST_F(SettingsStoreTest, CorruptFilesReadAsEmptyAndTheNextWriteRepairsThem) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"array", "[1, 2, 3]\n"},
        {"plain text", "hello there"},
        {"truncated", "{\"tuner_reference_hz\": 44"},
        {"number", "42"},
        {"empty", ""},
        {"binary", std::string("\x00\xff\xfe{\"a\"\x00:1}", 11)},
        {"bad utf-8 in a string", "{\"tuner_reference_hz\": 442, \"name\": \"\xc3\x28\"}"},
        {"nested past any sense", "{\"a\": " + std::string(200000, '[') + std::string(200000, ']') + "}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto s = store();
        ASSERT_TRUE(s.file().getParentDirectory().createDirectory());
        ASSERT_TRUE(s.file().replaceWithData(c.bytes.data(), c.bytes.size()) || c.bytes.empty());
        EXPECT_EQ(s.get("tuner_reference_hz", 440), juce::var(440));

        ASSERT_TRUE(s.set("tuner_display", 1));
        const auto written = fileJson(s);
        ASSERT_TRUE(written.is_object());
        EXPECT_EQ(written, nlohmann::json({{"tuner_display", 1}}));
        EXPECT_EQ(s.get("tuner_display", 0), juce::var(1));
        ASSERT_TRUE(s.file().deleteFile());
    }
}

TEST_F(SettingsStoreTest, AFileThatCannotBeReplacedIsReportedAndLeftAlone) {
    const auto s = store();
    // A folder where the file belongs can be neither read nor replaced.
    ASSERT_TRUE(s.file().createDirectory());
    EXPECT_EQ(s.get("tuner_display", 0), juce::var(0));
    EXPECT_FALSE(s.set("tuner_display", 1));
    EXPECT_TRUE(s.file().isDirectory());
    EXPECT_EQ(s.file().getParentDirectory().getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1)
        << "the temporary file is removed";

    // A data folder that cannot be created (a file stands in its way).
    const auto blocked = SettingsStore("SorrelbyAmp", userData().getChildFile("blocker"));
    ASSERT_TRUE(userData().getChildFile("blocker").create());
    EXPECT_FALSE(blocked.set("tuner_display", 1));
    EXPECT_EQ(blocked.get("tuner_display", 7), juce::var(7));
}

TEST_F(SettingsStoreTest, ThreadsOfOneProcessTakeTurns) {
    constexpr int perThread = 40;
    const auto a = store();
    const auto b = store();  // a second object on the same file shares nothing but the process lock
    std::thread other([&] {
        for (int i = 0; i < perThread; ++i) EXPECT_TRUE(incrementCounter(b));
    });
    for (int i = 0; i < perThread; ++i) EXPECT_TRUE(incrementCounter(a));
    other.join();
    EXPECT_EQ(a.get(counterKey, 0), juce::var(2 * perThread));
}

TEST_F(SettingsStoreTest, WritersInTwoProcessesShareTheLock) {
    constexpr int perProcess = 100;
    Pipe start;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!start.receive()) ::_exit(2);
        const auto s = store();
        for (int i = 0; i < perProcess; ++i)
            if (!incrementCounter(s)) ::_exit(1);
        ::_exit(0);
    }
    const auto s = store();
    start.send();  // both start together, so their edits interleave
    for (int i = 0; i < perProcess; ++i) EXPECT_TRUE(incrementCounter(s));
    EXPECT_EQ(waitForChild(child), 0);
    EXPECT_EQ(s.get(counterKey, 0), juce::var(2 * perProcess)) << "an edit was lost";
}

TEST_F(SettingsStoreTest, AnEditWaitsForTheOtherProcessesLockAndGivesUp) {
    const auto s = store("SorrelbyAmp", 50);
    ASSERT_TRUE(s.set("before", 1));

    Pipe holding, release;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const auto holder = store();
        const bool ok = holder.edit([&](juce::var& settings) {
            holding.send();
            release.receive();
            settings.getDynamicObject()->setProperty("child", 2);
        });
        ::_exit(ok ? 0 : 1);
    }
    ASSERT_TRUE(holding.receive());
    const auto before = s.file().loadFileAsString();
    EXPECT_FALSE(s.set("parent", 3)) << "the lock is held by the other process";
    EXPECT_EQ(s.file().loadFileAsString(), before);
    EXPECT_EQ(s.get("before", 0), juce::var(1)) << "a read goes ahead without the lock";
    release.send();
    EXPECT_EQ(waitForChild(child), 0);

    EXPECT_EQ(s.get("child", 0), juce::var(2));
    EXPECT_TRUE(s.get("parent", {}).isVoid());
    EXPECT_TRUE(s.set("parent", 3)) << "free again";
}

TEST(SettingsStoreRegistry, OneStorePerProductUnderTheUserFolder) {
    auto* a = SettingsStore::forProduct("SorrelbyAmp");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(SettingsStore::forProduct("SorrelbyAmp"), a);
    auto* other = SettingsStore::forProduct("NoSuchAmp");
    EXPECT_NE(other, a);
    const auto userData = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory);
    EXPECT_EQ(a->file(), userData.getChildFile("Quillfen/Amps/Sorrelby Amp/settings.json"));
    EXPECT_EQ(other->file(), userData.getChildFile("Quillfen/Amps/NoSuchAmp/settings.json"));
}

TEST(SettingsStoreLock, NamedAfterTheHashOfTheLowerCasePath) {
    const juce::File file("/Home/X/Quillfen/Amps/Sorrelby Amp/settings.json");
    // h = h * 101 + c over the code points, 64-bit wrap-around, read unsigned.
    std::uint64_t h = 0;
    for (auto c : file.getFullPathName().toLowerCase()) h = h * 101u + static_cast<std::uint64_t>(c);
    char hex[32];
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(h));
    EXPECT_EQ(tarnwick::appkit::settingsLockName(file), "tarnwick.settings." + juce::String(hex));
    EXPECT_EQ(
        tarnwick::appkit::settingsLockName(juce::File("/home/x/quillfen/amps/sorrelby amp/settings.json")),
        tarnwick::appkit::settingsLockName(file));
}

juce::StringArray temporaries(const SettingsStore& s) {
    juce::StringArray names;
    for (const auto& f :
         s.file().getParentDirectory().findChildFiles(juce::File::findFiles, false, "*_temp*"))
        names.add(f.getFileName());
    names.sort(false);
    return names;
}

// Writers killed in the middle of a save left their temporary files beside the
// settings for good: the next start removes them, and only them.
TEST_F(SettingsStoreTest, TemporaryFilesOfKilledWritersGoAtTheNextStart) {
    ASSERT_TRUE(store().set("kept", 7));
    const auto folder = store().file().getParentDirectory();
    // Killed at random moments while they save again and again.
    std::vector<pid_t> writers;
    for (int w = 0; w < 12; ++w) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const auto s = store();
            for (;;) incrementCounter(s);
        }
        writers.push_back(child);
    }
    std::mt19937 random(20261231);
    for (const pid_t child : writers) {
        std::this_thread::sleep_for(std::chrono::microseconds(200 + random() % 3000));
        ::kill(child, SIGKILL);
        waitForChild(child);
    }
    // And two left as a killed writer leaves them, beside files that are not ours.
    for (const char* name :
         {"settings_temp1f2e3d4c5b6a7980.json", "settings_tempabc.json", "settings_temp.json",
          "settings_tempXYZ.json", "other_temp12.json", "settings_temp12.txt"})
        ASSERT_TRUE(folder.getChildFile(name).replaceWithText("{\"half\": "));
    ASSERT_EQ(
        ::symlink("settings.json", folder.getChildFile("settings_temp99.json").getFullPathName().toRawUTF8()),
        0);

    const auto next = store();
    EXPECT_EQ(next.get("kept", 0), juce::var(7));
    EXPECT_EQ(temporaries(next),
              juce::StringArray({"other_temp12.json", "settings_temp.json", "settings_temp12.txt",
                                 "settings_temp99.json", "settings_tempXYZ.json"}));
    EXPECT_TRUE(next.file().existsAsFile());
    EXPECT_FALSE(fileJson(next).is_discarded());
}

// A temporary file may be a live writer's: while another process holds the
// lock nothing is removed; once it lets go, the next access clears it.
TEST_F(SettingsStoreTest, AWriterHoldingTheLockKeepsItsTemporaryFile) {
    ASSERT_TRUE(store().set("before", 1));
    const auto planted = store().file().getSiblingFile("settings_temp0123abcd.json");
    Pipe holding, release;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const auto holder = store();
        const bool ok = holder.edit([&](juce::var&) {
            planted.replaceWithText("{");  // as if mid-write
            holding.send();
            release.receive();
        });
        ::_exit(ok ? 0 : 1);
    }
    ASSERT_TRUE(holding.receive());
    const auto waiting = store("SorrelbyAmp", 50);
    EXPECT_EQ(waiting.get("before", 0), juce::var(1));
    EXPECT_FALSE(waiting.set("during", 2));
    EXPECT_TRUE(planted.existsAsFile());
    release.send();
    EXPECT_EQ(waitForChild(child), 0);
    EXPECT_TRUE(planted.existsAsFile()) << "the writer's own rename is not of this file";
    EXPECT_EQ(waiting.get("before", 0), juce::var(1));
    EXPECT_FALSE(planted.existsAsFile());
}

}  // namespace

// A pipe named like the settings file had hung every get and set; a sparse file
// of gigabytes was read whole. Neither is read, and neither is written through:
// the settings read as empty and an edit is refused, leaving the file as it was.
TEST_F(SettingsStoreTest, NonRegularOrOversizedFilesReadAsEmptyAndAreNeverWritten) {
    const auto s = store();
    ASSERT_TRUE(s.file().getParentDirectory().createDirectory());
    const std::string path = s.file().getFullPathName().toStdString();

    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    auto reading = std::async(std::launch::async, [&] { return s.get("tuner_display", 5); });
    if (reading.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // Free the blocked reader before failing, so the test can end.
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
        FAIL() << "reading a pipe blocked";
    }
    EXPECT_EQ(reading.get(), juce::var(5));
    EXPECT_FALSE(s.set("tuner_display", 1));
    EXPECT_TRUE(std::filesystem::is_fifo(path));
    ASSERT_TRUE(s.file().deleteFile());

    // A file of exactly the limit is still read; one byte more is not.
    std::string text = R"({"tuner_display": 3})";
    text.resize(SettingsStore::maxFileBytes, ' ');
    ASSERT_TRUE(s.file().replaceWithData(text.data(), text.size()));
    EXPECT_EQ(s.get("tuner_display", 0), juce::var(3));
    text.push_back(' ');
    ASSERT_TRUE(s.file().replaceWithData(text.data(), text.size()));
    EXPECT_EQ(s.get("tuner_display", 0), juce::var(0));
    EXPECT_FALSE(s.set("tuner_display", 1));
    EXPECT_EQ(s.file().getSize(), SettingsStore::maxFileBytes + 1);
}

// A key holding U+0000 cannot be a property name (the name would end at the
// zero): such keys are left out on reading, and no other key's value is lost,
// neither when read nor through a rewrite.
TEST_F(SettingsStoreTest, KeysHoldingAZeroNeverCostAnotherKeyItsValue) {
    VELO_REQUIRE_FIXTURE(fixture, "hostile/settings/key-starting-with-nul.json");
    const auto s = store();
    ASSERT_TRUE(s.file().getParentDirectory().createDirectory());
    ASSERT_TRUE(juce::File(fixture.string()).copyFileTo(s.file()));
    EXPECT_EQ(s.get("tunerReference", 0), juce::var(440));
    ASSERT_TRUE(s.set("tuner_display", 1));
    EXPECT_EQ(fileJson(s), nlohmann::json({{"tunerReference", 440}, {"tuner_display", 1}}));

    // "a\u0000b" had become a second "a", overwriting the real one.
    const std::string colliding = R"({"a": 1, "a\u0000b": 2, "\u0000": 3, "b": 4})";
    ASSERT_TRUE(s.file().replaceWithData(colliding.data(), colliding.size()));
    EXPECT_EQ(s.get("a", 0), juce::var(1));
    ASSERT_TRUE(s.set("c", 5));
    EXPECT_EQ(fileJson(s), nlohmann::json({{"a", 1}, {"b", 4}, {"c", 5}}));
}
