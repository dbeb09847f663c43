/*
 * Shows one sign-in attempt and passes the user's answers on to the model. The constructor leaves
 * the texts empty and does not fill them, so the owner has to call update() before the card says
 * anything. update() keeps a copy of the presentation in shown_, which the retry and open buttons
 * read when they are clicked. The pasted code lives in the model: typing writes it there, and
 * update() reads it back into the field and decides from it whether it can be submitted.
 */
#include "AgentLoginCard.h"

#include "AccountText.h"
#include "AgentsModel.h"
#include "InlineError.h"
#include "PageKit.h"
#include "PrimaryHost.h"
#include "ProviderName.h"
#include "ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tevra {

AgentLoginCard::AgentLoginCard(AgentsModel* model, UrlOpener opener, QWidget* parent)
    : Card(parent), model_(model), opener_(std::move(opener)) {
    setObjectName(QStringLiteral("agentLoginCard"));
    title_ = PageKit::label(QString(), PageKit::headline(), this);
    title_->setObjectName(QStringLiteral("loginTitle"));
    addContent(title_);
    status_ = PageKit::wrapping(QString(), PageKit::body(), this);
    status_->setObjectName(QStringLiteral("loginStatus"));
    addContent(status_);

    error_ = new InlineError(QString(), this);
    error_->setObjectName(QStringLiteral("loginError"));
    addContent(error_);
    retry_ = PageKit::button(QStringLiteral("Try sign-in again"), {}, this);
    retry_->setObjectName(QStringLiteral("loginRetry"));
    auto* retryRow = PageKit::row();
    retryRow->addWidget(retry_);
    retryRow->addStretch(1);
    addContent(retryRow);

    auto* steps = PageKit::column(Card::kSpacing);
    // What belongs to a running sign-in sits in this one holder, so that update() can hide it at
    // once on an error or at the end. The parts inside have their own visibility on top of that.
    steps_ = PageKit::holder(steps, this);
    open_ = PageKit::button(QStringLiteral("Open authorization page"), {}, steps_);
    open_->setObjectName(QStringLiteral("openAuthorizationPage"));
    open_->setFlat(true);
    open_->setCursor(Qt::PointingHandCursor);
    {
        QPalette p = open_->palette();
        p.setColor(QPalette::ButtonText, p.color(QPalette::Link));
        open_->setPalette(p);
    }
    auto* openRow = PageKit::row();
    openRow->addWidget(open_);
    openRow->addStretch(1);
    steps->addLayout(openRow);
    code_ = PageKit::selectable(PageKit::label(QString(), PageKit::monoBody(), steps_));
    {
        QFont f = PageKit::monoBody();
        f.setPixelSize(15);
        code_->setFont(f);
    }
    code_->setObjectName(QStringLiteral("loginDeviceCode"));
    steps->addWidget(code_);
    field_ = new QLineEdit(steps_);
    field_->setObjectName(QStringLiteral("loginCodeField"));
    steps->addWidget(field_);
    submit_ = PageKit::button(QStringLiteral("Submit code"), {}, steps_);
    submit_->setObjectName(QStringLiteral("loginSubmitCode"));
    cancel_ = PageKit::button(QStringLiteral("Cancel authorization"), {}, steps_);
    cancel_->setObjectName(QStringLiteral("loginCancel"));
    auto* submitRow = PageKit::row();
    submitRow->addWidget(submit_);
    submitRow->addStretch(1);
    steps->addLayout(submitRow);
    auto* cancelRow = PageKit::row();
    cancelRow->addWidget(cancel_);
    cancelRow->addStretch(1);
    steps->addLayout(cancelRow);
    addContent(steps_);

    // Starts over with the agent of the presentation shown last, through the same "login" action
    // as the button on the agent's card.
    connect(retry_, &QPushButton::clicked, this, [this] {
        if (model_)
            model_->agentAction(shown_.provider, QStringLiteral("login"));
    });
    connect(open_, &QPushButton::clicked, this, [this] {
        // Checked again at the click: only an http or https page leaves the application.
        if (const auto url = authorizationURL(shown_.url); url && opener_)
            opener_(*url);
    });
    connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (model_)
            model_->setClaudeLoginCode(text);
    });
    // Return in the field and the button do the same. No text is passed along, because the model
    // already has it from textChanged.
    const auto submit = [this] {
        if (model_)
            model_->submitClaudeLoginCode();
    };
    connect(field_, &QLineEdit::returnPressed, this, submit);
    connect(submit_, &QPushButton::clicked, this, submit);
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (model_)
            model_->cancelLogin();
    });
}

// Has to run again when the presentation, the typed code or the host's readiness changes, since
// all three are read here. Without a model the retry is disabled and the code counts as empty.
void AgentLoginCard::update(const LoginPresentation& presentation) {
    shown_ = presentation;
    const bool ready = model_ && model_->host().runtimeState().isReady();
    title_->setText(ProviderName::of(presentation.provider) + QStringLiteral(" authorization"));
    ViewStyle::setText(status_, presentation.status);

    const bool failed = presentation.error.has_value();
    error_->setError(presentation.error);
    retry_->setVisible(failed);
    retry_->setEnabled(ready);

    // A finished sign-in (done or cancelled) says so in its status and offers nothing more.
    const bool finished = presentation.status == AgentsModel::loginSignedInStatus() ||
                          presentation.status == AgentsModel::loginCancelledStatus();
    // An error hides the steps and shows the retry, a finished sign-in hides both, and anything
    // else shows the steps without the retry.
    steps_->setVisible(!failed && !finished);
    // A refused address hides the button altogether. For an accepted one the tooltip shows where
    // the click leads before it is made.
    const std::optional<QUrl> url = authorizationURL(presentation.url);
    open_->setVisible(url.has_value());
    ViewStyle::setToolTip(open_, url ? url->toDisplayString() : QString());
    code_->setVisible(presentation.userCode.has_value());
    // Without a device code this leaves the bare prefix in the label, which the line above has
    // hidden.
    code_->setText(QStringLiteral("Device code: ") + presentation.userCode.value_or(QString()));
    const bool needsCode = presentation.needsCodeInput;
    field_->setVisible(needsCode);
    submit_->setVisible(needsCode);
    const QString placeholder = codePlaceholder(presentation.provider);
    field_->setPlaceholderText(placeholder);
    field_->setAccessibleName(placeholder);
    const QString code = model_ ? model_->claudeLoginCode() : QString();
    // Typing changes the model, and that change can lead back here. Setting an equal text again
    // would move the cursor to the end in the middle of an edit, so the field is written only when
    // it differs.
    if (field_->text() != code)
        field_->setText(code);
    // A code made up of nothing but spaces and line breaks cannot be submitted with the button.
    submit_->setEnabled(!AccountText::trimmedSpacesAndLineBreaks(code).isEmpty());
}

// Gives nothing for a missing text and for each failed test. Blanks around the text are dropped,
// but strict parsing rejects a malformed address instead of repairing it. A text without a scheme
// is relative and is refused, as is one without a host. update() uses the result to show the
// button and the click handler uses it again to open the page, so both follow the same rule.
std::optional<QUrl> AgentLoginCard::authorizationURL(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    const QUrl url(text->trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    return url;
}

QString AgentLoginCard::codePlaceholder(const QString& provider) {
    return QStringLiteral("Paste ") + ProviderName::of(provider) + QStringLiteral(" authorization code");
}

} // namespace tevra
