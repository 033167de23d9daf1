#include "printercatalogue.h"

#include "platform/cupsdest.h"
#include "platform/pooltask.h"

#include <QScopeGuard>
#include <QStringList>

namespace platform {

std::optional<PrinterChoice> PrinterChoice::parse(const QString &spec)
{
    const qsizetype on = spec.indexOf(QStringLiteral(" on "));
    if (on <= 0)
        return std::nullopt;
    return PrinterChoice{spec.left(on), spec.mid(on + 4)};
}

namespace {

// Query keys whose values are secrets in the device addresses of printer backends.
bool isSecretQueryKey(QStringView key)
{
    static const QStringList secretKeys{
        QStringLiteral("password"), QStringLiteral("passwd"), QStringLiteral("pass"), QStringLiteral("pwd"),
        QStringLiteral("secret"),   QStringLiteral("token"),  QStringLiteral("auth")};
    return secretKeys.contains(key.toString(), Qt::CaseInsensitive);
}

// Drops every "key=value" pair of a query ("?a=1&password=x") whose key names a secret.
QString withoutSecretQueryValues(const QString &address)
{
    const qsizetype question = address.indexOf(QLatin1Char('?'));
    if (question < 0)
        return address;
    const qsizetype fragment = address.indexOf(QLatin1Char('#'), question);
    const QString query = address.mid(question + 1, fragment < 0 ? -1 : fragment - question - 1);
    QStringList kept;
    for (const QString &pair : query.split(QLatin1Char('&'))) {
        const QStringView key = QStringView(pair).left(pair.indexOf(QLatin1Char('=')));
        if (!isSecretQueryKey(key))
            kept << pair;
    }
    QString result = address.left(question);
    if (!kept.isEmpty())
        result += QLatin1Char('?') + kept.join(QLatin1Char('&'));
    if (fragment >= 0)
        result += address.mid(fragment);
    return result;
}

} // namespace

QString printServerDownMessage(const QString &printer)
{
    const QString down = QStringLiteral("印刷サービス (CUPS) が動いていません。");
    return printer.isEmpty() ? down
                             : down + QStringLiteral("プリンタ「%1」には印刷できません。").arg(printer);
}

QString uriWithoutCredentials(const QString &uri)
{
    // Worked on as text, not as a URL: wrapper backends nest one address inside another
    // ("beh:/1/3/5/ipp://user:secret@host/…"), and an address that no URL parser accepts
    // ("socket://user:secret@host name:9100") must not keep its secret either. Each
    // "scheme://" starts an authority that runs to the next "/", "?" or "#"; everything up
    // to its last "@" is user information.
    QString result = uri;
    for (qsizetype from = 0;;) {
        const qsizetype schemeEnd = result.indexOf(QStringLiteral("://"), from);
        if (schemeEnd < 0)
            break;
        const qsizetype authorityStart = schemeEnd + 3;
        qsizetype authorityEnd = authorityStart;
        while (authorityEnd < result.size() && !QStringLiteral("/?#").contains(result.at(authorityEnd)))
            ++authorityEnd;
        const qsizetype at = result.lastIndexOf(QLatin1Char('@'), authorityEnd - 1);
        if (at >= authorityStart)
            result.remove(authorityStart, at + 1 - authorityStart);
        from = authorityStart;
    }
    return withoutSecretQueryValues(result);
}

namespace {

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

/// The destinations as libcups lists them: every queue, and every instance of one that
/// the user's options name.
class Dests {
public:
    Dests() : m_count(cupsGetDests2(CUPS_HTTP_DEFAULT, &m_dests)) {}
    ~Dests() { cupsFreeDests(m_count, m_dests); }
    Dests(const Dests &) = delete;
    Dests &operator=(const Dests &) = delete;

    const cups_dest_t *begin() const { return m_dests; }
    const cups_dest_t *end() const { return m_dests + m_count; }

private:
    cups_dest_t *m_dests = nullptr;
    int m_count = 0;
};

/// "queue", or "queue/instance" for an instance.
QString destName(const cups_dest_t &dest)
{
    QString name = QString::fromLocal8Bit(dest.name);
    if (dest.instance)
        name += QLatin1Char('/') + QString::fromLocal8Bit(dest.instance);
    return name;
}

QString askDefaultPrinter()
{
    for (const cups_dest_t &dest : Dests())
        if (dest.is_default)
            return destName(dest);
    return QString();
}

} // namespace

QList<PrinterEntry> CupsPrinterCatalogue::printers() const
{
    QStringList names;
    for (const cups_dest_t &dest : Dests())
        names.append(destName(dest));
    QList<PrinterEntry> entries;
    for (const QString &name : names) {
        // A URI may carry a user name and password: they are never shown.
        const cups::Dest dest = cups::namedDest(name);
        const QString uri = dest ? cups::destOption(*dest, "device-uri") : QString();
        entries.append({name, uri.isEmpty() ? name : uriWithoutCredentials(uri)});
    }
    return entries;
}

QString CupsPrinterCatalogue::defaultPrinter() const
{
    if (m_prefetchedDefault.isValid())
        return m_prefetchedDefault.takeResult();
    return askDefaultPrinter();
}

void CupsPrinterCatalogue::prefetchDefaultPrinter()
{
    // libcups keeps its connection to the server per thread. Nothing else is on the pool
    // yet when the program asks, at its start: the question starts at once.
    if (!m_prefetchedDefault.isValid())
        m_prefetchedDefault = runOnPool(askDefaultPrinter);
}

QList<QueueOption> CupsPrinterCatalogue::queueOptions(const QString &queue, const QStringList &names) const
{
    QList<QueueOption> options;
    const cups::Dest dest = cups::namedDest(queue);
    if (!dest)
        return options;
    const cups::DestInfo info(cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest.get()));
    if (!info)
        return options;
    for (const QString &name : names) {
        const QByteArray option = name.toUtf8();
        ipp_attribute_t *supported =
            cupsFindDestSupported(CUPS_HTTP_DEFAULT, dest.get(), info.get(), option.constData());
        if (!supported)
            continue;
        QueueOption entry{name, {}, cups::destOption(*dest, option.constData())};
        for (int i = 0; i < ippGetCount(supported); ++i)
            if (const QString value = attributeValue(supported, i); !value.isEmpty())
                entry.values.append(value);
        if (entry.values.isEmpty())
            continue;
        if (entry.current.isEmpty()) {
            if (ipp_attribute_t *def =
                    cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest.get(), info.get(), option.constData()))
                entry.current = attributeValue(def, 0);
        }
        options.append(entry);
    }
    return options;
}

QString CupsPrinterCatalogue::userDefault(const QString &queue, const QString &option) const
{
    const cups::Dest dest = cups::namedDest(queue);
    return dest ? cups::destOption(*dest, option.toUtf8().constData()) : QString();
}

bool CupsPrinterCatalogue::printServerAnswers() const
{
    http_t *http =
        httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 5000, nullptr);
    if (!http)
        return false;
    httpClose(http);
    return true;
}

bool CupsPrinterCatalogue::setUserDefaults(const QString &queue,
                                           const QList<std::pair<QString, QString>> &values, QString *error)
{
    cups_dest_t *dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    const auto freeDests = qScopeGuard([&] { cupsFreeDests(count, dests); });
    cups_dest_t *dest = cupsGetDest(queue.toUtf8().constData(), nullptr, count, dests);
    if (!dest) {
        if (error)
            *error = QStringLiteral("プリンタ「%1」が見つかりません。").arg(queue);
        return false;
    }
    for (const auto &[name, value] : values)
        dest->num_options = cupsAddOption(name.toUtf8().constData(), value.toUtf8().constData(),
                                          dest->num_options, &dest->options);
    if (cupsSetDests2(CUPS_HTTP_DEFAULT, count, dests) == 0)
        return true;
    if (error)
        *error = QStringLiteral("プリンタの設定を保存できません。%1").arg(cups::lastError());
    return false;
}

} // namespace platform
