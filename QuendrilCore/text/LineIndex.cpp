#include "QuendrilCore/text/LineIndex.h"

#include <algorithm>

namespace {

// The scan walks the range in blocks of this many code units; each block is searched for LF and
// for CR with the vectorised character search, so a text without CR costs one more search per
// block.
constexpr qsizetype scanBlock = 4096;

// Ranges up to this long (what one key changes) are walked unit by unit: cheaper than starting
// two searches.
constexpr qsizetype shortRange = 64;

void appendBreakStarts(QStringView text, TextSpan range, QList<qsizetype>& out)
{
    const qsizetype end = std::min(range.end(), text.size());
    if (end - range.location <= shortRange) {
        for (qsizetype at = std::max<qsizetype>(range.location, 0); at < end; ++at) {
            if (text[at] == u'\n' ||
                (text[at] == u'\r' && (at + 1 == text.size() || text[at + 1] != u'\n')))
                out.append(at + 1);
        }
        return;
    }
    for (qsizetype blockStart = std::max<qsizetype>(range.location, 0); blockStart < end;
         blockStart += scanBlock) {
        const QStringView block = text.sliced(blockStart, std::min(scanBlock, end - blockStart));
        qsizetype lf = block.indexOf(u'\n');
        qsizetype cr = block.indexOf(u'\r');
        while (lf >= 0 || cr >= 0) {
            if (cr >= 0 && (lf < 0 || cr < lf)) {
                // A CR breaks the line unless an LF follows, which then ends the break.
                const qsizetype after = blockStart + cr + 1;
                if (after >= text.size() || text[after] != u'\n')
                    out.append(after);
                cr = block.indexOf(u'\r', cr + 1);
            } else {
                out.append(blockStart + lf + 1);
                lf = block.indexOf(u'\n', lf + 1);
            }
        }
    }
}

} // namespace

LineIndex::LineIndex(QStringView text)
{
    rebuild(text);
}

QList<qsizetype> LineIndex::starts() const
{
    if (m_shift == 0)
        return m_starts;
    QList<qsizetype> result = m_starts;
    for (qsizetype k = m_shiftFrom; k < result.size(); ++k)
        result[k] += m_shift;
    return result;
}

bool LineIndex::operator==(const LineIndex& other) const
{
    if (lineCount() != other.lineCount())
        return false;
    for (qsizetype k = 0; k < lineCount(); ++k) {
        if (entry(k) != other.entry(k))
            return false;
    }
    return true;
}

qsizetype LineIndex::firstAfter(qsizetype position, qsizetype from) const
{
    qsizetype low = from, high = m_starts.size();
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        if (entry(middle) <= position)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

qsizetype LineIndex::lineNumber(qsizetype position) const
{
    return firstAfter(position);
}

qsizetype LineIndex::lineStart(qsizetype position) const
{
    if (m_starts.isEmpty())
        return 0;
    return entry(std::max<qsizetype>(lineNumber(position) - 1, 0));
}

void LineIndex::rebuild(QStringView text)
{
    m_starts.clear();
    m_starts.append(0);
    appendBreakStarts(text, {0, text.size()}, m_starts);
    m_shiftFrom = m_starts.size();
    m_shift = 0;
}

void LineIndex::moveShiftTo(qsizetype index)
{
    if (m_shift != 0) {
        qsizetype* data = m_starts.data();
        for (qsizetype k = m_shiftFrom; k < index; ++k)
            data[k] += m_shift;
        for (qsizetype k = index; k < m_shiftFrom; ++k)
            data[k] -= m_shift;
    }
    m_shiftFrom = index;
}

void LineIndex::update(TextSpan editedRange, qsizetype changeInLength, QStringView text)
{
    update(editedRange, changeInLength, text, 0);
}

void LineIndex::update(TextSpan editedRange, qsizetype changeInLength, QStringView window,
                       qsizetype windowStart)
{
    // Whether a line starts at p depends on the units at p - 1 and p (a CR starts one unless an
    // LF follows), so the starts from the edit's location to its end, both included, are found
    // again: an edit beside a CR can make or split a CR LF pair. Position 0 always starts one.
    const qsizetype from = std::max<qsizetype>(editedRange.location, 1);
    const qsizetype newEnd = editedRange.end();
    const qsizetype oldEnd = newEnd - changeInLength;
    const qsizetype i = firstAfter(from - 1);
    const qsizetype j = firstAfter(oldEnd, i);

    // Entries from j on move by the change: fold it into the pending shift starting there.
    moveShiftTo(j);
    m_shift += changeInLength;

    QList<qsizetype> inserted;
    if (newEnd >= from) {
        appendBreakStarts(window, {from - 1 - windowStart, newEnd - from + 1}, inserted);
        for (qsizetype& start : inserted)
            start += windowStart;
    }
    // Reuse the removed slots for the new entries, then move the tail only once.
    const qsizetype reused = std::min(j - i, inserted.size());
    std::copy_n(inserted.cbegin(), reused, m_starts.begin() + i);
    if (j - i > reused)
        m_starts.remove(i + reused, j - i - reused);
    else if (inserted.size() > reused)
        m_starts.insert(i + reused, inserted.size() - reused, 0);
    std::copy(inserted.cbegin() + reused, inserted.cend(), m_starts.begin() + i + reused);
    m_shiftFrom = i + inserted.size();
}

QList<qsizetype> LineIndex::breakStarts(QStringView text, TextSpan range)
{
    QList<qsizetype> starts;
    appendBreakStarts(text, range, starts);
    return starts;
}
