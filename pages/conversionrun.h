#pragma once

#include <QList>
#include <QString>

class QWidget;

/// One JPEG copy of an export.
struct ConversionJob {
    int slot = 0;
    QString source;
    QString target;
};

/// How one job ended: its jpegcopy code, and why the JPEG file could not be written.
struct ConversionResult {
    int code = 0;
    QString error;
};

/// Converts the pictures on worker threads while the window keeps repainting and a
/// progress dialog counts the copies done; returns the result of each job, in the
/// jobs' order. Blocks input to the program's windows until all are done.
QList<ConversionResult> runConversions(const QList<ConversionJob> &jobs, QWidget *parent);
