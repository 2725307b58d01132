#include "ports/launchhold.h"

#include <algorithm>

void PressHolds::Launching() {
    if (!First) AllowanceMs += Rules.PerLaunchMs;
    First = false;
}

std::uint64_t PressHolds::Hold(LaunchProbe& process) {
    const std::uint64_t limit = std::min(Rules.HoldLimitMs, AllowanceMs);
    const std::uint64_t start = Clock();
    // The time spent is compared with the limit, never subtracted from it: a clock that jumped
    // ahead (the machine slept) ends the hold rather than wrapping the time left to weeks.
    const auto spentNow = [&] {
        const std::uint64_t now = Clock();
        return now > start ? now - start : 0;
    };
    std::optional<std::uint64_t> used;
    if (Rules.QuietMs) used = process.ProcessorTime();
    std::uint64_t quietSince = 0;
    for (;;) {
        if (process.Ended()) break;
        const std::uint64_t spent = spentNow();
        if (spent >= limit) break;
        if (Rules.QuietMs) {
            // Unreadable counts as working: the process is ending, and the next look sees it ended.
            const std::optional<std::uint64_t> now = process.ProcessorTime();
            if (!now || now != used) {
                used = now;
                quietSince = spent;
            } else if (spent >= quietSince + *Rules.QuietMs) {
                break;
            }
        }
        if (Rules.InputIdleAfterMs && spent >= *Rules.InputIdleAfterMs && process.WaitsForInput())
            break;
        process.Wait(std::min(Rules.PollMs, limit - spent));
    }
    const std::uint64_t spent = spentNow();
    AllowanceMs -= std::min(AllowanceMs, spent);
    return spent;
}
