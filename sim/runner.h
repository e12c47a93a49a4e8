// Carries out the simulator's commands on the application's key window and the main run loop.
//
// After each command the runner lets the loop run what is due and waits (in real time, up to the reply
// timeout) until no request is in flight (any server's: the operator's, the band cloud's, pictures), so that what
// a tap started has come back before the next command looks at the screen. `wait` runs the loop for that long: in
// real time on the system clock; on the virtual clock of scenario runs by moving it from one timer to the next,
// awaiting at each the replies to what the timers sent, as if every reply came at once. A picture given with
// `photo` waits for the next camera or album picker that opens, which takes it as a person would.
#pragma once

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/result.h"
#include "platform/foundation/run_loop.h"
#include "platform/graphics/image.h"
#include "platform/ui/table_view.h"
#include "sim/band_control.h"
#include "sim/command.h"
#include "sim/sandbox_process.h"

namespace sim {

// How long, at the most, the prompt waits for the replies of the start before it shows the screen: it shows as soon as
// they are in, so only a server that does not answer makes the person wait this long. A busy machine (the sanitizers,
// other builds) takes several seconds for the start's replies: a shorter wait showed the home page without its grid.
inline constexpr double kPromptStartWait = 10.0;

// Ends every request still in flight, as the simulator does before the application goes: each is cancelled and its
// completion run; what a completion sends again is cancelled in turn. Within kEndRequestsBound seconds of real time
// whatever the servers do (one that never answers included); what is left then goes with the environment.
inline constexpr double kEndRequestsBound = 2.0;
void endRequests(pf::RunLoop& loop);

// The front-most table that shows under `root` (what `pull` acts on); null when none.
std::shared_ptr<pf::ui::TableView> frontTable(const pf::ui::ViewPtr& root);

class Runner {
public:
    // Quit: the session ends; Restart: the application is to quit and start again (the program does it).
    enum class Next { Continue, Quit, Restart };

    // `out` gets what `show`, `shot` and `roundtrip` print.
    Runner(pf::RunLoop& loop, std::ostream& out, double replyTimeout = 30.0);

    // An error says why the command could not be done or what an expectation did not find.
    pf::Result<Next> run(const Command& command);

    // Runs what is due and waits for the requests in flight (on a virtual clock, for what their replies set going
    // in the background too). An error when they outlast the reply timeout (or `timeout` seconds).
    pf::Result<void> settle();
    pf::Result<void> settle(double timeout);

    // The largest picture file `photo` reads.
    static constexpr std::size_t kMaxPhotoBytes = 32 * 1024 * 1024;

    // Lets what a command set in motion come to rest before the screen is shown: the replies, and the short steps
    // that follow them (a screen that closes half a second after its reply, the end of an animation), that is every
    // one-shot timer of the main loop due within kScreenSettle seconds, each followed by the replies to what it
    // sent. Repeating timers (a banner's turn, a title's dots) and longer delays (a toast's end, a request's
    // deadline) are left to `wait`. In real time at the prompt; on a virtual clock the clock moves to each. A frame
    // animation under way (a number counting up) is shown at its last frame, as after every command: a person
    // reads the number where it stops, not its first frame.
    pf::Result<void> settleScreen();
    // The start at the prompt comes to rest: in real time, until no request is out and no one-shot timer falls due
    // within kScreenSettle seconds of the moment, timers set meanwhile included, at most `timeout` seconds (the home
    // page asks for its definition 0.6 s after it appears, and again once the tabs its reply defines have made it
    // anew: the page as it stands once the start-up's replies are in is the one shown first). An error when requests
    // are still out then.
    pf::Result<void> settleStart(double timeout);
    static constexpr double kScreenSettle = 0.6;

    // The sandbox the server and network faults go to (none: they are refused, but for the handset's own
    // reachability).
    // On a virtual clock it was started at the clock's time, which it is kept in step with (sim::clockText).
    void setSandbox(SandboxProcess* sandbox) {
        sandbox_ = sandbox;
        sandboxClock_ = loop_.now();
    }

    // Whether the servers' and the band's faults have a sandbox to go to.
    bool hasSandbox() const { return sandbox_ != nullptr; }

    // What the screen shows, one line per element.
    std::string screen() const;

    // How long the main loop's tasks run, in real time, watched from the runner's making (it holds the loop's task
    // watch while it lives); a touch's own handling (a tap's action, a drag, a typed text: what a handset runs as the
    // touch's event, before what it sets off) counts as a task of its own, labelled with the command.
    // The slowest task since the last call (none when none ran).
    std::optional<pf::TaskTiming> takeSlowest() { return std::exchange(slowest_, std::nullopt); }
    // For each screen commands were given on (the class of the screen a person saw), the longest task those commands
    // ran and the command; the longest first. A `monkey` command counts its events each on its own.
    struct Longest {
        pf::TaskTiming task;
        std::string command;
    };
    std::vector<std::pair<std::string, Longest>> longestPerScreen() const;
    // The table as it stands, for the runner of the application started again by `restart`, which takes it over
    // (`takeOverLongest`) so that the table covers the whole run.
    const std::map<std::string, Longest>& longestByScreen() const { return longest_; }
    void takeOverLongest(const std::map<std::string, Longest>& earlier);
    // The same as comment lines ("# ...").
    void printLongestPerScreen(std::ostream& out) const;
    ~Runner();

    // Whether the command changes what the screen shows (the prompt prints the screen after these).
    static bool acts(const Command& command);

private:
    pf::Result<void> act(const Command& command);
    pf::Result<void> roundTrip();
    pf::Result<void> pull(bool down);
    pf::Result<void> serverFault(const std::string& line);
    // `received METHOD FIELD=VALUE ...`: prints what the sandbox last received for the method and checks its fields.
    pf::Result<void> received(const std::string& method, const std::string& checks);
    // On a virtual clock that has moved since, the sandbox's clock is set to it.
    pf::Result<void> keepSandboxInStep();
    pf::Result<void> shot(const std::string& file);
    pf::Result<void> wait(double seconds);
    // Moves a virtual clock to `end` from one main-loop timer to the next (only one-shot ones when `oneShotOnly`),
    // awaiting at each the replies to what it sent.
    pf::Result<void> stepTo(double end, bool oneShotOnly);
    pf::Result<void> photo(const std::string& file);
    // Lets a band procedure run until its outcome, or its time limit (on a virtual clock from timer to timer, each
    // followed by the replies to what it sent), and prints the outcome; an error when it failed.
    pf::Result<void> procedure(BandControl::Procedure& procedure);
    // Prints the band's and the store's steps per day; an error when a day's differ.
    pf::Result<Next> bandDays();
    // Hands the waiting picture to a camera or album picker on screen; whether one took it.
    bool deliverPhoto();

    pf::RunLoop& loop_;
    std::ostream& out_;
    double replyTimeout_;
    std::optional<pf::gfx::Image> photo_;  // for the next picker
    int photoCount_ = 0;                   // names the album's photos
    SandboxProcess* sandbox_ = nullptr;
    std::optional<double> sandboxClock_;  // the time last given to the sandbox
    pf::Result<Next> carryOut(const Command& command);
    void noteTask(const pf::TaskTiming& task);
    std::optional<pf::TaskTiming> slowest_;         // since takeSlowest()
    std::optional<pf::TaskTiming> commandSlowest_;  // of the command under way
    std::map<std::string, Longest> longest_;        // by screen
};

}  // namespace sim
