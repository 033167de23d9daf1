/*
 * Compares papers by their measurements, since one paper can go by several names. mediaSize()
 * turns a name into width and length in hundredths of a millimetre. paperLabel() then seeks the
 * nearest known paper for display, and offeredMedia() the nearest name in a list of offered ones.
 * Both use distance() with the same tolerance, which ignores orientation. Names that bound custom
 * sizes are not papers; they only give offeredMedia() a range.
 */
#include "papersizes.h"

#include <QRegularExpression>

#include <cups/cups.h>

#include <algorithm>
#include <cstdlib>

namespace platform {

namespace {

/// Sizes closer than this (hundredths of a millimetre) are one paper: drivers round
/// them to whole points or tenths of an inch.
constexpr int kSameSizeTolerance = 150;

struct KnownPaper {
    int width; ///< hundredths of a millimetre, the shorter side
    int length;
    const char *label;
};

constexpr KnownPaper kKnownPapers[] = {
    {84100, 118900, "A0"},       {59400, 84100, "A1"},         {42000, 59400, "A2"},
    {29700, 42000, "A3"},        {21000, 29700, "A4"},         {14800, 21000, "A5"},
    {10500, 14800, "A6"},        {103000, 145600, "B0 (JIS)"}, {72800, 103000, "B1 (JIS)"},
    {51500, 72800, "B2 (JIS)"},  {36400, 51500, "B3 (JIS)"},   {25700, 36400, "B4 (JIS)"},
    {18200, 25700, "B5 (JIS)"},  {12800, 18200, "B6 (JIS)"},   {100000, 141400, "B0 (ISO)"},
    {70700, 100000, "B1 (ISO)"}, {50000, 70700, "B2 (ISO)"},   {35300, 50000, "B3 (ISO)"},
    {25000, 35300, "B4 (ISO)"},  {17600, 25000, "B5 (ISO)"},   {12500, 17600, "B6 (ISO)"},
    {10000, 14800, "はがき"},    {14800, 20000, "往復はがき"}, {8890, 12700, "L判"},
    {12700, 17780, "2L判"},      {10160, 15240, "KG判"},       {32900, 48300, "A3ノビ"},
    {21590, 27940, "Letter"},    {21590, 35560, "Legal"},      {18415, 26670, "Executive"},
    {27940, 43180, "Tabloid"},   {12000, 23500, "長形3号"},    {9000, 20500, "長形4号"},
    {24000, 33200, "角形2号"},   {11000, 22000, "封筒 DL"},    {16200, 22900, "封筒 C5"},
    {22900, 32400, "封筒 C4"},   {10478, 24130, "封筒 Com10"},
};

/// Width and length with the shorter side first.
QSize upright(QSize size)
{
    return size.width() <= size.height() ? size : size.transposed();
}

/// How far apart two papers are: the larger difference of their sides.
int distance(QSize a, QSize b)
{
    a = upright(a);
    b = upright(b);
    // The larger difference decides, so both sides must be close: A4 and Letter differ by 590 and
    // 1760, which makes them 1760 apart.
    return std::max(std::abs(a.width() - b.width()), std::abs(a.height() - b.height()));
}

} // namespace

std::optional<QSize> mediaSize(const QString &media)
{
    // The bounds would parse as ordinary sizes, so they are turned away before the lookups.
    if (media.isEmpty() || isCustomSizeBound(media))
        return std::nullopt;
    const QByteArray name = media.toUtf8();
    // Self-describing PWG names are tried first, then legacy names such as "iso-a4", then PPD
    // names such as "A4".
    const pwg_media_t *found = pwgMediaForPWG(name.constData());
    if (!found)
        found = pwgMediaForLegacy(name.constData());
    if (!found)
        found = pwgMediaForPPD(name.constData());
    if (!found || found->width <= 0 || found->length <= 0)
        return std::nullopt;
    return QSize(found->width, found->length);
}

bool isCustomSizeBound(const QString &media)
{
    return media.startsWith(QLatin1String("custom_min_")) || media.startsWith(QLatin1String("custom_max_"));
}

QString paperLabel(const QString &media)
{
    const std::optional<QSize> size = mediaSize(media);
    if (!size)
        return media;
    const KnownPaper *nearest = nullptr;
    for (const KnownPaper &paper : kKnownPapers) {
        const int apart = distance(*size, QSize(paper.width, paper.length));
        // Two known papers can both be within tolerance, so the nearest wins: 12650 × 17700 is 150
        // from B6 (ISO) but 80 from 2L判. At equal distance the earlier entry stays.
        if (apart <= kSameSizeTolerance &&
            (!nearest || apart < distance(*size, QSize(nearest->width, nearest->length))))
            nearest = &paper;
    }
    // distance() ignores orientation, so it is added to the label here: 29700 × 21000 matches A4
    // and reads "A4（横）".
    const bool lying = size->width() > size->height();
    if (nearest)
        return QString::fromUtf8(nearest->label) + (lying ? QStringLiteral("（横）") : QString());
    // The size as the name writes it, in its own unit.
    static const QRegularExpression stated(QStringLiteral("_([0-9.]+)x([0-9.]+)(mm|in)$"));
    // A name ending in "_8x10in" reads "8 × 10 in" here; the line below would give 203.2 × 254 mm.
    if (const QRegularExpressionMatch m = stated.match(media); m.hasMatch())
        return QStringLiteral("%1 × %2 %3").arg(m.captured(1), m.captured(2), m.captured(3));
    return QStringLiteral("%1 × %2 mm").arg(size->width() / 100.0).arg(size->height() / 100.0);
}

std::optional<QString> offeredMedia(const QStringList &offered, const QString &wanted)
{
    const std::optional<QSize> size = mediaSize(wanted);
    // A name without a known size cannot be compared, so it goes back unchanged, as does one that
    // is offered literally.
    if (offered.contains(wanted) || !size)
        return wanted;
    std::optional<QString> nearest;
    // One above the tolerance, so the strict comparison below still accepts a paper exactly 150
    // away and keeps the first of equals.
    int nearestApart = kSameSizeTolerance + 1;
    std::optional<QSize> smallest, largest; // the bounds of the sizes made to order
    bool namesPaper = false;
    for (const QString &name : offered) {
        if (isCustomSizeBound(name)) {
            const QByteArray bound = name.toUtf8();
            // Parsed directly because mediaSize() refuses bounds. The numbers are copied out at
            // once, as the next lookup may reuse the storage behind the pointer.
            if (const pwg_media_t *parsed = pwgMediaForPWG(bound.constData()))
                (name.startsWith(QLatin1String("custom_min_")) ? smallest : largest) =
                    QSize(parsed->width, parsed->length);
            continue;
        }
        const std::optional<QSize> paper = mediaSize(name);
        if (!paper)
            continue;
        namesPaper = true;
        if (const int apart = distance(*paper, *size); apart < nearestApart) {
            nearest = name;
            nearestApart = apart;
        }
    }
    if (nearest)
        return nearest;
    if (!namesPaper && !smallest && !largest)
        return wanted; // the queue says nothing of its paper
    // Both bounds must be present, and they are inclusive. Width is compared with width and length
    // with length, without turning the paper upright as distance() does.
    if (smallest && largest && size->width() >= smallest->width() && size->height() >= smallest->height() &&
        size->width() <= largest->width() && size->height() <= largest->height())
        return wanted;
    // The list does describe its paper, and neither a name nor the custom range fits the wanted
    // size.
    return std::nullopt;
}

} // namespace platform
