/*
 * Decodes a WAV or AIFF response held in memory into a float reader, refusing whatever does not
 * match its own header. A small chunk walk over the raw bytes runs first and yields the declared
 * frame count; libsndfile then opens the same bytes through callbacks, and its findings are
 * checked against the limits and that count. Only a reader that passed all of this is returned.
 * Reads then go through a scratch buffer that splits interleaved frames into channels, so one
 * reader cannot serve two threads at once.
 */
#include "cabinets/ir_decode.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace velomamp::cabs {
namespace {

// The bytes as libsndfile's virtual file.
struct MemoryFile {
    const unsigned char* data = nullptr;
    sf_count_t size = 0;
    // Stays between 0 and size: a refused seek leaves it alone and a read moves it only by the
    // bytes copied.
    sf_count_t position = 0;
};

sf_count_t memoryLength(void* user) {
    return static_cast<MemoryFile*>(user)->size;
}

sf_count_t memorySeek(sf_count_t offset, int whence, void* user) {
    auto& file = *static_cast<MemoryFile*>(user);
    sf_count_t base = 0;
    if (whence == SEEK_CUR) base = file.position;
    if (whence == SEEK_END) base = file.size;
    // Bounding the offset before the addition keeps base + offset from overflowing. SEEK_SET
    // leaves base at 0, and seeking exactly to the end is allowed.
    if (offset > file.size || offset < -file.size) return -1;
    const sf_count_t target = base + offset;
    if (target < 0 || target > file.size) return -1;
    file.position = target;
    return target;
}

sf_count_t memoryRead(void* destination, sf_count_t count, void* user) {
    auto& file = *static_cast<MemoryFile*>(user);
    // A read near the end is shortened: at position 90 of 100, a request for 32 bytes copies 10. A
    // negative count copies nothing.
    const sf_count_t n = std::clamp<sf_count_t>(count, 0, file.size - file.position);
    if (n > 0) std::memcpy(destination, file.data + file.position, static_cast<std::size_t>(n));
    file.position += n;
    return n;
}

sf_count_t memoryWrite(const void*, sf_count_t, void*) {
    return 0;
}

sf_count_t memoryTell(void* user) {
    return static_cast<MemoryFile*>(user)->position;
}

// Bytes of one stored sample for the encodings we read; 0 for any other.
int bytesPerSample(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
            return 1;
        case SF_FORMAT_PCM_16:
            return 2;
        case SF_FORMAT_PCM_24:
            return 3;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
            return 4;
        case SF_FORMAT_DOUBLE:
            return 8;
        default:
            return 0;
    }
}

bool isWavOrAiff(int format) {
    switch (format & SF_FORMAT_TYPEMASK) {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
        case SF_FORMAT_RF64:
        case SF_FORMAT_AIFF:
            return true;
        default:
            return false;
    }
}

std::uint32_t readLe32(const unsigned char* p) {
    // Each byte is widened to unsigned before shifting, because a byte of 0x80 or more shifted
    // left by 24 would not fit a signed int. Bytes 10 00 00 00 (hex) read as 16.
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

std::uint32_t readBe32(const unsigned char* p) {
    return std::uint32_t(p[3]) | std::uint32_t(p[2]) << 8 | std::uint32_t(p[1]) << 16 |
           std::uint32_t(p[0]) << 24;
}

std::uint16_t readBe16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

// What the header itself declares, checked before any sample is read: the
// declared sample size must be one that the format defines whole bytes for,
// and the sample data the header announces must be present. libsndfile rounds
// odd sample sizes up and quietly shortens a cut file; a response must be
// exactly what its file says or nothing.
struct Declared {
    bool ok = false;
    // Left at -1 in an accepted RF64 file whose data length is all ones; open() then skips the
    // frame comparison.
    long long frames = -1;  // declared sample frames, when the header gives them
};

Declared checkRiff(const unsigned char* d, std::size_t size) {
    Declared result;
    int frameBytes = 0;
    // Chunks start after the 12-byte file header, and each has a 4-byte id and a 4-byte length.
    // The loop condition guarantees those 8 bytes are present before they are read.
    for (std::size_t at = 12; at + 8 <= size;) {
        const std::uint32_t length = readLe32(d + at + 4);
        const bool isFormat = std::memcmp(d + at, "fmt ", 4) == 0;
        const bool isData = std::memcmp(d + at, "data", 4) == 0;
        if (isFormat) {
            if (length < 16 || at + 8 + 16 > size) return result;
            // Within the chunk body, the channel count is at byte 2 and the sample size at byte
            // 14, both little-endian. Stereo 16-bit gives 2 * 2 = 4 bytes a frame.
            const int channels = d[at + 10] | d[at + 11] << 8;
            const int bits = d[at + 22] | d[at + 23] << 8;
            if (bits == 0 || bits % 8 != 0 || bits > 64) return result;
            // The frame as the samples fill it; the block-align field is
            // often wrong in files that read fine.
            frameBytes = channels * (bits / 8);
        }
        if (isData) {
            // Zero means that no format chunk came before the data, or that it declared no
            // channels; either would make the division below divide by zero.
            if (frameBytes == 0) return result;
            // RF64 writes all ones here and keeps the real size elsewhere.
            if (length == 0xffffffffu) {
                result.ok = std::memcmp(d, "RF64", 4) == 0;
                return result;
            }
            // The subtraction cannot wrap, since the loop condition holds at + 8 within size.
            if (length > size - (at + 8)) return result;  // cut or lying
            // With 4-byte frames, 4000 bytes of data declare 1000 frames; a trailing partial frame
            // is not counted.
            result.frames = length / static_cast<std::uint32_t>(frameBytes);
            result.ok = true;
            return result;
        }
        // A chunk of odd length is followed by a pad byte that its length leaves out, so length 5
        // moves on by 8 + 5 + 1 = 14.
        at += 8 + std::size_t(length) + (length & 1u);
    }
    return result;
}

Declared checkAiff(const unsigned char* d, std::size_t size) {
    Declared result;
    long long frames = -1;
    for (std::size_t at = 12; at + 8 <= size;) {
        const std::uint32_t length = readBe32(d + at + 4);
        if (std::memcmp(d + at, "COMM", 4) == 0) {
            // The 18 bytes are the channel count (2), frame count (4), sample size (2) and an
            // 80-bit sample rate (10). AIFC adds a 4-byte compression type, hence the 22 below.
            if (length < 18 || at + 8 + 18 > size) return result;
            frames = readBe32(d + at + 10);
            const int bits = readBe16(d + at + 14);
            const bool aifc = std::memcmp(d + 8, "AIFC", 4) == 0 && length >= 22 && at + 8 + 22 <= size;
            const bool floats =
                aifc &&
                (std::memcmp(d + at + 26, "fl32", 4) == 0 || std::memcmp(d + at + 26, "FL32", 4) == 0 ||
                 std::memcmp(d + at + 26, "fl64", 4) == 0 || std::memcmp(d + at + 26, "FL64", 4) == 0);
            // For the float types the compression type fixes the sample width, so the size field
            // is not consulted.
            if (!floats && (bits == 0 || bits % 8 != 0 || bits > 32)) return result;
        }
        if (std::memcmp(d + at, "SSND", 4) == 0) {
            // The common chunk has to come before the sound data, as frames is still -1 otherwise.
            // The sound chunk opens with 8 bytes of offset and block size, so a shorter one is
            // malformed.
            if (frames < 0 || length < 8 || length > size - (at + 8)) return result;
            result.frames = frames;
            result.ok = true;
            return result;
        }
        at += 8 + std::size_t(length) + (length & 1u);
    }
    return result;
}

Declared checkHeader(const unsigned char* d, std::size_t size) {
    // The form type at bytes 8 to 11 is compared below, which needs at least 12 bytes.
    if (size < 12) return {};
    if ((std::memcmp(d, "RIFF", 4) == 0 || std::memcmp(d, "RF64", 4) == 0) &&
        std::memcmp(d + 8, "WAVE", 4) == 0)
        return checkRiff(d, size);
    if (std::memcmp(d, "FORM", 4) == 0 &&
        (std::memcmp(d + 8, "AIFF", 4) == 0 || std::memcmp(d + 8, "AIFC", 4) == 0))
        return checkAiff(d, size);
    return {};
}

// Presents the libsndfile handle as a JUCE reader. The base class gets no stream, because the
// bytes arrive through the callbacks. libsndfile keeps the pointer to the memory member, so the
// object must stay in place while the handle is open, and open() must succeed before any read.
class SndfileIrReader final : public juce::AudioFormatReader {
public:
    SndfileIrReader(const void* bytes, std::size_t size) : juce::AudioFormatReader(nullptr, "IR") {
        memory.data = static_cast<const unsigned char*>(bytes);
        memory.size = static_cast<sf_count_t>(size);
    }

    ~SndfileIrReader() override {
        // Also closes the handle when open() fails after libsndfile accepted the file.
        if (file != nullptr) sf_close(file);
    }

    bool open() {
        const Declared declared = checkHeader(memory.data, static_cast<std::size_t>(memory.size));
        if (!declared.ok) return false;
        io = SF_VIRTUAL_IO{memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell};
        SF_INFO info{};
        file = sf_open_virtual(&io, SFM_READ, &info, &memory);
        if (file == nullptr) return false;
        const int width = bytesPerSample(info.format);
        if (!isWavOrAiff(info.format) || width == 0) return false;
        if (info.channels < 1 || info.channels > maxIrChannels) return false;
        const double rate = info.samplerate;
        if (!(rate >= minIrRate && rate <= maxIrRate)) return false;
        // The limit is inclusive: at 48000 Hz up to 240000 frames pass. The next test divides the
        // byte count instead of multiplying the frames, so a huge frame count cannot overflow it.
        if (info.frames < 1 || static_cast<double>(info.frames) > maxIrSeconds * rate) return false;
        // The samples must really be in the file, all of those it declares.
        if (info.frames > memory.size / (static_cast<sf_count_t>(info.channels) * width)) return false;
        if (declared.frames >= 0 && info.frames != declared.frames) return false;
        sampleRate = rate;
        bitsPerSample = static_cast<unsigned int>(8 * width);
        lengthInSamples = info.frames;
        numChannels = static_cast<unsigned int>(info.channels);
        usesFloatingPointData = true;
        scratch.resize(static_cast<std::size_t>(scratchFrames) * numChannels);
        return true;
    }

    bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile, int numSamples) override {
        // Zeroes the part of the request beyond the end of the file and reduces numSamples to what
        // remains, possibly to nothing.
        clearSamplesBeyondAvailableLength(destChannels, numDestChannels, startOffsetInDestBuffer,
                                          startSampleInFile, numSamples, lengthInSamples);
        if (numSamples <= 0) return true;
        if (sf_seek(file, startSampleInFile, SEEK_SET) != startSampleInFile) return false;
        const int channels = static_cast<int>(numChannels);
        int done = 0;
        // Works in blocks of at most 4096 frames: a request for 10000 runs as 4096, 4096 and 1808.
        while (done < numSamples) {
            const int want = std::min(scratchFrames, numSamples - done);
            const auto got = static_cast<int>(sf_readf_float(file, scratch.data(), want));
            for (int c = 0; c < numDestChannels; ++c) {
                if (destChannels[c] == nullptr) continue;
                // The interface passes int pointers, but with usesFloatingPointData set the
                // buffers hold floats.
                float* out = reinterpret_cast<float*>(destChannels[c]) + startOffsetInDestBuffer + done;
                for (int i = 0; i < got; ++i)
                    out[i] = c < channels ? scratch[std::size_t(i) * channels + c] : 0.0f;
                // After a short read the rest of this block is silenced before the failure is
                // returned; later blocks are not written.
                for (int i = std::max(got, 0); i < want; ++i) out[i] = 0.0f;
            }
            if (got < want) return false;
            done += want;
        }
        return true;
    }

private:
    // Counted in frames; open() multiplies by the channel count, so eight channels need 32768
    // floats.
    static constexpr int scratchFrames = 4096;
    MemoryFile memory;
    SF_VIRTUAL_IO io{};
    SNDFILE* file = nullptr;
    std::vector<float> scratch;
};

}  // namespace

std::unique_ptr<juce::AudioFormatReader> decodeIr(const void* bytes, std::size_t size) {
    if (bytes == nullptr || size == 0) return nullptr;
    auto reader = std::make_unique<SndfileIrReader>(bytes, size);
    if (!reader->open()) return nullptr;
    return reader;
}

}  // namespace velomamp::cabs
