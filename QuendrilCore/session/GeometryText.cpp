/*
 * Prints and parses the brace forms of sizes and rectangles. The text functions join
 * shortestNumber strings with braces and ", ". The parsers drive a Reader, which walks the text
 * with a single cursor; each call skips spaces and then takes one brace, comma or number. A parse
 * succeeds only when nothing but spaces follows the last closing brace.
 */
#include "QuendrilCore/session/GeometryText.h"

#include <QLocale>

#include <cmath>

namespace {

class Reader {
public:
    explicit Reader(QStringView text) : m_text(text) {}

    bool expect(QChar c)
    {
        // Only U+0020 counts as a blank, so a tab or line break fails the match.
        skipBlanks();
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }

    std::optional<double> number()
    {
        skipBlanks();
        const qsizetype start = m_at;
        while (m_at < m_text.size() && (m_text[m_at].isDigit() || m_text[m_at] == u'-' ||
                                        m_text[m_at] == u'+' || m_text[m_at] == u'.' ||
                                        m_text[m_at] == u'e' || m_text[m_at] == u'E'))
            ++m_at;
        bool ok = false;
        const double value = m_text.sliced(start, m_at - start).toDouble(&ok);
        // Infinite values are refused, so an overflowing exponent such as "1e999" never yields a
        // width.
        if (!ok || !std::isfinite(value))
            return std::nullopt;
        return value;
    }

    bool atEnd()
    {
        skipBlanks();
        return m_at == m_text.size();
    }

    std::optional<GeometryText::Size> pair()
    {
        if (!expect(u'{'))
            return std::nullopt;
        const auto first = number();
        if (!first || !expect(u','))
            return std::nullopt;
        const auto second = number();
        if (!second || !expect(u'}'))
            return std::nullopt;
        return GeometryText::Size{*first, *second};
    }

private:
    void skipBlanks()
    {
        while (m_at < m_text.size() && m_text[m_at] == u' ')
            ++m_at;
    }

    QStringView m_text;
    qsizetype m_at = 0;
};

} // namespace

namespace GeometryText {

QString shortestNumber(double value)
{
    // -0.0 equals 0, so negative zero prints as "0" rather than "-0".
    if (value == 0)
        return QStringLiteral("0");
    // FloatingPointShortest gives the fewest digits that read back as the same double, so 0.1
    // prints "0.1".
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString sizeText(Size size)
{
    return u'{' + shortestNumber(size.width) + u", " + shortestNumber(size.height) + u'}';
}

QString rectText(Rect rect)
{
    return u"{{" + shortestNumber(rect.x) + u", " + shortestNumber(rect.y) + u"}, {" +
           shortestNumber(rect.width) + u", " + shortestNumber(rect.height) + u"}}";
}

std::optional<Size> parseSize(QStringView text)
{
    Reader reader(text);
    const auto size = reader.pair();
    if (!size || !reader.atEnd())
        return std::nullopt;
    return size;
}

std::optional<Rect> parseRect(QStringView text)
{
    Reader reader(text);
    if (!reader.expect(u'{'))
        return std::nullopt;
    const auto origin = reader.pair();
    if (!origin || !reader.expect(u','))
        return std::nullopt;
    const auto size = reader.pair();
    if (!size || !reader.expect(u'}') || !reader.atEnd())
        return std::nullopt;
    // pair returns a Size, so the origin's x and y arrive in its width and height.
    return Rect{origin->width, origin->height, size->width, size->height};
}

} // namespace GeometryText
