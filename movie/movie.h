#pragma once

class VezOrarForm;

namespace movie {

/// Connects this subsystem's commands to the main window's controls and menu items.
void attach(VezOrarForm &form);

} // namespace movie
