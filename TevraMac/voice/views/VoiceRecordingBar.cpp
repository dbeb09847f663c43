/*
 * Shows one chat's take in a single row whose widgets switch between recording and transcribing.
 * Two signals drive it: the controller's sessionChanged goes through followSession, which filters
 * and stores the session, to showSession, which picks the visible widgets; the meter's changed
 * goes to showMeter for the time and levels. session_ is a copy, so the bar can go on drawing its
 * take after the controller has dropped it. The Cancel button is the one way back to the
 * controller.
 */
#include "VoiceRecordingBar.h"

#include "BlinkingDot.h"
#include "BusySpinner.h"
#include "HiddenFromAccessibility.h"
#include "LiveLevelBars.h"
#include "ViewStyle.h"
#include "VoiceMeter.h"
#include "VoiceWav.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>

namespace tevra {

using namespace Qt::StringLiterals;

namespace {

// Labels draw their text with WindowText and buttons with ButtonText, so setting both serves
// either kind of widget.
void setInk(QWidget* w, const QColor& colour) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, colour);
    pal.setColor(QPalette::ButtonText, colour);
    w->setPalette(pal);
}

} // namespace

// The widgets for all phases are built once, in row order; later only their visibility changes.
VoiceRecordingBar::VoiceRecordingBar(VoiceNoteController* voice, ChatKey key, QWidget* parent)
    : QWidget(parent), voice_(voice), meter_(voice ? voice->meter() : nullptr), key_(std::move(key)) {
    setObjectName(u"voiceRecordingBar"_s);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(36);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(10);

    spinner_ = new BusySpinner(BusySpinner::kSmall, this);
    HiddenFromAccessibility::hide(spinner_); // "Transcribing…" beside it says it
    row->addWidget(spinner_, 0, Qt::AlignVCenter);
    transcribing_ = ViewStyle::label(u"Transcribing…"_s, ViewStyle::body(), this);
    row->addWidget(transcribing_, 0, Qt::AlignVCenter);

    dot_ = new BlinkingDot(this);
    row->addWidget(dot_, 0, Qt::AlignVCenter);
    time_ = ViewStyle::label(VoiceWav::preciseClock(0), ViewStyle::body(), this);
    time_->setObjectName(u"voiceRecordingTime"_s);
    // Room for the widest time, so the bars do not shift as the digits change.
    time_->setMinimumWidth(time_->fontMetrics().horizontalAdvance(
                               VoiceWav::preciseClock(88.88).replace(QRegularExpression(u"\\d"_s), u"8"_s)) +
                           2);
    row->addWidget(time_, 0, Qt::AlignVCenter);
    levels_ = new LiveLevelBars(this);
    row->addWidget(levels_, 1, Qt::AlignVCenter);

    // The flexible space before Cancel while transcribing, at least 8 wide.
    gap_ = new QWidget(this);
    gap_->setMinimumWidth(8);
    gap_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    row->addWidget(gap_, 1);

    callout_ = ViewStyle::label(QString(), ViewStyle::font(12), this);
    row->addWidget(callout_, 0, Qt::AlignVCenter);

    cancel_ = new QPushButton(u"Cancel"_s, this);
    cancel_->setObjectName(u"voiceRecordingCancel"_s);
    cancel_->setFlat(true);
    cancel_->setCursor(Qt::PointingHandCursor);
    cancel_->setFocusPolicy(Qt::TabFocus);
    ViewStyle::setToolTip(cancel_, u"Throw the recording away (Esc)"_s);
    cancel_->setAccessibleName(u"Cancel"_s);
    cancel_->setFont(ViewStyle::body());
    // The adjacent literals are joined before arg runs, so %1 and %2 are filled in across both
    // rules.
    cancel_->setStyleSheet(
        u"QPushButton { border: none; padding: 0 2px; background: transparent; color: %1; }"
        u"QPushButton:pressed { color: %2; }"_s.arg(ViewStyle::red().name(),
                                                    ViewStyle::red().darker(130).name()));
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (voice_)
            voice_->cancel();
    });
    row->addWidget(cancel_, 0, Qt::AlignVCenter);

    setInk(transcribing_, ViewStyle::secondary(palette()));
    if (voice_)
        connect(voice_, &VoiceNoteController::sessionChanged, this, &VoiceRecordingBar::followSession);
    if (meter_)
        connect(meter_, &VoiceMeter::changed, this, &VoiceRecordingBar::showMeter);
    followSession();
    // followSession draws nothing when there is no session of this chat. The spinner, gap, callout
    // and Cancel would then appear together with the bar, so they are hidden here.
    if (!session_)
        showSession();
    // Reads the meter at once, so a bar made in the middle of a take does not show zero until the
    // next change.
    showMeter();
}

QColor VoiceRecordingBar::timeColour(double elapsed, const QPalette& palette) {
    // The limit itself already counts as late: 79.9 keeps the normal colour, 80 is orange.
    return elapsed < kWarnSeconds ? ViewStyle::primary(palette) : ViewStyle::orange();
}

QSize VoiceRecordingBar::minimumSizeHint() const {
    const QSize s = QWidget::minimumSizeHint();
    // A row that needs 28 still asks for 36, and one that needs 44 keeps 44.
    return QSize(s.width(), std::max(s.height(), 36));
}

void VoiceRecordingBar::followSession() {
    if (!voice_)
        return;
    const auto& current = voice_->session();
    // The composer removes the bar when the take ends or belongs to another chat; until
    // then it keeps showing the last state of its own take.
    if (!current || current->key != key_)
        return;
    if (session_ == current)
        return;
    // Stored first, because showSession reads session_ and not the controller.
    session_ = current;
    showSession();
}

// Holding shows the dot, time, levels and callout; locked swaps the callout for Cancel;
// transcribing shows the spinner, its text, the gap and Cancel. Without a session only the dot,
// time and levels remain.
void VoiceRecordingBar::showSession() {
    const bool transcribingNow = session_ && session_->phase == VoiceNoteController::Phase::transcribing;
    const bool locked = session_ && session_->phase == VoiceNoteController::Phase::locked;
    spinner_->setVisible(transcribingNow);
    transcribing_->setVisible(transcribingNow);
    // The gap and the levels both have stretch 1 and are shown in turn, so one of them always
    // pushes what follows to the right edge.
    gap_->setVisible(transcribingNow);
    dot_->setVisible(!transcribingNow);
    time_->setVisible(!transcribingNow);
    levels_->setVisible(!transcribingNow);
    cancel_->setVisible(transcribingNow || locked);
    const bool holding = session_ && session_->phase == VoiceNoteController::Phase::holding;
    callout_->setVisible(holding);
    if (holding) {
        const bool outside = session_->outside;
        callout_->setText(outside ? u"Let go to cancel"_s : u"Release outside this field to cancel"_s);
        setInk(callout_, outside ? ViewStyle::red() : ViewStyle::secondary(palette()));
    }
}

// Runs at every meter change whatever the phase, so the hidden time and levels stay current too.
// Without a meter the last values stand.
void VoiceRecordingBar::showMeter() {
    if (!meter_)
        return;
    time_->setText(VoiceWav::preciseClock(meter_->elapsed()));
    // Set again each time, which is how the colour turns at the limit without a timer of its own.
    setInk(time_, timeColour(meter_->elapsed(), palette()));
    levels_->setLevels(meter_->levels());
}

void VoiceRecordingBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-pixel inset puts the middle of the 1-wide outline at 0.5, so it covers the pixel
    // from 0 to 1 and is not cut off at the edge.
    shape.addRoundedRect(QRectF(contentsRect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.fillPath(shape, ViewStyle::textBackground(palette()));
    p.setPen(QPen(ViewStyle::separator(palette()), 1));
    p.drawPath(shape);
}

} // namespace tevra
