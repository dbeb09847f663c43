#pragma once

#include <QDialog>

#include <functional>

namespace tevra {

// Asks to confirm logging this Mac out of the account. "Log out" (Return) closes the sheet,
// then runs the presenter's action once; "Cancel" (Escape) and any other way of closing it
// never run it.
class LogoutConfirmSheet : public QDialog {
    Q_OBJECT

public:
    static constexpr int kWidth = 440;

    explicit LogoutConfirmSheet(std::function<void()> onConfirm, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::function<void()> onConfirm_;
};

} // namespace tevra
