/*
 * Builds the strip for a recorded note and keeps it in step with the player. Clicks go out to the
 * player or to the removal callback; the player's changed signal comes back through refresh(),
 * which sets the play button and the waveform's progress. Colours are applied apart from that, at
 * construction and on each palette change.
 */
#include "PendingVoiceNoteView.h"

#include "SymbolIcons.h"
#include "TevraPalette.h"
#include "ViewStyle.h"
#include "VoiceNotePlayer.h"
#include "VoicePlayButton.h"
#include "VoiceWav.h"
#include "VoiceWaveform.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace tevra {

using namespace Qt::StringLiterals;

// The arguments are moved into the members, so the body reads note_, path_ and onRemove_.
PendingVoiceNoteView::PendingVoiceNoteView(VoiceNote note, std::optional<QString> path,
                                           VoiceNotePlayer* player, std::function<void()> onRemove,
                                           QWidget* parent)
    : QWidget(parent), note_(std::move(note)), path_(std::move(path)), player_(player),
      onRemove_(std::move(onRemove)) {
    setObjectName(u"pendingVoiceNote"_s);
    setAttribute(Qt::WA_TranslucentBackground);
    ViewStyle::setToolTip(this,
                          u"Plays on this computer only: the agent gets the words in the message box."_s);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(8);

    play_ = new VoicePlayButton(VoicePlayButton::Look::plain, this);
    play_->setObjectName(u"pendingVoiceNotePlay"_s);
    connect(play_, &QAbstractButton::clicked, this, [this] {
        // A note without a file of the store's plays nothing, as a missing file would.
        if (player_ && path_)
            player_->toggle(note_, *path_);
    });
    row->addWidget(play_, 0, Qt::AlignVCenter);

    // The invalid second colour is a placeholder: applyColours() sets both colours before the
    // constructor ends.
    waveform_ = new VoiceWaveform(note_.peaks, 16, TevraPalette::rust(), QColor(), this);
    row->addWidget(waveform_, 0, Qt::AlignVCenter);

    duration_ = ViewStyle::label(durationText(note_.durationMs), ViewStyle::caption(), this);
    row->addWidget(duration_, 0, Qt::AlignVCenter);

    remove_ = new QToolButton(this);
    remove_->setObjectName(u"pendingVoiceNoteRemove"_s);
    remove_->setAutoRaise(true);
    remove_->setCursor(Qt::PointingHandCursor);
    remove_->setFocusPolicy(Qt::TabFocus);
    ViewStyle::setToolTip(remove_, u"Remove the voice note. The words stay in the message box."_s);
    remove_->setAccessibleName(u"Remove voice note"_s);
    const double side = SymbolIcons::sideForPointSize(13);
    remove_->setIconSize(QSize(int(side + 0.5), int(side + 0.5)));
    remove_->setStyleSheet(u"QToolButton { border: none; padding: 0; background: transparent; }"_s);
    connect(remove_, &QToolButton::clicked, this, [this] {
        // The callback may be empty, and calling an empty std::function would throw.
        if (onRemove_)
            onRemove_();
    });
    row->addWidget(remove_, 0, Qt::AlignVCenter);

    // Must follow the creation of the waveform, label and remove button, which it uses without
    // null tests.
    applyColours();
    if (player_)
        connect(player_, &VoiceNotePlayer::changed, this, &PendingVoiceNoteView::refresh);
    // Picks up the present state, as the note may already be playing when the strip is built.
    refresh();
}

QString PendingVoiceNoteView::durationText(qint64 durationMs) {
    // Divides as a double, so 61500 ms reaches clock() as 61.5 s rather than 61.
    return u"Voice note · "_s + VoiceWav::clock(double(durationMs) / 1000.0);
}

void PendingVoiceNoteView::refresh() {
    // The player is asked about this note in particular; while it plays another one the button
    // shows as stopped. Without a player the strip shows stopped at progress 0.
    const bool playing = player_ && player_->isPlaying(note_);
    play_->setPlaying(playing);
    waveform_->setProgress(player_ ? player_->progress(note_) : 0.0);
}

void PendingVoiceNoteView::applyColours() {
    const QColor secondary = ViewStyle::secondary(palette());
    waveform_->setColours(TevraPalette::rust(), ViewStyle::faded(secondary, 0.35));
    // Changes a copy of the label's own palette. Setting it on the label sends this widget no
    // PaletteChange, so applyColours() does not call itself again.
    QPalette pal = duration_->palette();
    pal.setColor(QPalette::WindowText, secondary);
    duration_->setPalette(pal);
    remove_->setIcon(SymbolIcons::icon(u"xmark.circle.fill"_s, secondary));
}

void PendingVoiceNoteView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // waveform_ is null until the constructor makes it, so an earlier palette change is skipped
    // here.
    if (event->type() == QEvent::PaletteChange && waveform_)
        applyColours();
}

void PendingVoiceNoteView::paintEvent(QPaintEvent*) {
    // Margins a container sets lie outside the strip.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(contentsRect()), 8, 8);
    // The colour is read from the palette at each paint, so applyColours() need not cover the
    // background.
    p.fillPath(shape, ViewStyle::faded(ViewStyle::primary(palette()), 0.06));
}

} // namespace tevra
