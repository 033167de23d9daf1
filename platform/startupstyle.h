#pragma once

namespace platform {

/// Installs the application style: the platform's own style, except that the icons
/// the style reads from picture files are read when first drawn rather than when a
/// widget asks for them. Reading the first such file loads every picture format
/// plugin; the menu bar asks for one at once but shows it only when it overflows.
void installStartupStyle();

} // namespace platform
