/*
 * Assembles one chat's screen from a header, a warning strip, the message thread and a composer,
 * and passes the thread's requests on to the hub. The hub may be null: each use made of it here is
 * guarded, and the view then stays without actions. The composer and the drop handling are
 * supplied through Parts, so this class decides only where they sit and when they are called. A
 * drag passes through dragEnterEvent, then either dragLeaveEvent or dropEvent, with the overlay
 * visible in between.
 */
#include "ChatDetailView.h"

#include "ChatHub.h"
#include "ChatThreadView.h"
#include "PlaceholderView.h"
#include "SymbolIcons.h"
#include "TevraPalette.h"
#include "ThreadScrollState.h"
#include "ViewStyle.h"
#include "VoiceNoteController.h"

#include <QDragEnterEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tevra {

namespace {

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    QPalette pal = line->palette();
    // A plain HLine frame draws in the WindowText colour, so that role carries the separator
    // colour.
    pal.setColor(QPalette::WindowText, ViewStyle::separator(parent->palette()));
    line->setPalette(pal);
    return line;
}

// The dashed "Drop to attach" frame shown while files are dragged over the chat.
class DropOverlay : public QWidget {
public:
    explicit DropOverlay(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("dropOverlay"));
        // The overlay covers the chat, so mouse events must pass through it to the widgets below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        QPainterPath shape;
        shape.addRoundedRect(r, 14, 14);
        p.fillPath(shape, ViewStyle::faded(TevraPalette::rust(), 0.06));
        QPen pen(TevraPalette::rust(), 2);
        pen.setDashPattern({4, 3});
        p.setPen(pen);
        p.drawPath(shape);
        const QFont font = ViewStyle::font(15, QFont::DemiBold);
        p.setFont(font);
        const QString text = QStringLiteral("Drop to attach");
        const QFontMetrics fm(font);
        const int side = fm.height();
        // Icon, a gap of 6 and the text are centred as one block: with an 18-high font and text
        // 100 wide, w is 124 and a 400-wide overlay starts it at x 138.
        const int w = side + 6 + fm.horizontalAdvance(text);
        const QPoint at((width() - w) / 2, (height() - side) / 2);
        SymbolIcons::paint(&p, QRectF(at, QSizeF(side, side)), QStringLiteral("paperclip"),
                           TevraPalette::rust());
        // Replaces the dashed outline pen before the text is drawn.
        p.setPen(TevraPalette::rust());
        p.drawText(QRect(at.x() + side + 6, at.y(), w, side), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
};

} // namespace

// The parts argument is moved from in the initialiser list, so the body must read parts_ instead.
// The order of the addWidget calls is the order on screen, from top to bottom.
ChatDetailView::ChatDetailView(VoiceNoteController* voice, ChatHub* hub, const ChatKey& key,
                               ChatHeaderView::Renaming renaming, std::function<void()> onDelete, Parts parts,
                               QWidget* parent)
    : QWidget(parent), voice_(voice), hub_(hub), key_(key), parts_(std::move(parts)) {
    setObjectName(QStringLiteral("chatDetail"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    header_ = new ChatHeaderView(hub, key, std::move(renaming), std::move(onDelete), this);
    stack->addWidget(header_);
    stack->addWidget(divider(this));

    warning_ = new QWidget(this);
    warning_->setObjectName(QStringLiteral("historyWarning"));
    // Without this the strip would not paint the Window colour set below.
    warning_->setAutoFillBackground(true);
    QPalette warnPalette = warning_->palette();
    warnPalette.setColor(QPalette::Window, ViewStyle::faded(ViewStyle::orange(), 0.08));
    warning_->setPalette(warnPalette);
    auto* warnRow = new QHBoxLayout(warning_);
    warnRow->setContentsMargins(18, 6, 18, 6);
    warnRow->setSpacing(6);
    auto* warnIcon = new QLabel(warning_);
    warnIcon->setPixmap(SymbolIcons::pixmap(QStringLiteral("exclamationmark.triangle"), 12,
                                            ViewStyle::orange(), devicePixelRatioF()));
    warnRow->addWidget(warnIcon);
    auto* warnText = ViewStyle::label(historyWarningText(), ViewStyle::caption(), warning_);
    QPalette textPalette = warnText->palette();
    textPalette.setColor(QPalette::WindowText, ViewStyle::orange());
    warnText->setPalette(textPalette);
    warnRow->addWidget(warnText, 1);
    stack->addWidget(warning_);

    std::shared_ptr<ChatScheduling> scheduler;
    // A shared pointer with no owner behind it: it points at the hub's scheduler but never deletes
    // it, so the hub must outlive any use of it through scroll_. Without a hub it stays null.
    if (hub_)
        scheduler = std::shared_ptr<ChatScheduling>(std::shared_ptr<ChatScheduling>(), &hub_->scheduler());
    scroll_ = new ThreadScrollState(scheduler, this);
    VoiceNotePlayer* player = voice_ ? voice_->player() : nullptr;
    // The thread gets the scroll state and the player as plain pointers, and a null player when
    // there is no voice controller.
    thread_ = new ChatThreadView(hub, player, key, scroll_, this, parts_.voiceNote);
    // The thread alone has a stretch factor, so it takes the spare height.
    stack->addWidget(thread_, 1);
    // Who writes the answers, for a screen reader's reading of each message.
    if (hub_)
        thread_->setProperty("tevraAgentName", ChatSummary::agentName(hub_->agent(key)));
    // A next step goes as a message of its own; the composer keeps what it holds.
    connect(thread_, &ChatThreadView::actionRequested, this, [this](const ChatAction& action) {
        // Only the action's prompt is sent; the composer is not read or cleared.
        if (hub_)
            hub_->submit(action.prompt, {}, std::nullopt, false);
    });
    // The retried message's row goes; the keyboard goes on to the composer.
    connect(thread_, &ChatThreadView::retryRequested, this, [this](const ChatMessage& message) {
        if (!hub_)
            return;
        hub_->retry(message);
        hub_->composer()->requestFocus();
    });
    stack->addWidget(divider(this));

    // Both a missing factory and a factory that returns null end in the placeholder, so composer_
    // is set from here on.
    composer_ = parts_.composer ? parts_.composer(voice, hub, key, this) : nullptr;
    if (!composer_) {
        composer_ = new PlaceholderView(QStringLiteral("The composer is not here yet."), this);
        composer_->setObjectName(QStringLiteral("composerPlaceholder"));
        composer_->setFixedHeight(64);
    }
    stack->addWidget(composer_);

    // Kept out of the layout, so that it lies over the other widgets; resizeEvent gives it its
    // geometry.
    overlay_ = new DropOverlay(this);
    setAcceptDrops(true);
    if (hub_)
        connect(hub_, &ChatHub::connectionsChanged, this, &ChatDetailView::updateWarning);
    // Sets the first state, since the signal reports later changes only. It also hides the strip
    // when there is no hub.
    updateWarning();
}

ChatDetailView::~ChatDetailView() = default;

void ChatDetailView::renamingChanged() {
    header_->renamingChanged();
}

void ChatDetailView::updateWarning() {
    const std::optional<ChatConnection> c = hub_ ? hub_->connection(key_.hostId) : std::nullopt;
    // persistent is itself optional: while it is unknown the strip stays hidden, and only an
    // explicit false shows it, once the chats have loaded and there is a workspace.
    warning_->setVisible(c && c->chatsLoaded && c->hasWorkspace && c->persistent && !*c->persistent);
}

void ChatDetailView::setDropTargeted(bool targeted) {
    dropTargeted_ = targeted;
    overlay_->setVisible(targeted);
    // Brings the frame above siblings that may have been added or raised since the last drag.
    if (targeted)
        overlay_->raise();
}

void ChatDetailView::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* data = event->mimeData();
    // Only a rough check on the kind of data; the drop handler makes the real decision on release.
    // With no handler set, the drag is refused and no frame appears.
    if (parts_.drop && data && (data->hasUrls() || data->hasImage())) {
        event->acceptProposedAction();
        setDropTargeted(true);
        return;
    }
    event->ignore();
}

void ChatDetailView::dragLeaveEvent(QDragLeaveEvent* event) {
    // A drag ends in either a leave or a drop, so both have to clear the overlay.
    setDropTargeted(false);
    QWidget::dragLeaveEvent(event);
}

void ChatDetailView::dropEvent(QDropEvent* event) {
    setDropTargeted(false);
    // The handler's result decides: the drop is accepted only if it returns true, and it is not
    // called without a hub.
    if (parts_.drop && hub_ && parts_.drop(event->mimeData(), hub_))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ChatDetailView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The frame keeps 10 pixels clear of each side: an 800 by 600 view gives it 780 by 580.
    overlay_->setGeometry(rect().adjusted(10, 10, -10, -10));
}

void ChatDetailView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Gives the areas that the children leave unpainted the text background colour.
    p.fillRect(rect(), ViewStyle::textBackground(palette()));
}

} // namespace tevra
