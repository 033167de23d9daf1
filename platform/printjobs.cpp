#include "printjobs.h"

#include "platform/cupsdest.h"
#include "platform/papersizes.h"

#include <QFile>
#include <QScopeGuard>
#include <QStringList>

namespace platform {

namespace {

/// The user's defaults that a job takes from the queue.
constexpr const char *kUsersDefaults[] = {"sides", "print-color-mode", "print-quality"};

/// What a queue says of itself at the moment.
struct QueueState {
    int state = 0;  ///< printer-state: 3 idle, 4 printing, 5 stopped; 0 unknown
    QString reason; ///< printer-state-message, else its printer-state-reasons other than "none"
};

QueueState queueState(const cups_dest_t &dest)
{
    QueueState result;
    QByteArray uri = cupsGetOption("printer-uri-supported", dest.num_options, dest.options);
    if (uri.isEmpty()) {
        char assembled[HTTP_MAX_URI];
        httpAssembleURIf(HTTP_URI_CODING_ALL, assembled, sizeof assembled, "ipp", nullptr, "localhost",
                         ippPort(), "/printers/%s", dest.name);
        uri = assembled;
    }
    ipp_t *request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.constData());
    static const char *const wanted[] = {"printer-state", "printer-state-message", "printer-state-reasons"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, wanted);
    ipp_t *response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    if (!response)
        return result;
    const auto freeResponse = qScopeGuard([response] { ippDelete(response); });
    if (ipp_attribute_t *state = ippFindAttribute(response, "printer-state", IPP_TAG_ENUM))
        result.state = ippGetInteger(state, 0);
    if (ipp_attribute_t *message = ippFindAttribute(response, "printer-state-message", IPP_TAG_TEXT))
        result.reason = QString::fromUtf8(ippGetString(message, 0, nullptr)).trimmed();
    if (result.reason.isEmpty()) {
        QStringList reasons;
        if (ipp_attribute_t *keywords = ippFindAttribute(response, "printer-state-reasons", IPP_TAG_KEYWORD))
            for (int i = 0; i < ippGetCount(keywords); ++i)
                if (const QString reason = QString::fromUtf8(ippGetString(keywords, i, nullptr));
                    reason != QLatin1String("none"))
                    reasons.append(reason);
        result.reason = reasons.join(QStringLiteral(", "));
    }
    return result;
}

/// The values that the queue supports for an option ("media", "print-scaling").
QStringList supportedValues(const cups_dest_t &dest, cups_dinfo_t *info, const char *option)
{
    QStringList values;
    ipp_attribute_t *supported =
        info ? cupsFindDestSupported(CUPS_HTTP_DEFAULT, const_cast<cups_dest_t *>(&dest), info, option)
             : nullptr;
    for (int i = 0; supported && i < ippGetCount(supported); ++i)
        if (const char *value = ippGetString(supported, i, nullptr))
            values.append(QString::fromUtf8(value));
    return values;
}

} // namespace

PrintJob CupsPrintJobSubmitter::submitPdf(const QString &queue, const QString &title, const QString &pdfFile,
                                          const JobSheet &sheet, int copies)
{
    const auto refused = [&queue](const QString &why) {
        return PrintJob{
            0, QStringLiteral("プリンタ「%1」が印刷を受け付けませんでした：%2").arg(queue, why), {}};
    };
    QFile document(pdfFile);
    if (!document.open(QIODevice::ReadOnly))
        return PrintJob{
            0, QStringLiteral("印刷するファイルを読めません：%1").arg(document.errorString()), {}};
    const cups::Dest dest = cups::namedDest(queue);
    if (!dest)
        return PrintJob{
            0, QStringLiteral("プリンタ「%1」が見つかりません：%2").arg(queue, cups::lastError()), {}};
    const cups::DestInfo info(cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest.get()));

    // The paper under the queue's own name for it; a queue that cannot take it gets no job.
    const std::optional<QString> media =
        offeredMedia(supportedValues(*dest, info.get(), CUPS_MEDIA), sheet.media);
    if (!media)
        return PrintJob{
            0, QStringLiteral("プリンタ「%1」は%2の用紙を扱えません。").arg(queue, sheet.paper), {}};

    cups_option_t *options = nullptr;
    int count = 0;
    const auto freeOptions = qScopeGuard([&] { cupsFreeOptions(count, options); });
    for (const char *name : kUsersDefaults)
        if (const char *value = cupsGetOption(name, dest->num_options, dest->options))
            count = cupsAddOption(name, value, count, &options);
    count = cupsAddOption(CUPS_MEDIA, media->toUtf8().constData(), count, &options);
    count = cupsAddOption(CUPS_ORIENTATION,
                          sheet.landscape ? CUPS_ORIENTATION_LANDSCAPE : CUPS_ORIENTATION_PORTRAIT, count,
                          &options);
    // The page is already the paper's size: it is printed as it is, never fitted to
    // another. Queues that know no print-scaling take the filters' own option.
    if (supportedValues(*dest, info.get(), "print-scaling").contains(QLatin1String("none")))
        count = cupsAddOption("print-scaling", "none", count, &options);
    else
        count = cupsAddOption("fit-to-page", "false", count, &options);
    if (copies > 1)
        count = cupsAddOption(CUPS_COPIES, QByteArray::number(copies).constData(), count, &options);

    const char *name = dest->name;
    const QByteArray jobTitle = title.toUtf8();
    const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, name, jobTitle.constData(), count, options);
    if (job <= 0) {
        QString why = cups::lastError();
        if (cupsLastError() == IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS) {
            // The queue's own reason, as its administrator gave it.
            if (const QString reason = queueState(*dest).reason; !reason.isEmpty() && !why.contains(reason))
                why = QStringLiteral("%1（%2）").arg(reason, why);
        }
        return refused(why);
    }
    // Once the job exists, any later failure cancels it, so no half-sent job prints.
    auto cancel = qScopeGuard([&] { cupsCancelJob2(CUPS_HTTP_DEFAULT, name, job, 0); });
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, name, job, jobTitle.constData(), CUPS_FORMAT_PDF, 1) !=
        HTTP_STATUS_CONTINUE)
        return refused(cups::lastError());
    QByteArray chunk;
    while (!document.atEnd()) {
        chunk = document.read(64 * 1024);
        if (chunk.isEmpty() && document.error() != QFileDevice::NoError) {
            // The request is closed before the job is cancelled; the cut document never prints.
            const QString why =
                QStringLiteral("印刷するファイルを読めません：%1").arg(document.errorString());
            cupsFinishDocument(CUPS_HTTP_DEFAULT, name);
            return PrintJob{0, why, {}};
        }
        if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, chunk.constData(), size_t(chunk.size())) !=
            HTTP_STATUS_CONTINUE) {
            const QString why = cups::lastError();
            cupsFinishDocument(CUPS_HTTP_DEFAULT, name);
            return refused(why);
        }
    }
    if (cupsFinishDocument(CUPS_HTTP_DEFAULT, name) > IPP_STATUS_OK_EVENTS_COMPLETE)
        return refused(cups::lastError());
    cancel.dismiss();
    PrintJob accepted{job, {}, {}};
    // A stopped queue keeps the job until someone starts it again.
    if (const QueueState state = queueState(*dest); state.state == IPP_PSTATE_STOPPED)
        accepted.waiting =
            QStringLiteral(
                "印刷を受け付けましたが、プリンタ「%1」が止まっているので順番待ちになっています：%2")
                .arg(queue, state.reason.isEmpty() ? QStringLiteral("理由はわかりません") : state.reason);
    return accepted;
}

} // namespace platform
