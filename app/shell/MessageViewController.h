// The in-app message list.
#pragma once

#include <string>

#include "platform/ui/view_controller.h"

namespace Townpass::shell {

class MessageViewController : public pf::ui::ViewController {
public:
    std::string jumpID;  // the message to preselect; empty for none
};

}  // namespace Townpass::shell
