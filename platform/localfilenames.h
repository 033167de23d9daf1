#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class QTemporaryDir;
class QUrl;

namespace platform {

/// File names as the file system spells them. Qt spells every path in UTF-8, so a file
/// whose name holds other bytes (names from an old archive, in Latin-1 or Shift_JIS)
/// cannot be opened by any QString. Such a file is reached through a symbolic link in a
/// private folder, named as the bytes read in code page 932 (else Latin-1), which keeps
/// the extension for the kind test and a readable name for messages. The links live as
/// long as this object.
class LocalFileNames {
public:
    LocalFileNames();
    ~LocalFileNames();
    LocalFileNames(const LocalFileNames &) = delete;
    LocalFileNames &operator=(const LocalFileNames &) = delete;

    /// A path that opens the file named by `bytes` (relative ones from the current
    /// folder stay relative). Names in UTF-8, and names of files that do not exist,
    /// come back decoded as they are.
    QString path(const QByteArray &bytes);
    /// The same for a command-line argument, which may also be a "file:" URL.
    QString argument(const QByteArray &bytes);
    /// The local file of a URL (a drop's file list), read from its percent-encoded bytes;
    /// empty when the URL is not a local file.
    QString localFile(const QUrl &url);

private:
    QString link(const QByteArray &absoluteBytes, const QByteArray &nameBytes);

    std::unique_ptr<QTemporaryDir> m_links;
    int m_count = 0;
};

/// How the bytes of a file name read when they are not UTF-8: code page 932 where they
/// are valid Shift_JIS, else Latin-1.
QString readableFileName(const QByteArray &nameBytes);

} // namespace platform
