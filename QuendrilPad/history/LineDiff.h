#pragma once

#include <QList>
#include <QStringView>

// The lines that differ between two texts, worked out by libgit2's diff (the one place that
// library is used). Lines are numbered from 0 and end where the editor ends them (LF, CR LF or a
// lone CR), so the numbers are the editor's; a change of line ending alone is not a change.
//
//   LineDiff diff = LineDiff::compare(u"a\nb\nc", u"a\nB\nc");
//   diff.removed == {1}; diff.added == {1};
struct LineDiff {
    // Lines of the older text that are not in the newer one.
    QList<qsizetype> removed;
    // Lines of the newer text that are not in the older one.
    QList<qsizetype> added;

    [[nodiscard]] bool isEmpty() const { return removed.isEmpty() && added.isEmpty(); }
    [[nodiscard]] static LineDiff compare(QStringView older, QStringView newer);

    bool operator==(const LineDiff&) const = default;
};
