/*
 * Runs appendGpuLog against a temporary data folder and reads the resulting file back. An entry
 * passes through a check of its source name, cleaning of its texts, cutting to length and, when
 * the file has grown too big, a trim of the oldest lines.
 */
#include <gtest/gtest.h>

#include "constants/products.h"
#include "panel/widgets/gpu_log.h"
#include "support/gui_paint.h"

namespace {

using namespace velomamp::face;

class GpuLog : public testing::Test {
protected:
    juce::TemporaryFile temp{".dir"};
    juce::File userData() const { return temp.getFile(); }
    juce::File log() const {
        return velomamp::productDataFolder("SorrelbyAmp", userData()).getChildFile("gpu.log");
    }
    // TemporaryFile removes a plain file or an empty folder, so the folder and its contents have
    // to be deleted here.
    void TearDown() override { userData().deleteRecursively(); }
    juce::StringArray lines() const {
        // Trimming the end first keeps the final line break from counting as an extra empty line.
        return juce::StringArray::fromLines(log().loadFileAsString().trimEnd());
    }
};

TEST_F(GpuLog, OneStampedLinePerEntry) {
    // The pair \r\n counts as one break, and a lone \n or \r as one each; breaks become " / " and
    // a tab becomes a blank. This keeps an entry on a single line.
    appendGpuLog("Sorrelby Amp  windscreen", "", "its GPU view would not start\r\nline two\tend\rthree",
                 userData());
    appendGpuLog("Sorrelby Amp", "Mesa llvmpipe", "this GL runs no shaders", userData());
    const auto l = lines();
    ASSERT_EQ(l.size(), 2);
    EXPECT_TRUE(
        l[0].endsWith("  Sorrelby Amp  windscreen  |  GL: no context  |  its GPU view would not start / "
                      "line two end / three"));
    EXPECT_TRUE(l[1].endsWith("  Sorrelby Amp  |  GL: Mesa llvmpipe  |  this GL runs no shaders"));
    // "%Y-%m-%d %H:%M:%S" then two blanks.
    EXPECT_TRUE(l[0].substring(0, 19).containsOnly("0123456789-: "));
    EXPECT_EQ(l[0][4], '-');
    EXPECT_EQ(l[0].substring(19, 21), "  ");
}

TEST_F(GpuLog, UnknownSourcesWriteNothing) {
    // Starting with a product's name is not enough: it must end there or be followed by a blank,
    // as in the windscreen entry above.
    appendGpuLog("Sorrelby Ampere", "", "x", userData());
    appendGpuLog("Other", "", "x", userData());
    EXPECT_FALSE(log().exists());
}

TEST_F(GpuLog, LongTextsAreCut) {
    const std::string message(5000, 'x');
    appendGpuLog("Sorrelby Amp", "ctx", message, userData());
    // The message is cut, then the whole line once more.
    const auto line = lines()[0].substring(21);
    EXPECT_EQ(line.length(), 3003);
    EXPECT_TRUE(line.startsWith("Sorrelby Amp  |  GL: ctx  |  xxx"));
    EXPECT_TRUE(line.endsWith("xxx..."));
    EXPECT_EQ(cleanGpuLogText("  a\n\nb  "), "a /  / b");
}

TEST_F(GpuLog, FullLogIsCutBackToALineStart) {
    // The folder has to be made by hand, since the log is written here before appendGpuLog has
    // run.
    ASSERT_TRUE(log().getParentDirectory().createDirectory());
    std::string text8;
    for (int i = 0; text8.size() < 300 * 1024; ++i)
        text8 += "old entry " + juce::String(i).paddedLeft('0', 6).toStdString() + "\n";
    const juce::String old(text8);
    ASSERT_TRUE(log().replaceWithData(text8.data(), text8.size()));
    appendGpuLog("Sorrelby Amp", "ctx", "new", userData());
    const auto text = log().loadFileAsString();
    // The allowance of 200 covers the new entry. The lower bound leaves room for the partial line
    // dropped at the cut, as an old line is just 17 bytes long.
    EXPECT_LE(text.length(), gpuLogKeep + 200);
    EXPECT_GT(text.length(), gpuLogKeep - 100);
    EXPECT_TRUE(text.startsWith("old entry "));
    // Takes the new entry off again: what is left, up to the end of the last old line, must be an
    // unbroken tail of the old log.
    EXPECT_TRUE(old.endsWith(
        text.upToLastOccurrenceOf("old entry ", false, false) +
        text.fromLastOccurrenceOf("old entry ", true, false).upToFirstOccurrenceOf("\n", true, false)));
    EXPECT_TRUE(text.trimEnd().endsWith("|  GL: ctx  |  new"));
    EXPECT_FALSE(log().getSiblingFile("gpu.log.trim").exists());
}

}  // namespace
