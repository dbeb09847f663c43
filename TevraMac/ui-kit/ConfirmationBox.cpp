#include "ConfirmationBox.h"

#include "DialogWindow.h"
#include "HostText.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace tevra {

QMessageBox* ConfirmationBox::open(QWidget* parent, const Words& words, std::function<void()> confirmed) {
    auto* box = new QMessageBox(parent);
    box->setObjectName(words.objectName);
    box->setTextFormat(Qt::PlainText);
    // The words may name a chat or a folder: host text, shown isolated where it holds
    // direction controls.
    box->setWindowTitle(HostText::shown(words.title));
    box->setText(HostText::shown(words.title));
    box->setInformativeText(HostText::shown(words.message));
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
