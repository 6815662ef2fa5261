/*
 * Turns a file's first bytes into a parsed header, builds the log lines for skipped add-ons and
 * puts listed add-ons in menu order. The skipped-line builders share the prefix made by `skipped`.
 * sortByName computes each name's natural-order key once, pairs it with the file, sorts the pairs
 * and moves the files back.
 */
#include "QuendrilCore/addons/AddOnListing.h"

#include "QuendrilCore/base/NaturalOrder.h"

#include <QByteArray>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

QString skipped(QStringView fileName)
{
    QString line = u"Add-on "_qs;
    line += fileName;
    return line + u" skipped: "_qs;
}

} // namespace

namespace AddOnListing {

Result<std::optional<AddOn>, AddOn::HeaderProblem> parseHeader(QByteArrayView firstBytes)
{
    // A shorter prefix is used whole. A longer one is cut to 4096 bytes, which may split a UTF-8
    // sequence at its end into a replacement character.
    return AddOn::parse(
        QString::fromUtf8(firstBytes.first(std::min(firstBytes.size(), headerBytes))));
}

QString skippedLine(QStringView fileName, const AddOn::HeaderProblem& problem)
{
    QString line = skipped(fileName);
    // Any kind other than unknownInput is reported as a pattern that does not compile.
    line += problem.kind == AddOn::HeaderProblem::Kind::unknownInput
                ? u"unknown input: "_qs
                : u"show-when does not compile: "_qs;
    return line + problem.value;
}

QString notExecutableLine(QStringView fileName)
{
    return skipped(fileName) + u"not executable (chmod +x)"_qs;
}

void sortByName(QList<AddOnFile>& files)
{
    // Files are moved into the pairs, so `files` holds moved-from entries until it is cleared and
    // refilled below.
    std::vector<std::pair<QByteArray, AddOnFile>> keyed;
    keyed.reserve(files.size());
    for (AddOnFile& file : files)
        keyed.emplace_back(NaturalOrder::sortKey(file.addOn.name), std::move(file));
    // Stable, so two add-ons of one name keep the folder's order.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    files.clear();
    for (auto& [key, file] : keyed)
        files.append(std::move(file));
}

} // namespace AddOnListing
