/*
 * Builds a one-row hint with an icon, text, an optional settings button and a close button. The
 * label cannot limit itself to two lines, so an event filter watches it for resizes and fitText()
 * breaks and shortens the text for the new width through twoLines(). The full text stays in hint_,
 * so each fit starts from the whole.
 */
#include "VoiceHintLine.h"

#include "SymbolIcons.h"
#include "SystemMicrophone.h"
#include "ViewStyle.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextLayout>
#include <QToolButton>

namespace tevra {

using namespace Qt::StringLiterals;

// An empty openSettings is replaced by the system's own, so the click handler can call
// openSettings_ without testing it.
VoiceHintLine::VoiceHintLine(VoiceNoteController* voice, VoiceNoteController::Hint hint,
                             OpenSettings openSettings, QWidget* parent)
    : QWidget(parent), voice_(voice), hint_(std::move(hint)),
      openSettings_(openSettings ? std::move(openSettings)
                                 : OpenSettings([] { return SystemMicrophone::openSettings(); })) {
    setObjectName(u"voiceHint"_s);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setFont(ViewStyle::caption());
    const QColor colour = ink();

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);

    icon_ = new QLabel(this);
    const double side = SymbolIcons::sideForPointSize(ViewStyle::caption().pixelSize());
    icon_->setPixmap(SymbolIcons::pixmap(iconSymbol(), side, colour, devicePixelRatioF()));
    icon_->setFixedSize(int(side + 0.5), int(side + 0.5));
    row->addWidget(icon_, 0, Qt::AlignVCenter);

    text_ = ViewStyle::label(hint_.text, ViewStyle::caption(), this);
    // Screen readers get the full text, even when the visible text is cut.
    text_->setAccessibleName(hint_.text);
    text_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Lets the label become narrower than its text; fitText() then shortens what is shown.
    text_->setMinimumWidth(40);
    QPalette pal = text_->palette();
    pal.setColor(QPalette::WindowText, colour);
    text_->setPalette(pal);
    text_->installEventFilter(this);
    row->addWidget(text_, 1, Qt::AlignVCenter);

    if (hint_.opensMicrophoneSettings) {
        settings_ = new QPushButton(u"Open Sound Settings"_s, this);
        settings_->setObjectName(u"voiceHintSettings"_s);
        settings_->setFlat(true);
        settings_->setCursor(Qt::PointingHandCursor);
        settings_->setFocusPolicy(Qt::TabFocus);
        settings_->setFont(ViewStyle::caption());
        settings_->setStyleSheet(
            u"QPushButton { border: none; padding: 0; background: transparent; color: %1; }"
            u"QPushButton:disabled { color: %2; }"_s.arg(palette().color(QPalette::Highlight).name(),
                                                         ViewStyle::secondary(palette()).name()));
        connect(settings_, &QPushButton::clicked, this, [this] {
            // The hint stays: it goes when it times out or is closed.
            if (!openSettings_()) {
                // A false result means nothing could be opened, so the button is disabled and its
                // tooltip says why.
                settings_->setEnabled(false);
                ViewStyle::setToolTip(settings_, u"No sound settings were found on this computer."_s);
            }
        });
        row->addWidget(settings_, 0, Qt::AlignVCenter);
    }

    close_ = new QToolButton(this);
    close_->setObjectName(u"voiceHintDismiss"_s);
    close_->setAutoRaise(true);
    close_->setCursor(Qt::PointingHandCursor);
    close_->setFocusPolicy(Qt::TabFocus);
    close_->setAccessibleName(u"Dismiss"_s);
    const double cross = SymbolIcons::sideForPointSize(9);
    close_->setIconSize(QSize(int(cross + 0.5), int(cross + 0.5)));
    close_->setIcon(SymbolIcons::icon(u"xmark"_s, colour));
    close_->setStyleSheet(u"QToolButton { border: none; padding: 2px; background: transparent; }"_s);
    connect(close_, &QToolButton::clicked, this, [this] {
        if (voice_)
            voice_->dismissHint();
    });
    row->addWidget(close_, 0, Qt::AlignVCenter);
}

QString VoiceHintLine::iconSymbol() const {
    return hint_.isError ? u"exclamationmark.circle"_s : u"mic"_s;
}

QColor VoiceHintLine::ink() const {
    return hint_.isError ? ViewStyle::red() : ViewStyle::secondary(palette());
}

QString VoiceHintLine::twoLines(const QString& text, const QFont& font, int width) {
    // Before the label has a width there is nothing to fit to.
    if (width <= 0 || text.isEmpty())
        return text;
    // Three lines never hold more characters than a few per pixel of their width: only
    // that much of a long text is laid out.
    const qsizetype room = qsizetype(width) * 8 + 64;
    // At width 200 the limit is 1664 characters. A longer text counts as cut even if its head
    // happens to fit.
    const bool longer = text.size() > room;
    const QString head = longer ? text.left(room) : text;
    QTextLayout layout(head, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<QPair<int, int>> lines;
    // The third line is not shown; finding one tells that the text needs more than two.
    while (lines.size() < 3) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        lines.append({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    // Past this test at least one line exists: a text that gave none has returned, and a cut head
    // is not empty.
    if (lines.size() <= 1 && !longer)
        return text;
    const QString first = head.mid(lines[0].first, lines[0].second).trimmed();
    // The label does not wrap by itself: a text of two lines is broken here.
    if (lines.size() == 2 && !longer)
        return first + u'\n' + head.mid(lines[1].first).trimmed();
    const QFontMetrics metrics(font);
    // A single line here means that the text was longer than the limit, so it ends in an ellipsis.
    if (lines.size() < 2)
        return metrics.elidedText(first + QChar(0x2026), Qt::ElideRight, width);
    // Takes all the rest, not just the second line, so eliding can fill the width. Folding the
    // white space keeps line breaks out of it.
    const QString rest = head.mid(lines[1].first).simplified();
    // The rest always ends in an ellipsis: something was cut.
    QString second = metrics.elidedText(rest, Qt::ElideRight, width);
    // The rest fitted once its white space was folded, so elidedText() added no ellipsis. Add one
    // and fit again.
    if (second == rest)
        second = metrics.elidedText(rest + QChar(0x2026), Qt::ElideRight, width);
    if (!second.endsWith(QChar(0x2026)))
        second += QChar(0x2026);
    return first + u'\n' + second;
}

void VoiceHintLine::fitText() {
    const int width = text_->width();
    // New text may change the label's height and bring another resize. The width is stored before
    // setText(), so a resize at the same width ends here.
    if (width == fittedWidth_)
        return;
    fittedWidth_ = width;
    const QString shown = twoLines(hint_.text, text_->font(), width);
    text_->setText(shown);
    // White space is folded on both sides, so a break put in between two words does not count as a
    // cut.
    const bool cut = QString(shown).replace(u'\n', u' ').simplified() != hint_.text.simplified();
    // An empty string clears the tooltip left from a narrower width.
    ViewStyle::setToolTip(text_, cut ? hint_.text : QString());
}

bool VoiceHintLine::eventFilter(QObject* watched, QEvent* event) {
    // Qt sends Resize after the geometry has changed, so fitText() can read the new width from the
    // label.
    if (watched == text_ && event->type() == QEvent::Resize)
        fitText();
    return QWidget::eventFilter(watched, event);
}

} // namespace tevra
