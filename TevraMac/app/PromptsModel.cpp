// The hosts' questions and notices.

#include "PromptsModel.h"

#include "Diagnostics.h"
#include "HostFleet.h"
#include "LooseJson.h"
#include "PrimaryHost.h"
#include "Published.h"
#include "WordCase.h"

namespace tevra {

PromptsModel::PromptsModel(PrimaryHost& host, HostFleet& fleet, Diagnostics& diagnostics, QObject* parent)
    : QObject(parent), host_(host), fleet_(fleet), diagnostics_(diagnostics) {}

void PromptsModel::setInputs(const QHash<QString, QString>& v) {
    publishField(this, inputs_, v, &PromptsModel::inputsChanged);
}
void PromptsModel::setNotices(const QList<HostNotice>& v) {
    publishField(this, notices_, v, &PromptsModel::noticesChanged);
}

void PromptsModel::dismissNotice(const QUuid& id) {
    QList<HostNotice> kept = notices_;
    kept.removeIf([&](const HostNotice& n) { return n.id == id; });
    setNotices(kept);
}

// The empty host id marks the question as the primary host's, which is how resolveApproval later
// picks the runtime to answer. False leaves the event to the caller.
bool PromptsModel::consume(const RuntimeEvent& event) {
    if (event.method == QLatin1String("host.prompt"))
        consumePrompt(event, QString(), QString());
    else if (event.method == QLatin1String("host.message"))
        hostMessage(event);
    else
        return false;
    return true;
}

void PromptsModel::hostMessage(const RuntimeEvent& event, const QString& logPrefix,
                               const QString& noticePrefix) {
    // A message without a severity counts as information, so it is logged but never becomes a
    // notice.
    const QString severity = event.string(QStringLiteral("severity")).value_or(QStringLiteral("info"));
    const QString text = event.string(QStringLiteral("message")).value_or(QString());
    const bool info = severity == QLatin1String("info");
    diagnostics_.append(logPrefix +
                        (info ? text : WordCase::capitalized(severity) + QStringLiteral(": ") + text));
    // A warning or error with no text is logged by its severity alone; an empty notice would tell
    // the user nothing.
    if (!info && !text.isEmpty())
        addNotice(severity, noticePrefix + text);
}

void PromptsModel::consumePrompt(const RuntimeEvent& event, const QString& hostId, const QString& source) {
    // The id is what ties an answer to its question, so a question without one is dropped.
    const auto promptId = event.string(QStringLiteral("promptId"));
    if (!promptId)
        return;
    PendingApproval approval;
    approval.promptId = *promptId;
    approval.kind = PendingApproval::kindFrom(event.string(QStringLiteral("kind")).value_or(QString()))
                        .value_or(PendingApproval::Kind::message);
    for (const QJsonValue& item : event.params.value(QStringLiteral("items")).toArray()) {
        if (item.isString())
            approval.items.append(item.toString());
    }
    approval.modal = loose::optionalBoolean(event.params, QStringLiteral("modal")).value_or(false);
    approval.question = QStringLiteral("Tevra needs an answer");
    // The first of these keys that is present wins. With a title "Rename" and a placeHolder "Name"
    // the question reads "Rename"; with none of the four the general text above stays.
    for (const char* key : {"message", "prompt", "title", "placeHolder"}) {
        if (const auto text = event.string(QLatin1String(key))) {
            approval.question = *text;
            break;
        }
    }
    std::optional<QString> initial;
    if (approval.kind == PendingApproval::Kind::input) {
        // An input question gets these two choices in place of any items the host sent. Their
        // order is fixed: resolveApproval takes index 0 as OK.
        approval.items = {QStringLiteral("OK"), QStringLiteral("Cancel")};
        initial = event.string(QStringLiteral("value")).value_or(QString());
    }
    approval.severity = event.string(QStringLiteral("severity")).value_or(QStringLiteral("info"));
    approval.detail = event.string(QStringLiteral("detail")).value_or(QString());
    approval.placeholder = event.string(QStringLiteral("placeHolder")).value_or(QString());
    approval.password = loose::optionalBoolean(event.params, QStringLiteral("password")).value_or(false);
    // Only a message may be non-modal; every other kind is made modal whatever the host sent.
    if (approval.kind != PendingApproval::Kind::message)
        approval.modal = true;
    approval.hostId = hostId;
    approval.source = source;

    QList<PendingApproval> next = pendingApprovals_;
    next.append(approval);
    // The question must be in the list before its text is set: setInput ignores an id that has no
    // open input question.
    setPendingApprovals(next);
    if (initial)
        setInput(approval.promptId, *initial);
    // Emitted last, so that whoever opens the page finds the question and its prefilled text
    // already in place.
    if (approval.modal) {
        emit pageRequested(NavigationPage::permissions);
        emit attentionRequested();
    }
}

// Goes through setPendingApprovals, so the text typed for a dropped question is dropped with it.
void PromptsModel::removeApprovals(const std::function<bool(const PendingApproval&)>& which) {
    QList<PendingApproval> next = pendingApprovals_;
    next.removeIf(which);
    setPendingApprovals(next);
}

void PromptsModel::resolveApproval(const PendingApproval& approval, std::optional<int> choice) {
    const auto found =
        std::find_if(pendingApprovals_.cbegin(), pendingApprovals_.cend(),
                     [&](const PendingApproval& a) { return a.promptId == approval.promptId; });
    // A question that was already answered or withdrawn is no longer in the list, so a second
    // click sends nothing.
    if (found == pendingApprovals_.cend())
        return;
    // The question as it was asked, not as the caller holds it: the kind and host decide
    // what goes back and where.
    const PendingApproval asked = *found;
    // Read before the removal below, which erases the typed text along with the question. `asked`
    // is a copy for the same reason: `found` points into the list that is about to be replaced.
    const QString typed = inputs_.value(asked.promptId);
    removeApprovals([&](const PendingApproval& a) { return a.promptId == asked.promptId; });

    std::shared_ptr<RuntimeControlling> runtime =
        asked.hostId.isEmpty() ? host_.supervisor() : fleet_.runtime(asked.hostId);
    // A fleet host may have no runtime any more. The question is gone from the list all the same,
    // and no answer is sent.
    if (!runtime)
        return;
    // Stays absent for a dismissal. For an input question, choice 0 sends the typed text, even an
    // empty one, while choice 1 or no choice sends no answer. For the other kinds the index itself
    // is sent, so choice 2 goes out as 2.
    std::optional<QJsonValue> answer;
    if (asked.kind == PendingApproval::Kind::input) {
        if (choice && *choice == 0)
            answer = QJsonValue(typed);
    } else if (choice) {
        answer = QJsonValue(*choice);
    }
    runtime->answerPrompt(asked.promptId, answer);
}

void PromptsModel::setInput(const QString& promptId, const QString& text) {
    // An edit can arrive after its question has closed; storing it would leave typed text behind
    // with no question to clear it.
    const bool open = std::any_of(pendingApprovals_.cbegin(), pendingApprovals_.cend(), [&](const auto& a) {
        return a.promptId == promptId && a.kind == PendingApproval::Kind::input;
    });
    if (!open)
        return;
    QHash<QString, QString> inputs = inputs_;
    inputs.insert(promptId, text);
    setInputs(inputs);
}

void PromptsModel::setPendingApprovals(const QList<PendingApproval>& list) {
    publishField(this, pendingApprovals_, list, &PromptsModel::pendingApprovalsChanged);
    // An answer field lives only as long as its question: no typed text stays behind.
    QHash<QString, QString> inputs = inputs_;
    // Works on a copy, and erase returns the next entry, so the loop advances by itself only past
    // the entries it keeps.
    for (auto it = inputs.begin(); it != inputs.end();) {
        const QString& id = it.key();
        const bool open =
            std::any_of(list.cbegin(), list.cend(), [&](const auto& a) { return a.promptId == id; });
        it = open ? std::next(it) : inputs.erase(it);
    }
    setInputs(inputs);
}

void PromptsModel::addNotice(const QString& severity, const QString& message) {
    QList<HostNotice> next = notices_;
    next.append(HostNotice::make(severity, message));
    // New notices go to the end, so the oldest is dropped first: with five shown, a sixth pushes
    // out the first.
    while (next.size() > kMaxNotices)
        next.removeFirst();
    setNotices(next);
}

} // namespace tevra
