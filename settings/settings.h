#pragma once

class MainWindow;

namespace settings {

/// Connects this subsystem's commands to the main window's controls and menu items.
void attach(MainWindow &form);

} // namespace settings
