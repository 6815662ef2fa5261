// Prints, as one JSON line, how large the editor, its line numbers and the status line are drawn
// on this display, in device pixels, for tests that compare them across the desktop's font
// scaling (Xft.dpi, QT_FONT_DPI, QT_SCALE_FACTOR are read at start).
//   quendril-editor-metrics

#include "QuendrilCore/appearance/BuiltInThemes.h"
#include "QuendrilCore/appearance/Settings.h"
#include "QuendrilPad/editor/QuendrilTextView.h"
#include "QuendrilPad/editor/TextViewEditor.h"
#include "QuendrilPad/session/StatusLine.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Settings settings;
    settings.lineNumbers = true;
    settings.fontSize = 16;
    TextViewEditor editor(settings, BuiltInThemes::light());
    editor.scrollView()->resize(600, 400);
    editor.scrollView()->show();
    editor.load(QStringLiteral("line\n").repeated(999), 0, 0);
    StatusLine status;
    status.QWidget::show();
    QApplication::processEvents();

    QuendrilTextView& view = *editor.textView();
    const double ratio = view.devicePixelRatioF();
    const auto sci = [&](unsigned int message, unsigned long w = 0) {
        return double(view.SendScintilla(message, w));
    };
    // The tallest of the status line's labels: its text.
    double statusText = 0;
    for (const QLabel* label : status.findChildren<QLabel*>())
        statusText = std::max(statusText, QFontMetricsF(label->font()).height());
    const QJsonObject metrics{
        {QStringLiteral("ratio"), ratio},
        {QStringLiteral("logicalDpi"), view.logicalDpiY()},
        {QStringLiteral("lineHeight"), sci(QsciScintillaBase::SCI_TEXTHEIGHT) * ratio},
        {QStringLiteral("margin"), sci(QsciScintillaBase::SCI_GETMARGINWIDTHN) * ratio},
        {QStringLiteral("statusText"), statusText * ratio},
        {QStringLiteral("statusHeight"), status.height() * ratio},
    };
    std::printf("%s\n", QJsonDocument(metrics).toJson(QJsonDocument::Compact).constData());
    return 0;
}
