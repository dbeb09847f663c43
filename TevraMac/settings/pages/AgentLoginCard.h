#pragma once

#include "Card.h"
#include "LoginPresentation.h"

#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tevra {

class AgentsModel;
class InlineError;

// The running sign-in of one agent: its progress, and what the user does next (open the
// authorization page, read the device code, paste the code back into the field named after
// the agent), or the error with a retry.
class AgentLoginCard : public Card {
    Q_OBJECT

public:
    using UrlOpener = std::function<void(const QUrl&)>;

    AgentLoginCard(AgentsModel* model, UrlOpener opener, QWidget* parent = nullptr);

    void update(const LoginPresentation& presentation);

    // The authorization page to offer: a valid http or https address with a host; anything
    // else an agent produced (file, javascript, custom schemes) is never handed on.
    static std::optional<QUrl> authorizationURL(const std::optional<QString>& text);
    // "Paste " + the agent's name + " authorization code".
    static QString codePlaceholder(const QString& provider);

    QLabel* title() const { return title_; }
    QLabel* status() const { return status_; }
    InlineError* errorLine() const { return error_; }
    QPushButton* retryButton() const { return retry_; }
    QPushButton* openButton() const { return open_; }
    QLabel* deviceCode() const { return code_; }
    QLineEdit* codeField() const { return field_; }
    QPushButton* submitButton() const { return submit_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    QPointer<AgentsModel> model_;
    UrlOpener opener_;
    LoginPresentation shown_;
    QLabel* title_ = nullptr;
    QLabel* status_ = nullptr;
    InlineError* error_ = nullptr;
    QPushButton* retry_ = nullptr;
    QWidget* steps_ = nullptr;
    QPushButton* open_ = nullptr;
    QLabel* code_ = nullptr;
    QLineEdit* field_ = nullptr;
    QPushButton* submit_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

} // namespace tevra
