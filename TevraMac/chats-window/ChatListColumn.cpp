/*
 * Builds the column's widgets once, in the constructor; afterwards refresh and the two setters
 * only switch pages and change texts. What the user asks for leaves as a signal to the page or
 * goes straight to the folders and host of the application model, while the search text lives in
 * the hub and is mirrored in the field. refresh picks the list or the empty page from the hub's
 * connections and then has refreshEmpty word the empty one. Model and hub may be null or go away
 * first, so they are tested at each use.
 */
#include "ChatListColumn.h"

#include "AccountModel.h"
#include "AppModel.h"
#include "ChatHub.h"
#include "ChatList.h"
#include "ChatListView.h"
#include "ComposeMenu.h"
#include "FoldersModel.h"
#include "MainBanners.h"
#include "MainMenuButton.h"
#include "PrimaryHost.h"
#include "SearchField.h"
#include "SymbolIcons.h"
#include "ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace tevra {

namespace {

namespace text {
const char* const linkPhone = "Link a phone";
const char* const noFolder = "No folder yet";
const char* const starting = "Starting\u2026";
const char* const chooseCaption = "Choose a project folder to chat with your agents in it.";
const char* const chooseFolder = "Choose folder\u2026";
const char* const noProjects = "No projects yet";
const char* const projectsCaption = "Your phone's projects appear here by themselves. Add a folder of this "
                                    "computer, or connect another computer.";
} // namespace text

// The texts hold an ellipsis, which is several bytes in UTF-8; read as Latin-1 it would show as
// several wrong characters.
QString t(const char* s) {
    return QString::fromUtf8(s);
}

} // namespace

ChatListColumn::ChatListColumn(AppModel* model, ChatHub* hub, AccountModel* account, const ChatFilter& filter,
                               bool foldersOnly, QWidget* parent)
    : QWidget(parent), model_(model), hub_(hub), account_(account), filter_(filter),
      foldersOnly_(foldersOnly) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header row.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(10, 12, 10, 8);
    header->setSpacing(8);
    // The callbacks below are plain functions kept by other objects, so no connection ends them
    // with this column. The guard turns null when the column is destroyed, and a late call then
    // does nothing.
    QPointer<ChatListColumn> guard(this);
    MainMenuButton::Actions menu;
    // Two tests, as the column can outlive the model: a live guard says nothing about model_.
    menu.newConnection = [guard] {
        if (guard && guard->model_)
            guard->model_->folders().chooseNewConnection();
    };
    menu.connectComputer = [guard] {
        if (guard)
            emit guard->sheetRequested(ChatSheet::connectComputer());
    };
    menu.settings = [guard] {
        if (guard && guard->model_)
            guard->model_->host().showSettings(std::nullopt);
    };
    menu.logout = [guard] {
        if (guard)
            emit guard->sheetRequested(ChatSheet::logout());
    };
    mainMenu_ = new MainMenuButton(account_, foldersOnly_, std::move(menu), this);
    header->addWidget(mainMenu_, 0, Qt::AlignVCenter);
    search_ = new SearchField(this);
    header->addWidget(search_, 1, Qt::AlignVCenter);
    compose_ = new ComposeMenu(hub_, filter_, this);
    header->addWidget(compose_, 0, Qt::AlignVCenter);
    link_ = new QToolButton(this);
    link_->setAccessibleName(t(text::linkPhone));
    link_->setToolTip(t(text::linkPhone));
    link_->setAutoRaise(true);
    link_->setIconSize(QSize(18, 18));
    link_->setStyleSheet(
        QStringLiteral("QToolButton { border: none; padding: 2px; background: transparent; }"));
    link_->setIcon(SymbolIcons::icon(QStringLiteral("qrcode"), ViewStyle::primary(palette())));
    connect(link_, &QToolButton::clicked, this, [this] {
        if (!hub_)
            return;
        // The primary host is preferred, else the first connection in the hub's order. The list is
        // tested before first(), which must not be called on an empty list; with neither, no sheet
        // is asked for.
        std::optional<QString> id = hub_->primaryHostId();
        if (!id && !hub_->connections().isEmpty())
            id = hub_->connections().first().id;
        if (id)
            emit sheetRequested(ChatSheet::link(*id));
    });
    header->addWidget(link_, 0, Qt::AlignVCenter);
    column->addLayout(header);

    if (hub_) {
        // The field takes over the hub's text before it is connected, so a column made during a
        // search starts with that search. Afterwards typing goes to the hub, and a text set there
        // by anyone comes back to the field.
        search_->setText(hub_->searchText());
        connect(search_, &SearchField::textEdited, hub_, &ChatHub::setSearchText);
        connect(hub_, &ChatHub::searchTextChanged, this, [this] {
            if (hub_)
                search_->setText(hub_->searchText());
        });
    }

    // Each part is reached through model_, which must not be followed when null; the banners then
    // get null for that part.
    banners_ = new MainBanners(model_ ? &model_->prompts() : nullptr, model_ ? &model_->folders() : nullptr,
                               model_ ? &model_->relay() : nullptr, hub_, account_, this);
    column->addWidget(banners_);

    // Lower part: the empty column or the list.
    auto* lowerHost = new QWidget(this);
    // Both pages stay alive in the stack and one is current. That lets setFilter and
    // setFoldersOnly reach the list even while the empty page is shown.
    lower_ = new QStackedLayout(lowerHost);
    empty_ = new QWidget(lowerHost);
    auto* emptyStack = new QVBoxLayout(empty_);
    emptyStack->setContentsMargins(20, 20, 20, 20);
    emptyStack->setSpacing(10);
    // This stretch and the one after the button share the spare height, which keeps the block
    // centred.
    emptyStack->addStretch(1);
    emptySymbol_ = new QLabel(empty_);
    emptySymbol_->setAlignment(Qt::AlignCenter);
    emptyStack->addWidget(emptySymbol_, 0, Qt::AlignHCenter);
    emptyHeadline_ = ViewStyle::label(QString(), ViewStyle::headline(), empty_);
    emptyHeadline_->setAlignment(Qt::AlignCenter);
    emptyStack->addWidget(emptyHeadline_, 0, Qt::AlignHCenter);
    emptyCaption_ = ViewStyle::wrapping(QString(), ViewStyle::caption(), empty_);
    emptyCaption_->setAlignment(Qt::AlignCenter);
    QPalette pal = emptyCaption_->palette();
    pal.setColor(QPalette::WindowText, ViewStyle::secondary(pal));
    emptyCaption_->setPalette(pal);
    emptyStack->addWidget(emptyCaption_);
    chooseFolder_ = new QPushButton(t(text::chooseFolder), empty_);
    chooseFolder_->setAccessibleName(t(text::chooseFolder));
    connect(chooseFolder_, &QPushButton::clicked, this, [this] {
        if (model_)
            model_->folders().chooseWorkspace();
    });
    emptyStack->addWidget(chooseFolder_, 0, Qt::AlignHCenter);
    emptyStack->addStretch(1);
    lower_->addWidget(empty_);

    // Deleting, removing and renaming a chat or connection are passed on as signals for the page
    // to handle. Restarting and rechecking need nothing from the page and go to the folders model
    // directly.
    ChatList::Actions actions;
    actions.sheet = [guard](const ChatSheet& s) {
        if (guard)
            emit guard->sheetRequested(s);
    };
    actions.deleting = [guard](const ChatKey& k) {
        if (guard)
            emit guard->deleteRequested(k);
    };
    actions.removing = [guard](const QString& id) {
        if (guard)
            emit guard->removeRequested(id);
    };
    actions.renaming = [guard](const ChatKey& k) {
        if (guard)
            emit guard->renameRequested(k);
    };
    actions.restart = [guard](const QString& id) {
        if (guard && guard->model_)
            guard->model_->folders().restartConnection(id);
    };
    actions.recheck = [guard](const QString& key) {
        if (guard && guard->model_)
            guard->model_->folders().recheckConnection(key);
    };
    list_ = new ChatList(hub_, filter_, foldersOnly_, std::move(actions), lowerHost);
    lower_->addWidget(list_);
    // Down leads from the field into the rows only while the list is the current page; on the
    // empty page the key has nowhere to go.
    connect(search_, &SearchField::downPressed, this, [this] {
        if (lower_->currentWidget() == list_)
            list_->listView()->enterFromSearch();
    });
    column->addWidget(lowerHost, 1);

    // Connections decide which page is shown, so they need the whole refresh. The folder, its
    // draft and the host's state, connected below, can change only the empty page's wording.
    if (hub_)
        connect(hub_, &ChatHub::connectionsChanged, this, &ChatListColumn::refresh);
    if (model_) {
        connect(&model_->folders(), &FoldersModel::workspacesChanged, this, &ChatListColumn::refreshEmpty);
        connect(&model_->folders(), &FoldersModel::workspaceDraftChanged, this,
                &ChatListColumn::refreshEmpty);
        connect(&model_->host(), &PrimaryHost::runtimeStateChanged, this, &ChatListColumn::refreshEmpty);
    }
    // Comes last because it touches the link button, both pages and the empty page's labels, which
    // must exist by now.
    refresh();
}

// Asks the stack which page is current, not whether the widget is visible, so the answer also
// holds before the window is shown.
QWidget* ChatListColumn::emptyColumn() const {
    return lower_->currentWidget() == empty_ ? empty_ : nullptr;
}

QString ChatListColumn::emptyHeadline() const {
    return emptyColumn() ? emptyHeadline_->text() : QString();
}

// Which page is shown does not depend on the filter, so no refresh follows. An equal filter stops
// here and leaves the children undisturbed.
void ChatListColumn::setFilter(const ChatFilter& filter) {
    if (filter_ == filter)
        return;
    filter_ = filter;
    compose_->setFilter(filter);
    list_->setFilter(filter);
}

// Needs a refresh, unlike setFilter: the link button's visibility and the empty page's symbol and
// texts depend on the mode.
void ChatListColumn::setFoldersOnly(bool foldersOnly) {
    if (foldersOnly_ == foldersOnly)
        return;
    foldersOnly_ = foldersOnly;
    mainMenu_->setFoldersOnly(foldersOnly);
    list_->setFoldersOnly(foldersOnly);
    refresh();
}

void ChatListColumn::refresh() {
    // A hub that is gone counts as one without connections.
    const bool none = !hub_ || hub_->connections().isEmpty();
    lower_->setCurrentWidget(none ? empty_ : static_cast<QWidget*>(list_));
    link_->setVisible(foldersOnly_);
    link_->setEnabled(hub_ && hub_->defaultLinkHost().has_value());
    // Done even while the list is shown, so the empty page has the right words the moment the last
    // connection goes.
    refreshEmpty();
}

void ChatListColumn::refreshEmpty() {
    // Without a model there is no folder either, so the page invites the user to choose one.
    const bool noFolder = !model_ || model_->host().settings().workspacePath.isEmpty();
    // Made afresh each time from the palette and pixel ratio of the moment; a pixmap, unlike an
    // icon, does not adapt later.
    emptySymbol_->setPixmap(SymbolIcons::pixmap(
        foldersOnly_ ? QStringLiteral("folder") : QStringLiteral("rectangle.stack.badge.plus"),
        SymbolIcons::sideForPointSize(28), ViewStyle::secondary(palette()), devicePixelRatioF()));
    if (foldersOnly_) {
        // In folders-only mode a folder that is set while this page is current has no connection
        // yet: the headline says it is starting, and the button, no longer needed, is hidden.
        emptyHeadline_->setText(noFolder ? t(text::noFolder) : t(text::starting));
        emptyCaption_->setText(t(text::chooseCaption));
        chooseFolder_->setVisible(noFolder);
    } else {
        emptyHeadline_->setText(t(text::noProjects));
        emptyCaption_->setText(t(text::projectsCaption));
        chooseFolder_->setVisible(false);
    }
}

void ChatListColumn::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ViewStyle::windowBackground(palette()));
}

} // namespace tevra
