// libFuzzer entry: the chat record readers over arbitrary JSON, alone and as the hub reads
// them: a chat-list reply merged (as it came, changed, and again unchanged), a page of
// messages, and live events. The hub's list must be what reading and sorting the reply
// gives, stay in order through the events, and every preview must be one line.
#include "ChatHub.h"
#include "ChatListIndex.h"
#include "ChatPreview.h"
#include "ChatTime.h"
#include "ManualScheduler.h"
#include "ScriptedRuntime.h"
#include "VoiceNoteStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <cstddef>
#include <cstdint>
#include <memory>

using namespace tevra;

namespace {

void check(bool ok) {
    if (!ok)
        __builtin_trap();
}

using tevra::test::ManualScheduler;

using tevra::test::ScriptedRuntime;

// Answers the calls waiting with `value` and lets the hub take it in.
void answer(ScriptedRuntime& runtime, const QJsonValue& value) {
    runtime.answerAll(CallResult::success(value));
    QCoreApplication::processEvents();
}

void checkPreview(const ChatMessage& m) {
    const QString p = ChatPreview::make(m);
    for (qsizetype i = 0; i < p.size(); ++i) {
        const char16_t u = p[i].unicode();
        check(!(u >= 0x09 && u <= 0x0D) && u != 0x85 && u != 0x2028 && u != 0x2029);
    }
    check(!p.startsWith(QLatin1Char(' ')) && !p.endsWith(QLatin1Char(' ')));
}

// The preview as its rules read, with regular expressions over the whole text.
QString plainPreview(const ChatMessage& message) {
    static const QRegularExpression fence(QStringLiteral("```[\\s\\S]*?```"));
    static const QRegularExpression link(QStringLiteral("\\[([^\\]]*)\\]\\([^)]*\\)"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    QString text = message.text;
    text.replace(fence, QStringLiteral(" [code] "));
    text.replace(link, QStringLiteral("\\1"));
    text.removeIf([](QChar c) { return QStringLiteral("#>*_`~|").contains(c); });
    text = text.split(blanks, Qt::SkipEmptyParts).join(QLatin1Char(' '));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    qsizetype cut = 0;
    while (finder.toNextBoundary() != -1) {
        if (++count == 139)
            cut = finder.position();
    }
    if (count > 140)
        text = text.left(cut) + QStringLiteral("\u2026");
    return text;
}

void checkTimes(double ms) {
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    static const QCalendar calendar;
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    (void)ChatTime::listLabel(ms, now, calendar, locale);
    (void)ChatTime::bubbleLabel(ms, locale);
}

void readRecords(const QJsonObject& o) {
    if (const auto s = ChatSummary::fromJson(o)) {
        check(!s->sessionId.isEmpty());
        check(s->agentType == QLatin1String("claude") || s->agentType == QLatin1String("codex") ||
              s->agentType == QLatin1String("copilot"));
        (void)s->displayTitle();
        checkTimes(s->activityAt());
        checkTimes(s->updatedAt);
        if (s->deletedAt)
            checkTimes(*s->deletedAt);
    }
    if (const auto m = ChatMessage::fromJson(o)) {
        check(!m->id.isEmpty() && m->rowKey == m->id);
        for (const ChatAttachment& a : m->attachments())
            check(!a.name.isEmpty() && (!a.path || !a.path->isEmpty()));
        for (const ChatFileChange& c : m->fileChanges())
            check(!c.path.isEmpty());
        for (const ChatAction& a : m->actions())
            check(!a.label.isEmpty() && !a.prompt.isEmpty());
        checkPreview(*m);
        checkTimes(m->createdAt);
        ChatThread t;
        t.apply(*m);
        t.apply(*m);
        check(t.messages().size() == 1);
        (void)t.visibleMessages();
        (void)t.newestAnswerId();
    }
    (void)ChatDraft::fromJson(o);
    (void)ChatAttachment::fromJson(o);
    (void)ChatFileChange::fromJson(o);
    (void)ChatAction::fromJson(o);
}

// The list a reply gives by the plain rules: every readable, undeleted chat, sorted.
QList<ChatSummary> plainList(const QJsonObject& reply) {
    QList<ChatSummary> out;
    for (const QJsonValue& v : reply.value(QStringLiteral("chats")).toArray()) {
        if (!v.isObject())
            continue;
        if (auto s = ChatSummary::fromJson(v.toObject()); s && !s->deletedAt)
            out.append(*s);
    }
    return ChatSummary::sortedByActivity(out);
}

const QString kHost = QStringLiteral("/fuzz/App");

void checkList(ChatHub& hub) {
    const auto c = hub.connection(kHost);
    check(c.has_value());
    const QList<ChatSummary>& chats = c->chats;
    for (qsizetype i = 1; i < chats.size(); ++i) {
        check(!ChatListIndex::before(chats[i].activityAt(), chats[i].sessionId, chats[i - 1].activityAt(),
                                     chats[i - 1].sessionId));
    }
    for (const ChatSummary& s : chats) {
        const auto found = hub.summary(ChatKey{kHost, s.sessionId});
        check(found.has_value() && found->sessionId == s.sessionId);
    }
}

void mergeAndCheck(ChatHub& hub, ScriptedRuntime& runtime, const QJsonObject& reply) {
    const QList<ChatSummary> before = hub.connection(kHost)->chats;
    hub.refreshChats(kHost);
    answer(runtime, reply);
    const auto c = hub.connection(kHost);
    check(c.has_value());
    // A reply of chats of which none reads is refused and changes nothing.
    const QJsonValue chats = reply.value(QStringLiteral("chats"));
    bool readable = false;
    for (const QJsonValue& v : chats.toArray())
        readable = readable || (v.isObject() && ChatSummary::fromJson(v.toObject()));
    if (!chats.isArray() || (!readable && !chats.toArray().isEmpty()))
        check(c->chats == before);
    else
        check(c->chats == plainList(reply));
    checkList(hub);
}

// The reply with its chats turned once and the first one left out.
QJsonObject changed(QJsonObject reply) {
    QJsonArray chats = reply.value(QStringLiteral("chats")).toArray();
    if (chats.isEmpty())
        return reply;
    chats.removeAt(0);
    if (!chats.isEmpty())
        chats.append(chats.takeAt(0));
    reply.insert(QStringLiteral("chats"), chats);
    return reply;
}

void runHub(const QJsonObject& o) {
    static const QString notes = QDir::tempPath() + QStringLiteral("/tevra-fuzz-voice-notes");
    static VoiceNoteStore voiceNotes(notes);
    ChatHub hub(std::make_shared<ManualScheduler>(), QDir::tempPath() + QStringLiteral("/tevra-fuzz-paste"),
                &voiceNotes);
    auto runtime = std::make_shared<ScriptedRuntime>();
    runtime->recordAnswered = false;
    hub.attachHost(kHost, kHost, true, runtime);
    hub.hostEvent(kHost,
                  RuntimeEvent{QStringLiteral("runtime.ready"), o.value(QStringLiteral("state")).toObject()});
    answer(*runtime, QJsonObject{{QStringLiteral("chats"), QJsonArray()}});

    mergeAndCheck(hub, *runtime, o);
    mergeAndCheck(hub, *runtime, changed(o));
    mergeAndCheck(hub, *runtime, o);

    // A page of messages for the first listed chat (or one of that name).
    const auto c = hub.connection(kHost);
    const QString session = c && !c->chats.isEmpty() ? c->chats.first().sessionId : QStringLiteral("s");
    hub.select(ChatKey{kHost, session});
    answer(*runtime, o);
    check(hub.thread().has_value());
    for (const ChatMessage& m : hub.thread()->messages())
        checkPreview(m);

    for (const QJsonValue& e : o.value(QStringLiteral("events")).toArray()) {
        QJsonObject event = e.toObject();
        if (!event.contains(QStringLiteral("sessionId")))
            event.insert(QStringLiteral("sessionId"), session);
        hub.desktopEvent(kHost, event);
        checkList(hub);
    }
    hub.loadEarlier();
    answer(*runtime, o);
    hub.select(std::nullopt);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int argc = 1;
    static char name[] = "chat-records-fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;

    const QJsonDocument doc = QJsonDocument::fromJson(
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!doc.isObject()) {
        // Not JSON: the text passes of the preview still take it as a message.
        ChatMessage m;
        m.id = QStringLiteral("m");
        m.text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
        checkPreview(m);
        // Valid text (from UTF-8) of a size the regular expressions handle quickly: the one
        // pass must agree with them.
        if (size <= 4096)
            check(ChatPreview::make(m) == plainPreview(m));
        return 0;
    }
    const QJsonObject o = doc.object();
    readRecords(o);
    for (const QJsonValue& v : o.value(QStringLiteral("chats")).toArray())
        readRecords(v.toObject());
    for (const QJsonValue& v : o.value(QStringLiteral("messages")).toArray())
        readRecords(v.toObject());
    runHub(o);
    return 0;
}
