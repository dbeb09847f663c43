#pragma once

#include <QDialog>
#include <QPointer>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tevra {

class AccountModel;
class BusySpinner;
class InlineError;

// Joins another computer's project to the account: the user pastes the pairing payload of
// that computer's QR code and the account model joins it. The sheet shows the join's
// progress and error and closes when the join succeeds.
class ConnectComputerSheet : public QDialog {
    Q_OBJECT

public:
    static constexpr int kWidth = 520;

    ConnectComputerSheet(AccountModel* account, QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    QPushButton* connectButton() const { return connect_; }
    InlineError* error() const { return error_; }

    // Cancel, Escape and closing the window alike leave no error behind in the account.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void submit();
    void redraw();

    QPointer<AccountModel> account_;
    QLineEdit* field_ = nullptr;
    InlineError* error_ = nullptr;
    BusySpinner* spinner_ = nullptr;
    QLabel* connecting_ = nullptr;
    QPushButton* connect_ = nullptr;
};

} // namespace tevra
