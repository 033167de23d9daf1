#include "app/launchfiles.h"

#include "board/vezorarform.h"
#include "pages/createhtml.h"
#include "platform/dialogs.h"

#include <QFileInfo>

namespace launch {

bool isBoardPage(const QString &file)
{
    const QString suffix = QFileInfo(file).suffix();
    return suffix.compare(QLatin1String("html"), Qt::CaseInsensitive) == 0 ||
           suffix.compare(QLatin1String("htm"), Qt::CaseInsensitive) == 0;
}

QStringList missingFiles(const QStringList &files)
{
    QStringList missing;
    for (const QString &file : files)
        if (!QFileInfo(file).isFile())
            missing.append(file);
    return missing;
}

QString missingFilesMessage(const QStringList &missing)
{
    return QStringLiteral("次のファイルが見つかりません。\n") + missing.join(QLatin1Char('\n'));
}

void openFiles(VezOrarForm &form, const QStringList &files)
{
    const QStringList missing = missingFiles(files);
    if (!missing.isEmpty())
        form.services().dialogs.message(missingFilesMessage(missing));
    QStringList pages;
    QStringList dropped;
    for (const QString &file : files)
        if (!missing.contains(file))
            (isBoardPage(file) ? pages : dropped).append(file);

    if (!pages.isEmpty()) {
        auto *reader = form.findChild<createHTML *>(QStringLiteral("createHTML"));
        if (!reader) {
            form.services().dialogs.message(QStringLiteral("ボードのページを読むことができません。"));
        } else {
            for (const QString &page : pages)
                reader->ReadBoardPage(page);
        }
    }
    if (!dropped.isEmpty())
        form.dropFiles(0, dropped);
}

} // namespace launch
