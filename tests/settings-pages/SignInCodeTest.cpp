// The pasted sign-in code goes to the agent whose sign-in asked for it, and nowhere when no
// sign-in waits for one.

#include "AgentsModel.h"
#include "AppTestSupport.h"

#include <gtest/gtest.h>

using namespace tevra;
using namespace tevra::test;

namespace {

struct ReadyModel {
    ReadyModel() {
        h.startReady();
        h.primary->clearRequests();
    }
    AppHarness h;
};

} // namespace

TEST(SignInCode, GoesToTheProviderOfTheSignInThatAsked) {
    ReadyModel r;
    AppModel& m = *r.h.model;
    r.h.primaryEvent("host.claude_login_prompt", {{"url", "https://x.example/a"}});
    m.agents().setClaudeLoginCode(" abc ");
    m.agents().submitClaudeLoginCode();
    EXPECT_EQ(r.h.primary->requestsOf("agents.loginInput"),
              (QList<QJsonObject>{{{"id", "claude"}, {"text", "abc"}}}));

    // A codex sign-in takes the place of the Claude one; it waits for no code, so a code
    // left in the field must not go to Claude's ended sign-in.
    r.h.primary->clearRequests();
    r.h.primaryEvent("host.codex_login_prompt", {{"url", "https://x.example/b"}, {"userCode", "WXYZ"}});
    ASSERT_EQ(m.agents().loginPresentation()->provider, "codex");
    m.agents().setClaudeLoginCode("left over");
    m.agents().submitClaudeLoginCode();
    EXPECT_TRUE(r.h.primary->requestsOf("agents.loginInput").isEmpty());
}

TEST(SignInCode, NothingGoesOutWithoutASignIn) {
    ReadyModel r;
    AppModel& m = *r.h.model;
    m.agents().setClaudeLoginCode("CODE-1");
    m.agents().submitClaudeLoginCode();
    EXPECT_TRUE(r.h.primary->requestsOf("agents.loginInput").isEmpty());
}
