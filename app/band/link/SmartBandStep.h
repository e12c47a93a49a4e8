// The hub's procedure step, shared by the files that define the hub's procedures (not for other users).
#pragma once

#include <functional>
#include <string>

#include "app/band/link/SmartBandHandler.h"

namespace Townpass::band {

// One step of a band procedure: its command, its texts and what happens when its tries are used up.
struct SmartBandHandler::Step {
    std::int64_t type = 0;
    std::string startText;    // none posted when empty
    std::string successText;  // none posted when empty
    bool bandInfo = false;
    bool doneWhenExhausted = false;  // done(false, reply) before syncFailed
    Done done;
    // A command other than Command::type's, and the head of the queue.
    std::function<CmdItemPtr(CmdItem::Callback)> make;
    bool immediate = false;
    // A reply the step cannot use (status 0 from the link): a failed try.
    std::function<bool(const pf::Bytes& reply)> usable;
};

}  // namespace Townpass::band
