/*
 * Checks how D-Bus reply messages are turned into typed values, without needing a bus. Each test
 * builds a message in memory through reply() and the append helpers, then passes the raw pointer
 * to a reader in AtspiReplies. The helpers nest as the wire format does, with a container opened,
 * filled and closed before its parent is touched again. The tests cover well-formed replies, the
 * cut at a limit, and replies of the wrong shape, which must give nothing instead of a default.
 */
#include "AtspiReplies.h"

#include <dbus/dbus.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace tevra;

namespace {

using Message = std::unique_ptr<DBusMessage, decltype(&dbus_message_unref)>;

// A method return holding what `write` appends.
Message reply(const std::function<void(DBusMessageIter*)>& write) {
    // Made as a method return because the readers treat an error message as no reply. The
    // unique_ptr drops the only reference, so a pointer from get() is good only while the Message
    // lives.
    Message m(dbus_message_new(DBUS_MESSAGE_TYPE_METHOD_RETURN), &dbus_message_unref);
    DBusMessageIter it;
    dbus_message_iter_init_append(m.get(), &it);
    write(&it);
    return m;
}

// libdbus takes the address of the value, which for a string is the address of the pointer, not of
// its characters. The text must be valid UTF-8.
void appendString(DBusMessageIter* it, const char* s) {
    dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &s);
}
// Same bytes as a string but another wire type, and libdbus accepts only well-formed paths
// starting with a slash.
void appendPath(DBusMessageIter* it, const char* s) {
    dbus_message_iter_append_basic(it, DBUS_TYPE_OBJECT_PATH, &s);
}
void appendInt(DBusMessageIter* it, dbus_int32_t v) {
    dbus_message_iter_append_basic(it, DBUS_TYPE_INT32, &v);
}
void appendUint(DBusMessageIter* it, dbus_uint32_t v) {
    dbus_message_iter_append_basic(it, DBUS_TYPE_UINT32, &v);
}
// Writes the "(so)" pair that names an object. The signature is null because libdbus works out a
// struct's type from what is put in it.
void appendReference(DBusMessageIter* it, const char* bus, const char* path) {
    DBusMessageIter s;
    dbus_message_iter_open_container(it, DBUS_TYPE_STRUCT, nullptr, &s);
    appendString(&s, bus);
    appendPath(&s, path);
    dbus_message_iter_close_container(it, &s);
}
// An array must state its element type up front, which is what lets an empty list still go out as
// "au".
void appendUints(DBusMessageIter* it, std::initializer_list<dbus_uint32_t> words) {
    DBusMessageIter a;
    dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "u", &a);
    for (dbus_uint32_t w : words)
        appendUint(&a, w);
    dbus_message_iter_close_container(it, &a);
}
// The value is taken by copy so that a string literal becomes a pointer, whose address libdbus
// needs. T must also have the exact size of the wire type, hence the explicit dbus_int32_t at the
// call.
template <typename T> void appendVariant(DBusMessageIter* it, int type, const char* signature, T value) {
    DBusMessageIter v;
    dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, signature, &v);
    dbus_message_iter_append_basic(&v, type, &value);
    dbus_message_iter_close_container(it, &v);
}

// What differs between cache entries; appendItems fills in the rest alike for each.
struct Item {
    const char* path;
    const char* parent;
    int index;
    int children;
    const char* name;
    dbus_uint32_t role;
};

// The appends must follow the signature exactly: three references (the object, the root, the
// parent), index, child count, interface names, name, role, description, state words. libdbus
// checks each against the declared type.
void appendItems(DBusMessageIter* it, std::initializer_list<Item> items) {
    DBusMessageIter a;
    dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "((so)(so)(so)iiassusau)", &a);
    for (const Item& item : items) {
        DBusMessageIter s, names;
        dbus_message_iter_open_container(&a, DBUS_TYPE_STRUCT, nullptr, &s);
        appendReference(&s, ":1.5", item.path);
        appendReference(&s, ":1.5", "/org/a11y/atspi/accessible/root");
        appendReference(&s, ":1.5", item.parent);
        appendInt(&s, item.index);
        appendInt(&s, item.children);
        dbus_message_iter_open_container(&s, DBUS_TYPE_ARRAY, "s", &names);
        appendString(&names, "org.a11y.atspi.Accessible");
        appendString(&names, "org.a11y.atspi.Component");
        dbus_message_iter_close_container(&s, &names);
        appendString(&s, item.name);
        appendUint(&s, item.role);
        appendString(&s, "a description");
        // Two words make one set of states, so bit 2 of the second word becomes bit 34.
        appendUints(&s, {1u << 5, 1u << 2});
        dbus_message_iter_close_container(&a, &s);
    }
    dbus_message_iter_close_container(it, &a);
}

} // namespace

TEST(AtspiReplies, ReferencesUpToTheirLimit) {
    const Message refs = reply([](DBusMessageIter* it) {
        DBusMessageIter a;
        dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "(so)", &a);
        for (const char* path : {"/a/1", "/a/2", "/a/3"})
            appendReference(&a, ":1.5", path);
        dbus_message_iter_close_container(it, &a);
    });
    const auto all = AtspiReplies::references(refs.get(), 4000);
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 3u);
    EXPECT_EQ((*all)[2], (AtspiAddress{":1.5", "/a/3"}));
    // A limit cuts the list short and does not refuse it: three references with a limit of 2 give
    // the first two.
    EXPECT_EQ(AtspiReplies::references(refs.get(), 2)->size(), 2u);

    const Message one = reply([](DBusMessageIter* it) { appendReference(it, ":1.7", "/b"); });
    EXPECT_EQ(AtspiReplies::reference(one.get()), (AtspiAddress{":1.7", "/b"}));
    // Another shape, an error or no reply: missing.
    EXPECT_FALSE(AtspiReplies::references(one.get(), 10));
    // A list is not taken for its first reference, just as a lone reference above is not taken for
    // a list of one.
    EXPECT_FALSE(AtspiReplies::reference(refs.get()));
    EXPECT_FALSE(AtspiReplies::reference(nullptr));
    Message error(dbus_message_new(DBUS_MESSAGE_TYPE_ERROR), &dbus_message_unref);
    EXPECT_FALSE(AtspiReplies::role(error.get()));
    EXPECT_TRUE(AtspiReplies::isNullPath("/org/a11y/atspi/null"));
    EXPECT_TRUE(AtspiReplies::isNullPath(""));
    EXPECT_FALSE(AtspiReplies::isNullPath("/org/a11y/atspi/accessible/12"));
}

TEST(AtspiReplies, ValuesOfTheirOwnKindOnly) {
    // The temporary message lives until the end of the full expression, so reading through get()
    // is sound here.
    EXPECT_EQ(AtspiReplies::role(reply([](DBusMessageIter* it) { appendUint(it, 43); }).get()), 43);
    // A number no role has is no known role.
    EXPECT_EQ(AtspiReplies::role(reply([](DBusMessageIter* it) { appendUint(it, 4000000000u); }).get()), 0);
    // The same number sent as a signed integer is refused: the wire type decides, not the value.
    // Missing is also distinct from the role 0 above.
    EXPECT_FALSE(AtspiReplies::role(reply([](DBusMessageIter* it) { appendInt(it, 43); }).get()));

    // Two words of state bits; a third is beyond any state and ignored.
    EXPECT_EQ(AtspiReplies::states(reply([](DBusMessageIter* it) {
                                       appendUints(it, {0x21, 0x2, 0xff});
                                   }).get()),
              AtspiRules::States(0x21) | (AtspiRules::States(0x2) << 32));
    // An empty array is a real answer with no states set, not a missing one.
    EXPECT_EQ(AtspiReplies::states(reply([](DBusMessageIter* it) { appendUints(it, {}); }).get()), 0u);

    // The accented letter takes two bytes in UTF-8, so this fails if the text is decoded a byte at
    // a time.
    const Message name =
        reply([](DBusMessageIter* it) { appendVariant(it, DBUS_TYPE_STRING, "s", "Cr\u00e8me"); });
    EXPECT_EQ(AtspiReplies::stringProperty(name.get()), QStringLiteral("Cr\u00e8me"));
    EXPECT_FALSE(AtspiReplies::intProperty(name.get()));
    const Message count =
        reply([](DBusMessageIter* it) { appendVariant(it, DBUS_TYPE_INT32, "i", dbus_int32_t(12)); });
    EXPECT_EQ(AtspiReplies::intProperty(count.get()), 12);
    // An integer is not widened to a double.
    EXPECT_FALSE(AtspiReplies::doubleProperty(count.get()));
    const Message value = reply([](DBusMessageIter* it) { appendVariant(it, DBUS_TYPE_DOUBLE, "d", 1e300); });
    EXPECT_EQ(AtspiReplies::doubleProperty(value.get()), 1e300);
    EXPECT_FALSE(AtspiReplies::string(value.get()));

    // Four integers in a struct, with the edges of the range among them: a negative x, the largest
    // 32-bit width and a zero height must all come through unchanged.
    const Message extents = reply([](DBusMessageIter* it) {
        DBusMessageIter s;
        dbus_message_iter_open_container(it, DBUS_TYPE_STRUCT, nullptr, &s);
        for (dbus_int32_t v : {-5, 10, 2147483647, 0})
            appendInt(&s, v);
        dbus_message_iter_close_container(it, &s);
    });
    const auto e = AtspiReplies::extents(extents.get());
    ASSERT_TRUE(e);
    EXPECT_EQ(e->x, -5);
    EXPECT_EQ(e->width, 2147483647);
    EXPECT_EQ(e->height, 0);

    // D-Bus sends a dictionary as an array of entries, each holding a key and then its value.
    const Message attributes = reply([](DBusMessageIter* it) {
        DBusMessageIter a, entry;
        dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "{ss}", &a);
        dbus_message_iter_open_container(&a, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
        appendString(&entry, "placeholder-text");
        appendString(&entry, "Search");
        dbus_message_iter_close_container(&a, &entry);
        dbus_message_iter_close_container(it, &a);
    });
    EXPECT_EQ(AtspiReplies::attributes(attributes.get())->value(QStringLiteral("placeholder-text")),
              QStringLiteral("Search"));
}

TEST(AtspiReplies, CacheItems) {
    const Message items = reply([](DBusMessageIter* it) {
        appendItems(it,
                    {{"/org/a11y/atspi/accessible/1", "/org/a11y/atspi/accessible/root", 0, 2, "Main", 23},
                     {"/org/a11y/atspi/null", "/org/a11y/atspi/accessible/1", 0, 0, "gone", 43},
                     {"/org/a11y/atspi/accessible/2", "/org/a11y/atspi/accessible/1", 1, 0, "OK", 43}});
    });
    const auto all = AtspiReplies::cacheItems(items.get(), 100);
    ASSERT_TRUE(all);
    // The entry for no object is left out.
    ASSERT_EQ(all->size(), 2u);
    // Third in the message but second in the result, as the entry before it was dropped. Its own
    // index is its place under its parent and has nothing to do with this list.
    const AtspiReplies::CacheItem& ok = (*all)[1];
    EXPECT_EQ(ok.object, (AtspiAddress{":1.5", "/org/a11y/atspi/accessible/2"}));
    EXPECT_EQ(ok.parent.path, "/org/a11y/atspi/accessible/1");
    EXPECT_EQ(ok.index, 1);
    EXPECT_EQ(ok.childCount, 0);
    EXPECT_EQ(ok.name, QStringLiteral("OK"));
    EXPECT_EQ(ok.role, 43);
    EXPECT_EQ(ok.description, QStringLiteral("a description"));
    EXPECT_EQ(ok.interfaces, (QStringList{QStringLiteral("org.a11y.atspi.Accessible"),
                                          QStringLiteral("org.a11y.atspi.Component")}));
    // Bit 5 from the first word and bit 34 from the second, as appendItems wrote them.
    EXPECT_EQ(ok.states, AtspiRules::States(1u << 5) | (AtspiRules::States(1u << 2) << 32));
    EXPECT_EQ(AtspiReplies::cacheItems(items.get(), 1)->size(), 1u);

    // The older layout, with children listed instead of counted, is not read.
    const Message older = reply([](DBusMessageIter* it) {
        DBusMessageIter a;
        dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "((so)(so)(so)a(so)assusau)", &a);
        dbus_message_iter_close_container(it, &a);
    });
    EXPECT_FALSE(AtspiReplies::cacheItems(older.get(), 100));
}
