#include "fonts.h"

#include <QApplication>
#include <QFont>

namespace platform {

void installJapaneseFonts()
{
    const QStringList gothic{QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Noto Sans JP"),
                             QStringLiteral("IPAPGothic"), QStringLiteral("VL PGothic")};
    for (const char *windowsName : {"ＭＳ Ｐゴシック", "ＭＳ ゴシック", "MS PGothic", "MS Gothic"})
        QFont::insertSubstitutions(QString::fromUtf8(windowsName), gothic);
    QFont font(QStringLiteral("Noto Sans CJK JP"), 9);
    QApplication::setFont(font);
}

} // namespace platform
