#include "printing/printing.h"

#include "board/mainwindow.h"
#include "platform/busycursor.h"
#include "platform/dialogs.h"
#include "printing/dlgbackgroud.h"

#include <QPushButton>
#include <QToolButton>

namespace printing {

PrintController::PrintController(MainWindow &form)
    : QObject(&form), m_form(form),
      m_factory(ExcelPrint::sheetEngine(form.services().printers, form.services().printJobs))
{
    setObjectName(QStringLiteral("ExcelPrint"));
}

std::optional<ExcelPrint::RunOutcome> PrintController::layoutProcedure(const ExcelPrint::Layout &layout)
{
    ExcelPrint::applyLayout(m_state.settings, layout);
    {
        PrintDialog dialog(m_state, m_form.services(), &m_form);
        dialog.setPreviewBoard(m_form.board());
        if (dialog.exec() == QDialog::Accepted)
            m_form.setPrinterCaption(m_state.currentPrinter);
    }
    if (m_state.CancelPrint)
        return std::nullopt;
    platform::BusyCursor busy;
    return ExcelPrint::RunPrint(m_state.settings, m_form.board(), m_form.services().settings, m_factory);
}

void PrintController::printButtonClick(const ExcelPrint::Layout &layout)
{
    const auto outcome = layoutProcedure(layout);
    m_form.services().dialogs.message(outcome ? ExcelPrint::endMessage(*outcome) : ExcelPrint::kEndMessage);
}

DlgBackGroud *PrintController::showProgressWindow()
{
    if (!m_progress) {
        m_progress = new DlgBackGroud(&m_form);
        m_progress->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_progress->show();
    return m_progress;
}

PrintController *controller(MainWindow &form)
{
    return form.findChild<PrintController *>(QStringLiteral("ExcelPrint"), Qt::FindDirectChildrenOnly);
}

void attach(MainWindow &form)
{
    auto *printer = new PrintController(form);
    for (const ExcelPrint::Layout &layout : ExcelPrint::kLayouts)
        QObject::connect(form.control<QToolButton>(QString::fromLatin1(layout.button)), &QToolButton::clicked,
                         printer, [printer, &layout] { printer->printButtonClick(layout); });
    QObject::connect(form.control<QPushButton>(QStringLiteral("Command10")), &QPushButton::clicked, printer,
                     &PrintController::showProgressWindow);
}

} // namespace printing
