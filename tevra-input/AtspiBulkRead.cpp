/*
 * Reads many accessible objects of one application with batched D-Bus calls. start() opens a read
 * on a root and tries to fill m_cache from the application; copyEach() and search() then take each
 * element to its Node, and step() queues what that Node still lacks. A reply is stored in the Node
 * and, when it was the last one pending, runs step() again until nothing is left to ask. value()
 * finally turns a Node into AX attributes. Nodes stay in m_nodes between reads, so later reads
 * reuse earlier replies.
 */
#include "AtspiBulkRead.h"

#include "AtspiRules.h"
#include "DBusBatch.h"

#include <atspi/atspi.h>
#include <dbus/dbus.h>

#include <algorithm>

namespace tevra {

namespace {

constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
// Characters of a text read for its value; replies clip far below this.
constexpr int kMaxTextRead = 4096;
// Children looked at for an editable line in a combo box.
constexpr int kComboChildren = 8;

// Returns null for an address that libdbus would not accept, since it treats a malformed name or
// path as a programming error and may abort the process. An empty path does occur here: it marks a
// list child whose address is not known yet.
DBusMessage* method(const AtspiAddress& a, const char* interface, const char* member) {
    if (a.busName.empty() || a.path.empty() || !dbus_validate_path(a.path.c_str(), nullptr) ||
        !dbus_validate_bus_name(a.busName.c_str(), nullptr))
        return nullptr;
    return dbus_message_new_method_call(a.busName.c_str(), a.path.c_str(), interface, member);
}

DBusMessage* property(const AtspiAddress& a, const char* interface, const char* name) {
    DBusMessage* m = method(a, "org.freedesktop.DBus.Properties", "Get");
    if (m && !dbus_message_append_args(m, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &name,
                                       DBUS_TYPE_INVALID)) {
        dbus_message_unref(m);
        return nullptr;
    }
    return m;
}

// Takes over the message: it comes back with the integers appended in order, or is released and
// null returned if an append fails. A null message passes through, so the result of method() can
// be handed in unchecked.
DBusMessage* withInts(DBusMessage* m, std::initializer_list<dbus_int32_t> values) {
    for (dbus_int32_t v : values) {
        if (m && !dbus_message_append_args(m, DBUS_TYPE_INT32, &v, DBUS_TYPE_INVALID)) {
            dbus_message_unref(m);
            return nullptr;
        }
    }
    return m;
}

AxValue textValue(const QString& s) {
    if (s.isEmpty())
        return {};
    return s;
}

} // namespace

// What the current read asks, in terms of what is to be fetched.
struct AtspiBulkRead::Wants {
    // Role and states as AT-SPI gives them, without the tool's rules of what is hidden.
    bool raw = false;
    bool roleName = false;
    bool title = false;
    bool description = false;
    bool value = false;
    bool placeholder = false;
    bool extents = false;
    bool states = false;
    bool children = false;

    Wants() = default;
    explicit Wants(const QStringList& names) {
        for (const QString& n : names) {
            if (n == u"AXRole" || n == u"AXSubrole")
                roleName = true;
            else if (n == u"AXTitle")
                title = true;
            else if (n == u"AXDescription")
                description = true;
            else if (n == u"AXValue")
                value = true;
            else if (n == u"AXPlaceholderValue")
                placeholder = true;
            else if (n == u"AXPosition" || n == u"AXSize")
                extents = true;
            else if (n == u"AXEnabled" || n == u"AXFocused")
                states = true;
            else if (n == u"AXChildren")
                children = true;
        }
    }
};

// Everything read of one object during the walk; each piece is fetched at most once.
struct AtspiBulkRead::Node {
    // Holding the element keeps its memory from being reused, which matters because m_nodes is
    // keyed by the raw pointer.
    std::shared_ptr<const AtspiElement> element;
    // Set when the object cannot be read or is filtered out as hidden. Nothing clears it, so later
    // reads through the same AtspiBulkRead skip the object too.
    bool failed = false;
    // Belongs to another application: read one attribute at a time.
    bool foreign = false;
    // True once step() found nothing more to ask for the current wants. A new read resets it,
    // since it may want more than the last one.
    bool settled = false;
    int pending = 0;
    std::optional<int> role;
    std::optional<QString> name;
    std::optional<int> childCount;
    std::optional<std::vector<AxRef>> children;
    std::optional<AtspiRules::States> states;
    std::optional<QString> description;
    std::optional<QStringList> interfaces; // known from the cache only
    // The Read flags tell a question that was answered with nothing from one not yet asked.
    // Without them step() would repeat an unanswerable question after every reply and the node
    // would never settle.
    bool extentsRead = false;
    std::optional<AtspiReplies::Extents> extents;
    bool countRead = false;
    std::optional<int> characterCount;
    bool textRead = false;
    std::optional<QString> text;
    bool rangeRead = false;
    std::optional<double> range;
    bool placeholderRead = false;
    std::optional<QString> placeholder;
    std::optional<int> parentRole;
    std::optional<bool> editableChild;
    // The first children of a combo box, looked at for an editable line.
    std::optional<std::vector<AxRef>> probed;

    // False when the interfaces are unknown, so the call is then made and the application's answer
    // decides.
    bool lacks(const char* interface) const {
        return interfaces && !interfaces->contains(QLatin1String(interface));
    }
};

// Gives null when this root cannot be read in bulk: not an AT-SPI element, the system-wide one, no
// bus connection of its application, or no object path. An empty cache is no failure, as step()
// then asks for each piece.
std::unique_ptr<AtspiBulkRead> AtspiBulkRead::start(const AxRef& root, int timeoutMs,
                                                    const std::function<double()>& remainingMs,
                                                    PerElement perElement) {
    auto element = std::dynamic_pointer_cast<const AtspiElement>(root);
    if (!element || element->systemWide())
        return nullptr;
    AtspiAccessible* acc = element->acc();
    if (!acc || !ATSPI_OBJECT(acc)->app || !ATSPI_OBJECT(acc)->app->bus)
        return nullptr;
    std::unique_ptr<AtspiBulkRead> read(
        new AtspiBulkRead(element, ATSPI_OBJECT(acc)->app->bus, timeoutMs, std::move(perElement)));
    if (read->m_rootAddress.path.empty())
        return nullptr;
    read->readCache(remainingMs);
    return read;
}

// m_rootAddress is computed from m_root, so m_root has to be declared before it in the class. The
// read holds its own reference on the connection until the destructor gives it back.
AtspiBulkRead::AtspiBulkRead(std::shared_ptr<const AtspiElement> root, DBusConnection* connection,
                             int timeoutMs, PerElement perElement)
    : m_root(std::move(root)), m_rootAddress(m_root->address()),
      m_connection(dbus_connection_ref(connection)), m_timeoutMs(timeoutMs),
      m_perElement(std::move(perElement)) {}

AtspiBulkRead::~AtspiBulkRead() {
    dbus_connection_unref(m_connection);
}

// Fetches the application's object table in one call and indexes it by path and by parent. On
// failure the maps stay empty and fromCache() finds nothing.
void AtspiBulkRead::readCache(const std::function<double()>& remainingMs) {
    // An application without a filled cache answers at once; one with a huge cache may take
    // long, and then it gets at most half of the time left.
    const double half = remainingMs() / 2;
    // With 400 ms left, half is 200, so this starts near 200 and drops below 0 once 200 ms have
    // passed, while remainingMs() still has about 200 to give to the walk.
    const auto left = [&] { return remainingMs() - half; };
    DBusBatch batch(m_connection, m_timeoutMs);
    std::optional<std::vector<AtspiReplies::CacheItem>> items;
    batch.add(method({m_rootAddress.busName, "/org/a11y/atspi/cache"}, "org.a11y.atspi.Cache", "GetItems"),
              [&](DBusMessage* reply) { items = AtspiReplies::cacheItems(reply, kMaxCacheItems); });
    if (!batch.run(left) || !items)
        return;
    for (AtspiReplies::CacheItem& item : *items) {
        if (item.object.busName == m_rootAddress.busName)
            m_cache.emplace(item.object.path, std::move(item));
    }
    if (!m_cache.count(m_rootAddress.path)) {
        // A cache without the walk's root is no help for this walk.
        m_cache.clear();
        return;
    }
    // The lists hold pointers into m_cache, so its entries must not be erased or replaced after
    // this point. Items with an index below 0 have no place among their siblings and are skipped,
    // which can leave their parent's list too short for fromCache() to use.
    for (const auto& [path, item] : m_cache) {
        if (item.parent.busName == m_rootAddress.busName && item.index >= 0)
            m_cachedChildren[item.parent.path].push_back(&item);
    }
    for (auto& [path, list] : m_cachedChildren)
        std::sort(list.begin(), list.end(), [](const auto* a, const auto* b) { return a->index < b->index; });
}

// Finds or creates the Node of an element. Nodes are held by unique_ptr, so the returned reference
// stays valid while m_nodes grows; the reply callbacks rely on that.
AtspiBulkRead::Node& AtspiBulkRead::nodeOf(const std::shared_ptr<const AtspiElement>& element) {
    auto it = m_nodes.find(element.get());
    if (it != m_nodes.end())
        return *it->second;
    auto node = std::make_unique<Node>();
    node->element = element;
    Node& n = *node;
    m_nodes.emplace(element.get(), std::move(node));
    const AtspiAddress a = element->address();
    // A bulk element with an empty path, such as one from lazyChildren(), is not a failure: step()
    // can still find its address by index. Any other element without a path cannot be asked
    // anything.
    if (!element->isBulk() && a.path.empty())
        n.failed = true;
    else if (!a.path.empty() && a.busName != m_rootAddress.busName)
        n.foreign = true;
    else
        fromCache(n);
    return n;
}

// Runs when the node is made and again once a lazy child has learnt its address. What it fills in,
// step() does not ask for.
void AtspiBulkRead::fromCache(Node& n) {
    const AtspiAddress a = n.element->address();
    const auto it = a.path.empty() ? m_cache.end() : m_cache.find(a.path);
    if (it == m_cache.end())
        return;
    const AtspiReplies::CacheItem& item = it->second;
    n.role = item.role;
    n.name = item.name;
    n.description = item.description;
    n.states = item.states;
    n.interfaces = item.interfaces;
    // An object that manages its descendants (a GTK table of thousands of cells) keeps them
    // out of the cache and gives -1 for their count: it is asked for them.
    if (item.childCount < 0)
        return;
    n.childCount = std::clamp(item.childCount, 0, kMaxChildren);
    // Children are the cache's only when it holds every one, each at its place; those an
    // application keeps out of its cache (long lists) are asked for.
    const auto kids = m_cachedChildren.find(a.path);
    const std::size_t cached = kids == m_cachedChildren.end() ? 0 : kids->second.size();
    if (int(cached) != item.childCount)
        return;
    std::vector<AtspiAddress> addresses;
    // A list of the right length may still have a gap or a duplicate: places 0, 1 and 3 for a
    // count of 3 stop at i = 2, and the children stay unset for step() to fetch.
    for (std::size_t i = 0; i < cached && int(i) < kMaxChildren; ++i) {
        if (kids->second[i]->index != int(i))
            return;
        addresses.push_back(kids->second[i]->object);
    }
    n.children = childElements(n, addresses);
}

std::vector<AxRef> AtspiBulkRead::childElements(const Node& node,
                                                const std::vector<AtspiAddress>& addresses) {
    std::vector<AxRef> children;
    children.reserve(addresses.size());
    for (std::size_t i = 0; i < addresses.size(); ++i)
        children.push_back(std::make_shared<AtspiElement>(node.element, int(i), addresses[i]));
    return children;
}

// Makes children that know only their place: the bus name is taken to be the root's and the path
// is left empty. The first step() on one asks its parent with GetChildAtIndex, so children that
// are never read cost no call.
std::vector<AxRef> AtspiBulkRead::lazyChildren(const Node& node, int count) {
    std::vector<AxRef> children;
    const int kept = std::clamp(count, 0, kMaxChildren);
    children.reserve(std::size_t(kept));
    const AtspiAddress unknown{m_rootAddress.busName, std::string()};
    for (int i = 0; i < kept; ++i)
        children.push_back(std::make_shared<AtspiElement>(node.element, i, unknown));
    return children;
}

// Queues one question for a node and carries the node on when its replies are in. With three calls
// queued together, the first two replies only store their piece; the third brings pending to 0 and
// runs step() with all three at hand. owner and batch are captured by reference and must outlive
// the run, while wants is copied.
void AtspiBulkRead::call(Node& owner, DBusBatch& batch, DBusMessage* message,
                         std::function<void(DBusMessage*)> take, const Wants& wants) {
    ++owner.pending;
    batch.add(
        message,
        [this, &owner, &batch, take = std::move(take), wants](DBusMessage* reply) {
            // Counted down before the stop check, so that a node cut off by the clock does not
            // stay pending and a later read can step it again.
            --owner.pending;
            // Out of time: nothing was learnt, and the object is read again by a later walk step.
            if (batch.stopped())
                return;
            take(reply);
            if (owner.pending == 0)
                step(owner, wants, batch);
        },
        batch.running());
}

bool AtspiBulkRead::readParentRole(Node& n, DBusBatch& batch, const Wants& wants) {
    if (n.parentRole)
        return false;
    const auto& parent = n.element->bulkParent();
    if (!parent) {
        // The walk's root: asked once through libatspi.
        int role = ATSPI_ROLE_INVALID;
        // These calls block, outside the batch and its time limit. atspi_accessible_get_parent
        // hands over a reference, hence the g_object_unref; without a parent the role stays
        // ATSPI_ROLE_INVALID, which still closes the question.
        if (AtspiAccessible* acc = n.element->acc()) {
            GError* error = nullptr;
            AtspiAccessible* p = atspi_accessible_get_parent(acc, &error);
            if (error)
                g_error_free(error);
            else if (p)
                role = atspi_accessible_get_role(p, nullptr);
            if (p)
                g_object_unref(p);
        }
        n.parentRole = role;
        return false;
    }
    // A parent read earlier in the walk already has its role in its node, which saves the call.
    const auto known = m_nodes.find(parent.get());
    if (known != m_nodes.end() && known->second->role) {
        n.parentRole = *known->second->role;
        return false;
    }
    call(
        n, batch, method(parent->address(), kAccessible, "GetRole"),
        [&n](DBusMessage* r) { n.parentRole = AtspiReplies::role(r).value_or(ATSPI_ROLE_INVALID); }, wants);
    return true;
}

// Finds out in rounds whether an editable line is among the first children: the count, then
// missing addresses, then role and states, then the verdict. Returns true while questions are out.
// They are queued with n as the owner, so their last reply steps n, which calls this again.
bool AtspiBulkRead::probeEditableChild(Node& n, DBusBatch& batch, const Wants& wants) {
    if (n.editableChild)
        return false;
    if (!n.childCount) {
        call(
            n, batch, property(n.element->address(), kAccessible, "ChildCount"),
            [&n](DBusMessage* r) {
                n.childCount = std::clamp(AtspiReplies::intProperty(r).value_or(0), 0, kMaxChildren);
            },
            wants);
        return true;
    }
    // Kept in the node so that the next round sees the same elements and therefore the same nodes,
    // with the replies already in them. A combo box of 20 children gets min(20, 8) = 8 here.
    if (!n.children && !n.probed)
        n.probed = lazyChildren(n, std::min(*n.childCount, kComboChildren));
    std::vector<AxRef> probe = n.children ? *n.children : *n.probed;
    if (probe.size() > std::size_t(kComboChildren))
        probe.resize(kComboChildren);
    int asked = 0;
    bool editable = false;
    for (const AxRef& ref : probe) {
        Node& c = nodeOf(std::static_pointer_cast<const AtspiElement>(ref));
        if (c.failed || c.foreign)
            continue;
        const AtspiAddress a = c.element->address();
        if (a.path.empty()) {
            const AtspiAddress parent = n.element->address();
            call(
                n, batch, withInts(method(parent, kAccessible, "GetChildAtIndex"), {c.element->index()}),
                [this, &c](DBusMessage* r) {
                    const auto ref = AtspiReplies::reference(r);
                    if (!ref || AtspiReplies::isNullPath(ref->path)) {
                        c.failed = true;
                        return;
                    }
                    c.element->setBulkAddress(*ref);
                    c.foreign = ref->busName != m_rootAddress.busName;
                },
                wants);
            ++asked;
            continue;
        }
        if (!c.role) {
            call(
                n, batch, method(a, kAccessible, "GetRole"),
                [&c](DBusMessage* r) {
                    c.role = AtspiReplies::role(r);
                    if (!c.role)
                        c.failed = true;
                },
                wants);
            ++asked;
        }
        if (!c.states) {
            call(
                n, batch, method(a, kAccessible, "GetState"),
                [&c](DBusMessage* r) { c.states = AtspiReplies::states(r).value_or(0); }, wants);
            ++asked;
        }
        if (c.role && c.states && (*c.role == ATSPI_ROLE_TEXT || *c.role == ATSPI_ROLE_ENTRY) &&
            AtspiRules::has(*c.states, ATSPI_STATE_EDITABLE))
            editable = true;
    }
    // The verdict waits until no probed child has a question open, even if an editable one has
    // been found already.
    if (asked > 0)
        return true;
    n.editableChild = editable;
    return false;
}

// Moves a node one round further: it queues the questions whose need is already certain and
// returns, and call() runs it again once they are answered. The order is address, role, states,
// then the rest together, because each stage decides what the next has to ask. The callers enter
// it only with pending at 0.
void AtspiBulkRead::step(Node& n, const Wants& w, DBusBatch& batch) {
    if (n.failed || n.foreign) {
        n.settled = true;
        return;
    }
    const int before = n.pending;
    const AtspiAddress a = n.element->address();
    if (a.path.empty()) {
        // A child of a long list: its place in the list is all that is known.
        const auto& parent = n.element->bulkParent();
        call(
            n, batch,
            withInts(method(parent ? parent->address() : AtspiAddress{}, kAccessible, "GetChildAtIndex"),
                     {n.element->index()}),
            [this, &n](DBusMessage* r) {
                const auto ref = AtspiReplies::reference(r);
                if (!ref || AtspiReplies::isNullPath(ref->path)) {
                    n.failed = true;
                    return;
                }
                // With the address known, the node is treated as in nodeOf(): foreign if it is on
                // another bus name, otherwise filled from the cache, which may spare the role and
                // state calls.
                n.element->setBulkAddress(*ref);
                if (ref->busName != m_rootAddress.busName)
                    n.foreign = true;
                else
                    fromCache(n);
            },
            w);
        return;
    }

    if (!n.role) {
        call(
            n, batch, method(a, kAccessible, "GetRole"),
            [&n](DBusMessage* r) {
                n.role = AtspiReplies::role(r);
                if (!n.role)
                    n.failed = true;
            },
            w);
        // Asked with the role, as nearly every object needs them.
        if (!n.name && (w.title || w.value))
            call(
                n, batch, property(a, kAccessible, "Name"),
                [&n](DBusMessage* r) { n.name = AtspiReplies::stringProperty(r).value_or(QString()); }, w);
        if (!n.childCount && w.children)
            call(
                n, batch, property(a, kAccessible, "ChildCount"),
                [&n](DBusMessage* r) {
                    n.childCount = std::clamp(AtspiReplies::intProperty(r).value_or(0), 0, kMaxChildren);
                },
                w);
        // The rest waits for the role, which decides where the value comes from and whether the
        // object is dropped.
        return;
    }

    const int role = *n.role;
    // Outside raw reads a menu bar that is a child is dropped before anything more is asked, and
    // copyEach() answers it with an empty entry.
    if (!w.raw && n.element->isChild() && role == ATSPI_ROLE_MENU_BAR) {
        n.failed = true;
        n.settled = true;
        return;
    }
    const AtspiRules::ValueSource source = AtspiRules::valueSource(role);
    const bool needStates = w.states || (w.roleName && AtspiRules::roleNeedsStates(role)) ||
                            (w.value && source == AtspiRules::ValueSource::Checked);
    if (needStates && !n.states) {
        call(
            n, batch, method(a, kAccessible, "GetState"),
            // A state set that cannot be read shows nothing on screen.
            [&n](DBusMessage* r) { n.states = AtspiReplies::states(r).value_or(0); }, w);
        return;
    }
    // Applies whenever the states are known, also when they came from the cache and this read did
    // not need them.
    if (!w.raw && n.states && AtspiRules::hidden(role, *n.states, n.element->isChild())) {
        n.failed = true;
        n.settled = true;
        return;
    }
    if (w.roleName && AtspiRules::roleNeedsParent(role))
        readParentRole(n, batch, w);
    if (w.roleName && n.states && AtspiRules::needsEditableChild(role, *n.states))
        probeEditableChild(n, batch, w);

    const bool needName = (w.title && !AtspiRules::isStaticText(role)) ||
                          (w.value && source == AtspiRules::ValueSource::NameOrText);
    if (needName && !n.name)
        call(
            n, batch, property(a, kAccessible, "Name"),
            [&n](DBusMessage* r) { n.name = AtspiReplies::stringProperty(r).value_or(QString()); }, w);
    if (w.description && !n.description)
        call(
            n, batch, property(a, kAccessible, "Description"),
            [&n](DBusMessage* r) { n.description = AtspiReplies::stringProperty(r).value_or(QString()); }, w);

    if (w.value) {
        // With NameOrText the text is read only after the name turned out empty. While the name is
        // still on its way this is false, and the next step() decides.
        const bool wantsText = source == AtspiRules::ValueSource::Text ||
                               (source == AtspiRules::ValueSource::NameOrText && n.name && n.name->isEmpty());
        if (wantsText && n.lacks("org.a11y.atspi.Text"))
            n.countRead = n.textRead = true;
        if (wantsText && !n.countRead) {
            call(
                n, batch, property(a, "org.a11y.atspi.Text", "CharacterCount"),
                [&n](DBusMessage* r) {
                    n.countRead = true;
                    n.characterCount = AtspiReplies::intProperty(r);
                    // No count means no GetText. This is what makes the dereference of
                    // characterCount below valid, as that branch is reached only with textRead
                    // unset.
                    if (!n.characterCount)
                        n.textRead = true;
                },
                w);
        } else if (wantsText && !n.textRead) {
            // A text of 10000 characters is asked for as 0 to 4096, one of 12 as 0 to 12; a
            // negative count becomes 0.
            call(
                n, batch,
                withInts(method(a, "org.a11y.atspi.Text", "GetText"),
                         {0, std::clamp(*n.characterCount, 0, kMaxTextRead)}),
                [&n](DBusMessage* r) {
                    n.textRead = true;
                    n.text = AtspiReplies::string(r);
                },
                w);
        }
        if (source == AtspiRules::ValueSource::Range && !n.rangeRead) {
            if (n.lacks("org.a11y.atspi.Value"))
                n.rangeRead = true;
            else
                call(
                    n, batch, property(a, "org.a11y.atspi.Value", "CurrentValue"),
                    [&n](DBusMessage* r) {
                        n.rangeRead = true;
                        n.range = AtspiReplies::doubleProperty(r);
                    },
                    w);
        }
    }
    if (w.placeholder && AtspiRules::hasPlaceholder(role) && !n.placeholderRead)
        call(
            n, batch, method(a, kAccessible, "GetAttributes"),
            [&n](DBusMessage* r) {
                n.placeholderRead = true;
                // An object without this entry gives an empty string, which value() reports as
                // absent.
                if (const auto attributes = AtspiReplies::attributes(r))
                    n.placeholder = attributes->value(QStringLiteral("placeholder-text"));
            },
            w);
    if (w.extents && !n.extentsRead) {
        if (n.lacks("org.a11y.atspi.Component")) {
            n.extentsRead = true;
        } else {
            DBusMessage* m = method(a, "org.a11y.atspi.Component", "GetExtents");
            const dbus_uint32_t screen = ATSPI_COORD_TYPE_SCREEN;
            if (m && !dbus_message_append_args(m, DBUS_TYPE_UINT32, &screen, DBUS_TYPE_INVALID)) {
                dbus_message_unref(m);
                m = nullptr;
            }
            call(
                n, batch, m,
                [&n](DBusMessage* r) {
                    n.extentsRead = true;
                    n.extents = AtspiReplies::extents(r);
                },
                w);
        }
    }
    if (w.children && !n.children) {
        // The count decides how the list is fetched, so it has to be in first. This costs a round
        // only when neither the cache nor the calls sent with the role brought it.
        if (!n.childCount) {
            call(
                n, batch, property(a, kAccessible, "ChildCount"),
                [&n](DBusMessage* r) {
                    n.childCount = std::clamp(AtspiReplies::intProperty(r).value_or(0), 0, kMaxChildren);
                },
                w);
        } else if (*n.childCount <= 0) {
            n.children.emplace();
        } else if (*n.childCount > kWholeListLimit) {
            n.children = lazyChildren(n, *n.childCount);
        } else {
            call(
                n, batch, method(a, kAccessible, "GetChildren"),
                [this, &n](DBusMessage* r) {
                    if (const auto refs = AtspiReplies::references(r, kMaxChildren))
                        n.children = childElements(n, *refs);
                    else // the list cannot be had whole: child by child, then
                        n.children = lazyChildren(n, *n.childCount);
                },
                w);
        }
    }
    // Nothing queued in this round means nothing is left to ask. After the last reply step() runs
    // once more, finds the wanted pieces in place and settles the node here.
    n.settled = n.pending == before;
}

// Works only from the node, without calls, so the node must have settled for wants that cover the
// name. A piece that was not fetched falls back to a default such as an empty string or no states.
AxValue AtspiBulkRead::value(const Node& n, const QString& name) const {
    const int role = n.role.value_or(ATSPI_ROLE_INVALID);
    const AtspiRules::States states = n.states.value_or(0);
    if (name == u"AXRole" || name == u"AXSubrole") {
        const AxRoleName r = AtspiRules::roleName(role, states, n.editableChild.value_or(false),
                                                  n.parentRole.value_or(ATSPI_ROLE_INVALID));
        return name == u"AXRole" ? AxValue(r.role) : textValue(r.subrole);
    }
    if (name == u"AXTitle")
        return AtspiRules::isStaticText(role) ? AxValue{} : textValue(n.name.value_or(QString()));
    if (name == u"AXDescription")
        return textValue(n.description.value_or(QString()));
    if (name == u"AXValue") {
        switch (AtspiRules::valueSource(role)) {
        case AtspiRules::ValueSource::NoValue:
            return {};
        case AtspiRules::ValueSource::NameOrText:
            if (n.name && !n.name->isEmpty())
                return *n.name;
            return n.text ? textValue(*n.text) : AxValue{};
        case AtspiRules::ValueSource::Checked:
            return AtspiRules::has(states, ATSPI_STATE_CHECKED) ? 1.0 : 0.0;
        case AtspiRules::ValueSource::Range:
            return n.range ? AxValue(*n.range) : AxValue{};
        // Unlike NameOrText, an empty text is kept as an empty string here, so an empty field can
        // be told from one whose text could not be read.
        case AtspiRules::ValueSource::Text:
            return n.text ? AxValue(*n.text) : AxValue{};
        }
        return {};
    }
    if (name == u"AXPlaceholderValue")
        return AtspiRules::hasPlaceholder(role) ? textValue(n.placeholder.value_or(QString())) : AxValue{};
    if (name == u"AXPosition" || name == u"AXSize") {
        if (!n.extents)
            return {};
        if (name == u"AXPosition")
            return AxPoint{double(n.extents->x), double(n.extents->y)};
        return AxSize{double(n.extents->width), double(n.extents->height)};
    }
    if (name == u"AXEnabled")
        return AtspiRules::enabled(states);
    if (name == u"AXFocused")
        return AtspiRules::focused(states);
    // Hands out the node's own elements. Passing them back to copyEach() finds the same nodes,
    // with what is already known of them.
    if (name == u"AXChildren")
        return n.children.value_or(std::vector<AxRef>());
    return {};
}

bool AtspiBulkRead::readAll(const std::vector<AxRef>& elements, const Wants& wants,
                            const std::function<double()>& remainingMs) {
    DBusBatch batch(m_connection, m_timeoutMs);
    for (const AxRef& ref : elements) {
        if (auto element = std::dynamic_pointer_cast<const AtspiElement>(ref)) {
            Node& n = nodeOf(element);
            // An element listed twice may already be pending the second time and must not be asked
            // again. settled is reset because it may stem from a read with other wants.
            if (n.pending == 0) {
                n.settled = false;
                step(n, wants, batch);
            }
        }
    }
    return batch.run(remainingMs);
}

// Goes breadth first and returns the first object that passes the test, so the shallowest match
// wins and, within a level, the earliest. The root itself is not tested. An object that is not
// showing is left out together with everything below it. Null means no match, or that the time or
// the node limit was used up.
AxRef AtspiBulkRead::search(int maxDepth, int maxNodes, const Test& test,
                            const std::function<double()>& remainingMs) {
    Wants states;
    states.raw = states.states = true;
    Wants children = states;
    children.children = true;
    std::vector<std::pair<AxRef, int>> level{{std::const_pointer_cast<AtspiElement>(m_root), 0}};
    int visited = 0;
    while (!level.empty() && visited < maxNodes && remainingMs() >= 0) {
        // With maxNodes at 500 and 480 visited, a level of 60 is cut to its first 20.
        if (level.size() > std::size_t(maxNodes - visited))
            level.resize(std::size_t(maxNodes - visited));
        std::vector<AxRef> elements;
        for (const auto& [element, depth] : level)
            elements.push_back(element);
        if (!readAll(elements, states, remainingMs))
            return nullptr;
        // Children are read only once no object of this level passed.
        std::vector<AxRef> parents;
        for (const auto& [element, depth] : level) {
            ++visited;
            const Node& n = nodeOf(std::static_pointer_cast<const AtspiElement>(element));
            if (n.failed || n.foreign || !n.role ||
                !AtspiRules::has(n.states.value_or(0), ATSPI_STATE_SHOWING))
                continue;
            // Past the SHOWING check the states are known to be set, so the dereference is valid.
            if (depth > 0 && test(*n.role, *n.states))
                return element;
            if (depth < maxDepth)
                parents.push_back(element);
        }
        if (!readAll(parents, children, remainingMs))
            return nullptr;
        std::vector<std::pair<AxRef, int>> next;
        for (const auto& [element, depth] : level) {
            const Node& n = nodeOf(std::static_pointer_cast<const AtspiElement>(element));
            if (depth >= maxDepth || n.failed || n.foreign || !n.children ||
                !AtspiRules::has(n.states.value_or(0), ATSPI_STATE_SHOWING))
                continue;
            for (const AxRef& child : *n.children)
                next.emplace_back(child, depth + 1);
        }
        level = std::move(next);
    }
    return nullptr;
}

// Answers in the order of elements, but possibly fewer: the list ends at the first element the
// time did not allow. An entry without values means that the object could not be read or was
// dropped, which is different from a missing entry.
std::vector<std::optional<std::vector<AxValue>>>
AtspiBulkRead::copyEach(const std::vector<AxRef>& elements, const QStringList& names,
                        const std::function<double()>& remainingMs) {
    // Written as a negation so that a NaN also counts as no time left.
    if (!(remainingMs() >= 0))
        return {};
    const Wants wants(names);
    std::vector<Node*> nodes;
    nodes.reserve(elements.size());
    DBusBatch batch(m_connection, m_timeoutMs);
    for (const AxRef& ref : elements) {
        auto element = std::dynamic_pointer_cast<const AtspiElement>(ref);
        Node* n = element ? &nodeOf(element) : nullptr;
        nodes.push_back(n);
        if (n && n->pending == 0) {
            n->settled = false;
            step(*n, wants, batch);
        }
    }
    // The result is not needed, since each node shows by settled and pending whether it was
    // finished.
    batch.run(remainingMs);

    std::vector<std::optional<std::vector<AxValue>>> answers;
    answers.reserve(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i) {
        Node* n = nodes[i];
        // Objects of another application go through m_perElement one at a time, each after a look
        // at the clock. Without that function the entry is left empty.
        if (n && n->foreign) {
            if (!(remainingMs() >= 0))
                break;
            answers.push_back(m_perElement ? m_perElement(elements[i], names) : std::nullopt);
            continue;
        }
        // With five elements of which the third is unfinished, two answers are returned, even if
        // the fourth and fifth were read.
        if (n && !n->failed && (!n->settled || n->pending > 0))
            break; // the time ran out before this one was read
        if (!n || n->failed) {
            answers.emplace_back();
            continue;
        }
        std::vector<AxValue> values;
        values.reserve(std::size_t(names.size()));
        for (const QString& name : names)
            values.push_back(value(*n, name));
        answers.push_back(std::move(values));
    }
    return answers;
}

} // namespace tevra
