// The hold between launches on a clock and a process of the test's own: each row is a press, its
// launches scripted (when each ends, when it works, when it waits for input, when the clock jumps),
// and the time each launch was held, by the script's own time.

#include "ports/launchhold.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Ms = std::uint64_t;
constexpr Ms Never = ~Ms{0} / 4;
constexpr Ms ThreeHours = 3ull * 3600 * 1000;

// One launched process, in milliseconds after its launch.
struct Script {
    Ms EndsAt = Never;
    std::vector<std::pair<Ms, Ms>> UserWork;    // [from, to): busy in user space
    std::vector<std::pair<Ms, Ms>> KernelWork;  // [from, to): busy in the kernel
    Ms IdleFrom = Never;                        // waits for input from then on
    Ms ClockJumpsAt = Never;                    // the machine sleeps three hours then
};

using Spans = std::vector<std::pair<Ms, Ms>>;
Script Ends(Ms at) {
    Script script;
    script.EndsAt = at;
    return script;
}
Script Works(Spans user, Spans kernel = {}, Ms endsAt = Never) {
    Script script;
    script.UserWork = std::move(user);
    script.KernelWork = std::move(kernel);
    script.EndsAt = endsAt;
    return script;
}
Script WaitsForInputFrom(Ms from) {
    Script script;
    script.IdleFrom = from;
    return script;
}
Script ClockJumpsAt(Script script, Ms at) {
    script.ClockJumpsAt = at;
    return script;
}

// The press's time, shared by all of its launches; the clock the hold reads is this time, plus
// three hours once a launch's jump has come.
struct Time {
    Ms Now = 1000000;
    Ms Jumped = 0;
    Ms Read() const { return Now + Jumped; }
};

class FakeProcess : public LaunchProbe {
  public:
    FakeProcess(Time& time, const Script& script)
        : Clock(time), Run(script), LaunchedAt(time.Now) {}
    bool Ended() override { return Age() >= Run.EndsAt; }
    // As /proc counts it: whole clock ticks of 10 ms, user and kernel time added.
    std::optional<std::uint64_t> ProcessorTime() override {
        return (Worked(Run.UserWork) + Worked(Run.KernelWork)) / 10;
    }
    bool WaitsForInput() override { return Age() >= Run.IdleFrom; }
    void Wait(std::uint64_t ms) override {
        EXPECT_GT(ms, 0u) << "a wait of nothing: the hold would spin";
        Longest = std::max(Longest, ms);
        // A wait ends early when the process ends.
        const Ms until = std::min(Age() + ms, std::max(Age(), Run.EndsAt));
        Clock.Now = LaunchedAt + until;
        if (Age() >= Run.ClockJumpsAt && Clock.Jumped == 0) Clock.Jumped = ThreeHours;
        if (++Waits > 100000) Run.EndsAt = 0;  // a hold that never ends fails, not hangs
    }
    Ms Age() const { return Clock.Now - LaunchedAt; }
    Ms Longest = 0;
    int Waits = 0;

  private:
    Ms Worked(const std::vector<std::pair<Ms, Ms>>& spans) const {
        Ms sum = 0;
        for (const auto& [from, to] : spans)
            if (Age() > from) sum += std::min(Age(), to) - from;
        return sum;
    }
    Time& Clock;
    Script Run;
    Ms LaunchedAt;
};

HoldRules Linux(Ms hold = 20000, Ms perLaunch = 3000) {
    HoldRules rules;
    rules.HoldLimitMs = hold;
    rules.PerLaunchMs = perLaunch;
    rules.QuietMs = 600;
    return rules;
}
HoldRules Windows(Ms hold = 10000, Ms perLaunch = 3000) {
    HoldRules rules;
    rules.HoldLimitMs = hold;
    rules.PerLaunchMs = perLaunch;
    rules.InputIdleAfterMs = 2000;
    return rules;
}

// Busy `on` ms out of every `period`, from 0 until `until`.
Spans Bursts(Ms on, Ms period, Ms until) {
    Spans spans;
    for (Ms from = 0; from < until; from += period) spans.push_back({from, from + on});
    return spans;
}

struct Row {
    const char* Name;
    HoldRules Rules;
    std::vector<Script> Launches;
    std::vector<Ms> Held;  // how long each launch was held
};

TEST(LaunchHoldTest, EachLaunchIsHeldUntilItEndsOrSettlesWithinThePressBounds) {
    const Script stays{};  // never ends, never works, never waits for input
    const Script busy = Works({{0, Never}});
    const Row rows[] = {
        // Linux: settled is no processor time for 0.6 s.
        {"ends at once", Linux(), {Ends(0)}, {0}},
        {"ends during the hold, woken by its end", Linux(), {Works({{0, Never}}, {}, 130)}, {130}},
        {"stays and is quiet from the start", Linux(), {stays}, {600}},
        {"busy in user space for 1 s, then quiet", Linux(), {Works({{0, 1000}})}, {1600}},
        {"busy in the kernel for 1 s, then quiet", Linux(), {Works({}, {{0, 1000}})}, {1600}},
        {"busy in user space, then in the kernel",
         Linux(),
         {Works({{0, 500}}, {{500, 1000}})},
         {1600}},
        // The quiet starts again when the work does: 0.5 s asleep is no settling.
        {"busy again after a pause shorter than the quiet",
         Linux(),
         {Works({{0, 300}, {800, 1100}})},
         {1700}},
        {"busy again after a pause longer than the quiet",
         Linux(),
         {Works({{0, 300}, {1000, 1300}})},
         {900}},
        {"bursts with pauses shorter than the quiet, then quiet",
         Linux(),
         {Works(Bursts(100, 500, 4600))},
         {5200}},
        {"never settles", Linux(), {busy}, {20000}},
        // A jump ends the hold at the next look, and the press's allowance is spent: the next hold
        // has only its launch's share.
        {"the clock jumps", Linux(1500, 300), {ClockJumpsAt(busy, 200), busy}, {200, 300}},
        // Every hold at most its own limit, all of them together the press's allowance.
        {"a press that never settles",
         Linux(1500, 300),
         {busy, busy, busy, busy, busy},
         {1500, 300, 300, 300, 300}},
        // What the launches that ended at once left is no longer hold for the one that stays.
        {"leftover allowance is capped at one hold",
         Linux(1000, 3000),
         {Ends(0), Ends(0), Ends(0), busy, busy},
         {0, 0, 0, 1000, 1000}},
        {"a short hold leaves the rest to the next",
         Linux(1500, 300),
         {stays, busy, busy},
         {600, 1200, 300}},
        // Limits between two looks: the last wait is cut to what is left, never a whole PollMs.
        {"limits that are no multiple of the look's interval",
         Linux(1030, 170),
         {busy, busy},
         {1030, 170}},
        // Windows: settled is waiting for input, asked after 2 s.
        {"ends at once", Windows(), {Ends(0)}, {0}},
        {"ends during the hold", Windows(), {Ends(700)}, {700}},
        {"waits for input early, asked after the grace",
         Windows(),
         {WaitsForInputFrom(500)},
         {2000}},
        {"waits for input after the grace", Windows(), {WaitsForInputFrom(3000)}, {3000}},
        {"never waits for input", Windows(), {stays}, {10000}},
        {"the clock jumps", Windows(800, 200), {ClockJumpsAt(stays, 100), stays}, {100, 200}},
        {"a press that never settles",
         Windows(800, 200),
         {stays, stays, stays, stays},
         {800, 200, 200, 200}},
        {"limits that are no multiple of the look's interval",
         Windows(820, 130),
         {stays, stays},
         {820, 130}},
        {"leftover allowance is capped at one hold",
         Windows(800, 700),
         {Ends(0), Ends(0), Ends(0), stays},
         {0, 0, 0, 800}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.Name) + (row.Rules.QuietMs ? " (quiet)" : " (input)"));
        Time time;
        PressHolds holds(row.Rules, [&time] { return time.Read(); });
        std::vector<Ms> held;
        for (const Script& script : row.Launches) {
            holds.Launching();
            FakeProcess process(time, script);
            const Ms took = holds.Hold(process);
            held.push_back(process.Age());
            // What it reports is what its clock says, jump and all.
            EXPECT_EQ(took, process.Age() + (script.ClockJumpsAt != Never ? ThreeHours : 0));
            // It looks at the process at least every PollMs: an ended handler is seen (and on
            // Linux reaped) within that, whichever launch is held.
            EXPECT_LE(process.Longest, row.Rules.PollMs);
            EXPECT_LT(process.Waits, 100000) << "the hold did not end";
        }
        EXPECT_EQ(held, row.Held);
    }
}

}  // namespace
