#pragma once

#include <QString>

namespace platform {

/// What the print system answered to a submitted document.
struct PrintJob {
    int id = 0;    ///< the print system's job number; 0 when the job was not accepted
    QString error; ///< why not, in the program's language with the print system's words

    bool accepted() const { return id > 0; }
};

/// Sends finished documents to a printer queue as print jobs.
class PrintJobSubmitter {
public:
    virtual ~PrintJobSubmitter() = default;
    /// Submits the PDF file as one job named `title` of `copies` copies, with the user's
    /// defaults of the queue for sides, colour and quality (paper and orientation are
    /// the document's own). Done only when the print system accepted the whole document.
    virtual PrintJob submitPdf(const QString &queue, const QString &title, const QString &pdfFile,
                               int copies) = 0;
};

/// Jobs through libcups: create the job, send the document, finish it, each step checked;
/// a job that fails after it was created is cancelled.
class CupsPrintJobSubmitter final : public PrintJobSubmitter {
public:
    PrintJob submitPdf(const QString &queue, const QString &title, const QString &pdfFile,
                       int copies) override;
};

} // namespace platform
