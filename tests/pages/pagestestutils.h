#pragma once

// Shared by the pages tests: a main window with this subsystem attached.

#include "app/wiring.h"
#include "pages/boardpages.h"
#include "pages/pages.h"
#include "testutils.h"

#include <QFile>

struct PagesFixture : testutils::BoardFixture {
    PagesFixture() { html = &pages::attach(app::pagesWiring(*window)); }
    /// Places a picture file in slot n the way a drop does.
    void placePicture(int n, const QString &file)
    {
        QString path = file;
        testutils::placeFile(board(), path, n);
    }
    void setText(int n, const QString &text)
    {
        board().clearSlot(n);
        board().setTextShown(n, true);
        board().setTextEnabled(n, true);
        board().setSlotText(n, text);
    }
    BoardPages *html = nullptr;
};

inline QList<QByteArray> fileLines(const QString &path)
{
    QList<QByteArray> lines = testutils::fileBytes(path).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
