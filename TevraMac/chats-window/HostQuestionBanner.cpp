/*
 * Shows one pending question and passes the user's answer to the prompts model. The constructor
 * makes the lasting widgets, and build() fills them from prompt_ at the start and whenever
 * setPrompt() brings a different question. Typed text is stored in the model under the prompt's id
 * and read back by showInput(); a choice resolves the question with its index, and the dismiss
 * button resolves it without one. The banner does not remove itself after an answer.
 */
#include "HostQuestionBanner.h"

#include "ChoiceRow.h"
#include "HostText.h"
#include "PromptsModel.h"
#include "SymbolIcons.h"
#include "ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tevra {

namespace {
const char* const kDismiss = "Dismiss";
} // namespace

HostQuestionBanner::HostQuestionBanner(PromptsModel* model, const PendingApproval& prompt, QWidget* parent)
    : QWidget(parent), model_(model), prompt_(prompt) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(8, 8, 8, 8);
    stack->setSpacing(6);

    auto* headRow = new QHBoxLayout;
    headRow->setContentsMargins(0, 0, 0, 0);
    head_ = ViewStyle::wrapping(QString(), ViewStyle::caption(), this);
    head_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    head_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    head_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    headRow->addWidget(head_, 1, Qt::AlignTop);
    dismiss_ = new QToolButton(this);
    dismiss_->setAccessibleName(QString::fromLatin1(kDismiss));
    dismiss_->setToolTip(QString::fromLatin1(kDismiss));
    dismiss_->setAutoRaise(true);
    dismiss_->setFixedSize(14, 14);
    dismiss_->setIconSize(QSize(10, 10));
    dismiss_->setStyleSheet(
        QStringLiteral("QToolButton { border: none; padding: 0; background: transparent; }"));
    dismiss_->setIcon(SymbolIcons::icon(QStringLiteral("xmark"), ViewStyle::secondary(palette())));
    // No index means that no choice was made. prompt_ is read at the click, so a question changed
    // by setPrompt() is the one resolved.
    connect(dismiss_, &QToolButton::clicked, this, [this] {
        if (model_)
            model_->resolveApproval(prompt_, std::nullopt);
    });
    headRow->addWidget(dismiss_, 0, Qt::AlignTop);
    stack->addLayout(headRow);

    field_ = new QLineEdit(this);
    field_->setFont(ViewStyle::body());
    stack->addWidget(field_);
    // This fires for setText() in showInput() as well as for typing. The round trip ends there,
    // because showInput() leaves a field alone that already holds the model's text.
    connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (model_)
            model_->setInput(prompt_.promptId, text);
    });
    if (model_)
        connect(model_, &PromptsModel::inputsChanged, this, &HostQuestionBanner::showInput);

    // As many answers as the host gives, in as many lines as they need.
    choiceRow_ = new ChoiceRow(this);
    stack->addWidget(choiceRow_);
    build();
}

QString HostQuestionBanner::head(const PendingApproval& prompt) {
    // A source "Build" with the question "Run tests?" gives "Build: Run tests?"; with an empty
    // source the question stands alone.
    return prompt.source.isEmpty() ? prompt.question : prompt.source + QStringLiteral(": ") + prompt.question;
}

QList<QPushButton*> HostQuestionBanner::choiceButtons() const {
    QList<QPushButton*> out;
    for (ChoiceButton* button : choiceRow_->buttons())
        out.append(button);
    return out;
}

QString HostQuestionBanner::headText() const {
    return head_->text();
}

void HostQuestionBanner::setPrompt(const PendingApproval& prompt) {
    // An unchanged question must not reach build(), which throws away the choice buttons and with
    // them any keyboard focus on one.
    if (prompt_ == prompt)
        return;
    prompt_ = prompt;
    build();
}

void HostQuestionBanner::build() {
    // Host text: isolated where it holds direction controls, cut short where it is huge.
    ViewStyle::setText(head_, head(prompt_));

    const bool input = prompt_.kind == PendingApproval::Kind::input;
    // The field exists for every kind of question and is merely hidden where nothing is to be
    // typed.
    field_->setVisible(input);
    // A secret is typed into a field that shows no characters and gives none away.
    field_->setEchoMode(input && prompt_.password ? QLineEdit::Password : QLineEdit::Normal);
    field_->setPlaceholderText(prompt_.placeholder);
    field_->setAccessibleName(
        HostText::shortened(prompt_.placeholder.isEmpty() ? prompt_.question : prompt_.placeholder));
    // Called after prompt_ is set, so the field takes the answer stored under the current prompt
    // id.
    showInput();

    choiceRow_->clear();
    for (int i = 0; i < prompt_.items.size(); ++i) {
        ChoiceButton* button = choiceRow_->add(prompt_.items[i]);
        button->setFont(ViewStyle::caption());
        // The index is captured by value and refers to prompt_.items. It stays valid because a
        // changed prompt makes all the buttons anew.
        connect(button, &QPushButton::clicked, this, [this, i] {
            if (model_)
                model_->resolveApproval(prompt_, i);
        });
    }
    choiceRow_->setVisible(!prompt_.items.isEmpty());
}

void HostQuestionBanner::showInput() {
    if (!model_ || prompt_.kind != PendingApproval::Kind::input)
        return;
    const QString text = model_->input(prompt_.promptId);
    // While the user types, the model sends back the text the field already has. Setting it again
    // would throw the cursor to the end in the middle of a word.
    if (field_->text() != text)
        field_->setText(text);
}

void HostQuestionBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ViewStyle::faded(ViewStyle::primary(palette()), 0.06));
    p.drawRoundedRect(QRectF(rect()), 7, 7);
}

} // namespace tevra
