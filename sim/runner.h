// Carries out the simulator's commands on the application's key window and the main run loop.
//
// After each command the runner lets the loop run what is due and waits (in real time, up to the reply
// timeout) until no request is in flight (any server's: the operator's, the band cloud's, pictures), so that what
// a tap started has come back before the next command looks at the screen. `wait` runs the loop for that long: in
// real time on the system clock; on the virtual clock of scenario runs by moving it from one timer to the next,
// awaiting at each the replies to what the timers sent, as if every reply came at once. A picture given with
// `photo` waits for the next camera or album picker that opens, which takes it as a person would.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "platform/foundation/result.h"
#include "platform/foundation/run_loop.h"
#include "platform/graphics/image.h"
#include "platform/ui/table_view.h"
#include "sim/band_control.h"
#include "sim/command.h"
#include "sim/sandbox_process.h"

namespace sim {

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

    // Runs what is due and waits for the requests in flight. An error when they outlast the reply timeout.
    pf::Result<void> settle();

    // The largest picture file `photo` reads.
    static constexpr std::size_t kMaxPhotoBytes = 32 * 1024 * 1024;

    // Lets what a command set in motion come to rest before the screen is shown: the replies, and the short steps
    // that follow them (a screen that closes half a second after its reply, the end of an animation), that is every
    // one-shot timer of the main loop due within kScreenSettle seconds, each followed by the replies to what it
    // sent. Repeating timers (a banner's turn, a title's dots) and longer delays (a toast's end, a request's
    // deadline) are left to `wait`. In real time at the prompt; on a virtual clock the clock moves to each.
    pf::Result<void> settleScreen();
    static constexpr double kScreenSettle = 0.6;

    // The sandbox the server and network faults go to (none: they are refused, but for the handset's own
    // reachability).
    // On a virtual clock it was started at the clock's time, which it is kept in step with (sim::clockText).
    void setSandbox(SandboxProcess* sandbox) {
        sandbox_ = sandbox;
        sandboxClock_ = loop_.now();
    }

    // What the screen shows, one line per element.
    std::string screen() const;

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
};

}  // namespace sim
