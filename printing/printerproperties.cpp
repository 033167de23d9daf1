#include "printing/printerproperties.h"

#include "platform/dialogs.h"

#include <cups/cups.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>

#include <memory>

namespace {

struct DestDeleter {
    void operator()(cups_dest_t *dest) const { cupsFreeDests(1, dest); }
};
struct InfoDeleter {
    void operator()(cups_dinfo_t *info) const { cupsFreeDestInfo(info); }
};

struct Known {
    const char *name;
    const char *label;
};
constexpr Known kOptions[] = {
    {"media", "用紙"}, {"sides", "両面印刷"}, {"print-color-mode", "色"}, {"print-quality", "品質"}};

QString valueLabel(const QString &value)
{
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

QString attributeValue(ipp_attribute_t *attr, int i)
{
    switch (ippGetValueTag(attr)) {
    case IPP_TAG_INTEGER:
    case IPP_TAG_ENUM: return QString::number(ippGetInteger(attr, i));
    case IPP_TAG_KEYWORD:
    case IPP_TAG_NAME:
    case IPP_TAG_TEXT:
    case IPP_TAG_STRING: return QString::fromUtf8(ippGetString(attr, i, nullptr));
    default: return QString();
    }
}

} // namespace

PrinterProperties::PrinterProperties(const QString &queue, platform::UserDialogs &dialogs, QWidget *parent)
    : QDialog(parent), m_queue(queue)
{
    setObjectName(QStringLiteral("PrinterProperties"));
    setWindowTitle(QStringLiteral("%1 のプロパティ").arg(queue));
    const QByteArray name = queue.toUtf8();
    std::unique_ptr<cups_dest_t, DestDeleter> dest(
        cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.constData(), nullptr));
    if (!dest)
        return;
    std::unique_ptr<cups_dinfo_t, InfoDeleter> info(cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest.get()));
    if (!info)
        return;
    auto *form = new QFormLayout;
    for (const Known &known : kOptions) {
        ipp_attribute_t *supported =
            cupsFindDestSupported(CUPS_HTTP_DEFAULT, dest.get(), info.get(), known.name);
        if (!supported || ippGetCount(supported) == 0)
            continue;
        QString current = QString::fromUtf8(cupsGetOption(known.name, dest->num_options, dest->options));
        if (current.isEmpty()) {
            if (ipp_attribute_t *def =
                    cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest.get(), info.get(), known.name))
                current = attributeValue(def, 0);
        }
        QStringList values;
        for (int i = 0; i < ippGetCount(supported); ++i)
            if (const QString value = attributeValue(supported, i); !value.isEmpty())
                values.append(value);
        if (values.isEmpty())
            continue;
        auto *box = new QComboBox(this);
        box->setObjectName(QString::fromLatin1(known.name));
        for (const QString &value : values)
            box->addItem(valueLabel(value), value);
        const int at = box->findData(current);
        box->setCurrentIndex(at >= 0 ? at : 0);
        form->addRow(QString::fromUtf8(known.label), box);
        m_options.push_back({QString::fromLatin1(known.name), box, at >= 0 ? current : QString()});
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    form->addRow(buttons);
    setLayout(form);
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

bool PrinterProperties::saveDefaults(QString *error)
{
    cups_dest_t *dests = nullptr;
    int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    const QByteArray name = m_queue.toUtf8();
    cups_dest_t *dest = cupsGetDest(name.constData(), nullptr, count, dests);
    if (!dest) {
        cupsFreeDests(count, dests);
        if (error)
            *error = QStringLiteral("プリンタ「%1」が見つかりません。").arg(m_queue);
        return false;
    }
    for (const Option &o : m_options) {
        const QByteArray value = o.box->currentData().toString().toUtf8();
        const QByteArray option = o.name.toUtf8();
        dest->num_options =
            cupsAddOption(option.constData(), value.constData(), dest->num_options, &dest->options);
    }
    const bool saved = cupsSetDests2(CUPS_HTTP_DEFAULT, count, dests) == 0;
    cupsFreeDests(count, dests);
    if (!saved && error)
        *error = QStringLiteral("プリンタの設定を保存できません。%1")
                     .arg(QString::fromUtf8(cupsLastErrorString()));
    return saved;
}

void showPrinterProperties(const QString &queue, platform::UserDialogs &dialogs, QWidget *parent)
{
    PrinterProperties dialog(queue, dialogs, parent);
    if (dialog.isOpen())
        dialog.exec();
}

QString userDefaultOption(const QString &queue, const QString &option)
{
    const QByteArray name = queue.toUtf8();
    std::unique_ptr<cups_dest_t, DestDeleter> dest(
        cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.constData(), nullptr));
    if (!dest)
        return QString();
    return QString::fromUtf8(cupsGetOption(option.toUtf8().constData(), dest->num_options, dest->options));
}
