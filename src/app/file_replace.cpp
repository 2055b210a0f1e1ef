#include "app/file_replace.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>

namespace tarnwick::appkit {

juce::Result replaceFileWith(const juce::File& target, const void* data, std::size_t size) {
    const juce::TemporaryFile temporary(target);
    const juce::File& file = temporary.getFile();
    const int fd = ::open(file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return juce::Result::fail("cannot create a temporary file");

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
    written = written && ::fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    if (!written) return juce::Result::fail("cannot write the temporary file");

    // One rename (juce's replace falls back to copying when it fails).
    if (::rename(file.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        return juce::Result::fail("cannot replace the file");
    return juce::Result::ok();
}

}  // namespace tarnwick::appkit
