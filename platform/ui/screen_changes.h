// The count of changes to what the screen shows (pf::ui::screenChanged, view.h), for the platform's views only.
#pragma once

#include <cstdint>

namespace pf::ui {

// Takes back `n` changes just counted that show nothing new: a view that follows another's state (a button's title
// label following its title) counts no change of its own, since the state it follows counted one when it changed.
void screenChangesTakenBack(std::uint64_t n);

}  // namespace pf::ui
