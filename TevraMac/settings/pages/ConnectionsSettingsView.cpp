/*
 * Shows the default folder, this computer's folders, the account's remote projects and the relay,
 * and opens the dialogs that belong to them. The constructor builds the fixed cards with two empty
 * lists, watches the models and ends with refreshNow(). refresh() reads the models and redraws a
 * list only when its data has changed. Row buttons do not act by themselves: they go through
 * setPhonesOf() and setRemoving(), which keep a state value and its dialog in step. A connection
 * is removed only from the confirmation's callback.
 */
#include "ConnectionsSettingsView.h"

#include "AccountModel.h"
#include "AccountText.h"
#include "Card.h"
#include "ChatHub.h"
#include "ConfirmationBox.h"
#include "DialogWindow.h"
#include "FileRevealer.h"
#include "FoldersModel.h"
#include "HostKind.h"
#include "InlineError.h"
#include "PageKit.h"
#include "PageSymbol.h"
#include "PrimaryHost.h"
#include "RelayModel.h"
#include "RemoveConnectionText.h"
#include "TabOrder.h"
#include "TevraPalette.h"
#include "ViewStyle.h"

#include "ConnectComputerSheet.h"
#include "PhonesSheet.h"
#include "RelayCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace tevra {

namespace {

// Put before a remote project's key to form its connection id, so that one id can name a folder or
// a remote project. removeMessage() tests for it and cuts it off again.
const QString kRemotePrefix = QStringLiteral("remote:");

// The status dot of a remote project.
class Dot : public QWidget {
public:
    // The colour is fixed for the life of the dot. Another status gets a new dot, made when
    // rebuildRemotes() draws the rows again.
    Dot(const QColor& colour, QWidget* parent) : QWidget(parent), colour_(colour) { setFixedSize(8, 8); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colour_);
        p.drawEllipse(QRectF(rect()));
    }

private:
    QColor colour_;
};

QPushButton* destructive(const QString& title, const QString& accessibleName, QWidget* parent) {
    return PageKit::destructive(PageKit::button(title, accessibleName, parent));
}

QLabel* medium(const QString& text, QWidget* parent) {
    QFont f = PageKit::body();
    f.setWeight(QFont::Medium);
    return PageKit::label(text, f, parent);
}

} // namespace

// An empty revealer is replaced by one that uses FileRevealer, so revealer_ can be called without
// a test in folderRow().
ConnectionsSettingsView::ConnectionsSettingsView(FoldersModel* model, RelayModel* relay,
                                                 AccountModel* account, ChatHub* hub, Revealer revealer,
                                                 QWidget* parent)
    : RefreshingPage(QStringLiteral("Connections"), parent), model_(model), relayModel_(relay),
      account_(account), hub_(hub),
      revealer_(revealer ? std::move(revealer)
                         : Revealer([](const QString& path) { FileRevealer().reveal(path); })) {
    setObjectName(QStringLiteral("connectionsPage"));

    // 1. The default folder.
    auto* main = new Card(this);
    main->setObjectName(QStringLiteral("defaultFolderCard"));
    defaultTitle_ = PageKit::label(QString(), PageKit::headline(), main);
    defaultTitle_->setObjectName(QStringLiteral("defaultFolderTitle"));
    main->addContent(defaultTitle_);
    workspaceError_ = new InlineError(QString(), main);
    workspaceError_->setObjectName(QStringLiteral("workspaceError"));
    main->addContent(workspaceError_);
    main->addContent(PageKit::secondary(
        PageKit::wrapping(QStringLiteral("Agents and terminals of this computer work inside it. Agent "
                                         "sign-in works before you choose one."),
                          PageKit::body(), main)));
    path_ = new QLineEdit(main);
    path_->setObjectName(QStringLiteral("workspacePathField"));
    path_->setPlaceholderText(QStringLiteral("Project folder path"));
    path_->setAccessibleName(QStringLiteral("Project folder path"));
    main->addContent(path_);
    auto* mainRow = PageKit::row();
    choose_ = PageKit::button(QStringLiteral("Choose folder\u2026"), QStringLiteral("Choose folder"), main);
    choose_->setObjectName(QStringLiteral("chooseWorkspace"));
    use_ = PageKit::button(QStringLiteral("Use this folder"), {}, main);
    use_->setObjectName(QStringLiteral("useWorkspace"));
    mainRow->addWidget(choose_);
    mainRow->addWidget(use_);
    mainRow->addStretch(1);
    main->addContent(mainRow);
    addContent(main);
    // The text goes to the model's draft with each edit, and the buttons below pass nothing along.
    // refresh() writes the draft back, which is how a folder picked elsewhere gets into the field.
    connect(path_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (model_)
            model_->setWorkspaceDraft(text);
    });
    connect(choose_, &QPushButton::clicked, this, [this] {
        if (model_)
            model_->chooseWorkspace();
    });
    connect(use_, &QPushButton::clicked, this, [this] {
        if (model_)
            model_->addWorkspace();
    });

    // 2. This Mac's folders.
    folders_ = new Card(this);
    folders_->setObjectName(QStringLiteral("foldersCard"));
    auto* header = PageKit::row();
    auto* headerText = PageKit::column(4);
    headerText->addWidget(
        PageKit::label(QStringLiteral("This computer's folders"), PageKit::headline(), folders_));
    headerText->addWidget(PageKit::secondary(
        PageKit::wrapping(QStringLiteral("Each folder is a connection of its own: your phones and your other "
                                         "computers get it by themselves."),
                          PageKit::body(), folders_)));
    header->addLayout(headerText, 1);
    addFolder_ = PageKit::button(QStringLiteral("Add folder\u2026"), QStringLiteral("Add folder"), folders_);
    addFolder_->setObjectName(QStringLiteral("settingsAddFolder"));
    header->addWidget(addFolder_, 0, Qt::AlignVCenter);
    folders_->addContent(header);
    folderError_ = new InlineError(QString(), folders_);
    folderError_->setObjectName(QStringLiteral("folderError"));
    folders_->addContent(folderError_);
    // Stays empty here. rebuildFolders() fills it, as rebuildRemotes() fills the list of the card
    // below.
    folderList_ = PageKit::column(Card::kSpacing);
    folders_->addContent(folderList_);
    addContent(folders_);
    connect(addFolder_, &QPushButton::clicked, this, [this] {
        if (model_)
            model_->chooseNewConnection();
    });

    // 3. Your other computers.
    remotes_ = new Card(this);
    remotes_->setObjectName(QStringLiteral("remotesCard"));
    auto* remoteHeader = PageKit::row();
    auto* remoteText = PageKit::column(4);
    remoteText->addWidget(
        PageKit::label(QStringLiteral("Your other computers"), PageKit::headline(), remotes_));
    remoteText->addWidget(PageKit::secondary(
        PageKit::wrapping(QStringLiteral("Projects of your account on VS Code, a JetBrains IDE or another "
                                         "computer. They come from your phone "
                                         "by themselves."),
                          PageKit::body(), remotes_)));
    remoteHeader->addLayout(remoteText, 1);
    connectComputer_ = PageKit::button(QStringLiteral("Connect a computer\u2026"),
                                       QStringLiteral("Connect a computer"), remotes_);
    connectComputer_->setObjectName(QStringLiteral("settingsConnectComputer"));
    remoteHeader->addWidget(connectComputer_, 0, Qt::AlignVCenter);
    remotes_->addContent(remoteHeader);
    remoteNote_ = PageKit::secondary(PageKit::wrapping(QString(), PageKit::caption(), remotes_));
    remoteNote_->setObjectName(QStringLiteral("remoteNote"));
    remotes_->addContent(remoteNote_);
    remoteList_ = PageKit::column(Card::kSpacing);
    remotes_->addContent(remoteList_);
    addContent(remotes_);
    connect(connectComputer_, &QPushButton::clicked, this, [this] { setConnectingComputer(true); });

    // 4. The relay.
    const QString status = relayModel_ ? relayModel_->relayStatus() : QString();
    // A status text that begins with "Connected" counts as connected. refreshRelay() applies the
    // same test later, so the two have to change together.
    relay_ = new RelayCard(relay, status, status.startsWith(QLatin1String("Connected")), this);
    relay_->setObjectName(QStringLiteral("relayCard"));
    addContent(relay_);

    watch(model_.data(), &FoldersModel::workspaceDraftChanged);
    watch(model_.data(), &FoldersModel::workspaceErrorChanged);
    watch(model_.data(), &FoldersModel::folderErrorChanged);
    watch(relayModel_.data(), &RelayModel::relayStatusChanged);
    // The host is reached through the model, so it may be touched only when there is one.
    if (model_) {
        watch(&model_->host(), &PrimaryHost::runtimeStateChanged);
        watch(&model_->host(), &PrimaryHost::settingsChanged);
    }
    watch(hub_.data(), &ChatHub::connectionsChanged);
    watch(account_.data(), &AccountModel::snapshotChanged);
    watch(account_.data(), &AccountModel::workspacesChanged);
    // Comes last, because refresh() uses the widgets and lists of all four cards.
    refreshNow();
}

// Without the folders model nothing is refreshed, including the parts fed by the account, the hub
// and the relay.
void ConnectionsSettingsView::refresh() {
    if (!model_)
        return;
    // An empty path in the host's settings means that no default folder has been chosen yet.
    const bool noFolder = model_->host().settings().workspacePath.isEmpty();
    defaultTitle_->setText(noFolder ? QStringLiteral("Choose your first folder")
                                    : QStringLiteral("Default folder"));
    const auto& wsError = model_->workspaceError();
    workspaceError_->setError(wsError);
    // Written only when different: typing changes the draft, which leads back here, and setting
    // the same text would move the cursor to the end.
    if (path_->text() != model_->workspaceDraft())
        path_->setText(model_->workspaceDraft());
    use_->setEnabled(!AccountText::trimmedSpacesAndLineBreaks(model_->workspaceDraft()).isEmpty());

    const auto& fError = model_->folderError();
    folderError_->setError(fError);
    // Without a hub the list is empty, which removes the rows.
    rebuildFolders(hub_ ? hub_->localConnections() : QList<ChatConnection>{});

    const bool loggedIn = account_ && account_->snapshot().status == AccountStatus::loggedIn;
    connectComputer_->setEnabled(loggedIn);
    const QList<RemoteWorkspace> workspaces = account_ ? account_->workspaces() : QList<RemoteWorkspace>{};
    // Being logged out takes precedence over an empty list. When neither applies the note stays
    // empty and is hidden, so that it takes no room above the rows.
    QString note;
    if (!loggedIn)
        note = QStringLiteral("Log in to your Tevra account to see them.");
    else if (workspaces.isEmpty())
        note = QStringLiteral("None yet.");
    remoteNote_->setText(note);
    remoteNote_->setVisible(!note.isEmpty());
    rebuildRemotes(workspaces);
    refreshRelay();
    // Has to follow both rebuilds. Qt puts newly made widgets at the end of the tab chain, so
    // fresh rows would otherwise be reached after everything below them.
    TabOrder::followLayout(this);
}

void ConnectionsSettingsView::refreshRelay() {
    const QString status = relayModel_ ? relayModel_->relayStatus() : QString();
    // The cast holds because the constructor assigns a RelayCard to relay_ and nothing here
    // replaces it.
    static_cast<RelayCard*>(relay_)->setStatus(status, status.startsWith(QLatin1String("Connected")));
}

// Draws the rows again only when something they show has changed, because a redraw loses keyboard
// focus and selected text. The comparison covers id, name, path, status line and the default mark,
// in the order of the list. A change in one folder's status redraws all rows, and so does a new
// order. Whatever else folderRow() comes to show has to join FolderKey, or its changes will not
// appear.
void ConnectionsSettingsView::rebuildFolders(const QList<ChatConnection>& connections) {
    QList<FolderKey> keys;
    for (const ChatConnection& c : connections)
        keys.append(FolderKey{c.id, c.name, c.path, c.statusLine(), c.isPrimary});
    if (drawnFolders_ == keys)
        return;
    drawnFolders_ = keys;
    // takeAt() hands over the layout item but not the widget in it, so each is disposed of
    // separately. The widget is hidden at once, since deleteLater() leaves it alive until control
    // is back in the event loop. Deleting it directly would be dangerous when the rebuild is set
    // off by a button in that very row.
    while (QLayoutItem* item = folderList_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // The old pointers would dangle as soon as the deferred deletion has run.
    folderRows_.clear();
    for (const ChatConnection& c : connections) {
        QWidget* line = PageKit::divider(folders_);
        folderList_->addWidget(line);
        QWidget* row = folderRow(c, folders_);
        folderList_->addWidget(row);
        // A widget made after its parent is already on screen starts hidden, so the divider and
        // the row are shown explicitly. On the first build they simply appear together with the
        // page.
        line->show();
        row->show();
        folderRows_.append(row);
    }
}

// Builds one folder's row from a snapshot of the connection. Nothing in it is updated later; a
// change replaces the row. Labels and buttons are children of the holder, so deleting the holder
// removes them and their connections.
QWidget* ConnectionsSettingsView::folderRow(const ChatConnection& c, QWidget* parent) {
    auto* holder = new QWidget(parent);
    holder->setObjectName(QStringLiteral("folderRow-") + c.id);
    auto* row = PageKit::row();
    auto* symbol =
        new PageSymbol(c.isPrimary ? QStringLiteral("folder.fill") : QStringLiteral("folder"), 18, holder);
    symbol->setObjectName(QStringLiteral("folderSymbol"));
    symbol->setColour(ViewStyle::secondary(holder->palette()));
    row->addWidget(symbol, 0, Qt::AlignTop);
    auto* text = PageKit::column(3);
    auto* nameRow = PageKit::row(6);
    QLabel* name = medium(c.name, holder);
    name->setObjectName(QStringLiteral("folderName"));
    nameRow->addWidget(name, 0, Qt::AlignVCenter);
    if (c.isPrimary) {
        QLabel* tag =
            PageKit::secondary(PageKit::label(QStringLiteral("Default"), PageKit::caption(), holder));
        tag->setObjectName(QStringLiteral("folderDefault"));
        nameRow->addWidget(tag, 0, Qt::AlignVCenter);
    }
    nameRow->addStretch(1);
    text->addLayout(nameRow);
    QLabel* path =
        PageKit::selectable(PageKit::secondary(PageKit::wrapping(c.path, PageKit::monoCaption(), holder)));
    path->setObjectName(QStringLiteral("folderPath"));
    text->addWidget(path);
    QLabel* status = PageKit::secondary(PageKit::wrapping(c.statusLine(), PageKit::caption(), holder));
    status->setObjectName(QStringLiteral("folderStatus"));
    text->addWidget(status);
    row->addLayout(text, 1);

    QPushButton* reveal =
        PageKit::button(QStringLiteral("Show in File Manager"),
                        QStringLiteral("Show ") + c.name + QStringLiteral(" in the file manager"), holder);
    reveal->setObjectName(QStringLiteral("settingsRevealConnection-") + c.id);
    QPushButton* devices =
        PageKit::button(QStringLiteral("Devices\u2026"), QStringLiteral("Devices of ") + c.name, holder);
    devices->setObjectName(QStringLiteral("settingsDevices-") + c.id);
    ViewStyle::setToolTip(devices, QStringLiteral("The phones and computers paired with this folder"));
    QPushButton* remove =
        destructive(QStringLiteral("Remove\u2026"), QStringLiteral("Remove ") + c.name, holder);
    remove->setObjectName(QStringLiteral("settingsRemoveConnection-") + c.id);
    for (QPushButton* b : {reveal, devices, remove})
        row->addWidget(b, 0, Qt::AlignTop);
    holder->setLayout(row);

    // Copied for the handlers, because the connection belongs to the caller's list and may be gone
    // when a button is clicked.
    const QString id = c.id;
    const QString folderPath = c.path;
    connect(reveal, &QPushButton::clicked, this, [this, folderPath] { revealer_(folderPath); });
    connect(devices, &QPushButton::clicked, this, [this, id] { setPhonesOf(id); });
    connect(remove, &QPushButton::clicked, this, [this, id] { setRemoving(id); });
    return holder;
}

// Works like rebuildFolders(), but compares the workspaces themselves instead of a key of the
// shown fields. Any difference that their comparison sees redraws the list.
void ConnectionsSettingsView::rebuildRemotes(const QList<RemoteWorkspace>& workspaces) {
    if (drawnRemotes_ == workspaces)
        return;
    drawnRemotes_ = workspaces;
    while (QLayoutItem* item = remoteList_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    remoteRows_.clear();
    for (const RemoteWorkspace& w : workspaces) {
        QWidget* line = PageKit::divider(remotes_);
        remoteList_->addWidget(line);
        QWidget* row = remoteRow(w, remotes_);
        remoteList_->addWidget(row);
        line->show();
        row->show();
        remoteRows_.append(row);
    }
}

// The counterpart of folderRow() for a remote project, with a status dot and removal as its one
// action. It too is a snapshot that gets replaced, not updated.
QWidget* ConnectionsSettingsView::remoteRow(const RemoteWorkspace& w, QWidget* parent) {
    auto* holder = new QWidget(parent);
    holder->setObjectName(QStringLiteral("remoteRow-") + w.key);
    auto* row = PageKit::row();
    auto* symbol = new PageSymbol(HostKind::symbol(w.hostKind), 18, holder);
    symbol->setObjectName(QStringLiteral("remoteSymbol"));
    symbol->setColour(ViewStyle::secondary(holder->palette()));
    row->addWidget(symbol, 0, Qt::AlignVCenter);
    auto* text = PageKit::column(3);
    QLabel* name = medium(w.name, holder);
    name->setObjectName(QStringLiteral("remoteName"));
    text->addWidget(name);
    QLabel* line = PageKit::wrapping(remoteLine(w), PageKit::caption(), holder);
    line->setObjectName(QStringLiteral("remoteLine"));
    // Only an error stands out in red; the other states use the secondary colour.
    if (w.status == QLatin1String("error"))
        PageKit::coloured(line, QColor::fromRgb(215, 0, 21));
    else
        PageKit::secondary(line);
    text->addWidget(line);
    row->addLayout(text, 1);
    // Only "online" is green. The other statuses, an error among them, share the faded dot, and
    // the line of text tells them apart.
    auto* dot = new Dot(w.status == QLatin1String("online")
                            ? TevraPalette::success()
                            : ViewStyle::faded(ViewStyle::secondary(holder->palette()), 0.5),
                        holder);
    dot->setObjectName(QStringLiteral("remoteDot"));
    row->addWidget(dot, 0, Qt::AlignVCenter);
    QPushButton* remove =
        destructive(QStringLiteral("Remove\u2026"), QStringLiteral("Remove ") + w.name, holder);
    remove->setObjectName(QStringLiteral("settingsRemoveConnection-") + kRemotePrefix + w.key);
    row->addWidget(remove, 0, Qt::AlignVCenter);
    holder->setLayout(row);
    // The prefixed form is what setRemoving() passes on to the message and to the model, so
    // folders and remote projects share one way of being removed.
    const QString id = kRemotePrefix + w.key;
    connect(remove, &QPushButton::clicked, this, [this, id] { setRemoving(id); });
    return holder;
}

// An error shows its own text when it has one, else "could not connect". A status not listed here
// reads as offline.
QString ConnectionsSettingsView::remoteLine(const RemoteWorkspace& w) {
    const QString kind = HostKind::name(w.hostKind) + QStringLiteral(" \u00B7 ");
    if (w.status == QLatin1String("online"))
        return kind + QStringLiteral("online");
    if (w.status == QLatin1String("connecting"))
        return kind + QStringLiteral("connecting\u2026");
    if (w.status == QLatin1String("pairing"))
        return kind + QStringLiteral("joining\u2026");
    if (w.status == QLatin1String("error"))
        return kind + w.error.value_or(QStringLiteral("could not connect"));
    return kind + QStringLiteral("offline");
}

// Works out the name, the kind and the login state for the confirmation's text. The hub is asked
// for the name first; a remote project it does not hold is looked up among the account's
// workspaces. Both pointers may be null, and when neither source knows the id the text is built
// without a name.
QString ConnectionsSettingsView::removeMessage(const ChatHub* hub, const AccountModel* account,
                                               const QString& id) {
    const auto c = hub ? hub->connection(id) : std::nullopt;
    std::optional<QString> name = c ? std::optional<QString>(c->name) : std::nullopt;
    // A remote project is one by its id, whether or not the hub holds it at the moment.
    const bool remote = (c && c->isRemote()) || id.startsWith(kRemotePrefix);
    if (!name && remote && account) {
        // The name is missing here only when the hub did not know the id, so it was the prefix
        // that marked it as remote and cutting it off is right: "remote:abc" becomes "abc".
        const QString key = id.mid(kRemotePrefix.size());
        for (const RemoteWorkspace& w : account->workspaces()) {
            if (w.key == key) {
                name = w.name;
                break;
            }
        }
    }
    const bool linked = account && account->snapshot().status == AccountStatus::loggedIn;
    return RemoveConnectionText::message(name, remote, linked);
}

// Keeps connectingComputer_ true exactly while the sheet is wanted. Repeating the current value
// does nothing, so a second click cannot open a second sheet.
void ConnectionsSettingsView::setConnectingComputer(bool on) {
    if (connectingComputer_ == on)
        return;
    connectingComputer_ = on;
    if (!on) {
        if (QDialog* s = connectSheet_) {
            // Forgotten before it is closed, because close() makes the sheet emit finished. The
            // handler below then finds another pointer and leaves the state alone.
            connectSheet_ = nullptr;
            s->close();
        }
        return;
    }
    QDialog* sheet = new ConnectComputerSheet(account_, this);
    // The sheet deletes itself once closed, so connectSheet_ must not be used after that.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    DialogWindow::apply(sheet);
    sheet->setWindowModality(Qt::WindowModal);
    // Covers the sheet being closed by the user. Without this reset the flag would stay true and
    // the next click would return at the first test. The comparison stops a sheet that is no
    // longer current from clearing the state of a newer one.
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (connectSheet_ == sheet) {
            connectSheet_ = nullptr;
            connectingComputer_ = false;
        }
    });
    connectSheet_ = sheet;
    // open() returns at once and the result comes through finished, which is why the pointer and
    // the handler are set up before it.
    sheet->open();
}

// Shows the devices of one folder, or closes the sheet when given nothing. Asking for another
// folder replaces the sheet: going from "a" to "b" closes the one for "a", stores "b" and opens a
// new one. Asking for the folder already shown does nothing.
void ConnectionsSettingsView::setPhonesOf(const std::optional<QString>& hostId) {
    if (phonesOf_ == hostId)
        return;
    if (QDialog* old = phonesSheet_) {
        // Cleared before close(), so that the old sheet's finished handler does not take itself
        // for the current one and reset phonesOf_.
        phonesSheet_ = nullptr;
        old->close();
    }
    phonesOf_ = hostId;
    if (!hostId)
        return;
    QDialog* sheet = new PhonesSheet(relayModel_, account_, hub_, *hostId, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    DialogWindow::apply(sheet);
    sheet->setWindowModality(Qt::WindowModal);
    // When the user closes the sheet, the stored id has to go too, or the same folder could not be
    // opened again.
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (phonesSheet_ == sheet) {
            phonesSheet_ = nullptr;
            phonesOf_.reset();
        }
    });
    phonesSheet_ = sheet;
    sheet->open();
}

// Nothing is removed here. The id is stored and the user is asked; an empty value withdraws the
// question.
void ConnectionsSettingsView::setRemoving(const std::optional<QString>& id) {
    if (removing_ == id)
        return;
    removing_ = id;
    showRemoveDialog();
}

// Brings the dialog in line with removing_: an old question is taken down first, then a new one is
// put up if there is an id.
void ConnectionsSettingsView::showRemoveDialog() {
    if (QMessageBox* old = removeDialog_) {
        removeDialog_ = nullptr;
        // Cuts the old box off from this view before closing it, so that its finished handler
        // cannot run and reset the id that has just been stored.
        old->disconnect(this);
        old->close();
    }
    if (!removing_)
        return;
    // The callback keeps its own copy of the id. removing_ may be reset or changed by the time it
    // runs, and what gets removed must be the connection the text named.
    const QString presented = *removing_;
    QMessageBox* box = ConfirmationBox::open(this,
                                             {.objectName = QStringLiteral("removeConnectionDialog"),
                                              .title = QStringLiteral("Remove this connection?"),
                                              .message = removeMessage(hub_, account_, presented),
                                              .confirm = QStringLiteral("Remove connection"),
                                              .confirmObjectName = QStringLiteral("confirmRemoveConnection")},
                                             [this, presented] {
                                                 if (model_)
                                                     model_->removeConnection(presented);
                                             });
    // Any way of closing the box, confirmed or not, ends the question, so that the same connection
    // can be asked about again. A box that has been replaced changes nothing.
    connect(box, &QMessageBox::finished, this, [this, box] {
        if (removeDialog_ != box)
            return;
        removeDialog_ = nullptr;
        removing_.reset();
    });
    removeDialog_ = box;
}

} // namespace tevra
