// Text mappings of the PDF files that Qt writes, mended so that texts extract as they
// were written.
#include "printing/sheet/sheet.h"

#include <QFile>

#include <algorithm>

namespace sheet {

void DrawnText::add(const QRawFont &font, quint32 glyph, char32_t character)
{
    auto known =
        std::find_if(m_fonts.begin(), m_fonts.end(), [&font](const Font &f) { return f.raw == font; });
    if (known == m_fonts.end())
        known = m_fonts.insert(m_fonts.end(), Font{font, {}});
    known->characters.try_emplace(glyph, character);
}

std::map<char32_t, char32_t> DrawnText::renames() const
{
    std::map<char32_t, char32_t> renames;
    for (const Font &font : m_fonts) {
        // The PDF writer names each glyph by the lowest character of the basic plane
        // that the font's map takes to it; the surrogates reach no glyph on their own.
        std::map<quint32, char32_t> lowest;
        for (const auto &[from, to] : {std::pair<char16_t, char16_t>{1, 0xD7FF}, {0xE000, 0xFFFF}}) {
            QString characters(int(to - from) + 1, Qt::Uninitialized);
            for (int c = from; c <= to; ++c)
                characters[c - from] = QChar(char16_t(c));
            QList<quint32> glyphs = font.raw.glyphIndexesForString(characters);
            for (qsizetype i = 0; i < glyphs.size() && i < characters.size(); ++i) {
                const quint32 glyph = glyphs.at(i);
                if (glyph != 0 && font.characters.count(glyph))
                    lowest.try_emplace(glyph, char32_t(from + i));
            }
        }
        for (const auto &[glyph, written] : font.characters) {
            const auto named = lowest.find(glyph);
            if (named != lowest.end() && named->second != written)
                renames.try_emplace(named->second, written);
        }
    }
    return renames;
}

namespace {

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
bool mendUnit(QByteArray &pdf, qsizetype at, const std::map<char32_t, char32_t> &renames)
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
    const auto found = renames.find(char32_t(value));
    // A character beyond the basic plane takes two units, which the string has no room for.
    if (found == renames.end() || found->second > 0xFFFF || found->second == char32_t(value))
        return false;
    const int mended = int(found->second);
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

int mendTextMappings(QByteArray &pdf, const std::map<char32_t, char32_t> &renames)
{
    int mended = 0;
    // "beginbfchar": pairs of glyph code and character.
    for (qsizetype at = pdf.indexOf("beginbfchar"); at >= 0; at = pdf.indexOf("beginbfchar", at + 1)) {
        const qsizetype end = pdf.indexOf("endbfchar", at);
        if (end < 0)
            break;
        const std::vector<Token> tokens = hexStrings(pdf, at, end);
        for (size_t i = 1; i < tokens.size(); i += 2)
            mended += mendUnit(pdf, tokens[i].at, renames);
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
                    mended += mendUnit(pdf, tokens[next].at, renames);
            } else {
                if (pdf.mid(first, 6) == pdf.mid(last, 6))
                    mended += mendUnit(pdf, tokens[next].at, renames);
                ++next;
            }
            i = next;
        }
    }
    return mended;
}

} // namespace sheet
