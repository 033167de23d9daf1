#pragma once

// Helpers for the movie tests: real movies made with ffmpeg, and a main window with
// the movie subsystem attached.

#include "movie/moviemode.h"
#include "testutils.h"

#include <QString>

namespace movietest {

/// Makes a short movie of a moving test pattern with ffmpeg; `codec` is an ffmpeg
/// encoder ("mpeg1video", "mpeg4", "mjpeg"). Returns the path, empty on failure.
QString makeMovie(const QString &folder, const QString &name, const QString &codec, QSize size = {320, 240},
                  int seconds = 4);

/// A board fixture whose window has the movie subsystem attached.
struct MovieFixture : testutils::BoardFixture {
    MovieFixture();
    movie::MovieController &movies() const { return *controller; }
    movie::MovieController *controller = nullptr;
};

/// Clicks the named tool button of the main window.
void click(VezOrarForm &form, const QString &name);

} // namespace movietest
