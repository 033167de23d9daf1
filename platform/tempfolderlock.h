#pragma once

#include <QString>

#include <memory>
#include <vector>

class QLockFile;
class QTemporaryDir;

namespace platform {

/// The temporary folder that one window keeps its slots' copies in, held for that
/// window alone: two windows on one folder would each print, export and bring back the
/// other's copies. The folder is locked with a lock file kept outside it (in the user's
/// runtime folder), so that the folder holds nothing but the copies. A window that finds
/// the folder held by another gets a folder of its own inside it instead, removed when
/// the window ends; such folders left by a window that ended without removing them are
/// removed when a later window takes the folder.
class WindowTempFolder {
public:
    WindowTempFolder();
    ~WindowTempFolder();
    WindowTempFolder(const WindowTempFolder &) = delete;
    WindowTempFolder &operator=(const WindowTempFolder &) = delete;

    /// Takes `folder` for this window and returns the message for the user when another
    /// window holds it (which window, and the folder used instead); empty otherwise. A
    /// folder that cannot be locked at all (missing, not writable) is used as it is: its
    /// copies' own writes then say what is wrong.
    QString take(const QString &folder);
    /// The folder this window uses: the one taken, or its own inside it.
    QString path() const { return m_path; }
    /// Whether the window works in a folder of its own because another holds the one taken.
    bool ownFolder() const { return !m_private.empty() && m_path != m_taken; }

    /// Where the lock of `folder` is kept.
    static QString lockPath(const QString &folder);

private:
    QString m_taken;
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
    struct OwnFolder {
        std::unique_ptr<QLockFile> lock; // released after the folder is removed
        std::unique_ptr<QTemporaryDir> dir;
    };
    /// Folders of its own, kept while the window lives: its slots may still name copies
    /// in an earlier one after the folder was changed.
    std::vector<OwnFolder> m_private;
};

} // namespace platform
