// The monkey: random use of the application, as a person who taps anything would, with a fixed seed.
//
// Each event is chosen among what the screen offers now: a visible control or row to tap, a field to type a short
// random text into (Chinese, digits, emoji, a very long text), an alert's or sheet's button, back, another tab,
// a pull to refresh or for the next page, the payment application's answer, the clock moved on by a random time,
// the device turned, and faults: a failed or slow reply of the servers, the network off and on, the band's faults
// and its vanishing, the Bluetooth switch. It signs in as the sample user first, and now and then signs out and in
// again. Every event is printed, before it runs, as the simulator command that replays it, so the output of a run
// is a scenario (other lines are comments; a command the screen refused is followed by a comment saying so).
//
// After every event it checks that the application still has its window, that no main-loop task (nor a touch's own
// handling) ran longer than the bound (a watchdog ends the process when one runs four times as long, at least 5 s), that every request was answered,
// that what shows that a screen started something (a pull's indicator refreshing, a progress display, blocking or
// not, with its 正在… text) ends within two minutes of the virtual clock in sight, counted from its showing or from
// the last fault of the servers, the network, the radio or the band that may hold it, that the screen has a way back
// (a back item, a tab bar, an alert's buttons, a 取消 or a picture preview's close, in sight or once the screen is
// scrolled back towards its top as a person would; none needed under a progress display that takes every touch),
// that the screen in front was told it appears (one never told shows what its load made and nothing its appearing loads, and says no failure),
// and that the log holds no secret (the sample password, the SMS code, the card password, the session's
// id and tokens). The first failure ends the run with an error; the commands that went through are printed
// again, as the scenario that replays it.
//
// Its clock moves only by its `wait` events: the event after a back, a push or a tab change mostly comes before any
// timer of that moment has run. Quick fingers: now and then it comes within half a second instead, once the timers
// due by then have run (a transition ended or not, a page's first steps run or not), as a `wait` of 0.05 to 0.45 s;
// after a back, that event is now and then the tap that pushed the page the back leaves, so that the page is pushed
// again while the back still runs. It also chooses the tab the bar shows as chosen again now and then.
// It opens the band module (its tab) again now and then; inside it with no band bound, it now and then pairs the
// band, so that the module's pages are used with a band paired; a pairing that the band's faults end is an outcome,
// and the run goes on. The servers' and the band's faults are made only when the runner has the sandbox. At the end
// it prints, for each screen events were made on, the longest main-loop task those events ran.
#pragma once

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "platform/foundation/result.h"
#include "platform/foundation/sanitizers.h"
#include "sim/command.h"

namespace sim {

class Runner;

// Random draws that are the same on every standard library: the engine's output is fixed by the standard, the
// library's distributions are not, so the bounded draw is our own.
class MonkeyRandom {
public:
    explicit MonkeyRandom(std::uint32_t seed) : engine_(seed) {}
    // A whole number from 0 to n - 1 (n > 0), without bias.
    std::uint32_t below(std::uint32_t n);
    // True `percent` times in a hundred.
    bool chance(std::uint32_t percent) { return below(100) < percent; }

private:
    std::mt19937 engine_;
};

// The longest a main-loop task may run, in real time: what a person would notice, 100 ms, in the default build; the
// sanitizer builds run several times slower, on machines busy with other work.
#if defined(PF_ADDRESS_SANITIZER) || defined(PF_THREAD_SANITIZER)
inline constexpr double kMonkeyTaskBound = 5.0;
#else
inline constexpr double kMonkeyTaskBound = 0.1;
#endif

struct MonkeyOptions {
    int events = 100;
    std::uint32_t seed = 1;
    double taskBound = kMonkeyTaskBound;
};

// Runs the monkey on the application the runner drives, printing to `out`.
pf::Result<void> runMonkey(Runner& runner, std::ostream& out, const MonkeyOptions& options);
// The `monkey N [SEED]` command: without a seed, one is picked and printed.
pf::Result<void> runMonkey(Runner& runner, std::ostream& out, const Command& command);

// Whether the screen has a way back a person finds: one in sight (see the checks above), or one that shows once
// the screen is scrolled back towards its top as a person would (a page whose scrolling hid its navigation bar), at
// most kScrollsBack strokes, each run through the runner and printed as its command (and added to `replay`). The
// error says what is missing, with the screen.
inline constexpr int kScrollsBack = 40;
pf::Result<void> findWayBack(Runner& runner, std::ostream& out, std::vector<std::string>* replay);

// The command as a line that parses back to it (texts quoted where they must be).
std::string commandLine(const Command& command);

// A random text to type: digits, Chinese, emoji, a very long mixed text, or a few characters of any kind; never a
// line break, never one of `avoid`.
std::string monkeyText(MonkeyRandom& random, const std::vector<std::string>& avoid);

}  // namespace sim
