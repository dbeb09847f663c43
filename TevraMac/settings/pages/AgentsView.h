#pragma once

#include "AgentLoginCard.h"
#include "DisclosureButton.h"
#include "RefreshingPage.h"

#include <QPointer>
#include <QStringList>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tevra {

class AgentCard;
class AgentsModel;
class InlineError;

// The Agents page: per coding agent whether it is installed and signed in, with the actions
// that fit; the running sign-in; and the executables' paths for when the host cannot find
// them. Every action is an app request the model sends to the primary host.
class AgentsView : public RefreshingPage {
    Q_OBJECT

public:
    using UrlOpener = AgentLoginCard::UrlOpener;

    // No opener: the desktop's URL handler.
    AgentsView(AgentsModel* model, QStringList providerIDs, UrlOpener opener = {}, QWidget* parent = nullptr);

    QWidget* runtimeNotice() const { return notice_; }
    InlineError* errorLine() const { return error_; }
    AgentLoginCard* loginCard() const { return login_; }
    QList<AgentCard*> agentCards() const { return cards_; }
    AgentCard* agentCard(const QString& id) const;
    QToolButton* pathsToggle() const { return pathsToggle_; }
    QWidget* pathsContent() const { return pathsContent_; }
    QLineEdit* pathField(const QString& id) const;
    QPushButton* savePathsButton() const { return savePaths_; }

protected:
    void refresh() override;

private:
    QPointer<AgentsModel> model_;
    QStringList providerIDs_;
    QWidget* notice_ = nullptr;
    InlineError* error_ = nullptr;
    AgentLoginCard* login_ = nullptr;
    QList<AgentCard*> cards_;
    DisclosureButton* pathsToggle_ = nullptr;
    QWidget* pathsContent_ = nullptr;
    QLineEdit* claudePath_ = nullptr;
    QLineEdit* codexPath_ = nullptr;
    QLineEdit* copilotPath_ = nullptr;
    QPushButton* savePaths_ = nullptr;
};

} // namespace tevra
