#pragma once

#include "printing/sheet/sheet.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

namespace ExcelPrint {

/// A spreadsheet instance as the print run drives it: the application object with its
/// one workbook and active worksheet, offering exactly the operations that printing
/// uses. Every operation returns false when the spreadsheet refuses it, with the reason
/// in lastError(); the run's failure rules decide what happens next. Tests wrap it to
/// record the sequence of operations and their values.
class Automation {
public:
    virtual ~Automation() = default;
    virtual QString lastError() const = 0;
    /// After a print-out that the print system took but holds: why it waits.
    virtual QString printWaiting() const { return {}; }

    // application
    virtual bool workbooksAdd() = 0; ///< Workbooks.Add; its ActiveSheet becomes the sheet
    virtual bool setVisible(bool visible) = 0;
    virtual bool inchesToPoints(double inches, double &points) = 0;
    virtual bool setDisplayAlerts(bool on) = 0;
    virtual bool quit() = 0;

    // worksheet
    virtual bool setColumnWidth(const QString &columns, double width) = 0; ///< Columns(x).ColumnWidth
    virtual bool setRowHeight(const QString &rows, double height) = 0;     ///< Rows(x).RowHeight
    virtual bool setCellsFormat(sheet::CellProperty property, const QVariant &value) = 0; ///< Cells.x
    virtual bool selectRange(const QString &address) = 0;                                 ///< Range(x).Select
    virtual bool setRangeValue(const QString &address, const QString &value) = 0;
    virtual bool setCellValue(int row, int column, const QString &value) = 0; ///< Cells(r, c).Value
    virtual bool setCellFontSize(int row, int column, double size) = 0;       ///< Cells(r, c).Font.Size
    virtual bool insertPicture(const QString &path) = 0;                      ///< Pictures.Insert(path)
    virtual bool selectInsertedPicture() = 0;                                 ///< .Select on the result
    virtual bool takeSelection() = 0; ///< Application.Selection as the picture

    // the selected picture
    virtual bool setLockAspectRatio(bool locked) = 0;
    virtual bool setPlacement(int placement) = 0;
    virtual bool setPrintObject(bool print) = 0;
    virtual bool setShapeWidth(double width) = 0;
    virtual bool shapeHeight(double &height) = 0;
    virtual bool setShapeHeight(double height) = 0;

    // page setup and print-out
    virtual bool setPageSetup(sheet::PageProperty property, const QVariant &value) = 0;
    virtual bool printOut(int from, int to, int copies, const QString &activePrinter) = 0;
};

/// Starts a spreadsheet instance, or returns nullptr with the reason.
using AutomationFactory = std::function<std::unique_ptr<Automation>(QString *error)>;

/// The embedded sheet engine behind the automation operations.
class SheetAutomation : public Automation {
public:
    /// An instance that prints only to PDF files.
    SheetAutomation() = default;
    /// An instance that also prints to the print system's queues.
    SheetAutomation(const platform::PrinterCatalogue &printers, platform::PrintJobSubmitter &jobs)
        : m_app(printers, jobs)
    {
    }
    QString lastError() const override { return m_app.lastError(); }
    QString printWaiting() const override { return m_app.printWaiting(); }
    bool workbooksAdd() override { return m_app.workbooksAdd(); }
    bool setVisible(bool visible) override { return m_app.setVisible(visible); }
    bool inchesToPoints(double inches, double &points) override
    {
        return m_app.inchesToPoints(inches, points);
    }
    bool setDisplayAlerts(bool on) override { return m_app.setDisplayAlerts(on); }
    bool quit() override { return m_app.quit(); }
    bool setColumnWidth(const QString &columns, double width) override
    {
        return m_app.setColumnWidth(columns, width);
    }
    bool setRowHeight(const QString &rows, double height) override
    {
        return m_app.setRowHeight(rows, height);
    }
    bool setCellsFormat(sheet::CellProperty property, const QVariant &value) override
    {
        return m_app.setFormat(sheet::Range::all(), property, value);
    }
    bool selectRange(const QString &address) override;
    bool setRangeValue(const QString &address, const QString &value) override;
    bool setCellValue(int row, int column, const QString &value) override;
    bool setCellFontSize(int row, int column, double size) override;
    bool insertPicture(const QString &path) override { return m_app.insertPicture(path); }
    bool selectInsertedPicture() override { return m_app.selectInsertedPicture(); }
    bool takeSelection() override { return m_app.selectionIsPicture(); }
    bool setLockAspectRatio(bool locked) override { return m_app.setLockAspectRatio(locked); }
    bool setPlacement(int placement) override { return m_app.setPlacement(placement); }
    bool setPrintObject(bool print) override { return m_app.setPrintObject(print); }
    bool setShapeWidth(double width) override { return m_app.setShapeWidth(width); }
    bool shapeHeight(double &height) override { return m_app.shapeHeight(height); }
    bool setShapeHeight(double height) override { return m_app.setShapeHeight(height); }
    bool setPageSetup(sheet::PageProperty property, const QVariant &value) override
    {
        return m_app.setPageSetup(property, value);
    }
    bool printOut(int from, int to, int copies, const QString &activePrinter) override
    {
        return m_app.printOut(from, to, copies, activePrinter);
    }

    const sheet::Application &application() const { return m_app; }
    /// What reads the pictures when the page is drawn (`sheet::Application::setPictureLoader`).
    void setPictureLoader(sheet::PictureLoader loader) { m_app.setPictureLoader(std::move(loader)); }

private:
    sheet::Application m_app;
};

/// The factory of the embedded engine that prints only to PDF files.
std::unique_ptr<Automation> startSheetEngine(QString *error);
/// The factory of the embedded engine that prints to these printers and PDF files, its
/// pictures read by `loader` (`platform::loadPictures` when it is empty).
AutomationFactory sheetEngine(const platform::PrinterCatalogue &printers, platform::PrintJobSubmitter &jobs,
                              sheet::PictureLoader loader = {});

} // namespace ExcelPrint
