#pragma once

#include "Card.h"
#include "PendingApproval.h"

#include <QPointer>

class QLineEdit;
class QPushButton;

namespace tevra {

class PromptsModel;

// A host question that waits for the user's decision: who asks, the question and its detail
// (plain, selectable text), a field for an input question (masked for a password), and one
// button per answer.
class PromptCard : public Card {
    Q_OBJECT

public:
    PromptCard(PromptsModel* model, const PendingApproval& prompt, QWidget* parent = nullptr);

    const PendingApproval& prompt() const { return prompt_; }
    // "Waiting for your decision", and " · " with the asking folder's name when there is one.
    static QString title(const PendingApproval& prompt);

    QLineEdit* field() const { return field_; }
    QList<QPushButton*> buttons() const { return buttons_; }

private:
    void syncField();

    QPointer<PromptsModel> model_;
    PendingApproval prompt_;
    QLineEdit* field_ = nullptr;
    QList<QPushButton*> buttons_;
};

} // namespace tevra
