/*
 * Lays out the window's chat area and keeps it in step with the hub, the account and the stored
 * settings. Signals from the models lead to decideDetail(), which swaps the right-hand view only
 * when its kind or its chat changes. The sheet and the two confirmations share one pattern: a
 * setter stores the value, signals the change and rebuilds the dialog, and the dialog's finished
 * signal clears the value again. A confirmed delete is remembered in afterDelete_ and
 * focusAfterDelete_, because the selection and the keyboard can move on only once the hub and the
 * list have dropped the chat.
 */
#include "ChatsPage.h"

#include "AccountModel.h"
#include "AppModel.h"
#include "ChatHub.h"
#include "ChatList.h"
#include "ChatListColumn.h"
#include "ChatListModel.h"
#include "ChatListView.h"
#include "ColumnResizeHandle.h"
#include "ComposeMenu.h"
#include "ConfirmationBox.h"
#include "ConnectPhoneView.h"
#include "DialogWindow.h"
#include "FolderRail.h"
#include "FoldersModel.h"
#include "NoChatSelectedView.h"
#include "NoConnectionView.h"
#include "NoProjectsView.h"
#include "PrimaryHost.h"
#include "RelayModel.h"
#include "RemoveConnectionText.h"
#include "SearchField.h"
#include "ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QStackedLayout>
#include <QTimer>

#include <cmath>

namespace tevra {

namespace {

namespace text {
const char* const deleteTitle = "Delete this chat?";
const char* const deleteRemote = "The chat and its messages are deleted on every device of your account.";
const char* const deleteLocal = "The chat and its messages are deleted on this computer and on your phones.";
const char* const deleteButton = "Delete chat";
const char* const removeTitle = "Remove this connection?";
const char* const removeButton = "Remove connection";
const char* const cancel = "Cancel";
const char* const linkSheet = "Link a phone";
const char* const phonesSheet = "Phones";
const char* const computerSheet = "Connect a computer";
const char* const logoutSheet = "Log out of Tevra";
} // namespace text

QString t(const char* s) {
    return QString::fromUtf8(s);
}

class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedWidth(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), ViewStyle::separator(palette()));
    }
};

QString sheetTitle(const ChatSheet& sheet) {
    switch (sheet.kind) {
    case ChatSheet::Kind::link:
        return t(text::linkSheet);
    case ChatSheet::Kind::phones:
        return t(text::phonesSheet);
    case ChatSheet::Kind::connectComputer:
        return t(text::computerSheet);
    case ChatSheet::Kind::logout:
        break;
    }
    return t(text::logoutSheet);
}

} // namespace

// defaults_ is borrowed from the model and is null without one: reads then give the built-in
// defaults and writes are skipped.
ChatsPage::ChatsPage(AppModel* model, ChatHub* hub, AccountModel* account, Parts parts, QWidget* parent)
    : QWidget(parent), model_(model), hub_(hub), account_(account),
      defaults_(model ? &model->defaults() : nullptr), parts_(std::move(parts)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    rail_ = new FolderRail(hub_, storedFilter(), this);
    row->addWidget(rail_);
    row->addWidget(new Divider(this));
    // The column gets the filter resolved against the hub's connections, while the rail gets the
    // stored text unchanged. applyFilter() keeps the same split.
    column_ = new ChatListColumn(model_, hub_, account_, filterInForce(), foldersOnly(), this);
    column_->setFixedWidth(listWidth());
    row->addWidget(column_);
    // The handle starts from the stored width, not the drawn one: a stored 500 is drawn at 460 and
    // stays 500 in the settings until the handle reports a new width.
    handle_ = new ColumnResizeHandle(storedListWidth(), kMinListWidth, kMaxListWidth, this);
    row->addWidget(handle_);
    auto* detailHost = new QWidget(this);
    detailHost->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    detail_ = new QStackedLayout(detailHost);
    row->addWidget(detailHost, 1);

    // The choice is stored first because applyFilter() reads it back from the settings.
    connect(rail_, &FolderRail::filterChosen, this, [this](const QString& stored) {
        if (defaults_)
            defaults_->setValue(ChatFilter::storageKey(), stored);
        applyFilter();
    });
    connect(rail_, &FolderRail::settingsRequested, this, [this] {
        if (model_)
            model_->host().showSettings(std::nullopt);
    });
    // Stored before the column is resized, since listWidth() reads the settings again.
    connect(handle_, &ColumnResizeHandle::listWidthChanged, this, [this](double width) {
        if (defaults_)
            defaults_->setValue(listWidthKey(), width);
        column_->setFixedWidth(listWidth());
    });
    connect(column_, &ChatListColumn::sheetRequested, this, [this](const ChatSheet& s) { setSheet(s); });
    connect(column_, &ChatListColumn::deleteRequested, this, [this](const ChatKey& k) { setDeleting(k); });
    connect(column_, &ChatListColumn::removeRequested, this, [this](const QString& id) { setRemoving(id); });
    connect(column_, &ChatListColumn::renameRequested, this, [this](const ChatKey& k) { setRenaming(k); });
    // A deleted chat's row leaves the keyboard on the row that takes its place.
    ChatListModel* rows = column_->list()->model();
    // Rows can go one by one or in a reset, so both signals run the same check; it does nothing
    // while the deleted chat still has a row.
    connect(rows, &QAbstractItemModel::rowsRemoved, this, &ChatsPage::focusListAfterDelete);
    connect(rows, &QAbstractItemModel::modelReset, this, &ChatsPage::focusListAfterDelete);

    if (hub_) {
        // The hub may not list the stored chat yet, so the key is held here and followList() tries
        // it again whenever the connections change.
        restoring_ = storedSelection();
        connect(hub_, &ChatHub::selectionChanged, this, [this] {
            // selectionMoved() may itself select another chat, so the detail is decided after it,
            // from the selection that results.
            selectionMoved();
            decideDetail();
        });
        connect(hub_, &ChatHub::connectionsChanged, this, [this] {
            applyFilter();
            followList();
            decideDetail();
        });
        connect(hub_, &ChatHub::linkSheetRequestChanged, this, &ChatsPage::serveLinkRequest);
    }
    if (account_) {
        connect(account_, &AccountModel::snapshotChanged, this, [this] {
            column_->setFoldersOnly(foldersOnly());
            decideDetail();
        });
    }
    if (model_) {
        connect(&model_->relay(), &RelayModel::connectionsChanged, this, &ChatsPage::decideDetail);
        connect(&model_->folders(), &FoldersModel::workspacesChanged, this, &ChatsPage::decideDetail);
        connect(&model_->host(), &PrimaryHost::runtimeStateChanged, this, &ChatsPage::decideDetail);
    }
    decideDetail();
    // Runs from the event loop once the constructor has returned, so a request made before the
    // page existed opens its sheet on a finished page.
    QTimer::singleShot(0, this, &ChatsPage::serveLinkRequest);
}

ChatsPage::~ChatsPage() {
    // The dialogs are the page's children; they go without reporting back.
    for (QDialog* d : {static_cast<QDialog*>(sheetDialog_), static_cast<QDialog*>(deleteDialog_),
                       static_cast<QDialog*>(removeDialog_)}) {
        // Child dialogs are destroyed in the base class destructor, when this class's members are
        // already gone; a finished signal at that point would run handlers that use them.
        if (d)
            d->disconnect(this);
    }
}

AppModel* ChatsPage::model() const {
    return model_;
}

ChatHub* ChatsPage::hub() const {
    return hub_;
}

AccountModel* ChatsPage::account() const {
    return account_;
}

bool ChatsPage::foldersOnly() const {
    return account_ && account_->snapshot().status == AccountStatus::unsupported;
}

// A missing key, text that is not a number, and "nan" or "inf", which do parse as doubles, all
// give the default of 300. The range is not applied here but in listWidth().
double ChatsPage::storedListWidth() const {
    if (!defaults_ || !defaults_->contains(listWidthKey()))
        return kDefaultListWidth;
    bool ok = false;
    const double w = defaults_->value(listWidthKey()).toDouble(&ok);
    return ok && std::isfinite(w) ? w : kDefaultListWidth;
}

QString ChatsPage::storedFilter() const {
    if (!defaults_)
        return QStringLiteral("all");
    return defaults_->value(ChatFilter::storageKey(), QStringLiteral("all")).toString();
}

// isVisible() is also false when a parent of the field is hidden. The old search text is selected
// so that typing replaces it.
bool ChatsPage::focusSearch() {
    SearchField* search = column_ ? column_->search() : nullptr;
    if (!search || !search->isVisible())
        return false;
    search->field()->setFocus(Qt::ShortcutFocusReason);
    search->field()->selectAll();
    return true;
}

// A connection filter decides the folder even if the shown chat belongs to another one; the shown
// chat counts only under other filters. With neither, openFor() is given no host.
bool ChatsPage::composeInSelectedFolder() {
    ComposeMenu* compose = column_ ? column_->compose() : nullptr;
    if (!compose)
        return false;
    std::optional<QString> hostId;
    const ChatFilter filter = filterInForce();
    if (filter.kind == ChatFilter::Kind::connection)
        hostId = filter.hostId;
    else if (hub_ && hub_->selection())
        hostId = hub_->selection()->hostId;
    return compose->openFor(hostId) != nullptr;
}

// Without a hub the stored filter is resolved against an empty connection list.
ChatFilter ChatsPage::filterInForce() const {
    return ChatFilter::fromStorage(storedFilter())
        .resolved(hub_ ? hub_->connections() : QList<ChatConnection>{});
}

// Clamps to 240...460, then rounds to whole pixels: 200 gives 240, 312.6 gives 313 and 500 gives
// 460.
int ChatsPage::listWidth() const {
    return int(std::lround(std::min(std::max(storedListWidth(), kMinListWidth), kMaxListWidth)));
}

void ChatsPage::applyFilter() {
    rail_->setStoredFilter(storedFilter());
    column_->setFilter(filterInForce());
}

// Picks the view from the first case that holds, so the order matters: a selected chat wins over
// every empty state. In folders-only mode with no connections, an empty workspace path gives
// noConnection; with a path set, no phone paired and no relay connections, the same state gives
// connectPhone. A missing account reads as unknown, which counts as not folders-only.
void ChatsPage::decideDetail() {
    if (!hub_)
        return;
    const AccountStatus status = account_ ? account_->snapshot().status : AccountStatus::unknown;
    const bool unsupported = status == AccountStatus::unsupported;
    const bool noConnections = hub_->connections().isEmpty();
    Detail kind = Detail::noChatSelected;
    const std::optional<ChatKey> key = hub_->selection();
    if (key)
        kind = Detail::chat;
    else if (unsupported && noConnections && model_ && model_->host().settings().workspacePath.isEmpty())
        kind = Detail::noConnection;
    else if (unsupported && !hub_->anyPhonePaired() && model_ && model_->relay().connections().isEmpty())
        kind = Detail::connectPhone;
    else if (!unsupported && noConnections)
        kind = Detail::noProjects;

    // A chat's detail is built for its key: another chat gets a new one.
    if (detailBuilt_ && kind == detailKind_ && (kind != Detail::chat || key == detailKey_))
        return;
    // detailKind_ starts as noChatSelected, so without this flag a first call that decides on that
    // kind would look unchanged and build no view.
    detailBuilt_ = true;
    detailKind_ = kind;
    detailKey_ = kind == Detail::chat ? key : std::nullopt;

    QWidget* next = nullptr;
    QWidget* host = detail_->parentWidget();
    switch (kind) {
    case Detail::chat:
        next = parts_.detail ? parts_.detail(*key, this, host) : nullptr;
        // The layout below needs a widget in any case, so a blank one stands in when the factory
        // is unset or returns null.
        if (!next)
            next = new QWidget(host);
        break;
    case Detail::noConnection:
        next = new NoConnectionView(model_ ? &model_->folders() : nullptr, host);
        break;
    case Detail::connectPhone:
        next = new ConnectPhoneView(model_ ? &model_->relay() : nullptr, hub_, parts_.pairingCard, host);
        break;
    case Detail::noProjects: {
        // The view keeps these callbacks, so they hold a guarded pointer and do nothing once the
        // page is gone.
        QPointer<ChatsPage> guard(this);
        next = new NoProjectsView(
            [guard] {
                if (guard && guard->model_)
                    guard->model_->folders().chooseNewConnection();
            },
            [guard] {
                if (guard)
                    guard->setSheet(ChatSheet::connectComputer());
            },
            host);
        break;
    }
    case Detail::noChatSelected:
        next = new NoChatSelectedView(host);
        break;
    }
    // removeWidget() leaves the old view a child of the host, so it is hidden as well. Deletion
    // waits for the event loop because the change may have begun in a button of that very view,
    // whose handler is still running.
    if (detailView_) {
        detail_->removeWidget(detailView_);
        detailView_->hide();
        detailView_->deleteLater();
    }
    detailView_ = next;
    detail_->addWidget(next);
    detail_->setCurrentWidget(next);
}

// Other parts of the application ask for the link-a-phone sheet; each request is served
// once, and opens the sheet only in folders-only mode.
void ChatsPage::serveLinkRequest() {
    if (!hub_)
        return;
    const std::optional<QString> request = hub_->linkSheetRequest();
    if (!request)
        return;
    // Cleared before the sheet opens: if clearing signals a change, the nested call finds no
    // request and returns. Outside folders-only mode the request is dropped here too.
    hub_->setLinkSheetRequest(std::nullopt);
    if (foldersOnly())
        setSheet(ChatSheet::link(*request));
}

void ChatsPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    serveLinkRequest();
}

// Two unequal sheets can share an id: a logout sheet with a host id and one without both give
// "logout". The value is then replaced and announced, but the dialog on screen stays. Passing none
// closes it.
void ChatsPage::setSheet(const std::optional<ChatSheet>& sheet) {
    if (sheet_ == sheet)
        return;
    const bool sameId = sheet_ && sheet && sheet_->id() == sheet->id();
    sheet_ = sheet;
    emit sheetChanged();
    if (!sameId)
        showSheet();
}

void ChatsPage::showSheet() {
    if (sheetDialog_) {
        // The sheet on screen is replaced; its closing no longer speaks for the page.
        QDialog* old = sheetDialog_;
        // Done before close(), which can emit finished; the old dialog's handler must not clear
        // the sheet_ that was just set.
        sheetDialog_ = nullptr;
        old->disconnect(this);
        old->close();
        old->deleteLater();
    }
    if (!sheet_)
        return;
    QDialog* dialog = parts_.sheet ? parts_.sheet(*sheet_, this) : nullptr;
    if (!dialog) {
        // Nothing to show: the page does not claim a sheet is open.
        sheet_.reset();
        // The second sheetChanged for one setSheet(): listeners first hear of the sheet, then that
        // it was withdrawn.
        emit sheetChanged();
        return;
    }
    // The sheets name themselves ("Phones of App"); only one without a title gets the kind's.
    if (dialog->windowTitle().isEmpty())
        dialog->setWindowTitle(sheetTitle(*sheet_));
    dialog->setObjectName(QStringLiteral("sheet-") + sheet_->id());
    DialogWindow::apply(dialog);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    sheetDialog_ = dialog;
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        // Only the dialog the page still holds may clear the state; one that was replaced leaves
        // the newer sheet alone.
        if (sheetDialog_ == dialog) {
            sheetDialog_ = nullptr;
            sheet_.reset();
            emit sheetChanged();
        }
    });
    dialog->open();
}

// Asking again for the chat already being confirmed changes nothing, so its box stays up. Another
// key replaces the box, and none closes it.
void ChatsPage::setDeleting(const std::optional<ChatKey>& key) {
    if (deleting_ == key)
        return;
    deleting_ = key;
    emit deletingChanged();
    showDeleteDialog();
}

void ChatsPage::showDeleteDialog() {
    if (deleteDialog_) {
        QMessageBox* old = deleteDialog_;
        deleteDialog_ = nullptr;
        old->disconnect(this);
        old->close();
        old->deleteLater();
    }
    if (!deleting_)
        return;
    // Copied because deleting_ can change or be cleared while the box is up; confirming must
    // delete the chat the box was opened for.
    const ChatKey presented = *deleting_;
    const auto c = hub_ ? hub_->connection(presented.hostId) : std::nullopt;
    // A connection the hub does not find counts as not remote, which gives the local wording.
    const bool remote = c && c->isRemote();
    QMessageBox* box =
        ConfirmationBox::open(this,
                              {.objectName = QStringLiteral("deleteChatDialog"),
                               .title = t(text::deleteTitle),
                               .message = remote ? t(text::deleteRemote) : t(text::deleteLocal),
                               .confirm = t(text::deleteButton),
                               .cancel = t(text::cancel)},
                              [this, presented] {
                                  if (!hub_)
                                      return;
                                  // The chat gives way to the one below it (or above): shown
                                  // there if it was shown, and the keyboard on its row.
                                  afterDelete_.reset();
                                  // The neighbour is looked up before the delete, while the chat
                                  // still has a row. With rows A, B, C, deleting B picks C,
                                  // deleting C picks B, and deleting a sole row leaves next empty.
                                  std::optional<ChatKey> next;
                                  const auto& rows = column_->list()->model()->rows();
                                  for (qsizetype i = 0; i < rows.size(); ++i) {
                                      if (rows[i].key != presented)
                                          continue;
                                      if (i + 1 < rows.size())
                                          next = rows[i + 1].key;
                                      else if (i > 0)
                                          next = rows[i - 1].key;
                                      break;
                                  }
                                  // Only deleting the shown chat moves the selection; deleting any
                                  // other leaves what is shown alone.
                                  if (next && hub_->selection() == presented)
                                      afterDelete_ = qMakePair(presented, *next);
                                  // Both notes are written before deleteChat(), since the hub may
                                  // drop the chat and signal it within that call. This one is kept
                                  // even without a neighbour, so the list still takes the
                                  // keyboard.
                                  focusAfterDelete_ = qMakePair(presented, next);
                                  hub_->deleteChat(presented);
                              });
    // Runs whether the box was confirmed or cancelled. Clearing the key lets the same chat be
    // asked about again; setDeleting() would otherwise return early on the equal key.
    connect(box, &QMessageBox::finished, this, [this, box] {
        if (deleteDialog_ != box)
            return;
        deleteDialog_ = nullptr;
        deleting_.reset();
        emit deletingChanged();
    });
    deleteDialog_ = box;
}

// Called for every removal or reset of rows, so it waits until the deleted chat's own row is gone.
void ChatsPage::focusListAfterDelete() {
    ChatList* list = column_ ? column_->list() : nullptr;
    if (!focusAfterDelete_ || !list || list->model()->rowOf(focusAfterDelete_->first))
        return;
    const std::optional<ChatKey> next = focusAfterDelete_->second;
    // Used up before the visibility check: if the list is hidden now, a later change of rows does
    // not pull the keyboard to it.
    focusAfterDelete_.reset();
    ChatListView* view = list->listView();
    if (!view->isVisible())
        return;
    view->setFocus(Qt::OtherFocusReason);
    if (const auto row = next ? list->model()->rowOf(*next) : std::nullopt) {
        const QModelIndex index = list->model()->index(*row);
        view->scrollTo(index);
        // NoUpdate moves the keyboard's row without changing which rows the view has selected.
        view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    }
}

// Expects the pair selectionMoved() writes, host id first and session id second. A list of another
// length or with an empty part counts as nothing stored.
std::optional<ChatKey> ChatsPage::storedSelection() const {
    if (!defaults_)
        return std::nullopt;
    const QStringList parts = defaults_->value(selectionKey()).toStringList();
    if (parts.size() != 2 || parts[0].isEmpty() || parts[1].isEmpty())
        return std::nullopt;
    return ChatKey{parts[0], parts[1]};
}

// Runs on the hub's selectionChanged. Showing any chat, not just the stored one, ends the restore.
void ChatsPage::selectionMoved() {
    const std::optional<ChatKey> key = hub_->selection();
    if (key) {
        restoring_.reset();
        // While the deleted chat is still the selection the planned move stands; choosing a
        // different chat cancels it.
        if (afterDelete_ && *key != afterDelete_->first)
            afterDelete_.reset();
        if (defaults_)
            defaults_->setValue(selectionKey(), QStringList{key->hostId, key->sessionId});
        return;
    }
    // The selection may be empty because the shown chat was deleted, so the neighbour gets its
    // chance first. The test below reads the hub again to see whether one was selected.
    followList();
    // Nothing shown by choice: the next start shows nothing either. (A stored chat still on
    // its way is kept.)
    if (!hub_->selection() && !restoring_ && !afterDelete_ && defaults_)
        defaults_->remove(selectionKey());
}

// Fills an empty selection only and never replaces a chat that is shown. The chat next to a
// deleted one comes before the stored one.
void ChatsPage::followList() {
    if (!hub_ || hub_->selection())
        return;
    if (afterDelete_ && !hub_->summary(afterDelete_->first)) {
        // The key is copied and the note cleared before select(), which can lead back here through
        // selectionChanged. If the neighbour is gone as well, nothing is selected.
        const ChatKey next = afterDelete_->second;
        afterDelete_.reset();
        // The keyboard stays on the list, on the next chat's row.
        if (hub_->summary(next))
            hub_->select(next, false);
        return;
    }
    // Until the hub has a summary for it, the stored chat stays pending; selectionMoved() clears
    // it once a chat is shown.
    if (restoring_ && hub_->summary(*restoring_))
        hub_->select(*restoring_);
}

// Works as setDeleting() does, with a host id in place of a chat key.
void ChatsPage::setRemoving(const std::optional<QString>& hostId) {
    if (removing_ == hostId)
        return;
    removing_ = hostId;
    emit removingChanged();
    showRemoveDialog();
}

void ChatsPage::showRemoveDialog() {
    if (removeDialog_) {
        QMessageBox* old = removeDialog_;
        removeDialog_ = nullptr;
        old->disconnect(this);
        old->close();
        old->deleteLater();
    }
    if (!removing_)
        return;
    // The box acts on this copy, whatever happens to removing_ while it is open.
    const QString presented = *removing_;
    // If the hub does not find the connection, the message is built without a name and as for one
    // that is not remote.
    const auto c = hub_ ? hub_->connection(presented) : std::nullopt;
    const bool linked = account_ && account_->snapshot().status == AccountStatus::loggedIn;
    QMessageBox* box = ConfirmationBox::open(
        this,
        {.objectName = QStringLiteral("removeConnectionDialog"),
         .title = t(text::removeTitle),
         .message = RemoveConnectionText::message(c ? std::optional<QString>(c->name) : std::nullopt,
                                                  c && c->isRemote(), linked),
         .confirm = t(text::removeButton),
         .confirmObjectName = QStringLiteral("confirmRemoveConnection"),
         .cancel = t(text::cancel)},
        [this, presented] {
            if (model_)
                model_->folders().removeConnection(presented);
        });
    // Clears removing_ after either answer, so the same connection can be asked about again; a box
    // already replaced changes nothing.
    connect(box, &QMessageBox::finished, this, [this, box] {
        if (removeDialog_ != box)
            return;
        removeDialog_ = nullptr;
        removing_.reset();
        emit removingChanged();
    });
    removeDialog_ = box;
}

// Opens no dialog: the title being edited belongs to the detail view, which follows this value
// through renamingChanged.
void ChatsPage::setRenaming(const std::optional<ChatKey>& key) {
    if (renaming_ == key)
        return;
    renaming_ = key;
    emit renamingChanged();
}

} // namespace tevra
