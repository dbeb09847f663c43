/*
 * Builds the sheet that asks before this computer is logged out, and hands the answer back through
 * the one callback it was given. The constructor lays out the title row, the explanation and the
 * two buttons; confirming closes the dialog as accepted and then runs the callback, while Cancel
 * goes through reject() and leaves the callback alone. Only the width is fixed there, so the
 * height is dealt with when the sheet is shown.
 */
#include "LogoutConfirmSheet.h"

#include "SheetHeight.h"

#include "SymbolIcons.h"
#include "TevraPalette.h"
#include "ViewStyle.h"
#include "WrapLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tevra {

LogoutConfirmSheet::LogoutConfirmSheet(std::function<void()> onConfirm, QWidget* parent)
    : QDialog(parent), onConfirm_(std::move(onConfirm)) {
    setObjectName(QStringLiteral("logoutConfirmSheet"));
    setWindowTitle(QStringLiteral("Log out"));
    setFixedWidth(kWidth);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(14);

    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    const double side = SymbolIcons::sideForPointSize(26);
    auto* symbol = new QLabel(this);
    symbol->setPixmap(SymbolIcons::pixmap(QStringLiteral("rectangle.portrait.and.arrow.right"), side,
                                          TevraPalette::rust(), devicePixelRatioF()));
    symbol->setFixedSize(int(side), int(side));
    head->addWidget(symbol);
    QFont titleFont = ViewStyle::title3();
    titleFont.setWeight(QFont::DemiBold);
    QLabel* title = ViewStyle::label(QStringLiteral("Log out of Tevra on this computer?"), titleFont, this);
    head->addWidget(title, 1);
    stack->addLayout(head);

    auto* words = new WrapLabel(
        QStringLiteral("Your chats on this computer are deleted; they stay on your phone and computers."),
        this);
    words->setFont(ViewStyle::body());
    QPalette pal = words->palette();
    // The secondary colour is worked out from the label's own palette, so a copy is changed and
    // then set back.
    pal.setColor(QPalette::WindowText, ViewStyle::secondary(pal));
    words->setPalette(pal);
    stack->addWidget(words);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelLogout"));
    // A push button in a dialog is auto-default, so with the focus on Cancel it would take over
    // Return. Switched off, Return stays with "Log out".
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* confirm = new QPushButton(QStringLiteral("Log out"), this);
    confirm->setObjectName(QStringLiteral("confirmLogout"));
    confirm->setDefault(true);
    connect(confirm, &QPushButton::clicked, this, [this] {
        // The sheet is on its way out before the logout starts.
        auto action = onConfirm_;
        // With the member emptied, a second click finds nothing to run. The action lives on in the
        // local copy, and nothing after accept() uses the sheet.
        onConfirm_ = nullptr;
        accept();
        if (action)
            action();
    });
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    stack->addLayout(buttons);
    // Height the sheet has beyond its content stays below it.
    stack->addStretch(1);
}

void LogoutConfirmSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    SheetHeight::fitSoon(this);
}

} // namespace tevra
