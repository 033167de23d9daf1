#include "printjobs.h"

#include "platform/cupsdest.h"

#include <QFile>
#include <QScopeGuard>

namespace platform {

namespace {

/// The user's defaults that a job takes from the queue; paper and orientation are left
/// to the document, whose pages have their size and direction.
constexpr const char *kJobOptions[] = {"sides", "print-color-mode", "print-quality"};

} // namespace

PrintJob CupsPrintJobSubmitter::submitPdf(const QString &queue, const QString &title, const QString &pdfFile,
                                          int copies)
{
    const auto refused = [&queue](const QString &why) {
        return PrintJob{0, QStringLiteral("プリンタ「%1」が印刷を受け付けませんでした：%2").arg(queue, why)};
    };
    QFile document(pdfFile);
    if (!document.open(QIODevice::ReadOnly))
        return PrintJob{0, QStringLiteral("印刷するファイルを読めません：%1").arg(document.errorString())};
    const cups::Dest dest = cups::namedDest(queue);
    if (!dest)
        return PrintJob{0,
                        QStringLiteral("プリンタ「%1」が見つかりません：%2").arg(queue, cups::lastError())};

    cups_option_t *options = nullptr;
    int count = 0;
    const auto freeOptions = qScopeGuard([&] { cupsFreeOptions(count, options); });
    for (const char *name : kJobOptions)
        if (const char *value = cupsGetOption(name, dest->num_options, dest->options))
            count = cupsAddOption(name, value, count, &options);
    if (copies > 1)
        count = cupsAddOption("copies", QByteArray::number(copies).constData(), count, &options);

    const QByteArray name = queue.toUtf8();
    const QByteArray jobTitle = title.toUtf8();
    const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, name.constData(), jobTitle.constData(), count, options);
    if (job <= 0)
        return refused(cups::lastError());
    // Once the job exists, any later failure cancels it, so no half-sent job prints.
    auto cancel = qScopeGuard([&] { cupsCancelJob2(CUPS_HTTP_DEFAULT, name.constData(), job, 0); });
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, name.constData(), job, jobTitle.constData(), CUPS_FORMAT_PDF,
                          1) != HTTP_STATUS_CONTINUE)
        return refused(cups::lastError());
    QByteArray chunk;
    while (!document.atEnd()) {
        chunk = document.read(64 * 1024);
        if (chunk.isEmpty() && document.error() != QFileDevice::NoError) {
            // The request is closed before the job is cancelled; the cut document never prints.
            const QString why =
                QStringLiteral("印刷するファイルを読めません：%1").arg(document.errorString());
            cupsFinishDocument(CUPS_HTTP_DEFAULT, name.constData());
            return PrintJob{0, why};
        }
        if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, chunk.constData(), size_t(chunk.size())) !=
            HTTP_STATUS_CONTINUE) {
            const QString why = cups::lastError();
            cupsFinishDocument(CUPS_HTTP_DEFAULT, name.constData());
            return refused(why);
        }
    }
    if (cupsFinishDocument(CUPS_HTTP_DEFAULT, name.constData()) > IPP_STATUS_OK_EVENTS_COMPLETE)
        return refused(cups::lastError());
    cancel.dismiss();
    return PrintJob{job, QString()};
}

} // namespace platform
