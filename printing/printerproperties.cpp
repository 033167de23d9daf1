/*
 * Builds a form from the options that a print queue reports and hands the selected values back as
 * the user's defaults. The constructor asks the catalogue for a fixed set of options and makes one
 * box for each that comes back. m_options pairs option names with boxes; saving, lookup and the
 * isOpen test all rest on it. A queue that reports nothing leaves it empty, and
 * showPrinterProperties then skips the dialog.
 */
#include "printing/printerproperties.h"

#include "platform/dialogs.h"
#include "platform/papersizes.h"
#include "platform/printercatalogue.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>

#include <algorithm>

namespace {

struct Known {
    const char *name;
    const char *label;
};
// The order here is the order of the form's rows, whatever order the queue reports.
constexpr Known kOptions[] = {
    {"media", "用紙"}, {"sides", "両面印刷"}, {"print-color-mode", "色"}, {"print-quality", "品質"}};

/// A value as people know it: papers by their usual names, the other options' keywords
/// in words.
QString valueLabel(const QString &option, const QString &value)
{
    if (option == QLatin1String("media"))
        return platform::paperLabel(value);
    // One table serves every option except media, so a keyword gets the same words wherever it
    // occurs. A value not listed is shown as the queue spells it.
    static const std::pair<const char *, const char *> labels[] = {
        {"one-sided", "片面"},
        {"two-sided-long-edge", "両面（長辺とじ）"},
        {"two-sided-short-edge", "両面（短辺とじ）"},
        {"monochrome", "白黒"},
        {"color", "カラー"},
        {"auto", "自動"},
        {"3", "下書き"},
        {"4", "標準"},
        {"5", "高品質"}};
    for (const auto &[key, text] : labels)
        if (value == QLatin1String(key))
            return QString::fromUtf8(text);
    return value;
}

} // namespace

// The OK handler captures the dialogs object by reference, so it must outlive this window, as must
// the catalogue.
PrinterProperties::PrinterProperties(const QString &queue, platform::PrinterCatalogue &printers,
                                     platform::UserDialogs &dialogs, QWidget *parent)
    : QDialog(parent), m_queue(queue), m_printers(printers)
{
    setObjectName(QStringLiteral("PrinterProperties"));
    setWindowTitle(QStringLiteral("%1 のプロパティ").arg(queue));
    QStringList names;
    for (const Known &known : kOptions)
        names.append(QString::fromLatin1(known.name));
    const QList<platform::QueueOption> options = printers.queueOptions(queue, names);
    // Leaves the window without layout or buttons.
    if (options.isEmpty())
        return;
    auto *form = new QFormLayout;
    for (const Known &known : kOptions) {
        const auto option = std::find_if(options.begin(), options.end(), [&known](const auto &o) {
            return o.name == QLatin1String(known.name);
        });
        if (option == options.end())
            continue;
        auto *box = new QComboBox(this);
        box->setObjectName(option->name);
        for (const QString &value : option->values)
            // The bounds of the sizes that the queue makes to order are no paper to choose.
            if (!platform::isCustomSizeBound(value))
                box->addItem(valueLabel(option->name, value), value);
        // findData gives -1 when the current value is not among the items, for instance because it
        // was filtered out above; the first item is then selected.
        box->setCurrentIndex(std::max(0, box->findData(option->current)));
        form->addRow(QString::fromUtf8(known.label), box);
        m_options.push_back({option->name, box});
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    form->addRow(buttons);
    setLayout(form);
    // A failed save shows the reason and keeps the window open with the choices intact.
    connect(buttons, &QDialogButtonBox::accepted, this, [this, &dialogs] {
        QString why;
        if (saveDefaults(&why))
            accept();
        else
            dialogs.message(why);
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QComboBox *PrinterProperties::optionBox(const QString &option) const
{
    for (const Option &o : m_options)
        if (o.name == option)
            return o.box;
    return nullptr;
}

// Sends the value of every box, including those the user left alone.
bool PrinterProperties::saveDefaults(QString *error)
{
    QList<std::pair<QString, QString>> values;
    for (const Option &o : m_options)
        values.append({o.name, o.box->currentData().toString()});
    return m_printers.setUserDefaults(m_queue, values, error);
}

void showPrinterProperties(const QString &queue, platform::PrinterCatalogue &printers,
                           platform::UserDialogs &dialogs, QWidget *parent)
{
    PrinterProperties dialog(queue, printers, dialogs, parent);
    if (dialog.isOpen())
        dialog.exec();
}
