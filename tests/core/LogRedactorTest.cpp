#include "LogRedactor.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using tevra::LogRedactor;

TEST(LogRedactorTest, PlantedSecretsAreRemoved) {
    struct Case {
        const char* label;
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        // 1. phone-link payload to the end of the line
        {"link payload", R"(offer {"t":"tevra-link","v":1,"s":"abc"} tail)", "offer [REDACTED link code]"},
        {"link payload keeps later lines", "a {\"t\":\"tevra-link\",\"x\":1}\nnext line",
         "a [REDACTED link code]\nnext line"},
        // 2. short key members
        {"k and p members", R"({"k" : "abc", "p":"def","q":"x"})",
         R"({"k":"[REDACTED]", "p":"[REDACTED]","q":"x"})"},
        // 3. authorization schemes, then rule 6 on the header name
        {"authorization header", "Authorization: Bearer abcdef123456",
         "Authorization: [REDACTED] [REDACTED]"},
        {"basic scheme", "sent basic dXNlcjpwYXNz now", "sent basic [REDACTED] now"},
        // 4. JSON web tokens
        {"jwt", "jwt eyJhbGciOi.eyJzdWIiOi.SflKxwRJSM end", "jwt [REDACTED] end"},
        // 5. secret-named JSON members
        {"refreshToken member", R"({"refreshToken": "a\"b", "n": 1})",
         R"({"refreshToken": "[REDACTED]", "n": 1})"},
        {"bare member value", R"({"apiKey":12345,"x":2})", R"({"apiKey":"[REDACTED]","x":2})"},
        // 6. free-text key-value pairs
        {"password pair", "login PASSWORD=hunter2 ok", "login PASSWORD=[REDACTED] ok"},
        {"arrow pair", "device_key => 'abc def' done", "device_key => [REDACTED] done"},
        {"query parameter", "GET /x?access_token=abc&y=2", "GET /x?access_token=[REDACTED]&y=2"},
        // 7. codes of six characters or more
        {"six digit code", "code: 123456", "code: [REDACTED]"},
        {"named code", "pair_code=\"ABCDEF\"", "pair_code=[REDACTED]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LogRedactor::redact(QString::fromUtf8(c.input)).toStdString(), std::string(c.expected))
            << c.label;
}

TEST(LogRedactorTest, HarmlessLinesPassUnchanged) {
    const char* lines[] = {
        "Host ready on port 41234",
        R"({"tokens": 12, "model": "gpt"})",
        "code: ENOENT",
        "code: ECONNREFUSED while connecting",
        "code: 12345",
        "bearer abc",
        "eyJshort.eyJshort.x",
        R"({"t":"other-link","k":5})",
        "exit code 0",
        "",
        "Ünïcödé text · with a middle dot",
    };
    for (const char* line : lines)
        EXPECT_EQ(LogRedactor::redact(QString::fromUtf8(line)), QString::fromUtf8(line)) << line;
}

TEST(LogRedactorTest, SafeFromSeveralThreads) {
    std::vector<std::thread> threads;
    std::vector<QString> results(6);
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] { results[i] = LogRedactor::redact("token=abc" + QString::number(i)); });
    for (auto& t : threads)
        t.join();
    for (const QString& r : results)
        EXPECT_EQ(r, "token=[REDACTED]");
}
