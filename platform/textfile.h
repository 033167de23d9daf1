#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace platform {

/// Shift_JIS text as Windows writes it (code page 932, through glibc iconv "CP932").
/// Characters that code page 932 cannot hold are written as decimal numeric character
/// references ("&#128512;") and turned back when read, so no text is lost.
namespace cp932 {
QByteArray encode(const QString &text);
QString decode(const QByteArray &bytes);
/// True when code page 932 has a code for the character.
bool canEncode(char32_t codePoint);
} // namespace cp932

/// Text files in code page 932: every line ends in CR LF, no byte-order mark.
namespace textfile {
/// Writes the lines, each followed by CR LF, replacing the file atomically.
bool writeLines(const QString &path, const QStringList &lines, QString *error = nullptr);
/// Writes bytes, replacing the file atomically (write beside, then rename).
bool writeBytes(const QString &path, const QByteArray &bytes, QString *error = nullptr);
/// Most bytes that `readLines` reads unless told otherwise.
inline constexpr qint64 kMaxLinesBytes = 64 * 1024 * 1024;
/// Most bytes of a slot's memo file that is read: memos hold a slot's text.
inline constexpr qint64 kMaxMemoBytes = 1024 * 1024;
/// Reads the file and splits it at CR LF; a final CR LF does not start another line.
/// A name that is not a regular file, or a file beyond `maxBytes`, is refused with a
/// reason naming it.
std::optional<QStringList> readLines(const QString &path, QString *error = nullptr,
                                     qint64 maxBytes = kMaxLinesBytes);
} // namespace textfile

} // namespace platform
