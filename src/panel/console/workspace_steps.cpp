#include "panel/console/console.h"
#include "processor/amp_processor.h"

namespace velomamp::face {

void Console::endTapTempo() {
    if (!tapping) return;
    tapping = false;
    tapEnd.stopTimer();
    tapIntervals.clear();
    auto& ws = processor.workspace();
    if (ws.busy) return;
    ws.busy = true;
    if (ws.holdDepth > 0 && --ws.holdDepth == 0) ws.applyEntry();
    ws.busy = false;
}

}  // namespace velomamp::face
