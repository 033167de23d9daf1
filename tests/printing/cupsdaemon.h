#pragma once

// A CUPS daemon of the test's own: its configuration, spool and socket in a temporary
// folder of the test's temporary folder (QDir::tempPath(), TMPDIR), started in the
// foreground and stopped with the test. The test process and
// the tools it runs reach it through CUPS_SERVER and CUPS_SERVERROOT; HOME points into
// the same folder so that the user's printer defaults written by the tests stay there.

#include "testutils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sys/un.h>

class CupsDaemon {
public:
    // Short names: the socket's whole path must fit in a unix socket address.
    CupsDaemon() : m_dir(QDir::tempPath() + QStringLiteral("/cups-XXXXXX")) {}
    ~CupsDaemon() { stop(); }

    /// Starts the daemon; returns an empty text or why it could not start.
    QString start()
    {
        if (!m_dir.isValid())
            return QStringLiteral("no temporary folder in %1").arg(QDir::tempPath());
        // The daemon listens on a unix socket, whose path takes at most 107 bytes: a
        // temporary folder (TMPDIR) of more than about 80 characters leaves no room.
        const qsizetype socketBytes = QFile::encodeName(socket()).size();
        if (socketBytes >= qsizetype(sizeof(sockaddr_un::sun_path)))
            return QStringLiteral("the socket path %1 has %2 bytes, more than a unix socket takes (%3); "
                                  "a shorter TMPDIR makes room")
                .arg(socket())
                .arg(socketBytes)
                .arg(sizeof(sockaddr_un::sun_path) - 1);
        // Filters run as the daemon's unprivileged user, which must reach the spool
        // through every folder above it.
        for (QDir up(m_dir.path()); up.cdUp();) {
            if (!QFileInfo(up.path()).permission(QFileDevice::ExeOther))
                return QStringLiteral("the print filters cannot reach the spool: others may not enter %1 "
                                      "(TMPDIR)")
                    .arg(up.path());
            if (up.isRoot())
                break;
        }
        QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                QFileDevice::ExeOther);
        const QString root = path(QStringLiteral("root"));
        for (const char *sub : {"root", "spool", "cache", "state", "log"})
            QDir().mkpath(path(QString::fromLatin1(sub)));
        write(root + QStringLiteral("/cupsd.conf"),
              QStringLiteral("Listen %1\nLogLevel warn\nDirtyCleanInterval 0\nPreserveJobFiles "
                             "Yes\nWebInterface No\nBrowsing Off\nDefaultAuthType None\n"
                             "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                             "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
                             "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n")
                  .arg(socket()));
        write(root + QStringLiteral("/cups-files.conf"),
              QStringLiteral("ServerRoot %1\nRequestRoot %2\nCacheDir %3\nStateDir %4\nTempDir %2\n"
                             "ErrorLog %5/error_log\nAccessLog %5/access_log\nPageLog %5/page_log\n"
                             "Sandboxing Relaxed\nSystemGroup root\n")
                  .arg(root, path(QStringLiteral("spool")), path(QStringLiteral("cache")),
                       path(QStringLiteral("state")), path(QStringLiteral("log"))));
        qputenv("CUPS_SERVER", socket().toLocal8Bit());
        qputenv("CUPS_SERVERROOT", root.toLocal8Bit());
        // The user's printer defaults (~/.cups/lpoptions) stay in the test's own home.
        QDir().mkpath(path(QStringLiteral("home")));
        qputenv("HOME", path(QStringLiteral("home")).toLocal8Bit());
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        m_process->start(QStringLiteral("cupsd"),
                         {QStringLiteral("-f"), QStringLiteral("-c"), root + QStringLiteral("/cupsd.conf"),
                          QStringLiteral("-s"), root + QStringLiteral("/cups-files.conf")});
        if (!m_process->waitForStarted(10000))
            return QStringLiteral("cupsd could not be run: %1").arg(m_process->errorString());
        // It answers within a second or two; a loaded machine gets half a minute.
        bool answers = false;
        const bool settled = QTest::qWaitFor(
            [&] {
                answers = m_process->state() == QProcess::Running &&
                          run(QStringLiteral("lpstat"), {QStringLiteral("-r")})
                              .contains(QStringLiteral("scheduler is running"));
                return answers || m_process->state() != QProcess::Running;
            },
            30000);
        if (answers)
            return QString();
        if (settled)
            return QStringLiteral("cupsd ended at once: %1")
                .arg(QString::fromLocal8Bit(m_process->readAll()));
        return QStringLiteral("cupsd did not answer on %1 within 30 s").arg(socket());
    }

    void stop()
    {
        if (m_process && m_process->state() != QProcess::NotRunning) {
            m_process->terminate();
            if (!m_process->waitForFinished(10000))
                m_process->kill();
            m_process->waitForFinished(5000);
        }
        m_process.reset();
    }

    /// Runs a CUPS tool against this daemon; returns its output.
    static QString run(const QString &program, const QStringList &args, int *status = nullptr)
    {
        const testutils::ProgramRun ran =
            testutils::runProgram(program, args, QProcessEnvironment::systemEnvironment(), {}, 30000);
        if (status)
            *status = ran.exitCode;
        return ran.out + ran.err;
    }

    /// Adds a cups-pdf queue; empty text or the tool's complaint.
    static QString addPdfQueue(const QString &name)
    {
        int status = 0;
        const QString out = run(QStringLiteral("lpadmin"),
                                {QStringLiteral("-p"), name, QStringLiteral("-v"),
                                 QStringLiteral("cups-pdf:/"), QStringLiteral("-E"), QStringLiteral("-m"),
                                 QStringLiteral("lsb/usr/cups-pdf/CUPS-PDF_opt.ppd")},
                                &status);
        return status == 0 ? QString() : out;
    }

    QString socket() const { return path(QStringLiteral("cups.sock")); }
    /// The attributes that the daemon keeps for its jobs (control files of the spool).
    QByteArray jobAttributes() const
    {
        QByteArray all;
        const QDir spool(path(QStringLiteral("spool")));
        for (const QString &name : spool.entryList({QStringLiteral("c*")}, QDir::Files)) {
            QFile f(spool.filePath(name));
            if (f.open(QIODevice::ReadOnly))
                all += f.readAll();
        }
        return all;
    }
    QString errorLog() const
    {
        QFile f(path(QStringLiteral("log/error_log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
    }

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    static void write(const QString &file, const QString &text)
    {
        QFile f(file);
        if (f.open(QIODevice::WriteOnly))
            f.write(text.toUtf8());
    }

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
};
