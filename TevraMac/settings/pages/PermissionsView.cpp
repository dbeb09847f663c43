/*
 * Lays out the permissions page and keeps it in step with two sources: the open questions in
 * PromptsModel and the access state in PermissionController. Clicks go out to the controller or
 * the settings opener, and results come back through the watched signals and refresh(), which
 * rewrites the widgets from the current values. Both sources are held through QPointer and may go
 * before the page does. Prompt cards are reused between passes, while the two permission cards
 * live as long as the page.
 */
#include "PermissionsView.h"

#include "BusySpinner.h"
#include "Card.h"
#include "InlineError.h"
#include "PageKit.h"
#include "PermissionCard.h"
#include "PermissionController.h"
#include "Permissions.h"
#include "PromptCard.h"
#include "PromptsModel.h"
#include "SymbolLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tevra {

namespace {

// The user's own request; the controller may go while the system dialog is up.
QCoro::Task<> requestPermission(QPointer<PermissionController> permissions, PermissionKind kind) {
    // The pointer is taken by value, so the coroutine has its own guarded copy. It is tested
    // before the call and not used again after the wait.
    if (!permissions)
        co_return;
    auto request = permissions->request(kind, PermissionRequestSource::user);
    co_await std::move(request);
}

} // namespace

// An empty opener is replaced here, so openPane() can call opener_ without testing it.
PermissionsView::PermissionsView(PromptsModel* model, PermissionController* permissions,
                                 SettingsOpener opener, QWidget* parent)
    : RefreshingPage(QStringLiteral("Permissions"), parent), model_(model), permissions_(permissions),
      opener_(opener ? std::move(opener) : SettingsOpener(&Permissions::openSettings)) {
    setObjectName(QStringLiteral("permissionsPage"));

    // The prompt cards have a column of their own, so refresh() can take them out and put them
    // back without disturbing the rest of the page.
    promptsLayout_ = PageKit::column(Page::kSpacing);
    prompts_ = PageKit::holder(promptsLayout_, this);
    addContent(prompts_);
    noPrompts_ = new Card(this);
    noPrompts_->setObjectName(QStringLiteral("noPromptsCard"));
    noPrompts_->addContent(PageKit::secondary(PageKit::wrapping(
        QStringLiteral("No agent actions are waiting for approval."), PageKit::body(), noPrompts_)));
    promptsLayout_->addWidget(noPrompts_);

    addContent(PageKit::divider(this));
    addContent(PageKit::secondary(
        PageKit::wrapping(QStringLiteral("Allow screen sharing and control of this computer. Chat "
                                         "works without these permissions."),
                          PageKit::body(), this)));

    // The request and settings actions differ by kind, but the check does not: either card's
    // button starts the same check as the refresh button, and its result covers both cards.
    const auto actionsFor = [this](PermissionKind kind) {
        PermissionCard::Actions a;
        a.request = [this, kind] { requestPermission(permissions_, kind); };
        a.openSettings = [this, kind] { openPane(settingsPane(kind)); };
        a.check = [this] { startCheck(); };
        return a;
    };
    accessibility_ = new PermissionCard(
        QStringLiteral("Accessibility"),
        QStringLiteral("Allows approved mouse, keyboard and menu actions on this computer."),
        PermissionKind::accessibility, actionsFor(PermissionKind::accessibility), this);
    addContent(accessibility_);
    screenRecording_ = new PermissionCard(
        QStringLiteral("Screen Recording"), QStringLiteral("Allows screen sharing with your phone."),
        PermissionKind::screenRecording, actionsFor(PermissionKind::screenRecording), this);
    addContent(screenRecording_);

    restart_ = new Card(this);
    restart_->setObjectName(QStringLiteral("restartCard"));
    restart_->addContent(new SymbolLabel(QStringLiteral("arrow.clockwise"),
                                         QStringLiteral("Restart Tevra to apply access"), PageKit::body(),
                                         restart_));
    restart_->addContent(PageKit::secondary(PageKit::wrapping(
        QStringLiteral("This desktop gives access now. Quit and reopen Tevra to refresh this session."),
        PageKit::body(), restart_)));
    addContent(restart_);

    error_ = new InlineError(QString(), this);
    error_->setObjectName(QStringLiteral("permissionsError"));
    addContent(error_);

    auto* bottom = PageKit::row();
    privacy_ = PageKit::button(QStringLiteral("Open Accessibility Settings"), {}, this);
    privacy_->setObjectName(QStringLiteral("permissions.privacy"));
    refresh_ = PageKit::button(QStringLiteral("Refresh permissions"), {}, this);
    refresh_->setObjectName(QStringLiteral("permissions.refresh"));
    spinner_ = new BusySpinner(14, this);
    bottom->addWidget(privacy_, 0, Qt::AlignVCenter);
    bottom->addWidget(refresh_, 0, Qt::AlignVCenter);
    bottom->addWidget(spinner_, 0, Qt::AlignVCenter);
    bottom->addStretch(1);
    addContent(PageKit::holder(bottom, this));
    connect(privacy_, &QPushButton::clicked, this, [this] { openPane(QStringLiteral("Privacy")); });
    connect(refresh_, &QPushButton::clicked, this, &PermissionsView::startCheck);

    note_ = PageKit::secondary(PageKit::wrapping(Permissions::nothingToOpenMessage(), PageKit::body(), this));
    note_->setObjectName(QStringLiteral("permissionsSettingsNote"));
    // Stays hidden until openPane() finds no settings to open.
    note_->setVisible(false);
    addContent(note_);

    // These signals match the values that refresh() reads: pending approvals, snapshot, checking
    // flag, last error and running requests. A further value read there needs its signal here too.
    watch(model_.data(), &PromptsModel::pendingApprovalsChanged);
    watch(permissions_.data(), &PermissionController::snapshotChanged);
    watch(permissions_.data(), &PermissionController::isCheckingChanged);
    watch(permissions_.data(), &PermissionController::lastErrorChanged);
    watch(permissions_.data(), &PermissionController::requestingPermissionsChanged);
    // Comes after all the widgets exist, because refresh() uses them without null checks.
    refreshNow();
}

void PermissionsView::refresh() {
    // Only modal approvals get a card; the others are left out, and do not count for the "nothing
    // waiting" card either.
    QList<PendingApproval> modal;
    if (model_) {
        for (const PendingApproval& p : model_->pendingApprovals())
            if (p.modal)
                modal.append(p);
    }
    // The cards are touched only when the list has changed. The flag forces the first pass, since
    // an empty list would equal the initial shownPrompts_.
    if (!promptsDrawn_ || modal != shownPrompts_) {
        promptsDrawn_ = true;
        shownPrompts_ = modal;
        // A question that is still open keeps its card (and the focus in its field).
        QList<PromptCard*> kept;
        for (const PendingApproval& p : modal) {
            PromptCard* card = nullptr;
            for (PromptCard* c : std::as_const(promptCards_)) {
                // A card already taken is passed over, so two equal questions get two cards. With
                // cards for A and B and a new list B, C, the card of B is reused, C gets a new
                // one, and A's is dropped below.
                if (!kept.contains(c) && c->prompt() == p) {
                    card = c;
                    break;
                }
            }
            kept.append(card ? card : new PromptCard(model_, p, prompts_));
        }
        for (PromptCard* card : std::as_const(promptCards_)) {
            // Removing a card from the layout neither hides nor deletes it, so a kept card retains
            // its typed text. All are removed so that adding them back gives the order of the new
            // list.
            promptsLayout_->removeWidget(card);
            if (!kept.contains(card)) {
                // Hidden at once because it remains a child of prompts_ until it is deleted.
                // Deletion waits for the event loop, as this pass may have been set off by a click
                // on one of the card's own buttons.
                card->hide();
                card->deleteLater();
            }
        }
        for (PromptCard* card : std::as_const(kept)) {
            promptsLayout_->addWidget(card);
            card->show();
        }
        promptCards_ = kept;
        noPrompts_->setVisible(modal.isEmpty());
    }

    // With the controller gone, the page falls back to a default snapshot, no check, no request
    // and no error.
    const PermissionSnapshot snapshot = permissions_ ? permissions_->snapshot() : PermissionSnapshot{};
    const bool checking = permissions_ && permissions_->isChecking();
    const auto requesting = [this](PermissionKind kind) {
        return permissions_ && permissions_->requestingPermissions().contains(kind);
    };
    accessibility_->update(snapshot.accessibility, checking, requesting(PermissionKind::accessibility));
    screenRecording_->update(snapshot.screenRecording, checking, requesting(PermissionKind::screenRecording));
    restart_->setVisible(snapshot.needsRestart);
    const std::optional<QString> error = permissions_ ? permissions_->lastError() : std::nullopt;
    error_->setError(error);
    refresh_->setEnabled(!checking);
    spinner_->setVisible(checking);
}

// Checks each time the page is shown, not just the first, since access may have changed in the
// meantime.
void PermissionsView::showEvent(QShowEvent* event) {
    RefreshingPage::showEvent(event);
    startCheck();
}

void PermissionsView::startCheck() {
    if (!permissions_)
        return;
    // A new check clears the note left by an earlier attempt to open settings.
    note_->setVisible(false);
    // The controller publishes the result; the task runs on by itself.
    permissions_->refresh();
}

void PermissionsView::openPane(const QString& pane) {
    // The opener returns false when there was nothing to open; a later success hides the note
    // again.
    note_->setVisible(!opener_(pane));
}

} // namespace tevra
