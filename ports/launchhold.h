#pragma once
// The hold between the launches of one press, the same on every system: each launch is held until
// its process has ended or settled, at most one hold's limit, and all holds of the press together
// within the press's allowance. The system's side says how a process is watched (LaunchProbe) and
// gives the clock; nothing here waits by itself.

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

// One launched process, as the hold sees it.
class LaunchProbe {
  public:
    virtual ~LaunchProbe() = default;
    // Whether the process has ended (or cannot be waited for any more).
    virtual bool Ended() = 0;
    // The processor time it has used so far, user and kernel time together, in any unit that grows
    // while it works; nothing where it cannot be read now. Asked only under HoldRules::QuietMs.
    virtual std::optional<std::uint64_t> ProcessorTime() { return std::nullopt; }
    // Whether it waits for input (its start-up is done). Asked only under
    // HoldRules::InputIdleAfterMs.
    virtual bool WaitsForInput() { return false; }
    // Waits at most `ms`, or less when the process ends meanwhile (or the thread has messages to
    // answer); returns without waiting when `ms` is 0.
    virtual void Wait(std::uint64_t ms) = 0;
};

struct HoldRules {
    // One launch is held at most this long.
    std::uint64_t HoldLimitMs = 20000;
    // All holds of one press together: HoldLimitMs, and this much more for every launch after the
    // first.
    std::uint64_t PerLaunchMs = 3000;
    // Where set, a launch that has used no processor time for this long has settled.
    std::optional<std::uint64_t> QuietMs;
    // Where set, a launch that waits for input has settled, once it has been held this long.
    std::optional<std::uint64_t> InputIdleAfterMs;
    // The longest single wait between two looks at the process.
    std::uint64_t PollMs = 50;
};

// The holds of one press, in launch order: Launching before each launch, Hold after it.
class PressHolds {
  public:
    // `clock` gives milliseconds; it may jump (a machine that slept), forwards or back.
    PressHolds(const HoldRules& rules, std::function<std::uint64_t()> clock)
        : Rules(rules), Clock(std::move(clock)), AllowanceMs(rules.HoldLimitMs) {}

    // A launch is about to be made: every one after the first adds PerLaunchMs to the allowance.
    void Launching();
    // Holds the launch until its process has ended or settled, or its time is up: one hold's limit,
    // or what is left of the press's allowance if that is less. Returns the time it took by the
    // clock (0 where the clock went back), which the allowance loses.
    std::uint64_t Hold(LaunchProbe& process);

    // What the holds of the press may still take.
    std::uint64_t Allowance() const { return AllowanceMs; }

  private:
    HoldRules Rules;
    std::function<std::uint64_t()> Clock;
    std::uint64_t AllowanceMs;
    bool First = true;
};
