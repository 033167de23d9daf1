/*
 * Stands in for the printing code's automation object so that a test can read back what a print
 * run did, in order, and make chosen steps fail. Operations are turned into a line of text and
 * passed, with a lambda for the real engine, through one private gate that logs, asks the test's
 * predicate and then forwards or refuses. The log, the last sheet and the count of living
 * instances belong to the recorder and are shared by reference, so they outlast the single
 * instances. The recorder's factory is what the printing code is given, and it makes a new
 * instance at each call.
 */
#pragma once

// An automation wrapper that records every operation of a print run as text and
// forwards it to the real sheet engine, failing the operations that a test names.

#include "printing/automation.h"

#include <QFileInfo>
#include <QStringList>

#include <functional>
#include <optional>

class RecordingAutomation final : public ExcelPrint::Automation {
public:
    // The log, the sheet and the counter are kept as references and must outlive this object; the
    // predicate is its own copy.
    explicit RecordingAutomation(QStringList &log, std::function<bool(const QString &)> failWhen,
                                 std::optional<sheet::Worksheet> &lastSheet, int &alive)
        : m_log(log), m_failWhen(std::move(failWhen)), m_lastSheet(lastSheet), m_alive(alive)
    {
        ++m_alive;
    }
    ~RecordingAutomation() override { --m_alive; }

    QString lastError() const override
    {
        // The injected text holds only until the next operation, because each one sets the flag
        // anew; read the error before calling anything else.
        return m_injected ? QStringLiteral("注入された失敗") : m_real.lastError();
    }

    bool workbooksAdd() override
    {
        return call(QStringLiteral("Workbooks.Add"), [&] { return m_real.workbooksAdd(); });
    }
    bool setVisible(bool v) override
    {
        return call(QStringLiteral("Visible=%1").arg(b(v)), [&] { return m_real.setVisible(v); });
    }
    bool inchesToPoints(double inches, double &points) override
    {
        // Fifteen significant digits keep close values apart: 0.393700787 would be logged as
        // 0.393701 with the default six.
        return call(QStringLiteral("InchesToPoints(%1)").arg(inches, 0, 'g', 15),
                    [&] { return m_real.inchesToPoints(inches, points); });
    }
    bool setDisplayAlerts(bool on) override
    {
        return call(QStringLiteral("DisplayAlerts=%1").arg(b(on)),
                    [&] { return m_real.setDisplayAlerts(on); });
    }
    bool quit() override
    {
        // The sheet is copied before the call is forwarded, so the test can still inspect it after
        // the engine has quit. Without an active sheet the earlier copy stays.
        if (m_real.application().activeSheet())
            m_lastSheet = *m_real.application().activeSheet();
        return call(QStringLiteral("Quit"), [&] { return m_real.quit(); });
    }
    bool setColumnWidth(const QString &c, double w) override
    {
        return call(QStringLiteral("Columns(%1).ColumnWidth=%2").arg(c).arg(w),
                    [&] { return m_real.setColumnWidth(c, w); });
    }
    bool setRowHeight(const QString &r, double h) override
    {
        return call(QStringLiteral("Rows(%1).RowHeight=%2").arg(r).arg(h),
                    [&] { return m_real.setRowHeight(r, h); });
    }
    bool setCellsFormat(sheet::CellProperty p, const QVariant &v) override
    {
        // Indexed by the enumerator's number, so order and length must follow sheet::CellProperty;
        // a value past the end would read outside the table.
        static const char *names[] = {"HorizontalAlignment", "VerticalAlignment", "WrapText",  "Orientation",
                                      "AddIndent",           "ShrinkToFit",       "MergeCells"};
        return call(QStringLiteral("Cells.%1=%2").arg(QLatin1String(names[int(p)]), v.toString()),
                    [&] { return m_real.setCellsFormat(p, v); });
    }
    bool selectRange(const QString &a) override
    {
        return call(QStringLiteral("Range(%1).Select").arg(a), [&] { return m_real.selectRange(a); });
    }
    bool setRangeValue(const QString &a, const QString &v) override
    {
        // Both texts are filled in by one arg call, so a "%2" inside the address is not taken for
        // a placeholder.
        return call(QStringLiteral("Range(%1).Value=%2").arg(a, v),
                    [&] { return m_real.setRangeValue(a, v); });
    }
    bool setCellValue(int r, int c, const QString &v) override
    {
        return call(QStringLiteral("Cells(%1,%2).Value=%3").arg(r).arg(c).arg(v),
                    [&] { return m_real.setCellValue(r, c, v); });
    }
    bool setCellFontSize(int r, int c, double s) override
    {
        return call(QStringLiteral("Cells(%1,%2).Font.Size=%3").arg(r).arg(c).arg(s),
                    [&] { return m_real.setCellFontSize(r, c, s); });
    }
    bool insertPicture(const QString &path) override
    {
        // Only the file name is logged, which keeps the entry the same whatever folder the picture
        // lies in; the engine gets the whole path.
        return call(QStringLiteral("Pictures.Insert(%1)").arg(QFileInfo(path).fileName()),
                    [&] { return m_real.insertPicture(path); });
    }
    bool selectInsertedPicture() override
    {
        return call(QStringLiteral("Picture.Select"), [&] { return m_real.selectInsertedPicture(); });
    }
    bool takeSelection() override
    {
        return call(QStringLiteral("Selection"), [&] { return m_real.takeSelection(); });
    }
    bool setLockAspectRatio(bool l) override
    {
        return call(QStringLiteral("ShapeRange.LockAspectRatio=%1").arg(b(l)),
                    [&] { return m_real.setLockAspectRatio(l); });
    }
    bool setPlacement(int p) override
    {
        return call(QStringLiteral("Placement=%1").arg(p), [&] { return m_real.setPlacement(p); });
    }
    bool setPrintObject(bool p) override
    {
        return call(QStringLiteral("PrintObject=%1").arg(b(p)), [&] { return m_real.setPrintObject(p); });
    }
    bool setShapeWidth(double w) override
    {
        return call(QStringLiteral("ShapeRange.Width=%1").arg(w), [&] { return m_real.setShapeWidth(w); });
    }
    bool shapeHeight(double &h) override
    {
        const bool ok = call(QStringLiteral("ShapeRange.Height?"), [&] { return m_real.shapeHeight(h); });
        // The height is known only after the call, so it is added to the entry afterwards: 120.5
        // gives "ShapeRange.Height?120.50". The predicate sees the text without it, and a failed
        // call ends in " !" instead.
        if (ok)
            m_log.last() += QString::number(h, 'f', 2);
        return ok;
    }
    bool setShapeHeight(double h) override
    {
        return call(QStringLiteral("ShapeRange.Height=%1").arg(h), [&] { return m_real.setShapeHeight(h); });
    }
    bool setPageSetup(sheet::PageProperty p, const QVariant &v) override
    {
        static const char *names[] = {"TopMargin",         "BottomMargin", "PrintArea", "PrintTitleRows",
                                      "PrintTitleColumns", "Orientation",  "PaperSize", "Zoom"};
        // Doubles are logged with four decimals, 28.34645669 as "28.3465", so that expected texts
        // need no full precision; the engine still receives the unrounded value.
        const QString value =
            v.typeId() == QMetaType::Double ? QString::number(v.toDouble(), 'f', 4) : v.toString();
        return call(QStringLiteral("PageSetup.%1=%2").arg(QLatin1String(names[int(p)]), value),
                    [&] { return m_real.setPageSetup(p, v); });
    }
    bool printOut(int from, int to, int copies, const QString &printer) override
    {
        if (m_real.application().activeSheet())
            m_lastSheet = *m_real.application().activeSheet();
        return call(QStringLiteral("PrintOut(%1,%2,%3,%4)").arg(from).arg(to).arg(copies).arg(printer),
                    [&] { return m_real.printOut(from, to, copies, printer); });
    }

private:
    static QString b(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }
    // Returns what the caller sees as the operation's result. A refused operation never reaches
    // the engine, whose state stays as it was; refused and truly failed ones both get " !" in the
    // log.
    bool call(const QString &op, const std::function<bool()> &forward)
    {
        m_log.append(op);
        // An empty predicate means that nothing is injected; calling it unchecked would throw. The
        // entry is already in the log here, so a predicate that looks there finds the current
        // operation last.
        m_injected = m_failWhen && m_failWhen(op);
        if (m_injected) {
            m_log.last() += QStringLiteral(" !");
            return false;
        }
        const bool ok = forward();
        if (!ok)
            m_log.last() += QStringLiteral(" !");
        return ok;
    }

    ExcelPrint::SheetAutomation m_real;
    QStringList &m_log;
    std::function<bool(const QString &)> m_failWhen;
    std::optional<sheet::Worksheet> &m_lastSheet;
    int &m_alive;
    bool m_injected = false;
};

/// A factory that hands out recording instances over one log.
struct Recorder {
    QStringList log;
    std::function<bool(const QString &)> failWhen;
    std::optional<sheet::Worksheet> lastSheet;
    // Counts every instance made and never falls, unlike the count below.
    int started = 0;
    int alive = 0; ///< instances not yet ended

    // The returned function holds this recorder's address, so the recorder must neither move nor
    // end before the function and its instances do.
    ExcelPrint::AutomationFactory factory()
    {
        return [this](QString *) -> std::unique_ptr<ExcelPrint::Automation> {
            ++started;
            // The predicate is copied at this moment: a change to failWhen reaches instances made
            // later, not those already running.
            return std::make_unique<RecordingAutomation>(log, failWhen, lastSheet, alive);
        };
    }
};
