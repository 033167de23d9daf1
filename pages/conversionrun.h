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

/// Converts the pictures on worker threads while the window keeps repainting and a
/// progress dialog counts the copies done; returns the SaveJPG code of each job, in
/// the jobs' order. Blocks input to the program's windows until all are done.
QList<int> runConversions(const QList<ConversionJob> &jobs, QWidget *parent);
