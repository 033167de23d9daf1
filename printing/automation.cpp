/*
 * Forwards the print run's cell and range operations to the embedded sheet application and
 * supplies two ways to start an engine. An address that yields no range returns false before
 * anything is selected or written.
 */
#include "printing/automation.h"

namespace ExcelPrint {

bool SheetAutomation::selectRange(const QString &address)
{
    const auto range = m_app.range(address);
    return range && m_app.select(*range);
}

bool SheetAutomation::setRangeValue(const QString &address, const QString &value)
{
    const auto range = m_app.range(address);
    return range && m_app.setValue(*range, value);
}

bool SheetAutomation::setCellValue(int row, int column, const QString &value)
{
    return m_app.setValue(sheet::Range::cell(row, column), value);
}

bool SheetAutomation::setCellFontSize(int row, int column, double size)
{
    return m_app.setFontSize(sheet::Range::cell(row, column), size);
}

std::unique_ptr<Automation> startSheetEngine(QString *)
{
    return std::make_unique<SheetAutomation>();
}

AutomationFactory sheetEngine(const platform::PrinterCatalogue &printers, platform::PrintJobSubmitter &jobs,
                              sheet::PictureLoader loader)
{
    // The catalogue and the submitter are held by reference and must outlive the factory; the
    // loader is copied into each engine, so the factory can be called repeatedly.
    return [&printers, &jobs, loader = std::move(loader)](QString *) {
        auto engine = std::make_unique<SheetAutomation>(printers, jobs);
        engine->setPictureLoader(loader);
        return engine;
    };
}

} // namespace ExcelPrint
