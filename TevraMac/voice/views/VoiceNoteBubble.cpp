/*
 * Shows a sent recording and keeps the bubble in step with two outside sources, the player's state
 * and the file on disk. Updates run through refresh, which is called by the player's changed
 * signal, a click, a show event and a recheck queued from painting. It reads both sources and
 * passes the results to the play button, the waveform and the time label. present_ keeps the
 * answer of the last look, which painting compares with a new one.
 */
#include "VoiceNoteBubble.h"

#include "TevraPalette.h"
#include "ViewStyle.h"
#include "VoiceNotePlayer.h"
#include "VoicePlayButton.h"
#include "VoiceWav.h"
#include "VoiceWaveform.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

namespace tevra {

using namespace Qt::StringLiterals;

VoiceNoteBubble::VoiceNoteBubble(VoiceNote note, std::optional<QString> path, VoiceNotePlayer* player,
                                 QWidget* parent)
    : QWidget(parent), note_(std::move(note)), path_(std::move(path)), player_(player) {
    setObjectName(u"voiceNoteBubble"_s);
    setAttribute(Qt::WA_TranslucentBackground);
    ViewStyle::setToolTip(
        this,
        u"Your voice message. It plays on this computer only: the agent and your other devices got the words."_s);
    setAccessibleName(u"Voice message, "_s + VoiceWav::clock(double(note_.durationMs) / 1000.0));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 7, 10, 7);
    row->setSpacing(10);

    play_ = new VoicePlayButton(VoicePlayButton::Look::disc, this);
    play_->setObjectName(u"voiceNoteBubblePlay"_s);
    connect(play_, &QAbstractButton::clicked, this, [this] {
        if (player_ && path_)
            player_->toggle(note_, *path_);
        refresh();
    });
    row->addWidget(play_, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    waveform_ = new VoiceWaveform(note_.peaks, 20, Qt::white, ViewStyle::faded(Qt::white, 0.42), this);
    column->addWidget(waveform_, 0, Qt::AlignLeft);
    time_ = ViewStyle::label(QString(), ViewStyle::caption2(), this);
    QPalette pal = time_->palette();
    pal.setColor(QPalette::WindowText, ViewStyle::faded(Qt::white, 0.85));
    time_->setPalette(pal);
    column->addWidget(time_, 0, Qt::AlignLeft);
    row->addLayout(column);

    if (player_)
        connect(player_, &VoiceNotePlayer::changed, this, &VoiceNoteBubble::refresh);
    refresh();
}

QString VoiceNoteBubble::timeText(qint64 durationMs, double progress, bool present) {
    if (!present)
        return u"No longer on this computer"_s;
    // Progress is a fraction of the length, and 0 stands for not started. With 8000 ms, 0.25 gives
    // 2 seconds, while 0 counts as 1.0 and gives the full 8.
    const double shown = progress > 0 ? progress : 1.0;
    return VoiceWav::clock(shown * double(durationMs) / 1000.0);
}

bool VoiceNoteBubble::lookForFile() const {
    return path_ && QFileInfo::exists(*path_);
}

void VoiceNoteBubble::refresh() {
    present_ = lookForFile();
    const bool playing = player_ && player_->isPlaying(note_);
    const double progress = player_ ? player_->progress(note_) : 0.0;
    play_->setPlaying(playing);
    play_->setEnabled(present_);
    waveform_->setProgress(progress);
    time_->setText(timeText(note_.durationMs, progress, present_));
}

void VoiceNoteBubble::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The file may have gone while the bubble was hidden, and no signal tells of that.
    refresh();
}

void VoiceNoteBubble::paintEvent(QPaintEvent*) {
    // Every redraw looks at the file: a recording deleted while the thread is open turns
    // the bubble unplayable at its next redraw.
    if (lookForFile() != present_ && !recheckQueued_) {
        // refresh changes child widgets, so it is put off until painting is over. present_ stays
        // outdated until then, and without the flag each further redraw would queue another
        // recheck. With this as the timer's context, a bubble deleted in the meantime is not
        // called.
        recheckQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            recheckQueued_ = false;
            refresh();
        });
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(contentsRect()), 14, 14);
    p.fillPath(shape, TevraPalette::rust());
}

} // namespace tevra
