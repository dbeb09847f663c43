#pragma once

#include "Card.h"
#include "PermissionGrantState.h"
#include "PermissionKind.h"

#include <functional>

class QLabel;
class QPushButton;

namespace tevra {

class BusyIndicator;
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

    PermissionKind kind() const { return kind_; }
    SymbolLabel* status() const { return status_; }
    QPushButton* requestButton() const { return request_; }
    QPushButton* settingsButton() const { return settings_; }
    QPushButton* checkButton() const { return check_; }
    BusyIndicator* requestSpinner() const { return spinner_; }

private:
    PermissionKind kind_;
    SymbolLabel* status_ = nullptr;
    QWidget* missingRow_ = nullptr;
    QPushButton* request_ = nullptr;
    QPushButton* settings_ = nullptr;
    BusyIndicator* spinner_ = nullptr;
    QPushButton* check_ = nullptr;
};

} // namespace tevra
