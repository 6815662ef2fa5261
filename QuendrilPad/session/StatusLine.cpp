/*
 * Shows passing messages along the bottom of the window; each holds, fades and then gives way to
 * the sticky text, and each change is reported to assistive technology. `show` and
 * `showWithAction` stamp `m_shownAt` with `now()` and start a single-shot timer. `tick` re-arms
 * that timer until the hold ends, then lowers the message label's alpha every 30 ms, and at the
 * end puts the sticky text back. An empty `m_shownAt` marks a line that shows only sticky text or
 * nothing, and both `replaceSticky` and `tick` check it. `setOpacity` fades only the message
 * label; the position label keeps the full text colour.
 */
#include "QuendrilPad/session/StatusLine.h"

#include "QuendrilPad/appearance/ThemePalette.h"
#include "QuendrilPad/session/StatusLineAccessible.h"

#include "QuendrilCore/appearance/ColorParser.h"

#include <QAccessible>
#include <QApplication>
#include <QDeadlineTimer>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// Steps of the fade: often enough to look smooth, rare enough to cost nothing.
constexpr int fadeStep = 30;

} // namespace

// The default clock is Qt's steady monotonic clock in milliseconds; replacing `now` changes every
// elapsed time that `tick` measures.
StatusLine::StatusLine(QWidget* parent)
    : QWidget(parent)
    , now([] { return QDeadlineTimer::current().deadline(); })
    , m_message(new QLabel(this))
    , m_position(new QLabel(this))
    , m_action(new QLabel(this))
    , m_fadeTimer(new QTimer(this))
    , m_textColor(QApplication::palette().color(QPalette::WindowText))
    , m_background(QApplication::palette().color(QPalette::Window))
{
    // Installs the accessibility factory (the first call only), so that Qt builds a
    // `StatusLineAccessible` for this widget.
    StatusLineAccessible::install();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(12);
    for (QLabel* label : {m_message, m_position}) {
        label->setFont(ThemePalette::systemFont(11));
        // Messages carry file names, add-on names and add-ons' error output, shown as they are.
        label->setTextFormat(Qt::PlainText);
    }
    // The message gives way; the position always shows whole.
    m_message->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_position->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    m_position->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_action->setFont(ThemePalette::systemFont(11));
    // Taller when the desktop's font DPI makes the text larger.
    setFixedHeight(
        std::max(lineHeight, int(std::ceil(QFontMetricsF(m_position->font()).height())) + 8));
    m_action->setTextFormat(Qt::RichText);
    m_action->setCursor(Qt::PointingHandCursor);
    m_action->hide();
    // The link's target is ignored: activating the link only runs the current action.
    connect(m_action, &QLabel::linkActivated, this, [this] { runAction(); });
    layout->addWidget(m_message, 1);
    layout->addWidget(m_action);
    layout->addWidget(m_position);
    // Single shot, because `tick` picks each next interval itself: the rest of the hold, or one
    // fade step.
    m_fadeTimer->setSingleShot(true);
    connect(m_fadeTimer, &QTimer::timeout, this, &StatusLine::tick);
    // Gives both labels their starting text colour in their palettes.
    setOpacity(1);
}

QString StatusLine::message() const
{
    return m_message->text();
}

QString StatusLine::position() const
{
    return m_position->text();
}

QString StatusLine::actionTitle() const
{
    return m_actionTitle;
}

void StatusLine::runAction()
{
    // Runs a copy of the action, so an action that calls `show` or `dropAction` (which clear
    // `m_run`) does not destroy the function while it runs.
    if (const std::function<void()> run = m_run)
        run();
}

void StatusLine::showWithAction(const QString& text, const QString& actionTitle,
                                std::function<void()> run)
{
    // `show` must come first: it drops any earlier action and resets `m_holdFor`. The action
    // fields set after it then stay.
    show(text);
    m_actionTitle = actionTitle;
    m_run = std::move(run);
    // The link takes the current text colour. The title is HTML-escaped because this label renders
    // rich text.
    m_action->setText(QStringLiteral("<a href=\"#\" style=\"color: %1\">%2</a>")
                          .arg(m_textColor.name(), actionTitle.toHtmlEscaped()));
    m_action->show();
    m_holdFor = showWithActionFor;
    // Restarts the timer that `show` started with 3000 ms, this time with the 10000 ms hold.
    // `tick` measures from the same `m_shownAt`.
    m_fadeTimer->start(int(m_holdFor));
}

void StatusLine::show(const QString& text)
{
    // An earlier message's action goes away with that message.
    dropAction();
    setMessage(text);
    setOpacity(1);
    // Marks a passing message. `tick` measures its hold and fade from this time.
    m_shownAt = now();
    m_fadeTimer->start(int(showFor));
}

void StatusLine::setMessage(const QString& text)
{
    m_message->setText(text);
    // With no assistive client active, no events are sent.
    if (!QAccessible::isActive())
        return;
    // The name first, so that a reader that fetches it on the show finds the new text; the
    // same message again is announced again, as a user who did the same thing twice expects.
    QAccessibleEvent name(this, QAccessible::NameChanged);
    name.setChild(0);
    QAccessible::updateAccessibility(&name);
    QAccessibleEvent shown(this,
                           text.isEmpty() ? QAccessible::ObjectHide : QAccessible::ObjectShow);
    shown.setChild(0);
    QAccessible::updateAccessibility(&shown);
}

void StatusLine::dropAction()
{
    m_actionTitle.clear();
    m_run = nullptr;
    m_action->hide();
    m_holdFor = showFor;
}

void StatusLine::showSticky(const QString& text)
{
    dropAction();
    m_stickyText = text;
    m_fadeTimer->stop();
    // With no time stamp, `replaceSticky` knows that no passing message covers the sticky text.
    m_shownAt.reset();
    setMessage(text);
    setOpacity(1);
}

void StatusLine::replaceSticky(const QString& text)
{
    m_stickyText = text;
    // While a passing message shows, the new text is only stored; `tick` shows it when the fade
    // ends.
    if (m_shownAt)
        return;
    setMessage(text);
    setOpacity(1);
}

void StatusLine::clearSticky()
{
    // Clears the label only while it still shows the sticky text; a passing message shown over it
    // is left to run out.
    if (m_stickyText && m_message->text() == *m_stickyText)
        setMessage({});
    m_stickyText.reset();
}

void StatusLine::setPosition(qsizetype line, qsizetype column)
{
    m_position->setText(QStringLiteral("Line %1, Column %2").arg(line).arg(column));
}

void StatusLine::tick()
{
    if (!m_shownAt)
        return;
    const qint64 elapsed = now() - *m_shownAt;
    if (elapsed < m_holdFor) {
        // The timer fired before the hold ended (for example at 2990 of 3000 ms), so it waits for
        // the remaining 10 ms.
        m_fadeTimer->start(int(m_holdFor - elapsed));
    } else if (elapsed < m_holdFor + fadeFor) {
        // For example, at 3200 ms with a 3000 ms hold, the opacity is 1 - 200/400 = 0.5, and the
        // next step comes 30 ms later.
        setOpacity(1.0 - double(elapsed - m_holdFor) / double(fadeFor));
        m_fadeTimer->start(fadeStep);
    } else {
        // Fade over: the line goes back to the sticky text (or to empty) at full opacity, with no
        // action and no time stamp.
        m_fadeTimer->stop();
        m_shownAt.reset();
        dropAction();
        setMessage(m_stickyText.value_or(QString()));
        setOpacity(1);
    }
}

void StatusLine::apply(const Theme& theme)
{
    // If the theme has no status-line colour, or its text does not parse, the background is the
    // theme background scaled by 0.85.
    const std::optional<RGBA> own =
        theme.statusLine ? ColorParser::parse(*theme.statusLine) : std::nullopt;
    m_background =
        own ? ThemePalette::color(*own) : ThemePalette::scaled(Theme::rgba(theme.background), 0.85);
    m_textColor = ThemePalette::faded(theme.foreground, 0.75);
    // Reapplies the current opacity, so a fade in progress goes on in the new text colour.
    setOpacity(m_opacity);
    update();
}

void StatusLine::setOpacity(double opacity)
{
    m_opacity = opacity;
    QColor faded = m_textColor;
    // Multiplies the colour's own alpha by the opacity; at 0.5 the label shows half of whatever
    // alpha the theme colour has.
    faded.setAlphaF(float(m_textColor.alphaF() * opacity));
    QPalette p = m_message->palette();
    p.setColor(QPalette::WindowText, faded);
    m_message->setPalette(p);
    // Reuses the same palette with the unfaded colour, so the position never fades.
    p.setColor(QPalette::WindowText, m_textColor);
    m_position->setPalette(p);
}

void StatusLine::paintEvent(QPaintEvent*)
{
    // Paints the theme background over the whole widget; the labels draw on top of it.
    QPainter(this).fillRect(rect(), m_background);
}
