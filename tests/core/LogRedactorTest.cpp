#include "LogRedactor.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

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

TEST(LogRedactorTest, PlantedSecretsAreRemovedForEveryWordOfTheRule) {
    // One secret planted behind each secret word (and each spelling the rule allows), as a
    // free-text pair, as a JSON member and inside a longer name.
    const char* words[] = {"token",       "tkn",           "secret",      "password",     "passwd",
                           "passphrase",  "authorization", "cookie",      "credential",   "proof",
                           "apikey",      "api_key",       "api-key",     "privatekey",   "private_key",
                           "private-key", "devicekey",     "device_key",  "device-key",   "storekey",
                           "store_key",   "store-key",     "keyb64",      "key_b64",      "key-b64",
                           "signature",   "bearer",        "pairingcode", "pairing_code", "pairing-code",
                           "linkcode",    "link_code",     "link-code",   "otp"};
    for (const char* w : words) {
        const QString word = QString::fromLatin1(w);
        const struct {
            QString input;
            QString expected;
        } forms[] = {
            {"sent " + word + "=Pl4nted.Value ok", "sent " + word + "=[REDACTED] ok"},
            {"sent " + word.toUpper() + ": Pl4nted.Value", "sent " + word.toUpper() + ": [REDACTED]"},
            {"{\"" + word + "\":\"Pl4nted.Value\",\"n\":1}", "{\"" + word + "\":\"[REDACTED]\",\"n\":1}"},
            {"{\"session_" + word + "_v2\": \"Pl4nted\"}", "{\"session_" + word + "_v2\": \"[REDACTED]\"}"},
        };
        for (const auto& form : forms)
            EXPECT_EQ(LogRedactor::redact(form.input), form.expected) << w;
    }
}

TEST(LogRedactorTest, SecretsTheAppHoldsAreRemovedByValue) {
    const QString token = QStringLiteral("rl-7f3a9c2e41d0");
    const QString code = QStringLiteral("ABCD-1234-EFGH");
    LogRedactor::rememberSecret(token);
    LogRedactor::rememberSecret(code);
    LogRedactor::rememberSecret(QStringLiteral("short")); // too short to take by value
    EXPECT_EQ(LogRedactor::redact("relay said hello to " + token), "relay said hello to [REDACTED]");
    EXPECT_EQ(LogRedactor::redact("the code you pasted " + code + " was wrong"),
              "the code you pasted [REDACTED] was wrong");
    EXPECT_EQ(LogRedactor::redact(token + token + " and " + token), "[REDACTED] and [REDACTED]");
    // Beside the rules, within them, and next to a bad surrogate.
    EXPECT_EQ(LogRedactor::redact("token=" + token + " " + code), "token=[REDACTED] [REDACTED]");
    EXPECT_EQ(LogRedactor::redact("x" + code.left(9) + QChar(char16_t(0xDC00)) + code),
              QStringLiteral("xABCD-1234\uFFFD[REDACTED]"));
    EXPECT_EQ(LogRedactor::redact("short words stay"), "short words stay");

    LogRedactor::forgetSecret(code);
    EXPECT_EQ(LogRedactor::redact("pasted " + code), "pasted " + code);
    LogRedactor::forgetSecret(token);
    EXPECT_EQ(LogRedactor::redact("hello " + token), "hello " + token);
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

// A single unpaired surrogate used to make the regular expressions match nothing at all, so
// every secret of the line reached the log. Hosts produce such text with a JSON "\ud83d".
TEST(LogRedactorTest, UnpairedSurrogatesLetNoSecretThrough) {
    const QChar high(char16_t(0xD83D));
    const QChar low(char16_t(0xDE00));
    const QString lines[] = {
        QStringLiteral("relay token=abcdef123456 ready"),
        QStringLiteral("Authorization: Bearer abcdef123456"),
        QStringLiteral("login password=hunter2hunter2"),
        QStringLiteral(R"({"k":"abcdef123456"})"),
    };
    const QString places[] = {QStringLiteral("start"), QStringLiteral("middle"), QStringLiteral("end")};
    for (const QString& line : lines) {
        const QString clean = LogRedactor::redact(line);
        ASSERT_NE(clean, line);
        for (const QChar lone : {high, low}) {
            for (const QString& place : places) {
                QString text = line;
                if (place == QLatin1String("start"))
                    text.prepend(lone);
                else if (place == QLatin1String("end"))
                    text.append(lone);
                else
                    text.insert(text.indexOf(QLatin1Char(' ')), lone);
                SCOPED_TRACE((line + QLatin1Char(' ') + place).toStdString());
                const QString out = LogRedactor::redact(text);
                EXPECT_FALSE(out.contains(QStringLiteral("abcdef123456")));
                EXPECT_FALSE(out.contains(QStringLiteral("hunter2hunter2")));
                EXPECT_FALSE(out.contains(lone));
            }
        }
    }
    // A well-formed pair stays as it is.
    const QString pair = QString(high) + low + QStringLiteral(" token=abcdef");
    EXPECT_EQ(LogRedactor::redact(pair), QString(high) + low + QStringLiteral(" token=[REDACTED]"));

    // The way it arrives: a host's JSON with a lone escape, decoded and logged.
    const QJsonObject event =
        QJsonDocument::fromJson(R"({"text":"\ud83d deploy failed, apiKey=sk-live-0123456789"})").object();
    const QString logged = LogRedactor::redact(event.value(QStringLiteral("text")).toString());
    EXPECT_EQ(logged, QStringLiteral("\uFFFD deploy failed, apiKey=[REDACTED]"));
}

// Tokens are searched from their own starts (the engine's own search of that rule is
// quadratic on long runs such as "eyJ-eyJ-..."); the results must be the engine's.
TEST(LogRedactorTest, TokenSearchGivesTheEngineResults) {
    const char* cases[] = {
        "jwt eyJhbGciOi.eyJzdWIiOi.SflKxwRJSM end",
        "x-eyJhbGciOi.eyJzdWIiOi.SflKxwRJSM",
        "xeyJ-eyJabcdef.ghijkl.mnopqr",
        "xeyJabcdef.ghijkl.mnopqr eyJabcdef.ghijkl.mnopqr",
        "eyJ-eyJ-eyJ-eyJabcdef.ghijkl.mnopqr-",
        "EYJabcdef.ghijkl.mnopqr- tail",
        "eyJabcdef.ghijkl.mnopq- eyJabcdef.ghijk.mnopqr",
        "eyJabcdef.ghijkl.mnopqr-.x",
        "_eyJabcdef.ghijkl.mnopqr",
        "\u017feyJabcdef.ghijkl.mnopqr \u212aeyJabcdef.ghijkl.mnopqr",
        "\u00e9eyJabcdef.ghijkl.mnopqr\u00e9",
        "eyJabc\u212adef.ghijkl.mnopqr",
        "eyJabcdef..ghijkl.mnopqr eyJabcdef.ghijkl.mnopqr",
    };
    for (const char* c : cases) {
        const QString text = QString::fromUtf8(c);
        EXPECT_EQ(LogRedactor::redact(text), LogRedactor::redactByEngineSearch(text)) << c;
    }
    EXPECT_EQ(LogRedactor::redact(QStringLiteral("x-eyJhbGciOi.eyJzdWIiOi.SflKxwRJSM")),
              QStringLiteral("x-[REDACTED]"));
    EXPECT_EQ(LogRedactor::redact(QStringLiteral("xeyJ-eyJabcdef.ghijkl.mnopqr")),
              QStringLiteral("xeyJ-[REDACTED]"));

    // Random lines over the pieces that matter, with a fixed seed.
    const QString pieces[] = {QStringLiteral("eyJ"),  QStringLiteral("EyJ"), QStringLiteral("-"),
                              QStringLiteral("."),    QStringLiteral("abc"), QStringLiteral("_"),
                              QStringLiteral(" "),    QStringLiteral("x"),   QString(QChar(0x212A)),
                              QString(QChar(0x017F)), QString(QChar(0xE9)),  QStringLiteral("9")};
    QRandomGenerator random(20260104);
    for (int i = 0; i < 3000; ++i) {
        QString text;
        const int count = random.bounded(1, 30);
        for (int j = 0; j < count; ++j)
            text += pieces[random.bounded(int(std::size(pieces)))];
        ASSERT_EQ(LogRedactor::redact(text), LogRedactor::redactByEngineSearch(text)) << text.toStdString();
    }
}

// Each rule works on what the rules before it left, and one of them can take away the key
// that a later rule needs: the scheme rule took "apiKey" from "Bearer apiKey: …", and the
// key rule then left the secret; one match can also take the key of the next. What any
// rule finds in the line itself goes too. (Found by the redactor's fuzz target.)
TEST(LogRedactorTest, ARuleThatTakesAKeyAwayDoesNotLetItsSecretThrough) {
    struct Case {
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {"Authorization: Bearer apiKey: s3cr3tvalue ok",
         "Authorization: [REDACTED] [REDACTED]: [REDACTED] ok"},
        {"jwt eyJaaaaaa.bbbbbb.password=hunter2222", "jwt [REDACTED]=[REDACTED]"},
        {"eyJaaaaaa.bbbbbb.login_code: 123456789", "[REDACTED]: [REDACTED]"},
        {"basic secret: topsecretvalue", "basic [REDACTED]: [REDACTED]"},
        // One match swallowing the key of the next.
        {"secret= token: s3cr3tvalue", "secret= [REDACTED] [REDACTED]"},
        {"Authorization: Bearer=eyJhbGciO(PASSWD => s3cr3tvalue", "Authorization: [REDACTED] => [REDACTED]"},
        {"Bearer bearer s3cr3tvalue", "Bearer [REDACTED][REDACTED]"},
        {"code: login_code: 12345678", "code: [REDACTED]: [REDACTED]"},
        {"jwt eyJaaaaaa.bbbbbb.eyJcccccc.dddddd.s3cr3tvalue", "jwt [REDACTED][REDACTED]"},
        {R"({"token": "password": "s3cr3tvalue"})", R"({"token": "[REDACTED]": [REDACTED]})"},
        {R"("k":"p":"s3cr3tvalue")", R"("k":"[REDACTED]"[REDACTED])"},
    };
    for (const Case& c : cases) {
        const QString out = LogRedactor::redact(QString::fromUtf8(c.input));
        EXPECT_EQ(out.toStdString(), std::string(c.expected)) << c.input;
        EXPECT_EQ(out, LogRedactor::redactByEngineSearch(QString::fromUtf8(c.input)));
    }
}
