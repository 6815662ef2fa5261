#include "QuendrilPad/editor/TypingRepaint.h"

#include <algorithm>

TypingRepaint::TypingRepaint(QWidget* viewport, const ScintillaCalls& sci, qsizetype fromByte,
                             qsizetype toByte)
    : m_viewport(viewport)
    , m_sci(sci)
{
    // Only a shown viewport with updates on repaints anything; an edit inside another one's
    // hold is that one's business.
    if (!viewport || !viewport->isVisible() || !viewport->updatesEnabled())
        return;
    m_line = m_sci.lineFromPosition(fromByte);
    if (m_sci.lineFromPosition(toByte) != m_line)
        return;
    m_lineCount = m_sci.lineCount();
    m_firstVisibleLine = m_sci.firstVisibleLine();
    m_xOffset = m_sci.xOffset();
    m_gutterWidth = m_sci.marginWidth(0);
    // The attribute rather than setUpdatesEnabled, which repaints everything when turned back
    // on; Scintilla's requests for this edit are replaced by one below.
    viewport->setAttribute(Qt::WA_UpdatesDisabled, true);
    m_holding = true;
}

TypingRepaint::~TypingRepaint()
{
    if (!m_holding || !m_viewport)
        return;
    m_viewport->setAttribute(Qt::WA_UpdatesDisabled, false);
    if (const std::optional<QRect> rect = lineRect())
        m_viewport->update(*rect);
    else
        m_viewport->update();
}

std::optional<QRect> TypingRepaint::lineRect() const
{
    if (m_sci.lineCount() != m_lineCount || m_sci.firstVisibleLine() != m_firstVisibleLine ||
        m_sci.xOffset() != m_xOffset || m_sci.marginWidth(0) != m_gutterWidth)
        return std::nullopt;
    if (m_sci.lineFromPosition(m_sci.selectionStart()) != m_line ||
        m_sci.lineFromPosition(m_sci.selectionEnd()) != m_line)
        return std::nullopt;
    const long top = m_sci.pointYFromPosition(m_sci.positionFromLine(m_line));
    const qsizetype displayLines = m_sci.displayLineOf(m_line + 1) - m_sci.displayLineOf(m_line);
    const long height = long(std::max<qsizetype>(1, displayLines)) * m_sci.textHeight();
    return QRect(0, int(top), m_viewport->width(), int(height)).intersected(m_viewport->rect());
}
