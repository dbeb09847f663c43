/*
 * Unpacks D-Bus replies into plain values. Each public reader first has isReturn compare the
 * message type and the whole signature, and only then walks the arguments, because libdbus
 * iterators read by position and trust the caller about types. A null message, an error reply or
 * another signature gives nullopt, while an empty array gives an empty result. Arrays and structs
 * are entered through a second iterator, and the outer one then steps over the whole element.
 */
#include "AtspiReplies.h"

#include <dbus/dbus.h>

namespace tevra {

namespace {

// The signature has to match exactly, which is what lets the readers call get_basic on each field
// without checking its type again.
bool isReturn(DBusMessage* reply, const char* signature) {
    return reply && dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN &&
           dbus_message_has_signature(reply, signature);
}

const char* basicString(DBusMessageIter* it) {
    const char* s = nullptr;
    // libdbus hands back a pointer into the message itself, so callers copy the text into a
    // std::string or QString before the reply can go away.
    dbus_message_iter_get_basic(it, &s);
    return s ? s : "";
}

// "(so)" at the iterator.
AtspiAddress readReference(DBusMessageIter* it) {
    DBusMessageIter ref;
    dbus_message_iter_recurse(it, &ref);
    AtspiAddress a;
    a.busName = basicString(&ref);
    dbus_message_iter_next(&ref);
    a.path = basicString(&ref);
    return a;
}

AtspiRules::States readStates(DBusMessageIter* it) {
    DBusMessageIter words;
    dbus_message_iter_recurse(it, &words);
    AtspiRules::States states = 0;
    // The first word holds states 0 to 31 and the second 32 to 63, so bit 3 of the second word
    // becomes bit 35 of the result. A shorter array leaves the missing states clear, and words
    // after the second are ignored.
    for (int word = 0; word < 2 && dbus_message_iter_get_arg_type(&words) == DBUS_TYPE_UINT32; ++word) {
        dbus_uint32_t bits = 0;
        dbus_message_iter_get_basic(&words, &bits);
        // Widened to 64 bits before the shift: shifting a 32-bit value by 32 is undefined.
        states |= AtspiRules::States(bits) << (32 * word);
        dbus_message_iter_next(&words);
    }
    return states;
}

// The variant of a property reply, when it holds `type`.
bool variantOf(DBusMessage* reply, int type, DBusMessageIter* inner) {
    DBusMessageIter it;
    if (!isReturn(reply, "v") || !dbus_message_iter_init(reply, &it))
        return false;
    dbus_message_iter_recurse(&it, inner);
    // The outer signature says only "v", so the type inside has to be checked here, before a
    // caller reads it into a variable of a fixed size.
    return dbus_message_iter_get_arg_type(inner) == type;
}

} // namespace

bool AtspiReplies::isNullPath(const std::string& path) {
    return path.empty() || path == "/org/a11y/atspi/null";
}

std::optional<std::vector<AtspiAddress>> AtspiReplies::references(DBusMessage* reply, int limit) {
    DBusMessageIter it, array;
    if (!isReturn(reply, "a(so)") || !dbus_message_iter_init(reply, &it))
        return std::nullopt;
    std::vector<AtspiAddress> out;
    dbus_message_iter_recurse(&it, &array);
    // References past the limit are dropped silently, so a result of exactly `limit` entries may
    // be incomplete. Null references are kept, unlike in cacheItems().
    while (int(out.size()) < limit && dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRUCT) {
        out.push_back(readReference(&array));
        dbus_message_iter_next(&array);
    }
    return out;
}

std::optional<AtspiAddress> AtspiReplies::reference(DBusMessage* reply) {
    DBusMessageIter it;
    if (!isReturn(reply, "(so)") || !dbus_message_iter_init(reply, &it))
        return std::nullopt;
    return readReference(&it);
}

std::optional<int> AtspiReplies::role(DBusMessage* reply) {
    DBusMessageIter it;
    if (!isReturn(reply, "u") || !dbus_message_iter_init(reply, &it))
        return std::nullopt;
    dbus_uint32_t r = 0;
    dbus_message_iter_get_basic(&it, &r);
    // Roles are small numbers; anything else names no role the tool knows.
    if (r > 10000)
        return 0;
    // The bound above also keeps this conversion from overflowing an int.
    return int(r);
}

std::optional<AtspiRules::States> AtspiReplies::states(DBusMessage* reply) {
    DBusMessageIter it;
    if (!isReturn(reply, "au") || !dbus_message_iter_init(reply, &it))
        return std::nullopt;
    return readStates(&it);
}

std::optional<QString> AtspiReplies::stringProperty(DBusMessage* reply) {
    DBusMessageIter inner;
    if (!variantOf(reply, DBUS_TYPE_STRING, &inner))
        return std::nullopt;
    return QString::fromUtf8(basicString(&inner));
}

std::optional<int> AtspiReplies::intProperty(DBusMessage* reply) {
    DBusMessageIter inner;
    if (!variantOf(reply, DBUS_TYPE_INT32, &inner))
        return std::nullopt;
    dbus_int32_t v = 0;
    dbus_message_iter_get_basic(&inner, &v);
    return int(v);
}

std::optional<double> AtspiReplies::doubleProperty(DBusMessage* reply) {
    DBusMessageIter inner;
    if (!variantOf(reply, DBUS_TYPE_DOUBLE, &inner))
        return std::nullopt;
    double v = 0;
    dbus_message_iter_get_basic(&inner, &v);
    return v;
}

std::optional<QString> AtspiReplies::string(DBusMessage* reply) {
    DBusMessageIter it;
    if (!isReturn(reply, "s") || !dbus_message_iter_init(reply, &it))
        return std::nullopt;
    return QString::fromUtf8(basicString(&it));
}

std::optional<AtspiReplies::Extents> AtspiReplies::extents(DBusMessage* reply) {
    DBusMessageIter it, fields;
    if (!isReturn(reply, "(iiii)") || !dbus_message_iter_init(reply, &it))
        return std::nullopt;
    dbus_message_iter_recurse(&it, &fields);
    dbus_int32_t v[4] = {0, 0, 0, 0};
    for (dbus_int32_t& field : v) {
        // The signature promises four int32 fields, so the loop needs no end check; the last step
        // merely reports that nothing follows.
        dbus_message_iter_get_basic(&fields, &field);
        dbus_message_iter_next(&fields);
    }
    return Extents{int(v[0]), int(v[1]), int(v[2]), int(v[3])};
}

std::optional<QHash<QString, QString>> AtspiReplies::attributes(DBusMessage* reply) {
    DBusMessageIter it, array, entry;
    if (!isReturn(reply, "a{ss}") || !dbus_message_iter_init(reply, &it))
        return std::nullopt;
    QHash<QString, QString> out;
    dbus_message_iter_recurse(&it, &array);
    // Attribute sets are small; a huge one is not read whole.
    for (int n = 0; n < 1000 && dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_DICT_ENTRY; ++n) {
        dbus_message_iter_recurse(&array, &entry);
        const QString key = QString::fromUtf8(basicString(&entry));
        dbus_message_iter_next(&entry);
        // A key that comes twice keeps its last value.
        out.insert(key, QString::fromUtf8(basicString(&entry)));
        dbus_message_iter_next(&array);
    }
    return out;
}

std::optional<std::vector<AtspiReplies::CacheItem>> AtspiReplies::cacheItems(DBusMessage* reply, int limit) {
    DBusMessageIter it, array, item, list;
    if (!isReturn(reply, "a((so)(so)(so)iiassusau)") || !dbus_message_iter_init(reply, &it))
        return std::nullopt;
    std::vector<CacheItem> out;
    dbus_message_iter_recurse(&it, &array);
    while (int(out.size()) < limit && dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRUCT) {
        // Fields are read strictly in signature order: object, application, parent, index, child
        // count, interfaces, name, role, description, states. Every field needs its own step, even
        // one that is not kept; leaving a step out would make each later read hit a field of the
        // wrong type.
        dbus_message_iter_recurse(&array, &item);
        CacheItem c;
        c.object = readReference(&item);
        dbus_message_iter_next(&item); // the application
        dbus_message_iter_next(&item);
        c.parent = readReference(&item);
        dbus_message_iter_next(&item);
        dbus_int32_t n = 0;
        dbus_message_iter_get_basic(&item, &n);
        c.index = int(n);
        dbus_message_iter_next(&item);
        dbus_message_iter_get_basic(&item, &n);
        c.childCount = int(n);
        dbus_message_iter_next(&item);
        dbus_message_iter_recurse(&item, &list);
        // At most 64 interfaces are kept. The step after the loop moves `item` over the whole
        // array, however far `list` got, so the name is still found in its place.
        for (int k = 0; k < 64 && dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_STRING; ++k) {
            c.interfaces << QString::fromUtf8(basicString(&list));
            dbus_message_iter_next(&list);
        }
        dbus_message_iter_next(&item);
        c.name = QString::fromUtf8(basicString(&item));
        dbus_message_iter_next(&item);
        dbus_uint32_t role = 0;
        dbus_message_iter_get_basic(&item, &role);
        // The same bound as in role(), so a role reads alike from the cache and from a single
        // call.
        c.role = role > 10000 ? 0 : int(role);
        dbus_message_iter_next(&item);
        c.description = QString::fromUtf8(basicString(&item));
        dbus_message_iter_next(&item);
        c.states = readStates(&item);
        // Checked only once the entry has been read. Skipped entries do not count towards the
        // limit: with a limit of 2, a null entry followed by three good ones gives the first two
        // good ones.
        if (!isNullPath(c.object.path))
            out.push_back(std::move(c));
        dbus_message_iter_next(&array);
    }
    return out;
}

} // namespace tevra
