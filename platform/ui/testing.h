// Puts the view layer back to its start-up state: no hooks, no registered
// storyboards, a fresh application object, no HUD, default plug-ins. For tests.
#pragma once

namespace pf::ui {

void resetUiState();

}  // namespace pf::ui
