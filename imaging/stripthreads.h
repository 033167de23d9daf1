#pragma once

#include <QThreadPool>

namespace imaging {

/// The threads that work on a picture's decoded strips while its decoder goes on: each
/// waits only for its decoder or for the work beside it, so the pool never makes one of
/// them wait for a thread (the shared pool, where the decoders themselves may run, could).
QThreadPool &stripThreads();

} // namespace imaging
