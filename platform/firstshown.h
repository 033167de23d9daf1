#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace platform {

/// The environment variable that asks a program to report when its first window shows.
inline constexpr char kReportFirstShownVariable[] = "VERDALO_REPORT_FIRST_SHOWN";

/// For start-up measurements: when the environment variable is set, prints
/// "first-shown SECONDS" (the monotonic clock) on standard output once `window` has been
/// exposed and painted for the first time, and ends the process there. Without the
/// variable it does nothing, so what users see never changes. Header-only, so that a
/// bare Qt program can use the same probe.
inline void reportFirstShown(QWidget &window)
{
    if (!qEnvironmentVariableIsSet(kReportFirstShownVariable))
        return;
    class Probe : public QObject {
    public:
        explicit Probe(QWidget &window) : QObject(&window), m_window(window) {}
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Expose && watched == m_window.windowHandle() &&
                m_window.windowHandle()->isExposed()) {
                QCoreApplication::instance()->removeEventFilter(this);
                // The expose paints the window; the report follows once that is done.
                QTimer::singleShot(0, this, [] {
                    timespec now{};
                    clock_gettime(CLOCK_MONOTONIC, &now);
                    std::printf("first-shown %.6f\n", double(now.tv_sec) + double(now.tv_nsec) / 1e9);
                    std::fflush(stdout);
                    std::_Exit(0);
                });
            }
            return false;
        }

    private:
        QWidget &m_window;
    };
    QCoreApplication::instance()->installEventFilter(new Probe(window));
}

} // namespace platform
