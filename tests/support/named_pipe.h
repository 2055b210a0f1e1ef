#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

// A named pipe for as long as this lives, for readers that must never wait on
// one. A reader that opens it anyway waits for a writer: after `patience` the
// pipe is opened for writing and closed again, so such a reader meets the
// pipe's end and its test fails on its clock or its result instead of hanging.
namespace velotest {

class NamedPipe {
public:
    explicit NamedPipe(std::filesystem::path where,
                       std::chrono::milliseconds patience = std::chrono::milliseconds(2000));
    ~NamedPipe();
    NamedPipe(const NamedPipe&) = delete;
    NamedPipe& operator=(const NamedPipe&) = delete;

    const std::filesystem::path& path() const { return where; }
    // The pipe was made.
    bool made() const { return ok; }

private:
    std::filesystem::path where;
    bool ok = false;
    std::atomic<bool> stop{false};
    std::thread releaser;
};

}  // namespace velotest
