#pragma once

#include "HostNotice.h"
#include "NavigationPage.h"
#include "PendingApproval.h"
#include "RuntimeEvent.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace tevra {

class Diagnostics;
class HostFleet;
class PrimaryHost;

// What the hosts ask and tell the user: their open questions with the answers being typed,
// and their warnings and errors as notices. Main thread only.
class PromptsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<PendingApproval> pendingApprovals READ pendingApprovals NOTIFY pendingApprovalsChanged)
    Q_PROPERTY(QHash<QString, QString> inputs READ inputs NOTIFY inputsChanged)
    Q_PROPERTY(QList<HostNotice> notices READ notices NOTIFY noticesChanged)

public:
    static constexpr int kMaxNotices = 5;

    // All three are not owned and must outlive the model.
    PromptsModel(PrimaryHost& host, HostFleet& fleet, Diagnostics& diagnostics, QObject* parent = nullptr);

    const QList<PendingApproval>& pendingApprovals() const { return pendingApprovals_; }
    // The typed answer of each open input question, by prompt id: one field per question, so
    // one question's text (a password among them) never goes out as another's answer.
    const QHash<QString, QString>& inputs() const { return inputs_; }
    QString input(const QString& promptId) const { return inputs_.value(promptId); }
    // Ignored unless an input question with that id is open.
    void setInput(const QString& promptId, const QString& text);
    const QList<HostNotice>& notices() const { return notices_; }

    // Answers a host question with the chosen item's index, or dismisses it (absent).
    void resolveApproval(const PendingApproval& approval, std::optional<int> choice);
    // Removes every notice with that id; the others keep their order.
    void dismissNotice(const QUuid& id);

    // --- The hosts' events (the application model hands them over) ---------------------------
    // The primary host's questions and messages; true when the event is one.
    bool consume(const RuntimeEvent& event);
    // A question of the host `hostId` (empty: the primary one), shown as from `source`.
    void consumePrompt(const RuntimeEvent& event, const QString& hostId, const QString& source);
    // A host's message: logged (behind `logPrefix`), and a notice (behind `noticePrefix`) unless
    // it is only information.
    void hostMessage(const RuntimeEvent& event, const QString& logPrefix = {},
                     const QString& noticePrefix = {});
    // Drops the questions that match (their host went away).
    void removeApprovals(const std::function<bool(const PendingApproval&)>& which);
    void clearApprovals() { setPendingApprovals({}); }

signals:
    void pendingApprovalsChanged();
    void inputsChanged();
    void noticesChanged();
    // A modal question waits: its page is to open and the application to ask for attention.
    void pageRequested(NavigationPage page);
    void attentionRequested();

private:
    void addNotice(const QString& severity, const QString& message);
    void setPendingApprovals(const QList<PendingApproval>& v);
    void setInputs(const QHash<QString, QString>& v);
    void setNotices(const QList<HostNotice>& v);

    PrimaryHost& host_;
    HostFleet& fleet_;
    Diagnostics& diagnostics_;
    QList<PendingApproval> pendingApprovals_;
    QHash<QString, QString> inputs_;
    QList<HostNotice> notices_;
};

} // namespace tevra
