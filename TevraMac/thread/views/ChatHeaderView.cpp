/*
 * Draws the top bar of one chat and lets its name be edited in place. refresh() reads the summary
 * and connection from the hub and sets avatar, title, status text and status colour from them.
 * Whether the title is being edited is held outside, behind renaming_: a double click, the menu,
 * Return, Escape and lost focus ask for a change through its set function, and the title and field
 * swap only when renamingChanged() is called and reads the value back. Return and lost focus first
 * hand the typed name to the hub.
 */
#include "ChatHeaderView.h"

#include "AgentAvatar.h"
#include "ChatHub.h"
#include "HostText.h"
#include "PlainText.h"
#include "SymbolIcons.h"
#include "TevraPalette.h"
#include "ViewStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tevra {

namespace {

// The chat's name on one line, cut with an ellipsis where the header is narrower than it;
// its accessible name and tooltip-free full text stay whole. It asks for no width of its own.
class EllipsisLabel : public QLabel {
public:
    using QLabel::QLabel;

    // line_ is null until the first call, so an empty first text, which equals the still empty
    // full_, is taken in too.
    void setFullText(const QString& text) {
        // The header refreshes with every change of the chat; the same text is left as it is,
        // neither cut again nor announced anew to a screen reader.
        if (text == full_ && !line_.isNull())
            return;
        full_ = text;
        line_ = HostText::oneLine(text);
        setAccessibleName(HostText::spoken(text));
        elide();
        updateGeometry();
    }
    const QString& fullText() const { return full_; }

    // Measured from the uncut line: QLabel's own hint would follow the text already cut and shrink
    // with it.
    QSize sizeHint() const override {
        return QSize(fontMetrics().horizontalAdvance(line_), QLabel::sizeHint().height());
    }
    QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    // Its own direction controls never reorder what is drawn, nor its line breaks make it two lines.
    void elide() {
        // Cuts line_ afresh each time, not the text now in the label, so letters come back when
        // the header widens.
        QLabel::setText(
            HostText::shown(fontMetrics().elidedText(line_, Qt::ElideRight, std::max(0, width()))));
    }

    QString full_;
    QString line_;
};

} // namespace

// The stored agent type wins; when it is not a known value, the session id decides, and without a
// summary the key's session id does.
ChatAgentKind ChatHeaderView::agentFor(const ChatKey& key, const std::optional<ChatSummary>& summary) {
    if (summary)
        return chatAgentFromRawValue(summary->agentType).value_or(chatAgentForSessionId(summary->sessionId));
    return chatAgentForSessionId(key.sessionId);
}

// While the agent works, the connection is left out: a status text of "Reading" gives "Working ·
// Reading". Otherwise the agent's label is followed by the connection name, or stands alone when
// that is empty.
QString ChatHeaderView::statusLine(const std::optional<ChatSummary>& summary, ChatAgentKind agent,
                                   const QString& connectionName) {
    if (summary && summary->working)
        return summary->statusText.isEmpty() ? QStringLiteral("Working…")
                                             : QStringLiteral("Working · ") + summary->statusText;
    const QString label = AgentAvatar::label(agent);
    return connectionName.isEmpty() ? label : label + QStringLiteral(" · ") + connectionName;
}

ChatHeaderView::ChatHeaderView(ChatHub* hub, const ChatKey& key, Renaming renaming,
                               std::function<void()> onDelete, QWidget* parent)
    : QWidget(parent), hub_(hub), key_(key), renaming_(std::move(renaming)), onDelete_(std::move(onDelete)) {
    setObjectName(QStringLiteral("chatHeader"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 10, 18, 10);
    row->setSpacing(12);
    // The agent given here only holds until refresh() sets the real one; without a hub it stays.
    avatar_ = new AgentAvatar(ChatAgentKind::claude, 34, this);
    row->addWidget(avatar_);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleHost = new QWidget(this);
    titleStack_ = new QStackedLayout(titleHost);
    title_ = new EllipsisLabel(titleHost);
    // Without this QLabel guesses the format, and a title that looks like HTML would be drawn as
    // markup.
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(ViewStyle::headline());
    // The width hint is ignored, so a long title takes the room the layout has left and is cut
    // there instead of widening the header.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    title_->setObjectName(QStringLiteral("chatTitle"));
    title_->setToolTip(QStringLiteral("Double-click to rename"));
    title_->installEventFilter(this);
    field_ = new QLineEdit(titleHost);
    field_->setObjectName(QStringLiteral("chatTitleField"));
    field_->setPlaceholderText(QStringLiteral("Chat name"));
    field_->setFont(ViewStyle::headline());
    field_->setFrame(false);
    field_->setAccessibleName(QStringLiteral("Chat name"));
    field_->installEventFilter(this);
    titleStack_->addWidget(title_);
    titleStack_->addWidget(field_);
    texts->addWidget(titleHost);
    status_ = new EllipsisLabel(this);
    status_->setTextFormat(Qt::PlainText);
    status_->setFont(ViewStyle::caption());
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    status_->setObjectName(QStringLiteral("chatStatus"));
    texts->addWidget(status_);
    row->addLayout(texts, 1);

    options_ = new QToolButton(this);
    options_->setObjectName(QStringLiteral("chatOptions"));
    options_->setAccessibleName(QStringLiteral("Chat options"));
    options_->setToolTip(QStringLiteral("Chat options"));
    options_->setAutoRaise(true);
    options_->setPopupMode(QToolButton::InstantPopup);
    options_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    options_->setIcon(SymbolIcons::icon(QStringLiteral("ellipsis.circle"), ViewStyle::secondary(palette())));
    options_->setIconSize(QSize(18, 18));
    auto* menu = new QMenu(options_);
    menu->addAction(QStringLiteral("Rename…"), this, [this] {
        if (renaming_.set)
            renaming_.set(key_);
    });
    menu->addSeparator();
    QAction* del = menu->addAction(QStringLiteral("Delete chat…"), this, [this] {
        if (onDelete_)
            onDelete_();
    });
    del->setObjectName(QStringLiteral("deleteChat"));
    options_->setMenu(menu);
    row->addWidget(options_);

    connect(field_, &QLineEdit::returnPressed, this, [this] {
        // A name too long is refused with its reason, and stays here to be shortened.
        if (hub_ && ChatHub::titleTooLong(field_->text())) {
            hub_->rename(key_, field_->text());
            return;
        }
        if (hub_)
            hub_->rename(key_, field_->text());
        if (renaming_.set)
            renaming_.set(std::nullopt);
    });
    if (hub_)
        connect(hub_, &ChatHub::connectionsChanged, this, &ChatHeaderView::refresh);
    // The last call opens the field at once when this chat was already being renamed before the
    // view was made.
    refresh();
    renamingChanged();
}

// No getter, no chat being renamed and another chat being renamed all count as not editing here.
bool ChatHeaderView::renamingThis() const {
    const std::optional<ChatKey> r = renaming_.get ? renaming_.get() : std::nullopt;
    return r && *r == key_;
}

// Tells what is on screen, which can lag behind renamingThis() until renamingChanged() runs.
bool ChatHeaderView::editing() const {
    return titleStack_->currentWidget() == field_;
}

// Leaves the edit field alone, so a change of the chat during a rename does not overwrite what is
// being typed.
void ChatHeaderView::refresh() {
    if (!hub_)
        return;
    const std::optional<ChatSummary> summary = hub_->summary(key_);
    const ChatAgentKind agent = agentFor(key_, summary);
    avatar_->setAgent(agent);
    // The header declares plain QLabels because EllipsisLabel is local here; the cast holds as the
    // constructor makes both labels of that class.
    static_cast<EllipsisLabel*>(title_)->setFullText(summary ? summary->displayTitle()
                                                             : QStringLiteral("Chat"));
    const std::optional<ChatConnection> connection = hub_->connection(key_.hostId);
    static_cast<EllipsisLabel*>(status_)->setFullText(
        statusLine(summary, agent, connection ? connection->name : QString()));
    QPalette pal = status_->palette();
    pal.setColor(QPalette::WindowText,
                 summary && summary->working ? TevraPalette::rust() : ViewStyle::secondary(palette()));
    status_->setPalette(pal);
}

// Acts only on a change: a repeated call during an edit would otherwise refill the field and lose
// the typed name.
void ChatHeaderView::renamingChanged() {
    const bool now = renamingThis();
    if (now == wasEditing_)
        return;
    wasEditing_ = now;
    if (now)
        startEditing();
    else
        titleStack_->setCurrentWidget(title_);
}

void ChatHeaderView::startEditing() {
    const std::optional<ChatSummary> summary = hub_ ? hub_->summary(key_) : std::nullopt;
    field_->setText(summary ? summary->displayTitle() : QString());
    // Until the field has had focus in this edit, a FocusOut must not count as the user leaving
    // it.
    titleWasFocused_ = false;
    titleStack_->setCurrentWidget(field_);
    QPointer<ChatHeaderView> self(this);
    // Focus comes 200 ms later, and the state is asked again then, since the rename may have ended
    // meanwhile.
    QTimer::singleShot(focusDelayMs, this, [self] {
        if (self && self->renamingThis()) {
            self->field_->setFocus(Qt::OtherFocusReason);
            self->field_->selectAll();
        }
    });
}

void ChatHeaderView::commit() {
    if (hub_)
        hub_->rename(key_, field_->text());
    if (renaming_.set)
        renaming_.set(std::nullopt);
}

bool ChatHeaderView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == title_ && event->type() == QEvent::MouseButtonDblClick) {
        if (renaming_.set)
            renaming_.set(key_);
        return true;
    }
    if (watched == field_) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            // Ends the edit without a rename; with the value cleared, the FocusOut that follows
            // saves nothing.
            if (renaming_.set)
                renaming_.set(std::nullopt);
            return true;
        }
        if (event->type() == QEvent::FocusIn)
            titleWasFocused_ = true;
        // Saving waits for the next turn of the event loop and checks again, so an edit that
        // Return or Escape ended in between is not committed a second time.
        if (event->type() == QEvent::FocusOut && titleWasFocused_ && renamingThis())
            QTimer::singleShot(0, this, [self = QPointer<ChatHeaderView>(this)] {
                if (self && self->renamingThis())
                    self->commit();
            });
    }
    return QWidget::eventFilter(watched, event);
}

void ChatHeaderView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ViewStyle::windowBackground(palette()));
}

} // namespace tevra
