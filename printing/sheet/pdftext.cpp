// Text mappings of the PDF files that Qt writes, mended so that texts extract as they read.
#include "printing/sheet/sheet.h"

#include <QFile>

namespace sheet {

namespace {

/// What a mapped character should read as. Qt maps each glyph back to the lowest
/// character that the font's character map gives it, and a Japanese font draws the
/// Kangxi radicals (U+2F00..) and many CJK radical supplements (U+2E80..) with the
/// glyphs of the ideographs they look like, so "月" would read as "⽉" (U+2F49) and
/// searching for "月" would fail. A space glyph that is also the tab's reads as tab.
char16_t readable(char16_t c)
{
    if (c == u'\t')
        return u' ';
    if (c < 0x2E80 || c > 0x2FDF)
        return c;
    const QString folded = QString(QChar(c)).normalized(QString::NormalizationForm_KC);
    return folded.size() == 1 ? folded.at(0).unicode() : c;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

/// A hexadecimal string "<XXXX>" of one UTF-16 unit at `at`: rewritten in place when
/// its character reads better as another one. Returns whether it was rewritten.
bool mendUnit(QByteArray &pdf, qsizetype at)
{
    if (at + 5 >= pdf.size() || pdf.at(at) != '<' || pdf.at(at + 5) != '>')
        return false;
    int value = 0;
    for (int i = 1; i <= 4; ++i) {
        const int digit = hexValue(pdf.at(at + i));
        if (digit < 0)
            return false;
        value = value * 16 + digit;
    }
    const char16_t mended = readable(char16_t(value));
    if (mended == value)
        return false;
    const QByteArray hex = QByteArray::number(int(mended), 16).toUpper().rightJustified(4, '0');
    pdf.replace(at + 1, 4, hex);
    return true;
}

/// The positions of the hexadecimal strings between `from` and `to`, in order, with
/// whether each stands inside an array ("[...]").
struct Token {
    qsizetype at;
    bool inArray;
};
std::vector<Token> hexStrings(const QByteArray &pdf, qsizetype from, qsizetype to)
{
    std::vector<Token> tokens;
    bool inArray = false;
    for (qsizetype i = from; i < to; ++i) {
        const char c = pdf.at(i);
        if (c == '[')
            inArray = true;
        else if (c == ']')
            inArray = false;
        else if (c == '<') {
            tokens.push_back({i, inArray});
            const qsizetype close = pdf.indexOf('>', i);
            if (close < 0 || close > to)
                break;
            i = close;
        }
    }
    return tokens;
}

} // namespace

int mendTextMappings(QByteArray &pdf)
{
    int mended = 0;
    // "beginbfchar": pairs of glyph code and character.
    for (qsizetype at = pdf.indexOf("beginbfchar"); at >= 0; at = pdf.indexOf("beginbfchar", at + 1)) {
        const qsizetype end = pdf.indexOf("endbfchar", at);
        if (end < 0)
            break;
        const std::vector<Token> tokens = hexStrings(pdf, at, end);
        for (size_t i = 1; i < tokens.size(); i += 2)
            mended += mendUnit(pdf, tokens[i].at);
    }
    // "beginbfrange": first and last glyph code, then the first character of a run of
    // consecutive ones or an array with one character for each code. Only a run of one
    // character can take another character without changing the others.
    for (qsizetype at = pdf.indexOf("beginbfrange"); at >= 0; at = pdf.indexOf("beginbfrange", at + 1)) {
        const qsizetype end = pdf.indexOf("endbfrange", at);
        if (end < 0)
            break;
        const std::vector<Token> tokens = hexStrings(pdf, at, end);
        for (size_t i = 0; i + 2 < tokens.size();) {
            const qsizetype first = tokens[i].at;
            const qsizetype last = tokens[i + 1].at;
            size_t next = i + 2;
            if (tokens[next].inArray) {
                for (; next < tokens.size() && tokens[next].inArray; ++next)
                    mended += mendUnit(pdf, tokens[next].at);
            } else {
                if (pdf.mid(first, 6) == pdf.mid(last, 6))
                    mended += mendUnit(pdf, tokens[next].at);
                ++next;
            }
            i = next;
        }
    }
    return mended;
}

} // namespace sheet
