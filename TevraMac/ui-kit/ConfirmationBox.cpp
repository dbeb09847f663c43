#include "ConfirmationBox.h"

#include "DialogWindow.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace tevra {

QMessageBox* ConfirmationBox::open(QWidget* parent, const Words& words, std::function<void()> confirmed) {
    auto* box = new QMessageBox(parent);
    box->setObjectName(words.objectName);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(words.title);
    box->setText(words.title);
    box->setInformativeText(words.message);
    for (QLabel* label : box->findChildren<QLabel*>()) {
        label->setTextFormat(Qt::PlainText);
        label->setOpenExternalLinks(false);
    }
    QPushButton* confirm = box->addButton(words.confirm, words.destructive ? QMessageBox::DestructiveRole
                                                                           : QMessageBox::AcceptRole);
    if (!words.confirmObjectName.isEmpty())
        confirm->setObjectName(words.confirmObjectName);
    confirm->setAccessibleName(words.confirm);
    QPushButton* cancel = box->addButton(words.cancel, QMessageBox::RejectRole);
    cancel->setAccessibleName(words.cancel);
    box->setDefaultButton(words.destructive ? cancel : confirm);
    box->setEscapeButton(cancel);
    box->setWindowModality(Qt::WindowModal);
    // After the modality: a message box made window-modal turns itself into a sheet.
    DialogWindow::applyToMessageBox(box, words.destructive);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(confirm, &QPushButton::clicked, box, [confirmed = std::move(confirmed)] {
        if (confirmed)
            confirmed();
    });
    box->open();
    return box;
}

} // namespace tevra
