#pragma once

#include "PendingApproval.h"
#include "RefreshingPage.h"

#include <QPointer>

#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tevra {

class PromptsModel;
class BusySpinner;
class Card;
class InlineError;
class PermissionCard;
class PermissionController;
class PromptCard;

// The Permissions page: the host questions that wait for the user (each as a prompt card),
// then the two desktop permissions with their checks, requests and settings links. On Linux
// the states are what the check found (the X display and the accessibility bus); where the
// desktop has no accessibility settings to open, the page says that there is nothing to
// grant here.
class PermissionsView : public RefreshingPage {
    Q_OBJECT

public:
    // Opens the desktop's settings for a pane; false when there are none to open.
    using SettingsOpener = std::function<bool(const QString& pane)>;

    // No opener: Permissions::openSettings.
    PermissionsView(PromptsModel* model, PermissionController* permissions, SettingsOpener opener = {},
                    QWidget* parent = nullptr);

    QList<PromptCard*> promptCards() const { return promptCards_; }
    Card* noPromptsCard() const { return noPrompts_; }
    PermissionCard* accessibilityCard() const { return accessibility_; }
    PermissionCard* screenRecordingCard() const { return screenRecording_; }
    Card* restartCard() const { return restart_; }
    InlineError* errorLine() const { return error_; }
    QPushButton* privacyButton() const { return privacy_; }
    QPushButton* refreshButton() const { return refresh_; }
    BusySpinner* checkSpinner() const { return spinner_; }
    QLabel* settingsNote() const { return note_; }

protected:
    void refresh() override;
    void showEvent(QShowEvent* event) override;

private:
    void startCheck();
    void openPane(const QString& pane);

    QPointer<PromptsModel> model_;
    QPointer<PermissionController> permissions_;
    SettingsOpener opener_;
    QList<PendingApproval> shownPrompts_;
    bool promptsDrawn_ = false;
    QWidget* prompts_ = nullptr;
    QVBoxLayout* promptsLayout_ = nullptr;
    QList<PromptCard*> promptCards_;
    Card* noPrompts_ = nullptr;
    PermissionCard* accessibility_ = nullptr;
    PermissionCard* screenRecording_ = nullptr;
    Card* restart_ = nullptr;
    InlineError* error_ = nullptr;
    QPushButton* privacy_ = nullptr;
    QPushButton* refresh_ = nullptr;
    BusySpinner* spinner_ = nullptr;
    QLabel* note_ = nullptr;
};

} // namespace tevra
