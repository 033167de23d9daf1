/*
 * Turns stored settings text into check states and truth values, both through one number parser.
 */
#include "settingskeys.h"

#include <cmath>

namespace platform {

namespace {
/// A stored number: decimal text, surrounding blanks allowed, finite.
bool readNumber(const QString &stored, double &value)
{
    bool ok = false;
    value = stored.trimmed().toDouble(&ok);
    return ok && std::isfinite(value);
}
} // namespace

int checkValue(const QString &stored)
{
    double value = 0;
    // "0.5" and "-1" give 1; "True" gives 0, unlike in `truthValue`.
    return readNumber(stored, value) && value != 0 ? 1 : 0;
}

bool truthValue(const QString &stored)
{
    if (stored.trimmed().compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    double value = 0;
    return readNumber(stored, value) && value != 0;
}

} // namespace platform
