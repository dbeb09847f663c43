/*
 * Checks the storage of secrets in layers: the keychain adapter, the in-memory store, the provider
 * of the chat store key, and finally a round trip through the real Secret Service. The adapter
 * tests replace the four low-level operations with a fake that records calls and can force a
 * status, which shows how statuses become values or errors. The provider tests sit on a fake
 * secret store and cover caching, concurrency, rejected items and reset. Within a test, forced
 * statuses stay set until changed, so the order of the steps matters.
 */
#include "ChatStoreKeyProvider.h"
#include "FakeSecrets.h"
#include "MacKeychainSecrets.h"
#include "NativeKeychainError.h"
#include "SecureRandom.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

using namespace tevra;
using tevra::test::FakeSecrets;

namespace {

// Plain int constants let each lambda below return either a forced status or one of these and
// still have a single deduced return type.
constexpr int kNotFound = NativeKeychainError::kItemNotFound;
constexpr int kDuplicate = NativeKeychainError::kDuplicateItem;

// A keychain of items keyed by account, with optional forced statuses per operation.
struct FakeKeychain {
    std::map<QString, QByteArray> items;
    // A forced status is returned before the items are looked at, so the operation leaves them
    // untouched.
    std::optional<int> readStatus, updateStatus, addStatus, removeStatus;
    // Simulates success without data. It takes effect only for an item that exists and while no
    // read status is forced.
    bool readReturnsNoData = false;
    std::vector<std::string> calls;

    // The operations capture this object, so it must outlive the secrets built from them and stay
    // where it is. In return, a test can change items and statuses afterwards and affect the next
    // call.
    MacKeychainSecrets::Operations operations() {
        MacKeychainSecrets::Operations ops;
        ops.read = [this](const MacKeychainSecrets::Query& q) {
            calls.push_back("read");
            if (readStatus)
                return MacKeychainSecrets::ReadResult{*readStatus, std::nullopt};
            // Items are found by account alone; the service in the query plays no part in the
            // fake.
            auto it = items.find(q.account);
            if (it == items.end())
                return MacKeychainSecrets::ReadResult{kNotFound, std::nullopt};
            if (readReturnsNoData)
                return MacKeychainSecrets::ReadResult{0, std::nullopt};
            return MacKeychainSecrets::ReadResult{0, it->second};
        };
        ops.update = [this](const MacKeychainSecrets::Query& q, const QByteArray& data) {
            calls.push_back("update");
            if (updateStatus)
                return *updateStatus;
            // An update never creates an item. The resulting "not found" is what sends the adapter
            // on to add.
            auto it = items.find(q.account);
            if (it == items.end())
                return kNotFound;
            it->second = data;
            return 0;
        };
        ops.add = [this](const MacKeychainSecrets::Query& q, const QByteArray& data) {
            calls.push_back("add");
            if (addStatus)
                return *addStatus;
            // Refusing an existing account is what lets the tests play the writer who comes
            // second.
            if (items.count(q.account))
                return kDuplicate;
            items[q.account] = data;
            return 0;
        };
        ops.remove = [this](const MacKeychainSecrets::Query& q) {
            calls.push_back("remove");
            if (removeStatus)
                return *removeStatus;
            return items.erase(q.account) ? 0 : kNotFound;
        };
        return ops;
    }
};

// Catches only the keychain error. Another exception type passes through and fails the test, and
// an empty result means that nothing of this type was thrown.
template <typename F> std::optional<NativeKeychainError> errorOf(F&& f) {
    try {
        f();
    } catch (const NativeKeychainError& e) {
        return e;
    }
    return std::nullopt;
}

// Base64 turns these 32 bytes into 44 characters, the last of which is one "=" of padding.
QString validKey() {
    return QString::fromLatin1(QByteArray(32, '\x07').toBase64());
}

} // namespace

TEST(NativeKeychainErrorTest, Description) {
    EXPECT_EQ((NativeKeychainError{"read", -26275}).description(),
              "Could not read the relay token in the keyring (Secret Service, status -26275). Unlock the "
              "login keyring or "
              "re-enter the token in Connections.");
    EXPECT_EQ((NativeKeychainError{"save", -25293}).toAppError().description,
              (NativeKeychainError{"save", -25293}).description());
}

TEST(MacKeychainSecretsTest, GetMapsStatuses) {
    FakeKeychain kc;
    MacKeychainSecrets secrets("svc", kc.operations());
    // An item that does not exist is an ordinary empty answer, not an error.
    EXPECT_EQ(secrets.get("a"), std::nullopt);
    kc.items["a"] = "v\xc3\xa4";
    EXPECT_EQ(secrets.get("a"), QString::fromUtf8("v\xc3\xa4"));

    // The byte 0xff cannot occur in UTF-8. Undecodable data must raise an error instead of
    // returning text with replacement characters.
    kc.items["bad"] = QByteArray("\xff\xfe", 2);
    EXPECT_EQ(errorOf([&] { secrets.get("bad"); }), (NativeKeychainError{"read", -26275}));
    kc.readReturnsNoData = true;
    EXPECT_EQ(errorOf([&] { secrets.get("a"); }), (NativeKeychainError{"read", -26275}));
    // The missing-data flag is still set, but the forced status is checked first, so the error
    // carries -25308 unchanged.
    kc.readStatus = -25308;
    EXPECT_EQ(errorOf([&] { secrets.get("a"); }), (NativeKeychainError{"read", -25308}));
}

TEST(MacKeychainSecretsTest, SetUpdatesAddsOrRemoves) {
    FakeKeychain kc;
    MacKeychainSecrets secrets("svc", kc.operations());
    secrets.set("k", "one");
    // Update is tried first and add follows only when nothing was there, so overwriting an
    // existing item takes a single call.
    EXPECT_EQ(kc.calls, (std::vector<std::string>{"update", "add"}));
    EXPECT_EQ(kc.items["k"], "one");
    kc.calls.clear();
    secrets.set("k", "two");
    EXPECT_EQ(kc.calls, (std::vector<std::string>{"update"}));
    EXPECT_EQ(kc.items["k"], "two");

    // An empty value removes the item. Removing something that is already absent counts as
    // success, whether through set or remove.
    secrets.set("k", "");
    EXPECT_TRUE(kc.items.empty());
    EXPECT_EQ(errorOf([&] { secrets.set("missing", ""); }), std::nullopt);
    EXPECT_EQ(errorOf([&] { secrets.remove("missing"); }), std::nullopt);

    kc.removeStatus = -25293;
    EXPECT_EQ(errorOf([&] { secrets.remove("k"); }), (NativeKeychainError{"remove", -25293}));
    // An update status other than "not found" ends the attempt and is reported. Once the update
    // says "not found", the status of the add is the one reported.
    kc.updateStatus = -25293;
    EXPECT_EQ(errorOf([&] { secrets.set("k", "x"); }), (NativeKeychainError{"save", -25293}));
    kc.updateStatus = kNotFound;
    kc.addStatus = -34018;
    EXPECT_EQ(errorOf([&] { secrets.set("k", "x"); }), (NativeKeychainError{"save", -34018}));
}

TEST(MacKeychainSecretsTest, AddIfAbsentKeepsFirstWriter) {
    FakeKeychain kc;
    MacKeychainSecrets secrets("svc", kc.operations());
    EXPECT_EQ(secrets.addIfAbsent("k", "first"), "first");
    // The add is refused as a duplicate, so the stored value is read and returned. The caller must
    // use the returned value and not the one it offered.
    EXPECT_EQ(secrets.addIfAbsent("k", "second"), "first");
    EXPECT_EQ(kc.items["k"], "first");

    kc.readStatus = kNotFound; // the duplicate vanished before it could be read
    // With nothing left to read, the original duplicate status is reported as a failed save.
    // Returning "x" would claim a value that was not stored.
    EXPECT_EQ(errorOf([&] { secrets.addIfAbsent("k", "x"); }), (NativeKeychainError{"save", kDuplicate}));
    kc.readStatus = -25308;
    EXPECT_EQ(errorOf([&] { secrets.addIfAbsent("k", "x"); }), (NativeKeychainError{"read", -25308}));
    // The read status is still forced, yet the error names the save: only a duplicate leads to the
    // read.
    kc.addStatus = -61;
    EXPECT_EQ(errorOf([&] { secrets.addIfAbsent("k", "x"); }), (NativeKeychainError{"save", -61}));
}

TEST(MemoryNativeSecretsTest, StoresEmptyValues) {
    MemoryNativeSecrets m;
    EXPECT_EQ(m.get("k"), std::nullopt);
    // Unlike the keychain adapter, this store keeps an empty value as an item. It then counts as
    // present, so addIfAbsent returns it until it is removed.
    m.set("k", "");
    EXPECT_EQ(m.get("k"), QString(""));
    EXPECT_EQ(m.addIfAbsent("k", "new"), "");
    m.remove("k");
    EXPECT_EQ(m.addIfAbsent("k", "new"), "new");
}

TEST(ChatStoreKeyProviderTest, MakesOneKeyAndCachesIt) {
    auto secrets = std::make_shared<FakeSecrets>();
    int randomCalls = 0;
    // Counts the requests for random bytes, to prove below that one key is made however often it
    // is asked for.
    ChatStoreKeyProvider provider(secrets, [&](int n) {
        ++randomCalls;
        return std::optional<QByteArray>(SecureRandom::bytes(n));
    });
    const auto key = provider.keyB64();
    ASSERT_TRUE(key);
    // 32 bytes fill eleven groups of three, the last one padded, and each group becomes four
    // characters: 44.
    EXPECT_EQ(key->size(), 44);
    EXPECT_EQ(QByteArray::fromBase64(key->toLatin1()).size(), 32);
    EXPECT_EQ(secrets->values.value("chat-store-key"), *key);
    // The first request may read the store as often as it needs. Only the second is required to
    // add no reads.
    const int getsAfterFirst = secrets->gets;
    EXPECT_EQ(provider.keyB64(), key);
    EXPECT_EQ(secrets->gets, getsAfterFirst);
    EXPECT_EQ(randomCalls, 1);
    EXPECT_EQ(provider.linkAnswer(), (QJsonObject{{"keyB64", *key}}));
}

TEST(ChatStoreKeyProviderTest, ConcurrentFirstRequestsShareOneKey) {
    auto secrets = std::make_shared<FakeSecrets>();
    ChatStoreKeyProvider provider(secrets);
    // Sized before the threads start, so each one writes its own element without a lock and no
    // reallocation can move them.
    std::vector<std::optional<QString>> keys(8);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop changes it while earlier threads may still
    // be running.
    for (size_t i = 0; i < keys.size(); ++i)
        threads.emplace_back([&, i] { keys[i] = provider.keyB64(); });
    for (auto& t : threads)
        t.join();
    ASSERT_TRUE(keys[0]);
    // Equal answers alone would not suffice; the single stored item shows that no thread left a
    // second key behind.
    for (const auto& k : keys)
        EXPECT_EQ(k, keys[0]);
    EXPECT_EQ(secrets->values.size(), 1);
}

TEST(ChatStoreKeyProviderTest, ExistingAndInvalidItems) {
    auto secrets = std::make_shared<FakeSecrets>();
    secrets->values.insert("chat-store-key", validKey());
    EXPECT_EQ(ChatStoreKeyProvider(secrets).keyB64(), validKey());

    // The key is checked strictly: a 16-byte key, missing padding, a line break in the middle and
    // an empty item are all refused, though Qt's default decoder would skip the line break and
    // accept missing padding.
    const QString invalid[] = {
        "not base64 at all!",
        QString::fromLatin1(QByteArray(16, 'x').toBase64()),
        validKey().chopped(1),
        validKey().left(22) + "\n" + validKey().mid(22),
        "",
    };
    for (const QString& stored : invalid) {
        auto s = std::make_shared<FakeSecrets>();
        s->values.insert("chat-store-key", stored);
        // Making a new key would orphan whatever was encrypted with the stored one, so even asking
        // for random bytes fails the test.
        ChatStoreKeyProvider provider(s, [](int) -> std::optional<QByteArray> {
            ADD_FAILURE() << "a stored item is never replaced";
            return std::nullopt;
        });
        EXPECT_EQ(provider.keyB64(), std::nullopt) << stored.toStdString();
        // The second call checks that a refusal does not make the next request fall back to a new
        // key.
        EXPECT_EQ(provider.keyB64(), std::nullopt) << stored.toStdString();
        EXPECT_EQ(provider.linkAnswer(), std::nullopt);
        EXPECT_EQ(s->values.value("chat-store-key"), stored);
    }
}

TEST(ChatStoreKeyProviderTest, FailuresGiveNoneAndRetry) {
    auto secrets = std::make_shared<FakeSecrets>();
    secrets->failGet = -25308;
    ChatStoreKeyProvider provider(secrets);
    EXPECT_EQ(provider.keyB64(), std::nullopt);
    secrets->failGet.reset();
    EXPECT_TRUE(provider.keyB64().has_value()); // nothing was cached: the next call tries again

    auto empty = std::make_shared<FakeSecrets>();
    // A source that gives nothing and one that gives 31 bytes, one short of the required 32, must
    // both end without a key and without a stored item.
    for (auto random : std::vector<ChatStoreKeyProvider::RandomSource>{
             [](int) { return std::optional<QByteArray>(); },
             [](int) { return std::optional<QByteArray>(QByteArray(31, 'a')); }}) {
        ChatStoreKeyProvider bad(empty, random);
        EXPECT_EQ(bad.keyB64(), std::nullopt);
        EXPECT_TRUE(empty->values.isEmpty());
    }
}

TEST(ChatStoreKeyProviderTest, Reset) {
    auto secrets = std::make_shared<FakeSecrets>();
    ChatStoreKeyProvider provider(secrets);
    EXPECT_TRUE(provider.reset()); // nothing there
    const auto first = provider.keyB64();
    ASSERT_TRUE(first);
    // Reset must clear both the stored item and the cached key. If the cache survived, the next
    // request would return the first key again.
    EXPECT_TRUE(provider.reset());
    EXPECT_TRUE(secrets->values.isEmpty());
    const auto second = provider.keyB64();
    ASSERT_TRUE(second);
    EXPECT_NE(first, second);

    // When the item cannot be removed, reset reports failure but has still dropped the cache. The
    // next request finds the same key in the store, at the cost of exactly one read.
    secrets->failRemove = -25293;
    EXPECT_FALSE(provider.reset());
    const int gets = secrets->gets;
    EXPECT_EQ(provider.keyB64(), second); // read again from the store, not from the cache
    EXPECT_EQ(secrets->gets, gets + 1);
}

// The real Secret Service, when this machine has one. A locked keyring waits for a prompt,
// so every call has a short time-out and a time-out means "not reachable".
TEST(SystemKeychainTest, RoundTripsASecret) {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "No session bus (DBUS_SESSION_BUS_ADDRESS unset): no Secret Service to test against";
    MacKeychainSecrets secrets("app.tevra.desktop.tests", MacKeychainSecrets::Operations::system(5.0));
    // A random account name keeps runs apart, so an item left by an interrupted run cannot break
    // the first lookup.
    const QString key = "roundtrip-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    try {
        // This first lookup doubles as a probe. Only an error here skips the test; once the
        // service has answered, an error in a later step fails it.
        EXPECT_EQ(secrets.get(key), std::nullopt);
    } catch (const NativeKeychainError& e) {
        GTEST_SKIP() << "The Secret Service is not usable here: " << e.description().toStdString();
    }
    secrets.set(key, "first value");
    EXPECT_EQ(secrets.get(key), QString("first value"));
    secrets.set(key, "second value");
    EXPECT_EQ(secrets.get(key), QString("second value"));
    EXPECT_EQ(secrets.addIfAbsent(key, "third"), "second value");
    // Removes the test's own item from the real keyring as well as testing removal. A failure
    // before this point leaves the item behind.
    secrets.remove(key);
    EXPECT_EQ(secrets.get(key), std::nullopt);
    EXPECT_NO_THROW(secrets.remove(key));
}
