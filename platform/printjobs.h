#pragma once

#include <QString>

namespace platform {

/// The sheet that a job's document is drawn for, which the job states so that the print
/// system neither picks another paper nor scales the page to fit one.
struct JobSheet {
    QString paper;          ///< the paper as the user chose it ("A4", "B4"), for messages
    QString media;          ///< its PWG media name ("iso_a4_210x297mm", "jis_b4_257x364mm")
    bool landscape = false; ///< the page lies on the paper
};

/// What the print system answered to a submitted document.
struct PrintJob {
    int id = 0;    ///< the print system's job number; 0 when the job was not accepted
    QString error; ///< why not, in the program's language with the print system's words
    /// For an accepted job that will not print yet (the printer is stopped): why, in the
    /// program's language with the queue's own reason.
    QString waiting;

    bool accepted() const { return id > 0; }
};

/// Sends finished documents to a printer queue as print jobs.
class PrintJobSubmitter {
public:
    virtual ~PrintJobSubmitter() = default;
    /// Submits the PDF file as one job named `title` of `copies` copies on the paper and
    /// in the orientation of `sheet`, unscaled, with the user's defaults of the queue for
    /// sides, colour and quality. Done only when the print system accepted the whole
    /// document; refused before any job is made when the queue has no such paper.
    virtual PrintJob submitPdf(const QString &queue, const QString &title, const QString &pdfFile,
                               const JobSheet &sheet, int copies) = 0;
};

/// Jobs through libcups: create the job, send the document, finish it, each step checked;
/// a job that fails after it was created is cancelled.
class CupsPrintJobSubmitter final : public PrintJobSubmitter {
public:
    PrintJob submitPdf(const QString &queue, const QString &title, const QString &pdfFile,
                       const JobSheet &sheet, int copies) override;
};

} // namespace platform
