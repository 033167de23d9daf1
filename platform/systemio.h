#pragma once

#include <QString>

/// The system's calls as the program makes them: the reason for an error number as the
/// system words it, and reads and writes that go on until all is moved.
namespace platform {

/// The system's text for the error number (strerror's, in the locale's language), safe
/// to ask for on any thread.
QString systemError(int errnum);

} // namespace platform
