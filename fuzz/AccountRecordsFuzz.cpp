// libFuzzer entry: every reader of the account records over one host reply. The first byte
// picks the status the reply is read against; the rest is the reply's JSON text.
#include "AccountSnapshot.h"
#include "ChatConnection.h"
#include "LocalFolderRef.h"
#include "RemoteWorkspace.h"
#include "RemoteWorkspaces.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <cmath>
#include <cstddef>
#include <cstdint>

using namespace tevra;

namespace {

// Parses one input into a JSON value and hands it to the snapshot, workspace, profile, phone and
// route readers in turn, then passes the raw text to the folder reader as pairing data. A broken
// promise ends in a trap, which the fuzzer reports as a crash. Input a reader declines is no
// failure: the optional results are checked only when present.
void check(bool ok) {
    if (!ok)
        __builtin_trap();
}

void readObject(const QJsonObject& o) {
    const AccountProfile profile = AccountProfile::fromJson(o);
    check(!profile.displayName().isEmpty());
    check(!profile.initials().isEmpty());
    if (const auto phone = LinkedPhone::fromJson(o)) {
        check(!phone->deviceId.isEmpty());
        check(!phone->title().isEmpty());
        check(!phone->lastSeenAt || std::isfinite(*phone->lastSeenAt));
    }
    if (const auto route = RemoteWorkspaces::route(o))
        check(route->connectionId.size() > 7);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // The remainder folds any byte into 0 to 5, so 7 reads as status 1.
    const auto previous = static_cast<AccountStatus>(data[0] % 6);
    const QByteArray text(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    // The brackets let a bare scalar parse, since QJsonDocument takes only an array or object at
    // the top. Text "1,2" gives 1, and empty text gives an undefined value.
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + text + "]");
    // Text that does not parse even in brackets goes on as a string, so the readers still get a
    // value.
    const QJsonValue value = doc.isArray() ? doc.array().at(0) : QJsonValue(QString::fromUtf8(text));

    const AccountSnapshot::Reading reading = AccountSnapshot::read(value, previous);
    const AccountSnapshot& s = reading.snapshot;
    check(value.isObject() || s.status == AccountStatus::unsupported);
    // A kept status must be the one passed in.
    check(!reading.statusKept || s.status == previous);
    check(!s.qr || !s.qr->payload.isEmpty());
    check(!s.error || !s.error->isEmpty());
    for (const LinkedPhone& p : s.phones)
        check(!p.deviceId.isEmpty());
    check(s == AccountSnapshot::fromReply(value, previous));

    QSet<QString> keys;
    for (const RemoteWorkspace& w : RemoteWorkspace::list(value)) {
        // Keys must be unique across the list, not just present.
        check(!w.key.isEmpty() && !keys.contains(w.key));
        keys.insert(w.key);
        check(!w.name.isEmpty());
        static const QSet<QString> words{"online", "connecting", "pairing", "waiting", "error", "offline"};
        check(words.contains(w.status));
        check((!w.error || !w.error->isEmpty()) && (!w.failure || !w.failure->isEmpty()));
    }

    if (value.isObject()) {
        const QJsonObject o = value.toObject();
        readObject(o);
        // Goes one level down only; deeper objects are not read on their own.
        for (const QJsonValue& v : o)
            if (v.isObject())
                readObject(v.toObject());
    }
    // toArray() is empty for anything but an array, so this loop needs no type test.
    for (const QJsonValue& v : value.toArray())
        if (v.isObject())
            readObject(v.toObject());

    // The same text as the invitation a folder's pairing offer carries.
    ChatConnection connection;
    connection.id = QStringLiteral("/f");
    connection.name = QStringLiteral("f");
    // Takes the text as it came, parsed or not.
    connection.pairing =
        PairingPresentation{QStringLiteral("s"), QStringLiteral("1"), QString::fromUtf8(text), {}};
    if (const auto ref = LocalFolderRef::fromConnection(connection)) {
        check(!ref->hostId.isEmpty() && !ref->workspaceId.isEmpty() && !ref->sessionId.isEmpty());
        check(ref->wire().value(QStringLiteral("hostKind")) == QJsonValue(QStringLiteral("desktop")));
    }
    return 0;
}
