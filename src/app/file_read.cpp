#include "app/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace tarnwick::appkit {

juce::Result readRegularFile(const juce::File& file, std::size_t limit, juce::MemoryBlock& bytes) {
    bytes.reset();
    // Not blocking: opening a FIFO for reading would otherwise wait for a
    // writer for ever. What is opened is checked, not the name, so nothing can
    // be swapped in between.
    const int fd = ::open(file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return juce::Result::fail("it is missing");
        if (errno == ELOOP) return juce::Result::fail("it is a loop of links");
        return juce::Result::fail("it cannot be opened (" + juce::String(std::strerror(errno)) + ")");
    }
    struct stat status {};
    juce::Result result = juce::Result::ok();
    if (::fstat(fd, &status) != 0) {
        result = juce::Result::fail("it cannot be examined");
    } else if (!S_ISREG(status.st_mode)) {
        result = juce::Result::fail(S_ISDIR(status.st_mode) ? "it is a folder" : "it is not a regular file");
    } else if (static_cast<std::uint64_t>(status.st_size) > limit) {
        result = juce::Result::fail("it is larger than " + juce::String(static_cast<juce::int64>(limit)) +
                                    " bytes");
    } else {
        // One byte more than the limit tells a file that grew meanwhile.
        bytes.setSize(static_cast<std::size_t>(status.st_size) + 1);
        std::size_t done = 0;
        while (done < bytes.getSize()) {
            const ssize_t n = ::read(fd, static_cast<char*>(bytes.getData()) + done, bytes.getSize() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (n == 0) {
                break;
            } else if (errno != EINTR) {
                result = juce::Result::fail("it cannot be read (" + juce::String(std::strerror(errno)) + ")");
                break;
            }
        }
        if (result.wasOk() && done != static_cast<std::size_t>(status.st_size))
            result = juce::Result::fail("it changed while it was read");
        bytes.setSize(result.wasOk() ? done : 0);
    }
    ::close(fd);
    return result;
}

}  // namespace tarnwick::appkit
