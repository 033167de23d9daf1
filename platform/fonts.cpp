/*
 * Registers substitute families for four Windows font names, then sets the application font.
 */
#include "fonts.h"

#include <QApplication>
#include <QFont>

namespace platform {

void installJapaneseFonts()
{
    // Order is preference: the first of these that is installed stands in for a missing Windows
    // font.
    const QStringList gothic{QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Noto Sans JP"),
                             QStringLiteral("IPAPGothic"), QStringLiteral("VL PGothic")};
    for (const QString &windowsName : {kGothicFont, QStringLiteral("ＭＳ ゴシック"),
                                       QStringLiteral("MS PGothic"), QStringLiteral("MS Gothic")})
        QFont::insertSubstitutions(windowsName, gothic);
    QFont font(QStringLiteral("Noto Sans CJK JP"), 9);
    QApplication::setFont(font);
}

} // namespace platform
