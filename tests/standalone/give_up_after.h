#pragma once

// The server calls' give-up time shortened for a test.

#include "app/standalone/jack_server_calls.h"

namespace velotest {

// Shortens the give-up time for the scope's life.
struct GiveUpAfter {
    explicit GiveUpAfter(int ms) : was(tarnwick::appkit::jackcalls::giveUpMs.exchange(ms)) {}
    ~GiveUpAfter() { tarnwick::appkit::jackcalls::giveUpMs = was; }
    GiveUpAfter(const GiveUpAfter&) = delete;
    GiveUpAfter& operator=(const GiveUpAfter&) = delete;
    int was;
};

}  // namespace velotest
