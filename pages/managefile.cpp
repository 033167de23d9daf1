#include "managefile.h"

#include <QDir>

namespace ManageFile {

void MakeFolder(const QString &path)
{
    if (!path.isEmpty())
        QDir().mkdir(path);
}

} // namespace ManageFile
