/*
 * Implements the longer ScintillaCalls calls, which set or read the default style, the caret and
 * selection look, and the view's fixed settings. Strings, buffers and QColor values go to
 * SendScintilla directly; integer arguments go through send.
 */
#include "QuendrilPad/editor/ScintillaCalls.h"

#include <QFont>

#include <cmath>

void ScintillaCalls::setDefaultStyle(const QFont& font, const QColor& foreground,
                                     const QColor& background) const
{
    // The name is held in a named array so that the pointer passed to Scintilla stays valid for
    // the call.
    const QByteArray family = font.family().toUtf8();
    m_editor->SendScintilla(QsciScintillaBase::SCI_STYLESETFONT,
                            static_cast<uintptr_t>(QsciScintillaBase::STYLE_DEFAULT),
                            family.constData());
    // Scintilla takes fractional sizes in hundredths of a point, so 10.5 pt is sent as 1050.
    send(QsciScintillaBase::SCI_STYLESETSIZEFRACTIONAL, QsciScintillaBase::STYLE_DEFAULT,
         qsizetype(std::lround(font.pointSizeF() * 100)));
    send(QsciScintillaBase::SCI_STYLESETBOLD, QsciScintillaBase::STYLE_DEFAULT, font.bold());
    send(QsciScintillaBase::SCI_STYLESETITALIC, QsciScintillaBase::STYLE_DEFAULT, font.italic());
    m_editor->SendScintilla(QsciScintillaBase::SCI_STYLESETBACK,
                            static_cast<unsigned long>(QsciScintillaBase::STYLE_DEFAULT),
                            background);
    m_editor->SendScintilla(QsciScintillaBase::SCI_STYLESETFORE,
                            static_cast<unsigned long>(QsciScintillaBase::STYLE_DEFAULT),
                            foreground);
    // This copies the default style to every other style, so it must come after the default is
    // complete; any style set earlier loses its own settings here.
    send(QsciScintillaBase::SCI_STYLECLEARALL);
}

QFont ScintillaCalls::defaultFont() const
{
    const int style = QsciScintillaBase::STYLE_DEFAULT;
    // The name and its terminating NUL.
    QByteArray family(send(QsciScintillaBase::SCI_STYLEGETFONT, style) + 1, '\0');
    // With no buffer, the call above returned the name's length; this second call fills the
    // buffer.
    m_editor->SendScintilla(QsciScintillaBase::SCI_STYLEGETFONT, static_cast<unsigned long>(style),
                            static_cast<void*>(family.data()));
    QFont font(QString::fromUtf8(family.constData()));
    // This undoes the scaling done by setDefaultStyle, so 1050 reads back as 10.5 pt.
    font.setPointSizeF(double(send(QsciScintillaBase::SCI_STYLEGETSIZEFRACTIONAL, style)) / 100);
    font.setBold(send(QsciScintillaBase::SCI_STYLEGETBOLD, style) != 0);
    font.setItalic(send(QsciScintillaBase::SCI_STYLEGETITALIC, style) != 0);
    return font;
}

void ScintillaCalls::setCaret(const QColor& color, int width) const
{
    m_editor->SendScintilla(QsciScintillaBase::SCI_SETCARETFORE, color);
    send(QsciScintillaBase::SCI_SETCARETWIDTH, width);
}

void ScintillaCalls::setSelectionBackground(const RGBA& selection) const
{
    // A selection foreground of 0 leaves the text in its own style colours, so only the background
    // marks the selection.
    send(QsciScintillaBase::SCI_SETSELFORE, 0, 0);
    m_editor->SendScintilla(QsciScintillaBase::SCI_SETSELBACK, 1UL, color(selection));
    // An alpha below 1 is scaled to 0 to 255, so 0.4 becomes 102; an opaque colour turns blending
    // off.
    send(QsciScintillaBase::SCI_SETSELALPHA, selection.a < 1
                                                 ? qsizetype(std::lround(selection.a * 255))
                                                 : qsizetype(QsciScintillaBase::SC_ALPHA_NOALPHA));
}

void ScintillaCalls::configureForEditor() const
{
    // Scintilla keeps no undo of its own here, and anything it collected before is dropped.
    send(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 0);
    send(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    // Only the before-notices and container notices are delivered, and the change tracking is
    // built on them.
    send(QsciScintillaBase::SCI_SETMODEVENTMASK, QsciScintillaBase::SC_MOD_BEFOREINSERT |
                                                     QsciScintillaBase::SC_MOD_BEFOREDELETE |
                                                     QsciScintillaBase::SC_MOD_CONTAINER);
    allocateUnitIndex();
    send(QsciScintillaBase::SCI_SETMULTIPLESELECTION, 0);
    send(QsciScintillaBase::SCI_SETADDITIONALSELECTIONTYPING, 0);
    send(QsciScintillaBase::SCI_SETPASTECONVERTENDINGS, 0);
    send(QsciScintillaBase::SCI_SETLAYOUTCACHE, QsciScintillaBase::SC_CACHE_PAGE);
    // Shown annotations make every inserted line be laid out (and wrapped) during the insertion
    // to find its height; the editor has none.
    send(QsciScintillaBase::SCI_ANNOTATIONSETVISIBLE, QsciScintillaBase::ANNOTATION_HIDDEN);
    m_editor->SendScintilla(QsciScintillaBase::SCI_SETREPRESENTATION, "\xe2\x80\xa8", "LS");
}
