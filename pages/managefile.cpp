/*
 * Forwards folder creation to the platform layer, result and reason included.
 */
#include "managefile.h"

#include "platform/writtenfiles.h"

namespace ManageFile {

bool MakeFolder(const QString &path, QString *error)
{
    return platform::makeFolder(path, error);
}

} // namespace ManageFile
