// Carries out the simulator's commands on the application's key window and the main run loop.
//
// After each command the runner lets the loop run what is due and waits (in real time, up to the reply
// timeout) until no request of the server road is in flight, so that what a tap started has come back before
// the next command looks at the screen. `wait` runs the loop for that long: in real time on the system clock, by
// advancing a virtual clock in scenario runs.
#pragma once

#include <ostream>
#include <string>

#include "platform/foundation/result.h"
#include "platform/foundation/run_loop.h"
#include "sim/command.h"

namespace sim {

class Runner {
public:
    enum class Next { Continue, Quit };

    // `out` gets what `show`, `shot` and `roundtrip` print.
    Runner(pf::RunLoop& loop, std::ostream& out, double replyTimeout = 30.0);

    // An error says why the command could not be done or what an expectation did not find.
    pf::Result<Next> run(const Command& command);

    // Runs what is due and waits for the requests in flight. An error when they outlast the reply timeout.
    pf::Result<void> settle();

    // What the screen shows, one line per element.
    std::string screen() const;

    // Whether the command changes what the screen shows (the prompt prints the screen after these).
    static bool acts(const Command& command);

private:
    pf::Result<void> act(const Command& command);
    pf::Result<void> roundTrip();
    pf::Result<void> shot(const std::string& file);

    pf::RunLoop& loop_;
    std::ostream& out_;
    double replyTimeout_;
};

}  // namespace sim
