// Sync tools' file names: any name parses to an original without markers in the same folder, a
// marker put on any name is recognised and peeled off again, and neither a sheet's name nor its
// conflict copy is ever taken for one of the tools' own files, while their temporary names
// around any name always are.
#include "FuzzInput.h"

#include "QuendrilCore/sheets/ConflictCopy.h"
#include "QuendrilCore/sheets/SheetName.h"
#include "QuendrilCore/sheets/SyncToolFiles.h"

#include <QDateTime>

namespace {

QString digits(const uint8_t*& data, size_t& size, int count)
{
    QString out;
    for (int i = 0; i < count; ++i) {
        out += QChar(u'0' + (size ? data[0] % 10 : i % 10));
        if (size)
            ++data, --size;
    }
    return out;
}

// A marker as the tools write it, chosen and filled in by the fuzz bytes.
QString marker(ConflictCopy::Marker kind, const uint8_t*& data, size_t& size)
{
    using Marker = ConflictCopy::Marker;
    const uint8_t shape = size ? data[0] : 0;
    switch (kind) {
    case Marker::syncConflict: {
        QString id;
        for (int i = 0; i < 7; ++i) {
            const uint8_t b = i < int(size) ? data[i] : uint8_t(i);
            id += QChar(b % 36 < 10 ? u'0' + b % 36 : u'A' + b % 36 - 10);
        }
        return u".sync-conflict-" + digits(data, size, 8) + u'-' + digits(data, size, 6) + u'-' +
               id;
    }
    case Marker::conflictedCopy: {
        QString owner;
        if (shape & 1)
            owner = QStringLiteral("Ann O'Neil's ");
        QString copy = u" (" + owner + u"conflicted copy " + digits(data, size, 4) + u'-' +
                       digits(data, size, 2) + u'-' + digits(data, size, 2);
        if (shape & 2)
            copy += u' ' + digits(data, size, 6);
        if (shape & 4)
            copy += u" (" + digits(data, size, 1 + shape % 3) + u')';
        return copy + u')';
    }
    case Marker::conflict:
        return shape & 8 ? u" (conflict " + digits(data, size, 1 + shape % 2) + u')'
                         : QStringLiteral(" (conflict)");
    }
    return {};
}

QString extension(uint8_t bits)
{
    QString ext = QStringLiteral(".txt");
    for (int i = 1; i < 4; ++i) {
        if (bits & (1 << i))
            ext[i] = ext[i].toUpper();
    }
    return ext;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FuzzInput input(data, size);
    const QString& name = input.text;
    const auto control = [&](int i) { return size > size_t(i) ? data[i] : uint8_t(0); };

    // Any name: the original carries no marker and sits in the same folder.
    const std::optional<ConflictCopy> copy = ConflictCopy::parse(name);
    const std::optional<QString> original = ConflictCopy::originalPath(u"/notes/" + name);
    if (name.contains(u'/'))
        return 0;
    FUZZ_CHECK(copy.has_value() == original.has_value());
    if (copy) {
        FUZZ_CHECK(copy->originalName.size() < name.size());
        FUZZ_CHECK(copy->originalName.endsWith(name.last(4)));
        FUZZ_CHECK(name.startsWith(copy->originalName.chopped(4)));
        FUZZ_CHECK(!ConflictCopy::parse(copy->originalName));
        FUZZ_CHECK(*original == u"/notes/" + copy->originalName);
    }

    // A marker put on the fuzz text (as the stem) before an extension.
    const QString& stem = name;
    const auto kind = ConflictCopy::Marker(control(0) % 3);
    const QString ext = extension(control(1));
    const uint8_t* rest = data + std::min<size_t>(size, 4);
    size_t restSize = size - std::min<size_t>(size, 4);
    const QString marked = stem + marker(kind, rest, restSize) + ext;
    const std::optional<ConflictCopy> markedCopy = ConflictCopy::parse(marked);
    if (!stem.isEmpty()) {
        FUZZ_CHECK(markedCopy.has_value());
        FUZZ_CHECK(markedCopy->marker == kind);
        const std::optional<ConflictCopy> inner = ConflictCopy::parse(QString(stem + ext));
        FUZZ_CHECK(markedCopy->originalName == (inner ? inner->originalName : stem + ext));
    }

    // A sheet's name and its conflict copy are sheets; the tools' temporary names are not.
    const QDateTime date = QDateTime::fromSecsSinceEpoch(
        qint64(quint32(control(0) | control(1) << 8 | control(2) << 16 | control(3) << 24)) * 7,
        Qt::UTC);
    const QString sheet = SheetName::fileName(date, {}, QTimeZone::utc());
    const QString sheetCopy = sheet.chopped(4) + marker(kind, rest, restSize) + u".txt";
    FUZZ_CHECK(ConflictCopy::parse(sheetCopy)->originalName == sheet);
    for (const QString& ok : {sheet, sheetCopy})
        FUZZ_CHECK(!SyncToolFiles::isToolFile(ok.toUtf8()));
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)SyncToolFiles::isToolFile(bytes);
    for (const QByteArray& middle : {bytes, sheet.toUtf8()}) {
        if (middle.isEmpty())
            continue;
        const QByteArray temporaries[] = {
            ".syncthing." + middle + ".tmp", "~syncthing~" + middle + ".tmp",
            ".sync_" + middle + ".db",       middle + ".!sync",
            ".~lock." + middle + '#',        '.' + middle + ".~" + QByteArray::number(size, 16)};
        for (const QByteArray& temporary : temporaries)
            FUZZ_CHECK(SyncToolFiles::isToolFile(temporary));
    }
    return 0;
}
