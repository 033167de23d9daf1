#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

// Paper sizes as the print system names them (PWG media names such as
// "iso_a4_210x297mm", "custom_256.47x363.01mm_256.47x363.01mm") and as people know them.

namespace platform {

/// The PWG media names of the two papers that the sheet prints on.
inline const QString kMediaA4 = QStringLiteral("iso_a4_210x297mm");
inline const QString kMediaJisB4 = QStringLiteral("jis_b4_257x364mm");

/// Width and length of a media name in hundredths of a millimetre; nullopt for a name
/// that names no size (a range bound "custom_min_…", a tray, an unknown word).
std::optional<QSize> mediaSize(const QString &media);

/// The paper as people know it ("A4", "B4 (JIS)", "はがき", "L判", "Letter", with "（横）"
/// when the name gives it lying), else its size as the name states it ("16 × 20 in").
QString paperLabel(const QString &media);

/// Whether a media name is a bound of the sizes that a queue makes to order
/// ("custom_min_…", "custom_max_…") rather than a paper.
bool isCustomSizeBound(const QString &media);

/// The name under which a queue that offers `offered` takes the paper `wanted`: the same
/// name, or the offered paper of the same size within the 1.5 mm that drivers round
/// sizes by (a PPD's JIS B4 of 727 × 1029 pt is custom_256.47x363.01mm), or `wanted`
/// itself where the queue makes sizes to order between its custom bounds or names no
/// paper at all. nullopt when the queue cannot take that paper.
std::optional<QString> offeredMedia(const QStringList &offered, const QString &wanted);

} // namespace platform
