/*
 * Checks how a chat's model, effort and mode picks turn into what is sent to an agent and into
 * what is saved, and which modes each agent offers. The two JSON forms differ: the sent one wraps
 * the picks in a member named after the agent and leaves out modes that agent does not take, while
 * the saved one is flat and keeps them all. Agent kinds are also derived from session ids and raw
 * names, both matched exactly.
 */
#include "ChatControls.h"
#include "ChatAgentKind.h"
#include "ChatModeOption.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace tevra;

namespace {

// Text that fails to parse gives an empty object, which would look the same as the "{}" cases
// below.
QJsonObject json(const char* text) {
    return QJsonDocument::fromJson(text).object();
}

// Always a set value, so s("") stands for a pick of empty text and std::nullopt for no pick.
std::optional<QString> s(const char* text) {
    return QString::fromUtf8(text);
}

TEST(ChatControlsTest, PreferencesByAgent) {
    struct Case {
        ChatAgentKind agent;
        ChatControls controls;
        const char* expected;
    };
    // The same mode travels as "permissionMode" for claude and as "mode" for codex, and copilot
    // gets none. When nothing is left to send, the wrapping member goes too: copilot with only a
    // plan mode gives {} and not an empty "copilotControls". An empty model text still counts as a
    // pick and is sent.
    const Case cases[] = {
        {ChatAgentKind::claude, {}, "{}"},
        {ChatAgentKind::codex, {}, "{}"},
        {ChatAgentKind::copilot, {}, "{}"},
        {ChatAgentKind::claude,
         {s("M"), std::nullopt, s("plan")},
         R"({"claudeControls":{"model":"M","permissionMode":"plan"}})"},
        {ChatAgentKind::codex,
         {std::nullopt, s("E"), s("plan")},
         R"({"codexControls":{"effort":"E","mode":"plan"}})"},
        {ChatAgentKind::copilot,
         {s("M"), s("E"), s("plan")},
         R"({"copilotControls":{"model":"M","effort":"E"}})"},
        {ChatAgentKind::copilot, {std::nullopt, std::nullopt, s("plan")}, "{}"},
        {ChatAgentKind::claude,
         {std::nullopt, std::nullopt, s("plan")},
         R"({"claudeControls":{"permissionMode":"plan"}})"},
        {ChatAgentKind::codex,
         {std::nullopt, std::nullopt, s("plan")},
         R"({"codexControls":{"mode":"plan"}})"},
        // Only "plan" exactly is a mode the hosts know; the other picks still go.
        {ChatAgentKind::claude,
         {std::nullopt, s("high"), s("Plan")},
         R"({"claudeControls":{"effort":"high"}})"},
        {ChatAgentKind::codex, {std::nullopt, std::nullopt, s("auto")}, "{}"},
        {ChatAgentKind::claude, {s(""), std::nullopt, std::nullopt}, R"({"claudeControls":{"model":""}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // Compares parsed objects, so the order of the members does not matter.
        EXPECT_EQ(c.controls.preferences(c.agent), json(c.expected));
    }
}

TEST(ChatControlsTest, EncodedFormLeavesOutUnsetMembers) {
    EXPECT_EQ((ChatControls{std::nullopt, s("low"), std::nullopt}).toJson(), json(R"({"effort":"low"})"));
    EXPECT_EQ((ChatControls{s("m"), s("e"), s("plan")}).toJson(),
              json(R"({"model":"m","effort":"e","mode":"plan"})"));

    struct Case {
        const char* text;
        // Unset means the whole value is refused, which is different from a set ChatControls
        // without picks.
        std::optional<ChatControls> expected;
    };
    // A null member reads as unset and unknown members are ignored. A member of the wrong type
    // refuses everything, so {"effort":2} does not come back as controls with only the effort
    // missing.
    const Case cases[] = {
        {"{}", ChatControls{}},
        {R"({"model":null})", ChatControls{}},
        {R"({"model":"m","mode":"plan","other":3})", ChatControls{s("m"), std::nullopt, s("plan")}},
        {R"({"model":""})", ChatControls{s(""), std::nullopt, std::nullopt}},
        {R"({"effort":2})", std::nullopt},
        {R"({"mode":true})", std::nullopt},
        {R"({"model":{}})", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ChatControls::fromJson(json(c.text)), c.expected);
    }
    EXPECT_EQ(ChatControls::fromJson(QJsonValue(QStringLiteral("m"))), std::nullopt);
    // What counts is whether a member is set, not whether it holds text: an empty mode is still a
    // pick.
    EXPECT_FALSE(ChatControls{}.hasPicks());
    EXPECT_TRUE((ChatControls{std::nullopt, std::nullopt, s("")}).hasPicks());
}

TEST(ChatControlsTest, ModesPerAgent) {
    const QList<ChatModeOption> claude = ChatModeOption::modes(ChatAgentKind::claude);
    ASSERT_EQ(claude.size(), 2);
    // The first mode carries no value, so choosing it amounts to having no mode pick, and id()
    // gives an empty text for it.
    EXPECT_EQ(claude[0], (ChatModeOption{std::nullopt, QStringLiteral("Auto-run"),
                                         QStringLiteral("Edits files and runs commands without asking.")}));
    EXPECT_EQ(claude[0].id(), QString());
    EXPECT_EQ(claude[1], (ChatModeOption{s("plan"), QStringLiteral("Plan"),
                                         QStringLiteral("Answers with a plan and changes nothing.")}));
    EXPECT_EQ(claude[1].id(), QStringLiteral("plan"));

    const QList<ChatModeOption> codex = ChatModeOption::modes(ChatAgentKind::codex);
    ASSERT_EQ(codex.size(), 2);
    EXPECT_EQ(codex[0],
              (ChatModeOption{std::nullopt, QStringLiteral("Default"), QStringLiteral("Does the work.")}));
    // Plan is the same option for both agents; only the unset mode is worded differently.
    EXPECT_EQ(codex[1], claude[1]);

    // Fits the preferences above, where a copilot chat never sends a mode.
    EXPECT_TRUE(ChatModeOption::modes(ChatAgentKind::copilot).isEmpty());
}

TEST(ChatControlsTest, AgentBySessionIdAndRawValue) {
    // The prefix must match in case and include the hyphen: "codex-" alone is enough, while
    // "CODEX-1", "codex_1" and "codexx-1" are not. Everything else, even an empty id, counts as
    // claude.
    const std::pair<const char*, ChatAgentKind> cases[] = {
        {"codex-123", ChatAgentKind::codex},    {"copilot-9", ChatAgentKind::copilot},
        {"codex-", ChatAgentKind::codex},       {"CODEX-1", ChatAgentKind::claude},
        {"Copilot-1", ChatAgentKind::claude},   {"codex_1", ChatAgentKind::claude},
        {"codexx-1", ChatAgentKind::claude},    {"", ChatAgentKind::claude},
        {"3f2a-claude", ChatAgentKind::claude},
    };
    for (const auto& [session, agent] : cases) {
        SCOPED_TRACE(session);
        EXPECT_EQ(chatAgentForSessionId(QString::fromUtf8(session)), agent);
    }

    // The order is part of the check, as the lists are compared member by member.
    EXPECT_EQ(allChatAgentKinds(),
              (QList<ChatAgentKind>{ChatAgentKind::claude, ChatAgentKind::codex, ChatAgentKind::copilot}));
    // Each kind must survive the trip to its raw name and back, so a new kind needs both
    // directions.
    for (const ChatAgentKind agent : allChatAgentKinds())
        EXPECT_EQ(chatAgentFromRawValue(chatAgentRawValue(agent)), agent);
    EXPECT_EQ(chatAgentRawValue(ChatAgentKind::copilot), QStringLiteral("copilot"));
    // Raw names are case-sensitive, and an unknown or empty one gives no kind instead of falling
    // back to claude as session ids do.
    EXPECT_EQ(chatAgentFromRawValue(QStringLiteral("Claude")), std::nullopt);
    EXPECT_EQ(chatAgentFromRawValue(QString()), std::nullopt);
}

} // namespace
