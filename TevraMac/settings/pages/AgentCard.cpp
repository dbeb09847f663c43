/*
 * Keeps one agent's card in step with the model. The constructor builds every widget once, with
 * state-dependent texts left empty, and ends with update(), so the card is filled before it is
 * first shown. update() finds the agent by id and turns its state string, the two busy flags and
 * the host's readiness into a title, a symbol and the fitting buttons, and stores in firstAction_
 * what the first button means at the moment. Clicks send the id with an action name to the model;
 * the card itself changes when update() is called again.
 */
#include "AgentCard.h"

#include "AgentsModel.h"
#include "BusySpinner.h"
#include "PageKit.h"
#include "PrimaryHost.h"
#include "ProviderName.h"
#include "SymbolLabel.h"
#include "TevraPalette.h"
#include "ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace tevra {

AgentCard::AgentCard(AgentsModel* model, const QString& id, QWidget* parent)
    : Card(parent), model_(model), id_(id) {
    setObjectName(QStringLiteral("agentCard-") + id);
    const QString name = ProviderName::of(id);

    auto* header = PageKit::row();
    header->addWidget(PageKit::label(name, PageKit::headline(), this), 0, Qt::AlignVCenter);
    header->addStretch(1);
    status_ = new SymbolLabel(QStringLiteral("clock"), QString(), PageKit::body(), this);
    status_->setObjectName(QStringLiteral("agentStatus"));
    header->addWidget(status_, 0, Qt::AlignVCenter);
    spinner_ = new BusySpinner(14, this);
    header->addWidget(spinner_, 0, Qt::AlignVCenter);
    addContent(header);

    detail_ = PageKit::selectable(PageKit::secondary(PageKit::wrapping(QString(), PageKit::body(), this)));
    detail_->setObjectName(QStringLiteral("agentDetail"));
    addContent(detail_);

    auto* row = PageKit::row();
    installingLine_ = PageKit::secondary(PageKit::label(
        QStringLiteral("Installing with the vendor's own installer\u2026"), PageKit::body(), this));
    first_ = PageKit::button(QString(), {}, this);
    first_->setObjectName(QStringLiteral("agentFirstAction-") + id);
    check_ = PageKit::button(QString(), {}, this);
    check_->setObjectName(QStringLiteral("agentCheck-") + id);
    signOut_ = PageKit::button(QStringLiteral("Sign out"), QStringLiteral("Sign out of ") + name, this);
    signOut_->setObjectName(QStringLiteral("agentSignOut-") + id);
    row->addWidget(installingLine_, 0, Qt::AlignVCenter);
    row->addWidget(first_, 0, Qt::AlignVCenter);
    row->addWidget(check_, 0, Qt::AlignVCenter);
    row->addWidget(signOut_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    actions_ = PageKit::holder(row, this);
    // In some states nothing in this row is visible, for example while signing out or checking.
    // The minimum of one button's height keeps the card from shrinking then and growing again
    // afterwards.
    actions_->setMinimumHeight(first_->sizeHint().height());
    addContent(actions_);

    // All three buttons go through here. A click does nothing once the model is gone, or when the
    // action is empty, which is how a first button without a current meaning is ignored.
    const auto act = [this](const QString& action) {
        if (model_ && !action.isEmpty())
            model_->agentAction(id_, action);
    };
    // firstAction_ is read at the moment of the click, because update() switches this button
    // between install and login. The other two have a fixed action.
    connect(first_, &QPushButton::clicked, this, [this, act] { act(firstAction_); });
    connect(check_, &QPushButton::clicked, this, [act] { act(QStringLiteral("probe")); });
    connect(signOut_, &QPushButton::clicked, this, [act] { act(QStringLiteral("logout")); });
    update();
}

// Sets each part anew from the model, so it can be called at any time and in any state. Without a
// model the host counts as not ready and the agent as unknown, which gives "Not checked yet" and a
// disabled action row.
void AgentCard::update() {
    std::optional<AgentStatus> agent;
    bool installing = false, signingOut = false, ready = false;
    if (model_) {
        for (const AgentStatus& a : model_->agents()) {
            if (a.id == id_) {
                agent = a;
                break;
            }
        }
        installing = model_->installing().contains(id_);
        signingOut = model_->signingOut().contains(id_);
        ready = model_->host().runtimeState().isReady();
    }
    // An agent the model does not list yet counts as being checked. With a ready host that shows
    // "Checking status…" and the spinner; without one, "Not checked yet" and no spinner.
    const QString state = agent ? agent->state : QStringLiteral("checking");
    const QString name = ProviderName::of(id_);
    const QString title = statusTitle(state, installing, signingOut, ready);

    status_->setContent(statusIcon(state), title);
    status_->setAccessibleName(name + QStringLiteral(": ") + title);
    status_->setColour(state == QLatin1String("ready") && !signingOut
                           ? std::optional<QColor>(TevraPalette::success())
                           : std::nullopt);
    spinner_->setVisible(installing || signingOut || (state == QLatin1String("checking") && ready));

    if (agent && !agent->detail.isEmpty())
        ViewStyle::setText(detail_, agent->detail);
    else
        detail_->setText(ready ? QStringLiteral("Checking installation and authorization\u2026")
                               : QStringLiteral("Status will be checked when Tevra starts."));

    // This disables the buttons through their row, so the setEnabled() of the first button below
    // only adds the waiting sign-in as a further condition.
    actions_->setEnabled(ready);
    installingLine_->setVisible(installing);
    const bool offers = !installing && !signingOut;
    // Cleared before the cases, so that a busy agent, or a state such as "ready" or "error",
    // leaves it empty and the button hidden.
    firstAction_.clear();
    if (offers && state == QLatin1String("not_installed")) {
        firstAction_ = QStringLiteral("install");
        PageKit::setButtonTitle(first_, QStringLiteral("Install ") + name);
        first_->setAccessibleName(QStringLiteral("Install ") + name);
    } else if (offers && state == QLatin1String("signed_out")) {
        firstAction_ = QStringLiteral("login");
        PageKit::setButtonTitle(first_, QStringLiteral("Sign in"));
        first_->setAccessibleName(QStringLiteral("Sign in to ") + name);
    }
    first_->setVisible(!firstAction_.isEmpty());
    // One sign-in at a time: while one waits, a second press would only restart it.
    const bool waiting = firstAction_ == QLatin1String("login") && model_ && model_->loginWaiting();
    first_->setEnabled(!waiting);
    first_->setToolTip(waiting ? QStringLiteral("Finish or cancel the sign-in above first.") : QString());
    first_->setAccessibleDescription(first_->toolTip());
    const bool checking = state == QLatin1String("checking");
    const QString checkTitle = state == QLatin1String("error") ? QStringLiteral("Retry status check")
                                                               : QStringLiteral("Check status");
    PageKit::setButtonTitle(check_, checkTitle);
    check_->setAccessibleName(checkTitle + QStringLiteral(" of ") + name);
    // In the state "error" this is the one button left, titled "Retry status check". It is hidden
    // during a check, as there is nothing more to ask for.
    check_->setVisible(offers && !checking);
    signOut_->setVisible(offers && agent && state == QLatin1String("ready") && agent->canSignOut);
}

// The busy flags come before the state because the state can still be the one from before the
// action: installing with "not_installed" reads "Installing…", not "Not installed". "error" has no
// case of its own and ends in the last line, together with unknown states.
QString AgentCard::statusTitle(const QString& state, bool installing, bool signingOut, bool readyHost) {
    if (installing)
        return QStringLiteral("Installing\u2026");
    if (signingOut)
        return QStringLiteral("Signing out\u2026");
    if (state == QLatin1String("checking"))
        return readyHost ? QStringLiteral("Checking status\u2026") : QStringLiteral("Not checked yet");
    if (state == QLatin1String("not_installed"))
        return QStringLiteral("Not installed");
    if (state == QLatin1String("signed_out"))
        return QStringLiteral("Installed \u00B7 sign in required");
    if (state == QLatin1String("ready"))
        return QStringLiteral("Installed \u00B7 signed in");
    return QStringLiteral("Could not verify status");
}

// Takes no busy flags, so the symbol stays that of the state while the title says "Installing…".
// An unknown state gets the clock, the same as "checking".
QString AgentCard::statusIcon(const QString& state) {
    if (state == QLatin1String("ready"))
        return QStringLiteral("checkmark.circle.fill");
    if (state == QLatin1String("signed_out"))
        return QStringLiteral("person.crop.circle.badge.exclamationmark");
    if (state == QLatin1String("not_installed"))
        return QStringLiteral("arrow.down.circle");
    if (state == QLatin1String("error"))
        return QStringLiteral("exclamationmark.triangle");
    return QStringLiteral("clock");
}

} // namespace tevra
