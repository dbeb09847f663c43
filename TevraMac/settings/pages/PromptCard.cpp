/*
 * Shows one host question and passes the user's answer back to the model. Typed text goes to the
 * model under the prompt's id at each change and comes back through syncField(), so the model
 * holds the text and the field mirrors it. A button click resolves the approval, but the card
 * stays until its owner removes it.
 */
#include "PromptCard.h"

#include "ChoiceRow.h"
#include "HostText.h"
#include "PageKit.h"
#include "PromptsModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace tevra {

PromptCard::PromptCard(PromptsModel* model, const PendingApproval& prompt, QWidget* parent)
    : Card(parent), model_(model), prompt_(prompt) {
    setObjectName(QStringLiteral("promptCard-") + prompt.promptId);

    auto* header = PageKit::row();
    QLabel* heading = PageKit::wrapping(title(prompt), PageKit::headline(), this);
    heading->setObjectName(QStringLiteral("promptTitle"));
    header->addWidget(heading, 1);
    addContent(header);

    QLabel* question = PageKit::selectable(PageKit::wrapping(prompt.question, PageKit::body(), this));
    question->setObjectName(QStringLiteral("promptQuestion"));
    addContent(question);

    if (!prompt.detail.isEmpty()) {
        QLabel* detail = PageKit::selectable(PageKit::wrapping(prompt.detail, PageKit::monoCaption(), this));
        detail->setObjectName(QStringLiteral("promptDetail"));
        addContent(detail);
    }

    if (prompt.kind == PendingApproval::Kind::input) {
        field_ = new QLineEdit(this);
        field_->setObjectName(QStringLiteral("promptInput"));
        field_->setPlaceholderText(prompt.placeholder);
        // A field without a placeholder is announced by the question instead.
        field_->setAccessibleName(
            HostText::shortened(prompt.placeholder.isEmpty() ? prompt.question : prompt.placeholder));
        if (prompt.password)
            field_->setEchoMode(QLineEdit::Password);
        // Done before the connections below, so text the model already holds for this prompt
        // appears without being written back.
        syncField();
        connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) {
            if (model_)
                model_->setInput(prompt_.promptId, text);
        });
        if (model_)
            connect(model_, &PromptsModel::inputsChanged, this, &PromptCard::syncField);
        addContent(field_);
    }

    // As many answers as the host gives, in as many lines as they need.
    auto* actions = new ChoiceRow(this);
    // The choice is the button's index in prompt.items, so the second answer sends 1; the OK
    // button sends no index.
    const auto resolve = [this](std::optional<int> choice) {
        if (model_)
            model_->resolveApproval(prompt_, choice);
    };
    for (int i = 0; i < prompt.items.size(); ++i) {
        QPushButton* b = actions->add(prompt.items.at(i));
        b->setObjectName(QStringLiteral("promptChoice-") + QString::number(i));
        connect(b, &QPushButton::clicked, this, [resolve, i] { resolve(i); });
        buttons_.append(b);
    }
    // A message without answers would otherwise have no button to close it with.
    if (prompt.kind == PendingApproval::Kind::message && prompt.items.isEmpty()) {
        QPushButton* ok = actions->add(QStringLiteral("OK"));
        ok->setObjectName(QStringLiteral("promptOK"));
        connect(ok, &QPushButton::clicked, this, [resolve] { resolve(std::nullopt); });
        buttons_.append(ok);
    }
    addContent(actions);
}

// With a source "build" the heading reads "Waiting for your decision · build"; without one the dot
// is left out too.
QString PromptCard::title(const PendingApproval& prompt) {
    QString t = QStringLiteral("Waiting for your decision");
    if (!prompt.source.isEmpty())
        t += QStringLiteral(" \u00B7 ") + prompt.source;
    return t;
}

void PromptCard::syncField() {
    if (!field_ || !model_)
        return;
    const QString text = model_->input(prompt_.promptId);
    // Typing "ab" stores "ab" in the model, and the signal that follows finds the texts equal and
    // stops. Setting the text regardless would move the cursor to the end while the user edits in
    // the middle.
    if (field_->text() != text)
        field_->setText(text);
}

} // namespace tevra
