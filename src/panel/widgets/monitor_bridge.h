#pragma once

#include <array>

#include "engine/render/monitor_feeds.h"
#include "panel/widgets/monitor_feed.h"

namespace velomamp::face {

// Hands what the render publishes for the monitor over to the monitor's own
// feed, on the message thread before each monitor tick: a spectrum snapshot
// moves into a free frame (and frees the render's snapshot), the scope is
// copied when it was not torn by a write, the column strip up to its
// published columns, and the monitor's column count goes to the render as a
// request. The monitor's decimation and decay are not passed on: the render
// derives the same from the count and its rate.
class MonitorBridge {
public:
    MonitorBridge(engine::MonitorFeeds& source, MonitorFeed& target) : from(source), into(target) {}

    // Message thread; `sampleRate` is the processor's current rate.
    // `inputStopped`: no block has come for a while (a stalled device). The
    // render's scope and columns still hold the last signal then; the
    // monitor is handed silence in their place, once, as silence would have
    // filled them.
    void pull(double sampleRate, bool inputStopped = false) noexcept;

private:
    void handOverSilence() noexcept;

    engine::MonitorFeeds& from;
    MonitorFeed& into;
    int requestedColumns = 0;
    bool silent = false;
    std::array<float, MonitorFeed::ringSize> scopeIn{}, scopeOut{};
};

}  // namespace velomamp::face
