/*
 * Checks how loosely shaped JSON becomes account, phone, workspace and local folder records, and
 * which values are refused, defaulted or clamped on the way. Most tests walk a table of literal
 * JSON or plain values: json() parses the text, object() and snapshot() narrow it, the reader
 * under test turns it into a record, and the result is compared with the expected fields. Many
 * rows differ only in whether a key is missing, empty or of the wrong type, because those three
 * often lead to different results. The tests share only constants and stateless helpers, so they
 * can run in any order.
 */
#include "AccountSnapshot.h"
#include "AccountText.h"
#include "ChatConnection.h"
#include "HostKind.h"
#include "LocalFolderRef.h"
#include "RemoteWorkspace.h"
#include "RemoteWorkspaces.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <limits>

using namespace tevra;

namespace {

// Raw JSON text, so that cases can carry what Qt's builders cannot (lone surrogates).
QJsonValue json(const char* text) {
    // QJsonDocument takes an object or array at the top level, so the text is wrapped in a
    // one-element array. That lets bare values such as 3, null or "logged_in" be parsed and then
    // taken out again at index 0.
    const QByteArray wrapped = QByteArray("[") + text + "]";
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(wrapped, &error);
    // A non-fatal check, since gtest's ASSERT macros cannot be used in a function that returns a
    // value. After a parse error the array is empty and at(0) gives an undefined value, so later
    // expectations may fail as well; the first failure names the bad text.
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return doc.array().at(0);
}

// toObject() turns a value that is not an object into an empty one without failing, so a case must
// really be written as an object to test what it claims.
QJsonObject object(const char* text) {
    return json(text).toObject();
}

// Shortcut for cases about fields other than the status. A test that depends on what was known
// before must pass previous itself, because a reply without a known status word carries it over.
AccountSnapshot snapshot(const char* text, AccountStatus previous = AccountStatus::unknown) {
    return AccountSnapshot::fromReply(json(text), previous);
}

QDateTime ms(qint64 v) {
    return QDateTime::fromMSecsSinceEpoch(v, Qt::UTC);
}

// The ceiling for dates: a wire value too large for one, such as 1e300, is expected to end up here
// instead of being dropped.
const QDateTime kLastInstant = ms(253402300799999LL);

} // namespace

TEST(AccountStatusTest, WordsAreNormalisedAndOnlyKnownWordsNameAStatus) {
    const struct {
        std::optional<QString> word;
        // Letter case and the choice between hyphen and underscore do not matter: LOGGED_IN and
        // logged-in both give loggedIn. No status at all is a separate answer from loggedOut,
        // which lets the caller keep the status it had.
        std::optional<AccountStatus> status;
    } cases[] = {
        {QStringLiteral("LOGGED_IN"), AccountStatus::loggedIn},
        {QStringLiteral("logged-in"), AccountStatus::loggedIn},
        {QStringLiteral("Linked"), AccountStatus::loggedIn},
        {QStringLiteral("linking"), AccountStatus::linking},
        {QStringLiteral("logging_out"), AccountStatus::loggingOut},
        {QStringLiteral("logged_out"), AccountStatus::loggedOut},
        {QStringLiteral("Logged-Out"), AccountStatus::loggedOut},
        // Words that say nothing clear must not read as a logout.
        {QStringLiteral("signed_up"), std::nullopt},
        {QStringLiteral("unknown"), std::nullopt},
        {QString(), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(accountStatusFromWire(c.word), c.status)
            << c.word.value_or(QStringLiteral("<none>")).toStdString();
}

TEST(AccountSnapshotTest, RepliesThatAreNotObjectsMeanNoAccountService) {
    for (const char* text : {"[]", "\"logged_in\"", "null", "3", "true"}) {
        // Comparing the whole snapshot with a default one also proves that no other field gets
        // filled in. The previous status passed below is loggedIn, so the rows show it is not
        // carried over when the reply is not an object.
        AccountSnapshot expected;
        expected.status = AccountStatus::unsupported;
        EXPECT_EQ(snapshot(text, AccountStatus::loggedIn), expected) << text;
    }
    // An absent reply is tested apart from the JSON null above, since the two reach the reader as
    // different arguments.
    EXPECT_EQ(AccountSnapshot::fromReply(std::nullopt, AccountStatus::loggedIn).status,
              AccountStatus::unsupported);
}

TEST(AccountSnapshotTest, AnObjectWithoutAKnownStatusWordKeepsThePreviousStatus) {
    const struct {
        const char* reply;
        std::optional<QString> unknownWord;
    } cases[] = {
        {"{}", std::nullopt},
        {R"({"status": 7})", std::nullopt},
        {R"({"status": "paused"})", QStringLiteral("paused")},
        {R"({"state": "PAUSED", "phones": [{"id": "p1"}]})", QStringLiteral("PAUSED")},
    };
    // read() is used here instead of fromReply() because it also reports how the status was
    // reached: whether it was kept, and which word was not understood.
    for (const auto& c : cases) {
        const auto reading = AccountSnapshot::read(json(c.reply), AccountStatus::loggedIn);
        EXPECT_EQ(reading.snapshot.status, AccountStatus::loggedIn) << c.reply;
        EXPECT_TRUE(reading.statusKept) << c.reply;
        // The word is reported in its original spelling, so PAUSED stays in capitals. A number at
        // "status" is not a word, so that row reports none, just like the empty object.
        EXPECT_EQ(reading.unknownWord, c.unknownWord) << c.reply;
    }
    // The rest of the reply is still read.
    EXPECT_EQ(snapshot(R"({"state": "PAUSED", "phones": [{"id": "p1"}]})").phones.size(), 1);
    // A number at "status" counts as absent and "state" is used.
    const auto linking =
        AccountSnapshot::read(json(R"({"status": 1, "state": "linking"})"), AccountStatus::loggedIn);
    EXPECT_EQ(linking.snapshot.status, AccountStatus::linking);
    // A recognised word under the second key counts as a fresh status, even though the first key
    // held something unusable.
    EXPECT_FALSE(linking.statusKept);
}

TEST(AccountSnapshotTest, QrCodeInBothShapes) {
    const struct {
        const char* reply;
        // A key of the wrong type is passed over, but an empty text is an answer and ends the
        // search: payload 5 leads on to value "V", while an empty "qr" hides qrPayload. The expiry
        // differs: qrExpiresAt wins over expiresAt merely by being present, so "x" there leaves no
        // date although expiresAt is valid. A code with an unusable expiry is still a code.
        std::optional<LinkQR> qr;
    } cases[] = {
        {R"({"qr": {"payload": "P", "expiresAt": 1700000000000}})", LinkQR{"P", ms(1700000000000)}},
        {R"({"qr": {"text": "T"}})", LinkQR{"T", std::nullopt}},
        {R"({"qr": {"payload": 5, "value": "V"}})", LinkQR{"V", std::nullopt}},
        // The object shape wins even when it holds nothing.
        {R"({"qr": {"payload": ""}, "qrPayload": "flat"})", std::nullopt},
        {R"({"qr": {}, "qrPayload": "flat"})", std::nullopt},
        {R"({"qrPayload": "F", "expiresAt": 1700000000000})", LinkQR{"F", ms(1700000000000)}},
        {R"({"qr": "F", "expiresAt": "1700000000000"})", LinkQR{"F", ms(1700000000000)}},
        {R"({"qr": "F", "qrExpiresAt": 5, "expiresAt": 1700000000000})", LinkQR{"F", ms(5)}},
        {R"({"qr": "F", "qrExpiresAt": "x", "expiresAt": 1700000000000})", LinkQR{"F", std::nullopt}},
        {R"({"qr": "F", "expiresAt": " 1700000000000"})", LinkQR{"F", std::nullopt}},
        {R"({"qr": "F", "expiresAt": 0})", LinkQR{"F", std::nullopt}},
        {R"({"qr": "F", "expiresAt": -5})", LinkQR{"F", std::nullopt}},
        {R"({"qr": "", "qrPayload": "later"})", std::nullopt},
        // Wire numbers beyond any date, or not numbers at all, never overflow a date.
        {R"({"qr": "F", "expiresAt": 1e300})", LinkQR{"F", kLastInstant}},
        {R"({"qr": "F", "expiresAt": "1e300"})", LinkQR{"F", kLastInstant}},
        {R"({"qr": "F", "expiresAt": "nan"})", LinkQR{"F", std::nullopt}},
        {R"({"qr": "F", "expiresAt": "inf"})", LinkQR{"F", std::nullopt}},
        {R"({"qr": "F", "expiresAt": "-inf"})", LinkQR{"F", std::nullopt}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(snapshot(c.reply).qr, c.qr) << c.reply;
}

TEST(AccountSnapshotTest, DatesAreMillisecondsAboveZero) {
    // Booleans are read as the numbers 1 and 0, so true becomes the first valid millisecond and
    // false falls under the rule that zero is no date.
    EXPECT_EQ(AccountSnapshot::date(json("true")), ms(1));
    EXPECT_EQ(AccountSnapshot::date(json("false")), std::nullopt);
    EXPECT_EQ(AccountSnapshot::date(json("[1]")), std::nullopt);
    // The whole text has to be a number; the leading 12 is not picked out.
    EXPECT_EQ(AccountSnapshot::date(json("\"12abc\"")), std::nullopt);
    EXPECT_EQ(AccountSnapshot::date(std::nullopt), std::nullopt);
    // Only the upper end is clamped. A hugely negative number is below zero and so gives no date,
    // unlike 1e300.
    EXPECT_EQ(AccountSnapshot::date(json("-1e300")), std::nullopt);
}

TEST(AccountSnapshotTest, LinkingWithTrimsOnlyBlanksForTheTest) {
    const struct {
        const char* reply;
        // Trimming decides only whether a name counts as blank, and the stored text keeps its
        // padding, as "  Pixel  " shows. Line breaks are not blanks in this test, so "\n"
        // survives, whereas a tab with an ideographic space is blank. The value true is neither an
        // object nor a text, so linkingWith is used.
        std::optional<QString> with;
    } cases[] = {
        {R"({"linking": {"name": "   "}})", std::nullopt},
        {R"({"linking": {"name": "\n"}})", QStringLiteral("\n")},
        {R"({"linking": {"name": "  Pixel  "}})", QStringLiteral("  Pixel  ")},
        {R"({"linking": {"phoneName": "A", "name": "B"}})", QStringLiteral("A")},
        {R"({"linking": {"model": "M"}})", QStringLiteral("M")},
        {R"({"linking": {"account": {"name": "Acc"}}})", QStringLiteral("Acc")},
        // The object shape wins over the flat keys.
        {R"({"linking": {}, "linkingWith": "flat"})", std::nullopt},
        {R"({"linking": "Phone"})", QStringLiteral("Phone")},
        {R"({"linking": true, "linkingWith": "W"})", QStringLiteral("W")},
        {R"({"linkingWith": "\t\u3000"})", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(snapshot(c.reply).linkingWith, c.with) << c.reply;
}

TEST(AccountSnapshotTest, ProfileDeviceAndError) {
    const AccountSnapshot empty = snapshot(R"({"status": "logged_in", "account": {}})");
    // An empty account object still yields a profile, which then falls back to a generic name and
    // initial. Fatal on failure, because the next lines dereference it.
    ASSERT_TRUE(empty.profile);
    EXPECT_EQ(empty.profile->displayName(), QStringLiteral("Your Tevra account"));
    EXPECT_EQ(empty.profile->initials(), QStringLiteral("T"));
    // A text at "account" gives no profile at all, unlike the empty object above.
    EXPECT_FALSE(snapshot(R"({"account": "me"})").profile);

    const AccountSnapshot full = snapshot(
        R"({"account": {"id": "a1", "displayName": "  Sea Otter\n", "email": " so@x.org "},
            "device": {"id": "d1"}, "deviceName": "Mac", "error": {"message": "Relay down"}})");
    // Both texts are trimmed, and here the trimming includes the line break after the name, unlike
    // the blank test for linkingWith.
    EXPECT_EQ(full.profile, (AccountProfile{"a1", "Sea Otter", "so@x.org"}));
    EXPECT_EQ(full.deviceId, QStringLiteral("d1"));
    // The device object has an id but no name, so the name comes from the flat key. Each of the
    // two fields looks for its own fallback.
    EXPECT_EQ(full.deviceName, QStringLiteral("Mac"));
    EXPECT_EQ(full.error, QStringLiteral("Relay down"));

    // Inside the device object deviceId comes before id, and both come before the flat key: x is
    // chosen over y and z.
    EXPECT_EQ(snapshot(R"({"device": {"deviceId": "x", "id": "y", "name": "N"}, "deviceId": "z"})").deviceId,
              "x");
    // A number does not count as an id, so the search moves on to the flat key.
    EXPECT_EQ(snapshot(R"({"device": {"deviceId": 3}, "deviceId": "z"})").deviceId, "z");
    // Without a usable name the field is an empty text, not an absent value.
    EXPECT_EQ(snapshot(R"({"device": "d", "deviceId": "z", "deviceName": 4})").deviceName, "");
    // An error counts only when it carries a non-empty text, directly or under message. Otherwise
    // an empty field sent by the host would read as a failure.
    EXPECT_EQ(snapshot(R"({"error": ""})").error, std::nullopt);
    EXPECT_EQ(snapshot(R"({"error": {"message": ""}})").error, std::nullopt);
    EXPECT_EQ(snapshot(R"({"error": {"code": 3}})").error, std::nullopt);
    EXPECT_EQ(snapshot(R"({"error": 3})").error, std::nullopt);
}

TEST(AccountProfileTest, DisplayNameAndInitials) {
    const struct {
        QString name;
        QString email;
        QString display;
        // Initials come from the name or, when that is empty, from the part of the email before
        // the @, where hyphens and dots separate words: blue-sky.morning gives B and S. "@host"
        // has nothing before the @ and "..__--" is nothing but separators, so both give T while
        // displayName() still shows the raw text.
        QString initials;
    } cases[] = {
        {"sea otter", "", "sea otter", "SO"},
        {"", "blue-sky.morning@example.org", "blue-sky.morning@example.org", "BS"},
        {"Prince", "p@x", "Prince", "P"},
        {"", "", "Your Tevra account", "T"},
        {"", "nobody", "nobody", "N"},
        {"", "@host", "@host", "T"},
        {"..__--", "", "..__--", "T"},
        // Tabs do not separate words; only the first two words count.
        {"ann\tbee cat dog", "", "ann\tbee cat dog", "AC"},
        // Full upper-casing: one character may become two.
        {"ßtraße", "", "ßtraße", "SS"},
        // A character is what a reader sees: a pair of surrogates or a letter with its mark.
        {QString::fromUtf8("\xF0\x9F\x98\x80 smile"), "", QString::fromUtf8("\xF0\x9F\x98\x80 smile"),
         QString::fromUtf8("\xF0\x9F\x98\x80S")},
        {QString::fromUtf8("e\xCC\x81tienne"), "", QString::fromUtf8("e\xCC\x81tienne"),
         QString::fromUtf8("E\xCC\x81")},
    };
    for (const auto& c : cases) {
        const AccountProfile p{"", c.name, c.email};
        EXPECT_EQ(p.displayName(), c.display) << c.name.toStdString();
        EXPECT_EQ(p.initials(), c.initials) << c.name.toStdString();
    }
    // A lone surrogate is one character of its own, not half of the next.
    const AccountProfile lone = AccountProfile::fromJson(object(R"({"name": "\ud800x y"})"));
    // The JSON escape puts half a surrogate pair in front of "x". The first word's initial must be
    // that lone unit, with x left out, and the second word adds Y.
    EXPECT_EQ(lone.initials(), QString(QChar(0xD800)) + QStringLiteral("Y"));
}

TEST(LinkedPhoneTest, ReadingAndTexts) {
    // An empty deviceId refuses the phone even though id is usable; a number there is skipped, so
    // the last of these lines finds "p".
    EXPECT_FALSE(LinkedPhone::fromJson(object(R"({"deviceId": "", "id": "p"})")));
    EXPECT_FALSE(LinkedPhone::fromJson(object(R"({"deviceId": 5})")));
    EXPECT_FALSE(LinkedPhone::fromJson(object(R"({"name": "No id"})")));
    EXPECT_EQ(LinkedPhone::fromJson(object(R"({"deviceId": 5, "id": "p"})"))->deviceId, "p");

    const struct {
        const char* json;
        // A readable online value decides by itself, so false beats the status "online", and 1
        // counts as true. "yes" is not readable as a boolean, so the status decides. The status
        // must match in exact lower case, which is why "Online" leaves the phone offline.
        bool online;
    } online[] = {
        {R"({"id": "p", "online": false, "status": "online"})", false},
        {R"({"id": "p", "online": 1})", true},
        {R"({"id": "p", "status": "connected"})", true},
        {R"({"id": "p", "status": "Online"})", false},
        {R"({"id": "p", "online": "yes", "status": "online"})", true},
        {R"({"id": "p"})", false},
    };
    for (const auto& c : online)
        EXPECT_EQ(LinkedPhone::fromJson(object(c.json))->online, c.online) << c.json;

    const struct {
        const char* json;
        QString title;
        // The title is the trimmed name, then the model, then "Phone " with the first eight
        // characters of the id. The model becomes the subtitle only when it adds something: it is
        // left out when it equals the title, as with " Pixel " and "Pixel".
        std::optional<QString> subtitle;
    } texts[] = {
        {R"({"id": "0123456789abcdef"})", "Phone 01234567", std::nullopt},
        {R"({"id": "abc"})", "Phone abc", std::nullopt},
        {R"({"id": "p", "name": " Pixel ", "model": "Pixel"})", "Pixel", std::nullopt},
        {R"({"id": "p", "name": "Mine", "model": "Pixel 8"})", "Mine", QStringLiteral("Pixel 8")},
        {R"({"id": "p", "model": "Pixel 8"})", "Pixel 8", std::nullopt},
        // Eight characters, not eight code units: surrogate pairs stay whole.
        {R"({"id": "\ud83d\ude00\ud83d\ude00\ud83d\ude00\ud83d\ude00\ud83d\ude00\ud83d\ude00\ud83d\ude00\ud83d\ude00\ud83d\ude00"})",
         QStringLiteral("Phone ") + QString::fromUtf8("\xF0\x9F\x98\x80").repeated(8), std::nullopt},
        {R"({"id": "\udc00abcdefghij"})",
         QStringLiteral("Phone ") + QChar(0xDC00) + QStringLiteral("abcdefg"), std::nullopt},
    };
    for (const auto& c : texts) {
        const auto p = LinkedPhone::fromJson(object(c.json));
        // Stops the test on a missing phone, because the following lines dereference it.
        ASSERT_TRUE(p) << c.json;
        EXPECT_EQ(p->title(), c.title) << c.json;
        EXPECT_EQ(p->subtitle(), c.subtitle) << c.json;
    }

    EXPECT_EQ(LinkedPhone::fromJson(object(R"({"id": "p", "lastSeenAt": "1700"})"))->lastSeenAt, 1700.0);
    // Kept as a plain double, so a huge value passes through unclamped, unlike the snapshot's
    // dates.
    EXPECT_EQ(LinkedPhone::fromJson(object(R"({"id": "p", "lastSeenAt": 1e300})"))->lastSeenAt, 1e300);
    // Not-a-number would never compare equal and make every poll look like a change.
    EXPECT_EQ(LinkedPhone::fromJson(object(R"({"id": "p", "lastSeenAt": "nan"})"))->lastSeenAt, std::nullopt);
    EXPECT_EQ(LinkedPhone::fromJson(object(R"({"id": "p", "lastSeenAt": "-inf"})"))->lastSeenAt,
              std::nullopt);
    EXPECT_EQ(snapshot(R"({"phones": [{"id": "p", "lastSeenAt": "nan"}]})"),
              snapshot(R"({"phones": [{"id": "p", "lastSeenAt": "nan"}]})"));
}

TEST(AccountSnapshotTest, PhonesKeepTheHostsOrderAndSkipWhatIsNotAPhone) {
    // Entries that are not objects, or that have no usable id, are dropped one by one without
    // spoiling the rest. The second "b" stays: this list does not remove duplicates, whereas
    // RemoteWorkspace::list() does.
    const AccountSnapshot s =
        snapshot(R"({"phones": [{"id": "b"}, 3, "x", {"deviceId": ""}, null, {"id": "a"}, {"id": "b"}]})");
    QStringList ids;
    for (const LinkedPhone& p : s.phones)
        ids.append(p.deviceId);
    EXPECT_EQ(ids, (QStringList{"b", "a", "b"}));
    // A lone phone object in place of the array is not treated as a list of one.
    EXPECT_TRUE(snapshot(R"({"phones": {"id": "a"}})").phones.isEmpty());
}

TEST(RemoteWorkspaceTest, StatusWords) {
    const struct {
        std::optional<QString> word;
        std::optional<bool> online;
        // A known word outranks the online flag: "refused" with true is still an error, and READY
        // with false is still online. The flag is consulted only for an unknown or missing word,
        // such as "sleepy", and without a flag the result is offline.
        QString status;
    } cases[] = {
        {"Connected", std::nullopt, "online"},
        {"READY", false, "online"},
        {"reconnecting", std::nullopt, "connecting"},
        {"starting", std::nullopt, "connecting"},
        {"joining", std::nullopt, "pairing"},
        {"NEEDS_INVITATION", std::nullopt, "waiting"},
        {"refused", true, "error"},
        {"host_offline", true, "offline"},
        {"disconnected", std::nullopt, "offline"},
        {"sleepy", true, "online"},
        {"sleepy", false, "offline"},
        {"", std::nullopt, "offline"},
        {std::nullopt, true, "online"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RemoteWorkspace::statusOf(c.word, c.online), c.status)
            << c.word.value_or("<none>").toStdString();
}

TEST(RemoteWorkspaceTest, Reading) {
    // An entry marked local is refused even though its key and name are fine; local set to false,
    // as in the last of these lines, is accepted.
    EXPECT_FALSE(RemoteWorkspace::fromJson(object(R"({"local": true, "key": "k", "name": "Mine"})")));
    // An empty key refuses the entry and does not give way to workspaceKey.
    EXPECT_FALSE(RemoteWorkspace::fromJson(object(R"({"key": "", "workspaceKey": "w"})")));
    // Half of the host and workspace pair is not enough to build a key.
    EXPECT_FALSE(RemoteWorkspace::fromJson(object(R"({"hostId": "h"})")));
    EXPECT_TRUE(RemoteWorkspace::fromJson(object(R"({"local": false, "key": "k"})")));

    // Without an explicit key, one is joined from the two ids as "h/w". Each id is looked up
    // separately at the top level and inside ref, so the third text, with one id in each place,
    // gives the same record.
    for (const char* text :
         {R"({"hostId": "h", "workspaceId": "w"})", R"({"ref": {"hostId": "h", "workspaceId": "w"}})",
          R"({"hostId": "h", "ref": {"workspaceId": "w"}})"}) {
        const auto w = RemoteWorkspace::fromJson(object(text));
        ASSERT_TRUE(w) << text;
        EXPECT_EQ(*w, (RemoteWorkspace{"h/w", "Workspace", std::nullopt, "offline", std::nullopt, 0,
                                       std::nullopt, false}))
            << text;
    }

    const auto full = RemoteWorkspace::fromJson(object(
        R"({"workspaceKey": "k", "ref": {"name": " App \n", "hostKind": "jetbrains"}, "status": "Online",
            "error": "", "failure": "Lost", "checking": 1, "chatCount": 4})"));
    ASSERT_TRUE(full);
    // An empty error gives way to failure, so "Lost" is kept. That is the opposite of the key,
    // where an empty text ends the search. The name and host kind come from ref, while the status
    // stands at the top level.
    EXPECT_EQ(*full, (RemoteWorkspace{"k", "App", QStringLiteral("jetbrains"), "online", std::nullopt, 4,
                                      QStringLiteral("Lost"), true}));
}

TEST(RemoteWorkspaceTest, ChatCountsAreClampedIntegers) {
    const struct {
        const char* json;
        // Fractions are cut toward zero, so 2.9 gives 2 and -2.9 gives -2. Finite values outside
        // the 64-bit range stop at its ends, but "inf" and "nan" count as absent and end at 0. A
        // text that is not a number lets chatCount step in, which gives 3.
        qint64 count;
    } cases[] = {
        {R"({"key": "k", "chatsCount": 2.9})", 2},
        {R"({"key": "k", "chatsCount": -2.9})", -2},
        {R"({"key": "k", "chatsCount": "7"})", 7},
        {R"({"key": "k", "chatsCount": "x", "chatCount": 3})", 3},
        {R"({"key": "k", "chatsCount": true})", 1},
        {R"({"key": "k", "chatsCount": 1e300})", std::numeric_limits<qint64>::max()},
        {R"({"key": "k", "chatsCount": -1e300})", std::numeric_limits<qint64>::min()},
        {R"({"key": "k", "chatsCount": "inf"})", 0}, // not finite: absent
        {R"({"key": "k", "chatsCount": 9223372036854775807})", std::numeric_limits<qint64>::max()},
        {R"({"key": "k", "chatsCount": "nan"})", 0},
        {R"({"key": "k"})", 0},
    };
    for (const auto& c : cases) {
        const auto w = RemoteWorkspace::fromJson(object(c.json));
        ASSERT_TRUE(w) << c.json;
        EXPECT_EQ(w->chatsCount, c.count) << c.json;
    }
}

TEST(RemoteWorkspaceTest, ListsKeepTheFirstOfEachKey) {
    // Joins key and name so that the expected lists show which of two entries with the same key
    // survived, not just that one did.
    const auto keysOf = [](const QList<RemoteWorkspace>& list) {
        QStringList out;
        for (const RemoteWorkspace& w : list)
            out.append(w.key + QLatin1Char(':') + w.name);
        return out;
    };
    // "a:1" shows that the earlier entry wins and "a" with name 2 is dropped. The number and the
    // local entry vanish without ending the list.
    EXPECT_EQ(keysOf(RemoteWorkspace::list(
                  json(R"([{"key": "a", "name": "1"}, 5, {"key": "b"}, {"key": "a", "name": "2"},
                                                    {"local": true, "key": "c"}])"))),
              (QStringList{"a:1", "b:Workspace"}));
    // The list may come bare, as above, or under "workspaces" in an object; both are read in the
    // same way.
    EXPECT_EQ(keysOf(RemoteWorkspace::list(json(R"({"workspaces": [{"key": "x"}]})"))),
              (QStringList{"x:Workspace"}));
    EXPECT_TRUE(RemoteWorkspace::list(json(R"({"workspaces": {"key": "x"}})")).isEmpty());
    EXPECT_TRUE(RemoteWorkspace::list(json(R"("a")")).isEmpty());
    EXPECT_TRUE(RemoteWorkspace::list(std::nullopt).isEmpty());
}

namespace {

// Builds a connection that qualifies as a local folder: remote is left unset and a pairing is
// present. Tests vary the invitation, which is JSON text, or break one of those two conditions
// afterwards.
ChatConnection localConnection(const QString& invitation,
                               const QString& sessionId = QStringLiteral("pairing-s")) {
    ChatConnection c;
    c.id = QStringLiteral("/work/App");
    c.name = QStringLiteral("App");
    c.pairing = PairingPresentation{sessionId, QStringLiteral("123456"), invitation, std::nullopt};
    return c;
}

} // namespace

TEST(LocalFolderRefTest, MadeOnlyFromALocalConnectionWithAccountIds) {
    // The invitation supplies most of the record: "s" the session id, "r" the relay address and
    // "w" the folder name, which is trimmed. Only the folder's id, /work/App, comes from the
    // connection.
    const QString good = QStringLiteral(R"({"localFirst": {"hostId": "h", "workspaceId": "w"}, "s": "s1",
                                            "r": "wss://relay", "w": " Folder "})");
    const auto ref = LocalFolderRef::fromConnection(localConnection(good));
    ASSERT_TRUE(ref);
    EXPECT_EQ(*ref, (LocalFolderRef{"/work/App", "h", "w", "s1", QStringLiteral("wss://relay"), "Folder"}));
    // The wire form leaves out the connection's own id, /work/App, and adds the host kind
    // "desktop", which the invitation did not contain.
    EXPECT_EQ(ref->wire(), object(R"({"hostId": "h", "workspaceId": "w", "sessionId": "s1", "name": "Folder",
                                      "hostKind": "desktop", "relayUrl": "wss://relay"})"));

    ChatConnection remote = localConnection(good);
    // Even an empty RemoteInfo makes the connection remote; being set is what counts, not what it
    // holds.
    remote.remote = RemoteInfo{};
    EXPECT_FALSE(LocalFolderRef::fromConnection(remote));
    ChatConnection unpaired = localConnection(good);
    unpaired.pairing.reset();
    EXPECT_FALSE(LocalFolderRef::fromConnection(unpaired));

    // The rows break one requirement at a time: valid JSON, an object at the top, localFirst
    // present, both ids non-empty texts. In the last row an empty "s" refuses the folder, although
    // the pairing has a session id that could have replaced it.
    for (const char* bad :
         {"not json", "[1]", R"({"s": "s"})", R"({"localFirst": {"hostId": "", "workspaceId": "w"}})",
          R"({"localFirst": {"hostId": "h"}})", R"({"localFirst": {"hostId": "h", "workspaceId": 3}})",
          R"({"localFirst": {"hostId": "h", "workspaceId": "w"}, "s": ""})"})
        EXPECT_FALSE(LocalFolderRef::fromConnection(localConnection(QString::fromUtf8(bad)))) << bad;

    // The offer's session id stands in only when "s" is missing or not a text; an empty
    // relay address is still one, and the connection's name fills in for a blank "w".
    const auto fallback = LocalFolderRef::fromConnection(localConnection(QStringLiteral(
        R"({"localFirst": {"hostId": "h", "workspaceId": "w"}, "s": 4, "r": "", "w": "\n"})")));
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->sessionId, QStringLiteral("pairing-s"));
    // The field is optional, so this comparison fails for an absent address as well as for a
    // different one.
    EXPECT_EQ(fallback->relayUrl, QString(""));
    EXPECT_EQ(fallback->name, QStringLiteral("App"));
    // Looking up a missing key gives an undefined value, which differs from an empty text, so this
    // proves the key was written.
    EXPECT_EQ(fallback->wire().value(QStringLiteral("relayUrl")), QJsonValue(QString()));
    // With "s" missing and the pairing's session id empty too, no source is left and the folder is
    // refused.
    EXPECT_FALSE(LocalFolderRef::fromConnection(localConnection(
        QStringLiteral(R"({"localFirst": {"hostId": "h", "workspaceId": "w"}})"), QString())));

    const auto noRelay = LocalFolderRef::fromConnection(
        localConnection(QStringLiteral(R"({"localFirst": {"hostId": "h", "workspaceId": "w"}, "s": "s"})")));
    ASSERT_TRUE(noRelay);
    // A missing address leaves the key out of the wire form altogether, in contrast to the empty
    // one above.
    EXPECT_FALSE(noRelay->wire().contains(QStringLiteral("relayUrl")));
}

TEST(HostKindTest, WordsAreCaseSensitive) {
    const struct {
        std::optional<QString> word;
        QString name;
        // The word must match exactly: a capital letter or a leading space is enough to fall back
        // to "Computer" and "display", the same pair a missing word gets.
        QString symbol;
    } cases[] = {
        {"vscode", "VS Code", "chevron.left.forwardslash.chevron.right"},
        {"jetbrains", "JetBrains IDE", "hammer"},
        {"desktop", "Tevra desktop", "desktopcomputer"},
        {"VSCode", "Computer", "display"},
        {"Desktop", "Computer", "display"},
        {" desktop", "Computer", "display"},
        {std::nullopt, "Computer", "display"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HostKind::name(c.word), c.name);
        EXPECT_EQ(HostKind::symbol(c.word), c.symbol);
    }
}

TEST(RemoteWorkspacesTest, RoutesRemoteChatEvents) {
    const auto routed =
        RemoteWorkspaces::route(object(R"({"workspaceKey": "h/w", "event": {"type": "", "x": 1}})"));
    ASSERT_TRUE(routed);
    // The connection id is the workspace key behind the prefix "remote:".
    EXPECT_EQ(routed->connectionId, QStringLiteral("remote:h/w"));
    // The event is handed on unchanged, and its type only has to be a text, so even an empty one
    // passes. The rejected cases below have a type that is missing or a number, an event that is
    // missing or not an object, or an unusable key.
    EXPECT_EQ(routed->event, object(R"({"type": "", "x": 1})"));
    for (const char* bad : {R"({"workspaceKey": "", "event": {"type": "chats_changed"}})",
                            R"({"workspaceKey": 3, "event": {"type": "chats_changed"}})",
                            R"({"workspaceKey": "k", "event": {"kind": "chats_changed"}})",
                            R"({"workspaceKey": "k", "event": {"type": 1}})",
                            R"({"workspaceKey": "k", "event": "x"})", R"({"workspaceKey": "k"})"})
        EXPECT_FALSE(RemoteWorkspaces::route(object(bad))) << bad;
}

TEST(AccountTextTest, TrimmingSetsAndIntegerClamps) {
    // A line break is not in this set, so trimming from the right stops at "\n" and the space
    // before it stays. On the left the tab, the no-break space and the plain space all go.
    EXPECT_EQ(AccountText::trimmedSpaces(QStringLiteral("\t\u00a0 a \n")), QStringLiteral("a \n"));
    EXPECT_EQ(AccountText::trimmedSpacesAndLineBreaks(QStringLiteral("\u2028\u0085\v\f a b\u3000\r")),
              QStringLiteral("a b"));
    // A zero-width space belongs to neither set, so a text made of it alone does not become empty.
    EXPECT_EQ(AccountText::trimmedSpacesAndLineBreaks(QStringLiteral("\u200b")), QStringLiteral("\u200b"));
    // Converting NaN to an integer is undefined behaviour in C++, so it needs an answer of its own
    // before any cast.
    EXPECT_EQ(AccountText::clampedInteger(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(AccountText::clampedInteger(-0.5), 0);
    // This is the largest double below 2^63, which is 1024 less than that power. It must convert
    // exactly and not be pulled up to the maximum, so a clamp that starts too early fails here.
    EXPECT_EQ(AccountText::clampedInteger(9223372036854774784.0), 9223372036854774784LL);
    EXPECT_EQ(AccountText::loggable(QStringLiteral("paused")), QStringLiteral("paused"));
    // A single capital letter or a length of 65 is enough to replace the word with "unknown", so
    // callers should not expect the original text back.
    EXPECT_EQ(AccountText::loggable(QStringLiteral("Paused")), QStringLiteral("unknown"));
    EXPECT_EQ(AccountText::loggable(QStringLiteral("a").repeated(65)), QStringLiteral("unknown"));
}
