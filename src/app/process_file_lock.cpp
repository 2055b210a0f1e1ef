/*
 * Maps a name to a file in a shared temporary folder and holds an exclusive flock on it. The first
 * enter opens and locks, nested ones only count, and the last exit unlocks and closes, so the
 * descriptor is open between calls only while the lock is held. The file itself is left on disk.
 */
#include "app/process_file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>

namespace tarnwick::appkit {

namespace {

juce::File lockFolder() {
    const juce::File varTmp("/var/tmp");
    return varTmp.isDirectory() ? varTmp : juce::File("/tmp");
}

}  // namespace

ProcessFileLock::ProcessFileLock(const juce::String& name)
    : lockName(name), lockFile(lockFolder().getChildFile(juce::File::createLegalFileName(name))) {}

ProcessFileLock::~ProcessFileLock() {
    // Releases the lock whatever the depth still is.
    if (fd >= 0) {
        ::flock(fd, LOCK_UN);
        ::close(fd);
    }
}

bool ProcessFileLock::enter(int timeoutMs) {
    if (depth > 0) {
        ++depth;
        return true;
    }
    // No symlinks: the folder is shared with every user of the machine.
    fd = ::open(lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return false;

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + juce::jmax(0, timeoutMs);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            depth = 1;
            return true;
        }
        // Busy or interrupted means another try; any other error gives up at once.
        if (errno != EWOULDBLOCK && errno != EINTR) break;
        if (juce::Time::getMillisecondCounterHiRes() >= deadline) break;
        juce::Thread::sleep(1);
    }
    ::close(fd);
    fd = -1;
    return false;
}

void ProcessFileLock::exit() {
    jassert(depth > 0);
    if (depth <= 0 || --depth > 0) return;
    ::flock(fd, LOCK_UN);
    ::close(fd);
    fd = -1;
}

}  // namespace tarnwick::appkit
