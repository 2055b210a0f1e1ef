/*
 * Checks that decodeIr turns a WAV or AIFF file held in memory into a juce::AudioFormatReader, or
 * returns null when it will not take the bytes. Inputs are either built by irtest::wav and
 * irtest::aiff from a FileLayout, whose sample values irtest::expected can compute, or read from
 * fixture files. Accepted files are read back through readAll and compared sample by sample.
 * Refused ones are made by damaging a good file or by stepping one unit past a limit, so each
 * refusal has a close neighbour that decodes.
 */
#include "cabinets/ir_decode.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "cabinets/ir_test_files.h"
#include "support/fixtures.h"

namespace {

using irtest::Encoding;
using irtest::FileLayout;
using velomamp::cabs::decodeIr;

using irtest::readFile;

// Passes a pointer into the string without copying it here, so callers keep the string alive for
// as long as they use the reader.
std::unique_ptr<juce::AudioFormatReader> decode(const std::string& bytes) {
    return decodeIr(bytes.data(), bytes.size());
}

// Every sample of every channel as the reader gives it.
std::vector<std::vector<float>> readAll(juce::AudioFormatReader& reader) {
    juce::AudioBuffer<float> buffer(static_cast<int>(reader.numChannels),
                                    static_cast<int>(reader.lengthInSamples));
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void. The two flags pick
    // left and right for buffers of one or two channels; a wider buffer, as for the 8-channel
    // case, gets all its channels filled.
    EXPECT_TRUE(reader.read(&buffer, 0, buffer.getNumSamples(), 0, true, true));
    std::vector<std::vector<float>> out;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        out.emplace_back(buffer.getReadPointer(c), buffer.getReadPointer(c) + buffer.getNumSamples());
    return out;
}

TEST(DecodeIr, ReadsEveryEncodingOfWavAndAiffExactly) {
    const struct {
        const char* name;
        Encoding encoding;
        int channels;
    } cases[] = {
        {"8-bit mono", Encoding::pcm8, 1},         {"16-bit mono", Encoding::pcm16, 1},
        {"24-bit stereo", Encoding::pcm24, 2},     {"32-bit mono", Encoding::pcm32, 1},
        {"float stereo", Encoding::float32, 2},    {"double mono", Encoding::float64, 1},
        {"16-bit 8 channels", Encoding::pcm16, 8},
    };
    for (const auto& c : cases) {
        for (const bool asAiff : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (asAiff ? " AIFF" : " WAV"));
            FileLayout layout;
            layout.encoding = c.encoding;
            layout.channels = c.channels;
            layout.rate = 44100;
            // In the 8-bit mono case the samples take 5001 bytes, an odd size, at which both
            // formats call for a pad byte after the chunk.
            layout.frames = 5001;  // more than one read chunk, odd byte counts
            const auto bytes = asAiff ? irtest::aiff(layout) : irtest::wav(layout);
            auto reader = decode(bytes);
            // Has to stop the test on failure, since the lines below dereference the reader.
            ASSERT_NE(reader, nullptr);
            EXPECT_EQ(reader->numChannels, unsigned(c.channels));
            EXPECT_EQ(reader->sampleRate, 44100.0);
            EXPECT_EQ(reader->lengthInSamples, 5001);
            // The loop below checks frames 0, 97, 194 and so on up to 4947. As 97 is odd, the
            // checked positions fall at changing offsets within any power-of-two chunk.
            const auto channels = readAll(*reader);
            for (int ch = 0; ch < c.channels; ++ch)
                for (std::uint32_t i = 0; i < layout.frames; i += 97)
                    ASSERT_FLOAT_EQ(channels[ch][i], irtest::expected(layout, i, ch))
                        << "channel " << ch << " at " << i;
            // Reading a range in the middle gives the same samples.
            juce::AudioBuffer<float> part(1, 300);
            // Takes frames 4000 to 4299 into a one-channel buffer, left only, so it is compared
            // with channel 0 whatever the file's channel count. Both sides come from the same
            // reader, hence exact equality.
            ASSERT_TRUE(reader->read(&part, 0, 300, 4000, true, false));
            for (int i = 0; i < 300; ++i) ASSERT_EQ(part.getSample(0, i), channels[0][4000 + i]);
        }
    }
}

// The cases sit on both sides of each limit: 240000 frames at 48000 Hz are exactly 5 s and pass,
// 240001 do not. The end values 8000 and 768000 Hz are themselves accepted. Eight channels decode
// in the test above, so nine is the first count refused.
TEST(DecodeIr, LimitsOfRateChannelsAndLength) {
    const struct {
        const char* name;
        int channels;
        std::uint32_t rate;
        std::uint32_t frames;
        bool accepted;
    } cases[] = {
        {"5 s at 48 kHz", 1, 48000, 240000, true}, {"one frame more", 1, 48000, 240001, false},
        {"8000 Hz", 1, 8000, 100, true},           {"7999 Hz", 1, 7999, 100, false},
        {"768 kHz", 1, 768000, 100, true},         {"768001 Hz", 1, 768001, 100, false},
        {"one frame", 2, 48000, 1, true},          {"no frames", 1, 48000, 0, false},
        {"9 channels", 9, 48000, 100, false},      {"64 channels", 64, 48000, 100, false},
    };
    for (const auto& c : cases) {
        for (const bool asAiff : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (asAiff ? " AIFF" : " WAV"));
            FileLayout layout;
            layout.channels = c.channels;
            layout.rate = c.rate;
            layout.frames = c.frames;
            const auto bytes = asAiff ? irtest::aiff(layout) : irtest::wav(layout);
            EXPECT_EQ(decode(bytes) != nullptr, c.accepted);
        }
    }
}

TEST(DecodeIr, RefusesCutLyingAndForeignFiles) {
    FileLayout layout;
    layout.frames = 200;
    for (const bool asAiff : {false, true}) {
        SCOPED_TRACE(asAiff ? "AIFF" : "WAV");
        const auto whole = asAiff ? irtest::aiff(layout) : irtest::wav(layout);
        // The undamaged file must decode, or the refusals below would prove nothing about the
        // damage.
        ASSERT_NE(decode(whole), nullptr);
        // Cut anywhere, the file is refused: never a shorter response.
        for (std::size_t n = 0; n < whole.size(); n += (n < 64 ? 1 : 37)) {
            // Lengths 0 to 64 are each tried, then 101, 138 and so on in steps of 37, stopping
            // short of the full size. At length 0 the vector is empty and its data() may be null.
            SCOPED_TRACE(n);
            const std::string cut = whole.substr(0, n);
            // Exact-size heap copies, so AddressSanitizer sees any read past the end.
            std::vector<char> exact(cut.begin(), cut.end());
            // Calls decodeIr directly: a std::string keeps a terminating zero after its bytes,
            // which would hide a read one past the end.
            EXPECT_EQ(decodeIr(exact.data(), exact.size()), nullptr);
        }
        // A header that declares more samples than follow.
        std::string lying = whole;
        const auto at = lying.find(asAiff ? "SSND" : "data");
        ASSERT_NE(at, std::string::npos);
        // 816 bytes. The loop overwrites the four size bytes after the chunk name, lowest byte
        // first for WAV (30 03 00 00 in hex) and highest first for AIFF (00 00 03 30).
        const std::uint32_t claimed = 8 + 400 * 2 + 8;
        for (int k = 0; k < 4; ++k)
            lying[at + 4 + k] = static_cast<char>(asAiff ? claimed >> (24 - 8 * k) : claimed >> (8 * k));
        EXPECT_EQ(decode(lying), nullptr);
    }
    // 6 and 12 bits are not whole bytes; A-law is not an encoding we read.
    for (const int bits : {6, 12}) {
        SCOPED_TRACE(bits);
        std::string odd = irtest::wav(layout);
        // Low byte of the bits-per-sample field when the format chunk directly follows the 12-byte
        // RIFF header: 12, plus 8 for the chunk's name and size, plus 14.
        odd[34] = static_cast<char>(bits);
        EXPECT_EQ(decode(odd), nullptr);
        std::string oddAiff = irtest::aiff(layout);
        const auto comm = oddAiff.find("COMM");
        // COMM's name and size take 8 bytes, then come 2 for channels and 4 for frames. The sample
        // size is the big-endian pair at 6 and 7, so 7 is its low byte.
        oddAiff[comm + 8 + 7] = static_cast<char>(bits);
        EXPECT_EQ(decode(oddAiff), nullptr);
    }
    std::string alaw = irtest::wav(layout);
    // The format tag opens the format chunk's body, at 12 + 8 = 20, and 6 is the tag for A-law.
    alaw[20] = 6;
    EXPECT_EQ(decode(alaw), nullptr);
    EXPECT_EQ(decode(std::string("OggS") + std::string(200, '\0')), nullptr);
    EXPECT_EQ(decode(std::string(1000, '\0')), nullptr);
    // A null pointer with a size and a real pointer with size zero must both be refused without
    // reading.
    EXPECT_EQ(decodeIr(nullptr, 100), nullptr);
    EXPECT_EQ(decodeIr("RIFF", 0), nullptr);
}

TEST(DecodeIr, HostileFilesAreRefusedPromptly) {
    VELO_REQUIRE_FIXTURE(folder, "hostile/ir");
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const auto ext = entry.path().extension();
        if (ext != ".wav" && ext != ".aiff") continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++files;
        const std::string bytes = readFile(entry.path());
        std::vector<char> exact(bytes.begin(), bytes.end());
        // Started after the file is read and copied, so that only the decoding is timed.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(decodeIr(exact.data(), exact.size()), nullptr);
        // A refusal takes under a millisecond beside a load on every core; the
        // readers these files trip take 20 s or for ever, or crash.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    }
    // Without this count, an empty folder or files with other extensions would let the test pass
    // with nothing decoded.
    EXPECT_GE(files, 6);
}

TEST(DecodeIr, RealResponsesDecode) {
    const struct {
        const char* file;
        double rate;
        juce::int64 frames;
    } cases[] = {{"cab-irs/4x12-v30-sm57-48k.wav", 48000.0, 57420},
                 {"cab-irs/1x12-i5-96k.wav", 96000.0, 48000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        VELO_REQUIRE_FIXTURE(path, c.file);
        const std::string bytes = readFile(path);
        auto reader = decode(bytes);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->sampleRate, c.rate);
        EXPECT_EQ(reader->lengthInSamples, c.frames);
        EXPECT_EQ(reader->numChannels, 1u);
        // The same samples as JUCE's own reader gives for these ordinary files.
        juce::WavAudioFormat wav;
        // The stream is told not to copy, so bytes must outlive juceReader. createReaderFor takes
        // over the stream, and the final true makes it delete the stream if no reader can be made.
        std::unique_ptr<juce::AudioFormatReader> juceReader(
            wav.createReaderFor(new juce::MemoryInputStream(bytes.data(), bytes.size(), false), true));
        ASSERT_NE(juceReader, nullptr);
        const auto ours = readAll(*reader);
        const auto theirs = readAll(*juceReader);
        // Equal lengths make the index below valid for both. The comparison is exact, so the
        // conversion to float must match JUCE's bit for bit.
        ASSERT_EQ(ours[0].size(), theirs[0].size());
        for (std::size_t i = 0; i < ours[0].size(); ++i) ASSERT_EQ(ours[0][i], theirs[0][i]) << i;
    }
}

}  // namespace
