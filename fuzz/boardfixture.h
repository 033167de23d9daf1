#pragma once

// A main window with the board page and memo commands attached, over recording
// platform parts, whose temporary copies go to the scratch folder. Shared by the fuzz
// targets that read the program's own text files.

#include "fuzzsupport.h"

#include "board/mainwindow.h"
#include "pages/boardpages.h"
#include "app/wiring.h"
#include "pages/pages.h"
#include "doubles/recordingservices.h"

#include <QDir>

#include <memory>

namespace fuzz {

struct BoardFixture : platform::RecordingServices {
    BoardFixture()
    {
        const QString temp = QDir(scratchFolder()).filePath(QStringLiteral("tmp"));
        QDir().mkpath(temp);
        settings.write(QStringLiteral("Folder"), QStringLiteral("tempDrive"), temp);
        form = std::make_unique<MainWindow>(services());
        html = &pages::attach(app::pagesWiring(*form));
    }

    std::unique_ptr<MainWindow> form;
    BoardPages *html = nullptr;
};

/// The one fixture of the process, made on first use and, like the application, never
/// destroyed (see startApplication).
inline BoardFixture &boardFixture()
{
    static BoardFixture *fixture = new BoardFixture;
    return *fixture;
}

} // namespace fuzz
