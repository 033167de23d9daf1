#pragma once

#include "platform/printercatalogue.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace platform {

/// A fixed list, for tests of what depends on the printers present. Its queues have
/// no options.
class FixedPrinterCatalogue final : public PrinterCatalogue {
public:
    QList<PrinterEntry> printers() const override { return entries; }
    QString defaultPrinter() const override { return defaultName; }
    QList<QueueOption> queueOptions(const QString &, const QStringList &) const override { return {}; }
    QString userDefault(const QString &, const QString &) const override { return {}; }
    bool setUserDefaults(const QString &queue, const QList<std::pair<QString, QString>> &,
                         QString *error = nullptr) override
    {
        if (error)
            *error = QStringLiteral("プリンタ「%1」の設定は保存できません。").arg(queue);
        return false;
    }

    QList<PrinterEntry> entries;
    QString defaultName;
};

} // namespace platform
