/*
 * Reads a whole regular file into memory through a single descriptor: open, fstat, then a read
 * loop, so type, size and bytes all describe the same opened file. A failure at any step becomes a
 * refusal with its reason, and the block is then left empty. Once the file is open, every path
 * meets at the one close.
 */
#include "app/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace tarnwick::appkit {

namespace {

juce::String notRegularReason(mode_t mode) {
    if (S_ISDIR(mode)) return "it is a folder, not a regular file";
    if (S_ISFIFO(mode)) return "it is a pipe, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a regular file";
    return "it is not a regular file";
}

}  // namespace

FileRead readRegularFile(const juce::File& file, std::size_t limit, juce::MemoryBlock& bytes) {
    using Refusal = FileRead::Refusal;
    const auto refuse = [](Refusal refusal, const juce::String& reason) { return FileRead{refusal, reason}; };
    // Emptied first, so that even a failed open leaves no old contents with the caller.
    bytes.reset();
    // Not blocking: opening a FIFO for reading would otherwise wait for a
    // writer for ever. What is opened is checked, not the name, so nothing can
    // be swapped in between.
    const int fd = ::open(file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return refuse(Refusal::unreadable, "it is missing");
        if (errno == ELOOP) return refuse(Refusal::unreadable, "it is a loop of links");
        return refuse(Refusal::unreadable,
                      "it cannot be opened (" + juce::String(std::strerror(errno)) + ")");
    }
    struct stat status {};
    FileRead result;
    if (::fstat(fd, &status) != 0) {
        result = refuse(Refusal::unreadable, "it cannot be examined");
    } else if (!S_ISREG(status.st_mode)) {
        result = refuse(Refusal::notRegular, notRegularReason(status.st_mode));
    } else if (static_cast<std::uint64_t>(status.st_size) > limit) {
        result = refuse(Refusal::tooLarge,
                        "it is larger than " + juce::String(static_cast<juce::int64>(limit)) + " bytes");
    } else {
        // One byte more than the limit tells a file that grew meanwhile.
        bytes.setSize(static_cast<std::size_t>(status.st_size) + 1);
        std::size_t done = 0;
        // For a file of 10 bytes the block holds 11: the loop normally stops at end of file with
        // done at 10, while 11 means the file grew and less than 10 that it shrank.
        while (done < bytes.getSize()) {
            const ssize_t n = ::read(fd, static_cast<char*>(bytes.getData()) + done, bytes.getSize() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (n == 0) {
                break;
            } else if (errno != EINTR) {
                // An interrupted read (EINTR) takes none of these branches and is simply tried
                // again.
                result = refuse(Refusal::unreadable,
                                "it cannot be read (" + juce::String(std::strerror(errno)) + ")");
                break;
            }
        }
        // A read error keeps its own reason, so the count is compared only without one.
        if (!result.failed() && done != static_cast<std::size_t>(status.st_size))
            result = refuse(Refusal::unreadable, "it changed while it was read");
        // Drops the spare byte, or the whole of a partial read.
        bytes.setSize(result.failed() ? 0 : done);
    }
    ::close(fd);
    return result;
}

}  // namespace tarnwick::appkit
