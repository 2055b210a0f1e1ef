#include "support/named_pipe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velotest {

NamedPipe::NamedPipe(std::filesystem::path path, std::chrono::milliseconds patience)
    : where(std::move(path)), ok(::mkfifo(where.c_str(), 0644) == 0) {
    if (!ok) return;
    releaser = std::thread([this, patience] {
        const auto due = std::chrono::steady_clock::now() + patience;
        while (!stop.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (std::chrono::steady_clock::now() < due) continue;
            // Opens only while a reader waits (otherwise ENXIO); closing at
            // once ends that reader's wait with an empty read.
            const int fd = ::open(where.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
        }
    });
}

NamedPipe::~NamedPipe() {
    stop.store(true);
    if (releaser.joinable()) releaser.join();
    if (ok) ::unlink(where.c_str());
}

}  // namespace velotest
