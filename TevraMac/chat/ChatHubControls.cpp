// The chat controls of ChatHub: the agent controls model, fed by the hosts' catalogs.
#include "ChatHub.h"

#include "AgentControlsModel.h"
#include "ChatControlsStore.h"

#include <QPointer>

namespace tevra {

void ChatHub::setUpControls() {
    // A weak pointer keeps the model's clock from extending the scheduler's life; once the
    // scheduler is gone, system UTC time is used.
    std::weak_ptr<ChatScheduling> clock = scheduler_;
    agentControlsModel_ = std::make_unique<AgentControlsModel>(*controls_, [clock] {
        const auto scheduler = clock.lock();
        return scheduler ? scheduler->now() : QDateTime::currentDateTimeUtc();
    });
    // A plain pointer to the object that agentControlsModel_ owns, so it is valid only while that
    // owner holds the model.
    agentControls_ = agentControlsModel_.get();
    QPointer<ChatHub> guard(this);
    agentControlsModel_->setFetch([guard](const QString& hostId, ChatAgentKind agent,
                                          const QString& sessionId, bool flag,
                                          std::function<void(AgentControlsModel::FetchResult)> done) {
        // The callback is run even when the hub is gone, so the model is not left waiting for a
        // result.
        if (!guard) {
            done({});
            return;
        }
        guard->fetchAgentCatalog(hostId, agent, sessionId, flag, [done = std::move(done)](CallResult r) {
            if (r.ok())
                done({r.value, std::nullopt});
            else
                done({std::nullopt, describe(*r.error)});
        });
    });
}

} // namespace tevra
