#include "QuendrilCore/sheets/TextBuffer.h"

#include <algorithm>

namespace {

// Past this many edits that did not merge, they are applied rather than held.
constexpr qsizetype mostHeld = 64;

} // namespace

TextBuffer& TextBuffer::operator=(QString text)
{
    m_text = std::move(text);
    m_held.clear();
    m_heldGrowth = 0;
    m_awaiting = false;
    return *this;
}

QString TextBuffer::ownCopy(const QString& text)
{
    QString own;
    own.reserve(text.size() + std::max<qsizetype>(4096, text.size() / 64));
    own.append(text);
    return own;
}

std::optional<QString> TextBuffer::textToCopy()
{
    if (size() < holdFrom || m_awaiting || m_text.isDetached())
        return std::nullopt;
    m_awaiting = true;
    return m_text;
}

QChar TextBuffer::at(qsizetype i) const
{
    // From the newest edit back: a unit inside one's replacement is its own, one after it stood
    // where the replaced units ended.
    for (qsizetype k = m_held.size() - 1; k >= 0; --k) {
        const Held& edit = m_held[k];
        if (i < edit.lower)
            continue;
        if (i < edit.lower + edit.replacement.size())
            return edit.replacement[i - edit.lower];
        i += (edit.upper - edit.lower) - edit.replacement.size();
    }
    return m_text.at(i);
}

QString TextBuffer::mid(qsizetype position, qsizetype count) const
{
    if (m_held.isEmpty())
        return m_text.mid(position, count);
    QString units(count, Qt::Uninitialized);
    for (qsizetype k = 0; k < count; ++k)
        units[k] = at(position + k);
    return units;
}

void TextBuffer::replace(qsizetype lower, qsizetype upper, const QString& replacement)
{
    const bool shared = m_awaiting && !m_text.isDetached();
    if (shared || m_text.size() >= holdFrom) {
        if (merge(lower, upper, replacement))
            return;
        if (shared || m_held.size() < mostHeld) {
            m_held.append({lower, upper, replacement});
            m_heldGrowth += replacement.size() - (upper - lower);
            return;
        }
    }
    settle();
    m_text.replace(lower, upper - lower, replacement);
}

bool TextBuffer::merge(qsizetype lower, qsizetype upper, const QString& replacement)
{
    if (m_held.isEmpty())
        return false;
    // Where the last held edit's replacement lies in the text as it reads now.
    Held& last = m_held.last();
    const qsizetype start = last.lower;
    const qsizetype end = start + last.replacement.size();
    if (lower < start || lower > end)
        return false;
    if (upper <= end) {
        last.replacement.replace(lower - start, upper - lower, replacement);
    } else {
        // Reaching past it: the units beyond were not replaced by it yet, so it covers them too.
        last.replacement.truncate(lower - start);
        last.replacement.append(replacement);
        last.upper += upper - end;
    }
    m_heldGrowth += replacement.size() - (upper - lower);
    return true;
}

bool TextBuffer::awaitCopy()
{
    m_awaiting = !m_text.isDetached();
    return m_awaiting;
}

bool TextBuffer::adopt(const QString& handedOut, QString copy)
{
    if (m_text.isDetached() || m_text.constData() != handedOut.constData() ||
        m_text.size() != handedOut.size() || copy.size() != handedOut.size())
        return false;
    applyHeld(copy, m_held);
    m_text = std::move(copy);
    m_held.clear();
    m_heldGrowth = 0;
    m_awaiting = false;
    return true;
}

void TextBuffer::settle() const
{
    m_awaiting = false;
    if (m_held.isEmpty())
        return;
    applyHeld(m_text, m_held);
    m_held.clear();
    m_heldGrowth = 0;
}

void TextBuffer::applyHeld(QString& text, const QList<Held>& held)
{
    for (const Held& edit : held)
        text.replace(edit.lower, edit.upper - edit.lower, edit.replacement);
}
