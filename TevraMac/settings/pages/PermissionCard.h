#pragma once

#include "Card.h"
#include "PermissionGrantState.h"
#include "PermissionKind.h"

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace tevra {

class BusySpinner;
class SymbolLabel;

// One desktop permission on the Permissions page: its title and state, what it allows, and
// the actions that fit the state (request it and open the settings while it is missing,
// check again while it is unknown, nothing once granted).
class PermissionCard : public Card {
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> request;
        std::function<void()> openSettings;
        std::function<void()> check;
    };

    PermissionCard(const QString& title, const QString& detail, PermissionKind kind, Actions actions,
                   QWidget* parent = nullptr);

    void update(PermissionGrantState state, bool isChecking, bool isRequesting);

    // What the check found on this desktop, which grants no per-program permission: whether
    // the X display and the accessibility bus (or the screen) answer. Absent while unknown.
    static std::optional<QString> finding(PermissionKind kind, PermissionGrantState state);

    PermissionKind kind() const { return kind_; }
    SymbolLabel* status() const { return status_; }
    QPushButton* requestButton() const { return request_; }
    QPushButton* settingsButton() const { return settings_; }
    QPushButton* checkButton() const { return check_; }
    QLabel* findingLine() const { return finding_; }
    BusySpinner* requestSpinner() const { return spinner_; }

private:
    PermissionKind kind_;
    SymbolLabel* status_ = nullptr;
    QLabel* finding_ = nullptr;
    QWidget* missingRow_ = nullptr;
    QPushButton* request_ = nullptr;
    QPushButton* settings_ = nullptr;
    BusySpinner* spinner_ = nullptr;
    QPushButton* check_ = nullptr;
};

} // namespace tevra
