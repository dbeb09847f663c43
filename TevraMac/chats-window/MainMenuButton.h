#pragma once

#include "AccountSnapshot.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QToolButton>

#include <functional>

class QFrame;
class QVBoxLayout;

namespace tevra {

class AccountModel;
class MenuRow;

// The menu button at the start of the chat list's header: a small popover below it with
// the account of this Mac, "New connection…", "Connect a computer…", "Settings…" and
// "Log out…". A row closes the popover and runs its action 0.2 s later.
class MainMenuButton : public QToolButton {
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> newConnection;
        std::function<void()> connectComputer;
        std::function<void()> settings;
        std::function<void()> logout;
    };

    MainMenuButton(AccountModel* account, bool foldersOnly, Actions actions, QWidget* parent = nullptr);
    ~MainMenuButton() override;

    void setFoldersOnly(bool foldersOnly);
    bool isOpen() const { return open_; }
    void setOpen(bool open);
    // The popover (exists once opened).
    QFrame* popover() const { return popover_; }
    // A row of the open popover by accessibility identifier; null when it is not shown.
    MenuRow* row(const QString& identifier) const;

    static constexpr int kRowDelayMs = 200;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void build();
    void addRow(const QString& title, const QString& symbol, const QString& identifier, bool destructive,
                bool enabled, std::function<void()> action);
    void addDivider();

    QPointer<AccountModel> account_;
    bool foldersOnly_;
    Actions actions_;
    bool open_ = false;
    QFrame* popover_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    // A press on the button that closed the popover closes it only: the same press must not
    // open it again.
    QElapsedTimer closedAt_;
    bool swallowRelease_ = false;
    // Opened by a click, the keyboard stays with the popover, no row lit; from the keyboard
    // or a screen reader, it goes to the first row.
    bool mouseOpening_ = false;
};

} // namespace tevra
