/*
 * Builds the composer's column once, then keeps it in step with the hub by reading the hub's state
 * again whenever something signals a change. Signals from the composer model, the hub and the
 * voice controller lead to refresh, or to refreshVoice, which creates and drops the voice widgets
 * and then calls refresh itself. User actions go the other way: typing, submitting, pasting and
 * the buttons call the hub, and the widgets follow when the model signals back. The choice of
 * buttons and whether sending is possible are worked out from current state in small const
 * methods, so no flags have to be kept up to date.
 */
#include "ComposerBar.h"

#include "AgentControlsModel.h"
#include "ChatControlsStrip.h"
#include "ChatHub.h"
#include "ComposerAttachmentStrip.h"
#include "ComposerTextView.h"
#include "PasteboardAttachments.h"
#include "Shortcuts.h"
#include "SymbolIcons.h"
#include "TevraPalette.h"
#include "ViewStyle.h"
#include "VoiceNotePlayer.h"
#include "VoiceNoteStore.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tevra {

namespace {

constexpr int kSendSide = 30;
constexpr int kAttachSide = 20;

// The rounded field behind the text view.
class FieldFrame : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The half-pixel inset centres the 1-pixel outline on whole pixels. Without it, half of
        // the line would fall outside the widget and be clipped.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        p.fillPath(shape, ViewStyle::textBackground(palette()));
        p.setPen(QPen(ViewStyle::separator(palette()), 1));
        p.drawPath(shape);
    }
};

QToolButton* plainButton(const QString& objectName, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(objectName);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; }"));
    return b;
}

} // namespace

ComposerBar::ComposerBar(ChatHub& hub, const ChatKey& key, VoiceNoteController* voice,
                         ComposerVoiceViews voiceViews, QWidget* parent)
    : QWidget(parent), hub_(hub), key_(key), voice_(voice), voiceViews_(std::move(voiceViews)) {
    setObjectName(QStringLiteral("composerBar"));
    setAccessibleName(QStringLiteral("Composer"));
    // The bar never grows beyond its size hint vertically, so spare height goes to its neighbours.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    hub_.setPictureConverter(&PasteboardAttachments::toPng);

    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(18, 10, 18, 10);
    column_->setSpacing(4);

    controls_ = new ChatControlsStrip(hub_.agentControls(), key_, hub_.agent(key_), this);
    controls_->setContentsMargins(25, 0, 0, 2);
    controls_->setOnOpen([this] {
        // The selection is read when the strip opens, not when the bar is built. With nothing
        // selected, or a host that is not ready, nothing is loaded.
        const auto& selected = hub_.selection();
        if (selected && hub_.isReady(selected->hostId))
            hub_.agentControls().load(selected->hostId, hub_.agent(*selected), selected->sessionId);
    });
    controls_->setOnPicked([this] { hub_.composer()->requestFocus(); });
    column_->addWidget(controls_);

    // Why files were not attached, right where they were meant to go.
    attachmentError_ = new QWidget(this);
    attachmentError_->setObjectName(QStringLiteral("composerAttachmentError"));
    auto* errorRow = new QHBoxLayout(attachmentError_);
    errorRow->setContentsMargins(34, 0, 0, 2);
    errorRow->setSpacing(6);
    auto* errorSymbol = new QLabel(attachmentError_);
    errorSymbol->setPixmap(SymbolIcons::pixmap(QStringLiteral("exclamationmark.circle.fill"),
                                               SymbolIcons::sideForPointSize(11), ViewStyle::red(),
                                               devicePixelRatioF()));
    errorRow->addWidget(errorSymbol, 0, Qt::AlignTop);
    attachmentErrorText_ = ViewStyle::wrapping(QString(), ViewStyle::caption(), attachmentError_);
    attachmentErrorText_->setObjectName(QStringLiteral("composerAttachmentErrorText"));
    QPalette ep = attachmentErrorText_->palette();
    ep.setColor(QPalette::WindowText, ViewStyle::red());
    attachmentErrorText_->setPalette(ep);
    errorRow->addWidget(attachmentErrorText_, 1);
    attachmentError_->hide();
    column_->addWidget(attachmentError_);

    attachments_ = new ComposerAttachmentStrip(this);
    attachments_->setOnRemove([this](const QUuid& id) { hub_.removeAttachment(id); });
    auto* attachmentsRow = new QHBoxLayout;
    attachmentsRow->setContentsMargins(34, 0, 0, 2);
    attachmentsRow->addWidget(attachments_);
    column_->addLayout(attachmentsRow);

    inputRow_ = new QWidget(this);
    row_ = new QHBoxLayout(inputRow_);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(8);

    attach_ = plainButton(QStringLiteral("composerAttach"), inputRow_);
    attach_->setIcon(SymbolIcons::icon(QStringLiteral("paperclip"), ViewStyle::secondary(palette())));
    attach_->setIconSize(QSize(kAttachSide, kAttachSide));
    ViewStyle::setToolTip(
        attach_, QStringLiteral("Attach files. You can also drop files on the chat or paste a screenshot (") +
                     Shortcuts::text(Shortcuts::paste()) + QStringLiteral(")."));
    attach_->setAccessibleName(QStringLiteral("Attach files"));
    connect(attach_, &QToolButton::clicked, this, &ComposerBar::chooseFiles);
    // Aligned to the bottom like the field and the other buttons, so the buttons stay beside the
    // last line as the text grows up to its eight lines.
    row_->addWidget(attach_, 0, Qt::AlignBottom);

    field_ = new FieldFrame(inputRow_);
    field_->setObjectName(QStringLiteral("composerField"));
    auto* fieldLayout = new QVBoxLayout(field_);
    fieldLayout->setContentsMargins(8, 3, 8, 3);
    text_ = new ComposerTextView(field_);
    text_->setMaxLines(8);
    // The model's text goes in before the change callback is set, so this first fill cannot be
    // reported back to the hub as typing.
    text_->showText(hub_.composer()->text());
    text_->setOnTextChanged([this](const QString& t) { hub_.userTyped(t); });
    text_->setOnSubmit([this] { hub_.send(); });
    text_->setOnPasteFiles([this](const QList<QUrl>& files) { hub_.attach(files); });
    text_->setOnPasteImage([this](const QByteArray& data) { hub_.attachImage(data); });
    fieldLayout->addWidget(text_);
    // Lies over the text view as a child of the field but outside its layout, so refresh has to
    // size and place it. Mouse events pass through it, so a click on the prompt lands in the text
    // view.
    placeholder_ = ViewStyle::label(QString(), ComposerTextView::textFont(), field_);
    placeholder_->setObjectName(QStringLiteral("composerPrompt"));
    placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
    placeholder_->setAccessibleName(QString());
    QPalette pp = placeholder_->palette();
    pp.setColor(QPalette::WindowText, ViewStyle::secondary(palette()));
    placeholder_->setPalette(pp);
    row_->addWidget(field_, 1, Qt::AlignBottom);

    // mic_ stays null without a voice controller or without a factory for the button, which is why
    // refresh tests it.
    if (voice_ && voiceViews_.micButton) {
        mic_ = voiceViews_.micButton(*voice_, key_, inputRow_);
        row_->addWidget(mic_, 0, Qt::AlignBottom);
    }

    send_ = plainButton(QStringLiteral("composerSend"), inputRow_);
    send_->setIconSize(QSize(kSendSide, kSendSide));
    ViewStyle::setToolTip(send_, QStringLiteral("Send (Return). Shift+Return starts a new line."));
    send_->setAccessibleName(QStringLiteral("Send"));
    connect(send_, &QToolButton::clicked, this, [this] { hub_.send(); });
    row_->addWidget(send_, 0, Qt::AlignBottom);
    column_->addWidget(inputRow_);

    hint_ = ViewStyle::wrapping(QString(), ViewStyle::caption(), this);
    hint_->setObjectName(QStringLiteral("composerHint"));
    QPalette hp = hint_->palette();
    hp.setColor(QPalette::WindowText, ViewStyle::secondary(palette()));
    hint_->setPalette(hp);
    column_->addWidget(hint_);

    ComposerModel* composer = hub_.composer();
    connect(composer, &ComposerModel::textChanged, this, [this](const QString& t) {
        text_->showText(t);
        refresh();
    });
    connect(composer, &ComposerModel::attachmentsChanged, this, &ComposerBar::refresh);
    connect(composer, &ComposerModel::attachmentErrorChanged, this, &ComposerBar::refresh);
    connect(composer, &ComposerModel::voiceNoteChanged, this, &ComposerBar::refreshVoice);
    connect(composer, &ComposerModel::focusTokenChanged, text_, &ComposerTextView::setFocusToken);
    connect(&hub_, &ChatHub::connectionsChanged, this, &ComposerBar::refresh);
    if (voice_) {
        connect(voice_, &VoiceNoteController::sessionChanged, this, &ComposerBar::refreshVoice);
        connect(voice_, &VoiceNoteController::hintChanged, this, &ComposerBar::refreshVoice);
        connect(voice_, &VoiceNoteController::availableChanged, this, &ComposerBar::refresh);
    }
    // A text view that wants another height changes the bar's size hint, and the parent layout has
    // to be told.
    connect(text_, &ComposerTextView::wantedHeightChanged, this, [this] { updateGeometry(); });
    // The claim is in place before the current token is handed over. The guarded pointer makes it
    // answer false once the model is gone.
    text_->setFocusClaim(
        [composer = QPointer<ComposerModel>(composer)] { return composer && composer->claimFocus(); });
    text_->setFocusToken(composer->focusToken());
    // Fills in the first state. It has to come last, since refresh touches widgets from all over
    // the column.
    refreshVoice();
}

// The file panel has no parent, so it would outlive the bar if it were not deleted here. dialog_
// clears itself when the panel closes, so a closed one is not deleted twice.
ComposerBar::~ComposerBar() {
    if (dialog_)
        dialog_->deleteLater();
}

// The controller can be recording for another chat; only a session with this bar's key counts.
bool ComposerBar::recordingHere() const {
    return voice_ && voice_->session() && voice_->session()->key == key_;
}

// Text of nothing but spaces or line breaks counts as empty, while a single attached file is
// enough without text. Neither helps while the host is not ready.
bool ComposerBar::canSend() const {
    return hub_.isReady(key_.hostId) &&
           (!hub_.composer()->text().trimmed().isEmpty() || !hub_.composer()->attachments().isEmpty());
}

// The order of the tests decides. Recording comes first, so text already typed cannot swap the
// microphone away in the middle of a recording. With voice available, an empty composer gives mic,
// one attached file gives micAndSend, and typing "hi" beside that file gives send.
ComposerBar::TrailingMode ComposerBar::trailingMode() const {
    if (recordingHere())
        return TrailingMode::mic;
    if (!voice_ || !voice_->available())
        return TrailingMode::send;
    if (!hub_.composer()->text().trimmed().isEmpty())
        return TrailingMode::send;
    if (hub_.composer()->voiceNote() || !hub_.composer()->attachments().isEmpty())
        return TrailingMode::micAndSend;
    return TrailingMode::mic;
}

// A remote host whose connection can no longer be looked up gets a general wording instead of a
// name.
QString ComposerBar::place() const {
    if (hub_.remoteHostIds().contains(key_.hostId)) {
        const auto c = hub_.connection(key_.hostId);
        return c ? c->name : QStringLiteral("that computer");
    }
    return QStringLiteral("this computer");
}

QString ComposerBar::placeholderText() const {
    return QStringLiteral("Message ") + ChatSummary::agentName(hub_.agent(key_)) + QChar(0x2026);
}

// Works everything out from the hub's present state, so a signal can call it without saying what
// changed. It sets, shows and hides widgets but creates none of the voice widgets; those come from
// refreshVoice.
void ComposerBar::refresh() {
    const bool ready = hub_.isReady(key_.hostId);
    const bool recording = recordingHere();
    controls_->setAgent(hub_.agent(key_));
    controls_->setReady(ready);
    controls_->setPlace(place());

    const QList<ComposerAttachment>& files = hub_.composer()->attachments();
    attachments_->setAttachments(files);
    attachments_->setVisible(!files.isEmpty());
    const std::optional<QString>& refused = hub_.composer()->attachmentError();
    attachmentErrorText_->setText(refused.value_or(QString()));
    attachmentError_->setAccessibleName(refused.value_or(QString()));
    // Visibility follows whether there is an error at all, not whether its text is empty.
    attachmentError_->setVisible(refused.has_value());

    // The recording bar takes the place of the attach button and the field. Hiding them leaves the
    // text in the model, so it is there again afterwards.
    attach_->setVisible(!recording);
    field_->setVisible(!recording);
    placeholder_->setText(placeholderText());
    // Unlike canSend, this does not trim: a single space hides the prompt although there is still
    // nothing to send.
    placeholder_->setVisible(hub_.composer()->text().isEmpty());
    placeholder_->adjustSize();
    // 8 and 3 are the margins of the field's layout set in the constructor, and the inset brings
    // the prompt down to the first line of text. A change to those margins has to be made here
    // too.
    placeholder_->move(8, 3 + ComposerTextView::kVerticalInset);
    placeholder_->raise();

    const TrailingMode mode = trailingMode();
    // Each button is hidden only in the mode that belongs to the other, so micAndSend shows both.
    if (mic_)
        mic_->setVisible(mode != TrailingMode::send);
    send_->setVisible(mode != TrailingMode::mic);
    const bool can = canSend();
    send_->setEnabled(can);
    // The icon is drawn in a fixed colour, so the faded look of a disabled button is chosen here.
    // Text typed while the host is not ready shows the button faded.
    const QColor colour = can ? TevraPalette::rust() : ViewStyle::faded(ViewStyle::secondary(palette()), 0.5);
    send_->setIcon(SymbolIcons::icon(QStringLiteral("arrow.up.circle.fill"), colour));

    // The hint: why the host cannot take a message, else this chat's voice hint.
    QString hint;
    if (!ready)
        hint = hub_.notReadyHint(key_.hostId);
    hint_->setText(hint);
    hint_->setVisible(!hint.isEmpty());
    // A voice hint gives way while the host is not ready, so it never stands beside the hint
    // above.
    if (voiceHint_)
        voiceHint_->setVisible(ready && !recording);
}

// Creates and drops the recording bar, the waiting note and the voice hint to match the current
// state. Each comes from a factory in voiceViews_, and a factory that was not given leaves its
// part out.
void ComposerBar::refreshVoice() {
    const bool recording = recordingHere();
    // Made once per recording and then left alone, since this method also runs on each later
    // change of the session. It goes in front of the row with the stretch that the hidden field
    // gives up.
    if (recording && !recordingBar_ && voiceViews_.recordingBar) {
        recordingBar_ = voiceViews_.recordingBar(*voice_, key_, inputRow_);
        row_->insertWidget(0, recordingBar_, 1, Qt::AlignBottom);
    } else if (!recording && recordingBar_) {
        // Deleted on a later turn, as the recording may have been ended by a button on the bar
        // itself.
        recordingBar_->deleteLater();
        recordingBar_ = nullptr;
    }

    // Rebuilt only when what they show changes, so a note that plays keeps playing.
    const auto& note = hub_.composer()->voiceNote();
    // The waiting note steps aside while this chat records and is built again afterwards if it is
    // still there.
    const std::optional<VoiceNote> wantedNote =
        note && !recording && voiceViews_.pendingNote ? note : std::optional<VoiceNote>();
    // The second half covers a wanted note that has no widget yet although it equals the one
    // remembered.
    if (wantedNote != shownNote_ || (wantedNote && !pendingNote_)) {
        // Its own remove button may be what brought us here: it goes on a later turn.
        if (pendingNote_) {
            pendingNote_->hide();
            pendingNote_->deleteLater();
        }
        pendingNote_ = nullptr;
        shownNote_ = wantedNote;
    }
    if (wantedNote && !pendingNote_) {
        // Only the last part of the stored path is used, inside the store's directory:
        // "notes/a.m4a" becomes "a.m4a". A name without a slash is kept whole, because lastIndexOf
        // gives -1 and the cut then starts at 0.
        const QString file = hub_.voiceNotes().directory() + QLatin1Char('/') +
                             note->file.mid(note->file.lastIndexOf(QLatin1Char('/')) + 1);
        VoiceNotePlayer* player = voice_ ? voice_->player() : nullptr;
        // Copied for the callback below: the reference points at the composer's note, which
        // removal changes.
        const VoiceNote shown = *note;
        pendingNote_ = voiceViews_.pendingNote(
            shown, file, player,
            [this, shown] {
                // Playback stops before the note is removed. The controller is tested again
                // because it may have gone since the view was built.
                if (voice_ && voice_->player())
                    voice_->player()->stop(shown);
                hub_.removeVoiceNote();
            },
            this);
        pendingNote_->setContentsMargins(34, 0, 0, 2);
        // The place is looked up from the input row, so the note stays right above it whatever
        // else the column holds.
        column_->insertWidget(column_->indexOf(inputRow_), pendingNote_);
    }

    std::optional<VoiceNoteController::Hint> wantedHint;
    // The controller has one hint for all chats; one that belongs to another chat is treated as
    // none.
    if (voice_ && voiceViews_.hintLine && voice_->hint() && voice_->hint()->key == key_)
        wantedHint = voice_->hint();
    if (wantedHint != shownHint_) {
        if (voiceHint_) {
            voiceHint_->hide();
            voiceHint_->deleteLater();
        }
        voiceHint_ = nullptr;
        shownHint_ = wantedHint;
        if (wantedHint) {
            voiceHint_ = voiceViews_.hintLine(*voice_, *wantedHint, this);
            column_->addWidget(voiceHint_);
        }
    }
    // Runs last so that a voice hint just created also gets its right visibility.
    refresh();
}

// One panel at a time: a second click brings the open one forward.
void ComposerBar::chooseFiles() {
    if (dialog_) {
        dialog_->raise();
        return;
    }
    auto* dialog = new QFileDialog(nullptr, QStringLiteral("Choose files to send with your message"));
    dialog->setObjectName(QStringLiteral("composerAttachPanel"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Attach"));
    // Without a known folder the panel opens wherever Qt places it by default.
    if (const auto c = hub_.connection(key_.hostId); c && c->folder())
        dialog->setDirectory(*c->folder());
    // The panel can outlast the bar for a moment, since the destructor only schedules its
    // deletion. Files accepted then are dropped.
    QPointer<ComposerBar> self(this);
    connect(dialog, &QFileDialog::accepted, dialog, [self, dialog] {
        if (self)
            self->hub_.attach(dialog->selectedUrls());
    });
    dialog_ = dialog;
    // Returns at once; the choice arrives later through accepted.
    dialog->open();
}

void ComposerBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (voice_)
        voice_->setComposerSize(QSizeF(size()));
}

void ComposerBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ViewStyle::windowBackground(palette()));
}

} // namespace tevra
