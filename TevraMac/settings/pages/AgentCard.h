#pragma once

#include "AgentStatus.h"
#include "Card.h"

#include <QPointer>

class QLabel;
class QPushButton;

namespace tevra {

class AgentsModel;
class BusySpinner;
class SymbolLabel;

// One coding agent on the Agents page: whether it is installed and signed in, and the one or
// two actions that fit its state (install, sign in, recheck, sign out).
class AgentCard : public Card {
    Q_OBJECT

public:
    AgentCard(AgentsModel* model, const QString& id, QWidget* parent = nullptr);

    // Reads the model again.
    void update();

    const QString& id() const { return id_; }

    // The status line's text, first matching row: installing, signing out, checking (with a
    // ready host or without one), not installed, signed out, ready, anything else.
    static QString statusTitle(const QString& state, bool installing, bool signingOut, bool readyHost);
    // The status symbol, by the state alone.
    static QString statusIcon(const QString& state);

    SymbolLabel* status() const { return status_; }
    BusySpinner* spinner() const { return spinner_; }
    QLabel* detail() const { return detail_; }
    QWidget* actionRow() const { return actions_; }
    QLabel* installingLine() const { return installingLine_; }
    QPushButton* firstButton() const { return first_; }
    QPushButton* checkButton() const { return check_; }
    QPushButton* signOutButton() const { return signOut_; }

private:
    QPointer<AgentsModel> model_;
    QString id_;
    QString firstAction_;
    SymbolLabel* status_ = nullptr;
    BusySpinner* spinner_ = nullptr;
    QLabel* detail_ = nullptr;
    QWidget* actions_ = nullptr;
    QLabel* installingLine_ = nullptr;
    QPushButton* first_ = nullptr;
    QPushButton* check_ = nullptr;
    QPushButton* signOut_ = nullptr;
};

} // namespace tevra
