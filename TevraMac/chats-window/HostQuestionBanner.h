#pragma once

#include "PendingApproval.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace tevra {

class ChoiceRow;
class PromptsModel;

// A question of a host in the chat list's banners: who asks and what, a field for an input
// question (hidden characters for a password) and one button per choice. Each question
// keeps its own typed answer in the prompts model.
class HostQuestionBanner : public QWidget {
    Q_OBJECT

public:
    HostQuestionBanner(PromptsModel* model, const PendingApproval& prompt, QWidget* parent = nullptr);

    const PendingApproval& prompt() const { return prompt_; }
    // Shows a changed question in place (same prompt id).
    void setPrompt(const PendingApproval& prompt);
    QLineEdit* field() const { return field_; }
    QToolButton* dismissButton() const { return dismiss_; }
    QList<QPushButton*> choiceButtons() const;
    QString headText() const;

    static QString head(const PendingApproval& prompt);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void build();
    void showInput();

    QPointer<PromptsModel> model_;
    PendingApproval prompt_;
    QLabel* head_ = nullptr;
    QToolButton* dismiss_ = nullptr;
    QLineEdit* field_ = nullptr;
    ChoiceRow* choiceRow_ = nullptr;
};

} // namespace tevra
