#include "app/file_replace.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace tarnwick::appkit {

namespace {

// "<name>_temp<random hex><extension>" beside the target (the hex number is
// 64 bits: `temporaryNameExtraBytes` counts on it).
juce::String temporaryPrefix(const juce::File& target) {
    return target.getFileNameWithoutExtension() + "_temp";
}

// Writers in several processes may start in the same millisecond, so the
// name is not drawn from a time-seeded generator.
juce::String uniqueHex() {
    std::random_device entropy;
    const auto high = static_cast<juce::uint64>(entropy()), low = static_cast<juce::uint64>(entropy());
    return juce::String::toHexString(static_cast<juce::int64>((high << 32) | low));
}

// The step that failed and the system's own word for why.
juce::Result failedStep(const char* step, int error) {
    return juce::Result::fail(juce::String(step) + " (" + juce::String(std::strerror(error)) + ")");
}

}  // namespace

juce::Result replaceFileWith(const juce::File& target, const void* data, std::size_t size) {
    const juce::TemporaryFile temporary(
        target, target.getSiblingFile(temporaryPrefix(target) + uniqueHex() + target.getFileExtension()));
    const juce::File& file = temporary.getFile();
    const int fd = ::open(file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return failedStep("cannot create a temporary file", errno);

    bool written = true;
    const auto* bytes = static_cast<const char*>(data);
    for (std::size_t done = 0; written && done < size;) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else
            written = n < 0 && errno == EINTR;
    }
    // Without the flush a crash right after the rename can leave an empty file
    // under the target's name on some file systems.
    int error = written ? 0 : errno;
    if (written && ::fsync(fd) != 0) {
        written = false;
        error = errno;
    }
    if (::close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) return failedStep("cannot write the temporary file", error);

    // One rename (juce's replace falls back to copying when it fails).
    if (::rename(file.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        return failedStep("cannot replace the file", errno);
    return juce::Result::ok();
}

int removeStaleReplacements(const juce::File& target) {
    const juce::String prefix = temporaryPrefix(target), extension = target.getFileExtension();
    int removed = 0;
    for (const auto& entry : juce::RangedDirectoryIterator(target.getParentDirectory(), false,
                                                           prefix + "*" + extension, juce::File::findFiles)) {
        const juce::File file = entry.getFile();
        const juce::String middle =
            file.getFileName().substring(prefix.length(), file.getFileName().length() - extension.length());
        // Only names this writer makes, and no link (which would remove what it
        // points at through nothing, but is not ours either).
        if (middle.isEmpty() || !middle.containsOnly("0123456789abcdef") || file.isSymbolicLink()) continue;
        if (file.deleteFile()) ++removed;
    }
    return removed;
}

}  // namespace tarnwick::appkit
