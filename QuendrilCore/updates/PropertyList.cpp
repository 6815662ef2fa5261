/*
 * Parses XML property lists with QXmlStreamReader by recursive descent. parse walks to the plist
 * element and its single child, and readValue dispatches on the element name. readDictionary and
 * readArray loop over children with nextChild, calling readValue for each. All of them share one
 * reader, and where each call leaves it is where the next call expects to start. depth grows by
 * one for each nested container and is cut off at maxDepth, and read caps the input at maxFileSize
 * before parsing.
 */
#include "QuendrilCore/updates/PropertyList.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>

namespace {

// 1 MiB, or 1,048,576 bytes. read asks for one byte more to tell a file of exactly this size from
// a larger one.
constexpr qint64 maxFileSize = 1024 * 1024;
// Bounds the recursion. The top value has depth 0, so containers nested 66 deep are refused.
constexpr int maxDepth = 64;

std::optional<QVariant> readValue(QXmlStreamReader& xml, int depth);

// Reads up to the end of the current container; `onChild` gets each element's start.
bool nextChild(QXmlStreamReader& xml)
{
    // True only on a start element. An end element, non-blank text or the end of input gives
    // false, and callers tell these apart with isEndElement and hasError.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement())
            return true;
        if (xml.isEndElement())
            return false;
        if (xml.isCharacters() && !xml.isWhitespace())
            return false;
    }
    return false;
}

std::optional<QVariant> readDictionary(QXmlStreamReader& xml, int depth)
{
    QVariantMap map;
    while (nextChild(xml)) {
        // Entries must alternate between a key and a value. A non-key where a key is expected, a
        // repeated key, or a key with no element after it fails.
        if (xml.name() != u"key")
            return std::nullopt;
        // readElementText leaves the reader on the key's end element, so the nextChild call below
        // moves to the value's start.
        const QString key = xml.readElementText();
        if (xml.hasError() || map.contains(key) || !nextChild(xml))
            return std::nullopt;
        std::optional<QVariant> value = readValue(xml, depth + 1);
        if (!value)
            return std::nullopt;
        map.insert(key, std::move(*value));
    }
    // A well-formed dictionary ends the loop on its own end element; text or input that ends early
    // fails here.
    if (xml.hasError() || !xml.isEndElement())
        return std::nullopt;
    return QVariant(map);
}

std::optional<QVariant> readArray(QXmlStreamReader& xml, int depth)
{
    QVariantList list;
    while (nextChild(xml)) {
        std::optional<QVariant> value = readValue(xml, depth + 1);
        if (!value)
            return std::nullopt;
        list.append(std::move(*value));
    }
    if (xml.hasError() || !xml.isEndElement())
        return std::nullopt;
    return QVariant(list);
}

// Called with the reader on a value's start element; leaves it on the value's end element.
std::optional<QVariant> readValue(QXmlStreamReader& xml, int depth)
{
    if (depth > maxDepth)
        return std::nullopt;
    const QStringView name = xml.name();
    if (name == u"dict")
        return readDictionary(xml, depth);
    if (name == u"array")
        return readArray(xml, depth);
    // Booleans must be empty elements: <true/> is accepted, <true>x</true> is refused.
    if (name == u"true" || name == u"false") {
        const bool value = name == u"true";
        if (!xml.readElementText().isEmpty() || xml.hasError())
            return std::nullopt;
        return QVariant(value);
    }
    // The name is copied because readElementText moves the reader on.
    const QString kind = name.toString();
    const QString text = xml.readElementText();
    if (xml.hasError())
        return std::nullopt;
    if (kind == u"string")
        return QVariant(text);
    if (kind == u"integer") {
        // Integers go through decimalInteger, so "0x10" or "1e3" fail rather than being read in
        // part.
        const std::optional<qint64> number = PropertyList::decimalInteger(text.trimmed());
        return number ? std::optional(QVariant(*number)) : std::nullopt;
    }
    if (kind == u"real") {
        bool ok = false;
        const double number = text.trimmed().toDouble(&ok);
        return ok ? std::optional(QVariant(number)) : std::nullopt;
    }
    if (kind == u"data") {
        // Base64 may be wrapped over lines and indented, so spaces, tabs and line breaks are
        // removed before the strict decoding.
        QByteArray compact = text.toLatin1();
        compact.replace(' ', "").replace('\n', "").replace('\t', "").replace('\r', "");
        auto decoded =
            QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
        return decoded ? std::optional(QVariant(decoded.decoded)) : std::nullopt;
    }
    if (kind == u"date") {
        const QDateTime date = QDateTime::fromString(text.trimmed(), Qt::ISODate);
        return date.isValid() ? std::optional(QVariant(date)) : std::nullopt;
    }
    // Any other element name fails the whole parse.
    return std::nullopt;
}

} // namespace

namespace PropertyList {

std::optional<QVariant> parse(const QByteArray& bytes)
{
    QXmlStreamReader xml(bytes);
    // Entities declared in a document type are never wanted in a property list.
    xml.setEntityResolver(nullptr);
    // The first element must be plist and its first child the value; a plist with nothing inside
    // fails.
    if (!nextChild(xml) || xml.name() != u"plist" || !nextChild(xml))
        return std::nullopt;
    std::optional<QVariant> value = readValue(xml, 0);
    // After the value the reader must reach plist's end element. A second value makes nextChild
    // return true, and the parse fails.
    if (!value || nextChild(xml) || xml.hasError() || !xml.isEndElement() || xml.name() != u"plist")
        return std::nullopt;
    // Only blank text and other non-element content may follow </plist>; any element or visible
    // text fails.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() || (xml.isCharacters() && !xml.isWhitespace()))
            return std::nullopt;
    }
    if (xml.hasError())
        return std::nullopt;
    return value;
}

std::optional<QVariant> read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.read(maxFileSize + 1);
    if (bytes.size() > maxFileSize)
        return std::nullopt;
    return parse(bytes);
}

std::optional<qint64> decimalInteger(const QString& text)
{
    // \A and \z anchor the whole string, so " 12" or "12\n" fail. toLongLong then refuses values
    // outside the 64-bit range, such as 9223372036854775808.
    static const QRegularExpression shape(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    if (!shape.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional(value) : std::nullopt;
}

} // namespace PropertyList
