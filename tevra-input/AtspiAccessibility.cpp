/*
 * Answers the tool's AX-style questions about applications, windows and elements from AT-SPI, and
 * uses X11 for what is in front on screen. isTrusted() opens both connections; until it has
 * initialised AT-SPI, the application list is empty and no bulk read starts. An attribute request
 * is routed by role: applications go to Impl::appAttribute, other elements to a NodeReader that
 * lives for that one request, so nothing it caches outlives the request. Searches for the focused
 * element or menu bar use a bulk read when one can be started, else a bounded walk node by node.
 * The X11 questions open the display themselves and work without the accessibility bus.
 */
#include "AtspiAccessibility.h"

#include "AtspiBulkRead.h"
#include "AtspiElement.h"
#include "AtspiRoleMap.h"
#include "AtspiRules.h"

#include <atspi/atspi.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <unistd.h>

// Xlib last: its macros (None, Bool, Status) collide with everything else.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace tevra {

namespace {

// Children beyond what one walk can ever visit are not fetched.
constexpr int kMaxChildren = 4000;
// Characters of a text read for its value; replies clip far below this.
constexpr int kMaxTextRead = 4096;
// Nodes searched for the focused element or the menu bar.
constexpr int kMaxSearch = 3000;
// Milliseconds such a search may take, as long as a find's walk by default.
constexpr int kSearchBudgetMs = 900;

// Runs one AT-SPI call; a reported error makes the result none.
template <typename F> auto attempt(F&& call) -> std::optional<decltype(call(std::declval<GError**>()))> {
    // Must start as null, because GLib only writes to it on failure and the test below relies on
    // that. When it is set, whatever the call returned is dropped, so a failed count of -1 never
    // reaches a caller as a number.
    GError* error = nullptr;
    auto result = call(&error);
    if (error) {
        g_error_free(error);
        return std::nullopt;
    }
    return result;
}

// Takes ownership of a string the library allocated: it is copied, then freed, so the pointer must
// not be used afterwards. Null gives a null QString, which lets callers pass value_or(nullptr)
// straight in after a failed call.
QString takeText(gchar* text) {
    if (!text)
        return QString();
    QString s = QString::fromUtf8(text);
    g_free(text);
    return s;
}

// None means the application did not answer for this element. Callers treat that as an unreadable
// node and skip it or return nothing, so this doubles as the liveness check before any other read.
std::optional<AtspiRole> roleOf(AtspiAccessible* acc) {
    return attempt([&](GError** e) { return atspi_accessible_get_role(acc, e); });
}

// A snapshot of an element's states as one bit per state number, taken with a single request.
// State 3, for example, sets bit 3, value 8. If no set can be had the bits stay 0, so every has()
// test then fails.
class States {
public:
    explicit States(AtspiAccessible* acc) {
        AtspiStateSet* set = atspi_accessible_get_state_set(acc);
        if (!set)
            return;
        if (GArray* states = atspi_state_set_get_states(set)) {
            for (guint i = 0; i < states->len; ++i) {
                const int s = g_array_index(states, AtspiStateType, i);
                // A shift by 64 or more, or by a negative amount, is undefined in C++, so numbers
                // that do not fit the mask are dropped.
                if (s >= 0 && s < 64)
                    m_bits |= AtspiRules::States(1) << s;
            }
            // TRUE frees the element storage along with the array header; the states were already
            // folded into the mask.
            g_array_free(states, TRUE);
        }
        g_object_unref(set);
    }
    bool has(AtspiStateType s) const { return AtspiRules::has(m_bits, s); }
    AtspiRules::States bits() const { return m_bits; }

private:
    AtspiRules::States m_bits = 0;
};

std::vector<AxRef> childrenOf(AtspiAccessible* acc) {
    std::vector<AxRef> children;
    const int count =
        attempt([&](GError** e) { return atspi_accessible_get_child_count(acc, e); }).value_or(0);
    // The lower bound matters as much as the upper: a negative count converted to size_t would ask
    // reserve() for an enormous block. A count of 5000 becomes 4000, and -1 becomes 0.
    const int kept = std::clamp(count, 0, kMaxChildren);
    children.reserve(std::size_t(kept));
    // Each element is given its parent and its index, in the parent's order. Only the count is
    // requested in this function.
    for (int i = 0; i < kept; ++i)
        children.push_back(std::make_shared<AtspiElement>(acc, i));
    return children;
}

// Screen coordinates, which is what AXPosition reports. None when the element has no component
// interface, the call fails or it returns no rectangle.
std::optional<AtspiRect> extentsOf(AtspiAccessible* acc) {
    AtspiComponent* component = atspi_accessible_get_component_iface(acc);
    if (!component)
        return std::nullopt;
    auto rect = attempt(
        [&](GError** e) { return atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, e); });
    g_object_unref(component);
    if (!rect || !*rect)
        return std::nullopt;
    // The rectangle is heap-allocated by the library, so it is copied by value before being freed.
    AtspiRect r = **rect;
    g_free(*rect);
    return r;
}

// The text may be cut while the count is not: a 10000-character document gives 4096 characters of
// text and a count of 10000. Compare the two before treating the text as complete.
struct TextRead {
    QString text;
    int count = 0;
};

std::optional<TextRead> textOf(AtspiAccessible* acc) {
    AtspiText* text = atspi_accessible_get_text_iface(acc);
    if (!text)
        return std::nullopt;
    std::optional<TextRead> result;
    // The count has to come first, since it bounds the range requested next. If either call fails
    // there is no result at all, rather than a count with an empty text; the interface is still
    // released below.
    if (auto count = attempt([&](GError** e) { return atspi_text_get_character_count(text, e); })) {
        auto chars = attempt(
            [&](GError** e) { return atspi_text_get_text(text, 0, std::min(*count, kMaxTextRead), e); });
        if (chars)
            result = TextRead{takeText(*chars), *count};
    }
    g_object_unref(text);
    return result;
}

std::optional<double> rangeValueOf(AtspiAccessible* acc) {
    AtspiValue* value = atspi_accessible_get_value_iface(acc);
    if (!value)
        return std::nullopt;
    auto current = attempt([&](GError** e) { return atspi_value_get_current_value(value, e); });
    g_object_unref(value);
    return current;
}

std::optional<QString> attributeOf(AtspiAccessible* acc, const char* key) {
    auto table = attempt([&](GError** e) { return atspi_accessible_get_attributes(acc, e); });
    if (!table || !*table)
        return std::nullopt;
    std::optional<QString> v;
    // The found string belongs to the table, so it is copied into a QString before the table is
    // released. Unreferencing first would leave a dangling pointer.
    if (const auto* found = static_cast<const gchar*>(g_hash_table_lookup(*table, key)))
        v = QString::fromUtf8(found);
    g_hash_table_unref(*table);
    return v;
}

QString nameOf(AtspiAccessible* acc) {
    return takeText(attempt([&](GError** e) { return atspi_accessible_get_name(acc, e); }).value_or(nullptr));
}

// Turns an empty string into no value, so that a missing name or description and an empty one look
// the same to the reader.
AxValue textValue(const QString& s) {
    if (s.isEmpty())
        return {};
    return s;
}

// One element's attributes in the tool's vocabulary, read lazily and at most once.
class NodeReader {
public:
    // The states are fetched here, once, and every later answer uses that snapshot. The accessible
    // is held as a bare pointer without a reference, so the element it came from must outlive the
    // reader.
    NodeReader(AtspiAccessible* acc, AtspiRole role, bool isChild)
        : m_acc(acc), m_role(role), m_states(acc), m_isChild(isChild) {}

    // Needs only the role and the states already fetched. Callers test it before read(), which
    // does not check it itself.
    bool hidden() const { return AtspiRules::hidden(m_role, m_states.bits(), m_isChild); }

    AxValue read(const QString& name) {
        if (name == u"AXRole")
            return roleName().role;
        if (name == u"AXSubrole")
            return textValue(roleName().subrole);
        // Static text reports no title. Its words can come out as AXValue instead, through the
        // NameOrText case of value().
        if (name == u"AXTitle")
            return AtspiRules::isStaticText(m_role) ? AxValue{} : textValue(nameOf(m_acc));
        if (name == u"AXDescription")
            return textValue(takeText(attempt([&](GError** e) {
                                          return atspi_accessible_get_description(m_acc, e);
                                      }).value_or(nullptr)));
        if (name == u"AXValue")
            return value();
        if (name == u"AXPlaceholderValue") {
            if (!AtspiRules::hasPlaceholder(m_role))
                return {};
            return textValue(attributeOf(m_acc, "placeholder-text").value_or(QString()));
        }
        if (name == u"AXPosition" || name == u"AXSize") {
            // Position and size come from one request, shared by both attributes. The flag is
            // separate from the optional so that a failed read is remembered too and not repeated
            // for the second attribute.
            if (!m_extentsRead) {
                m_extents = extentsOf(m_acc);
                m_extentsRead = true;
            }
            if (!m_extents)
                return {};
            if (name == u"AXPosition")
                return AxPoint{double(m_extents->x), double(m_extents->y)};
            return AxSize{double(m_extents->width), double(m_extents->height)};
        }
        if (name == u"AXEnabled")
            return AtspiRules::enabled(m_states.bits());
        if (name == u"AXFocused")
            return AtspiRules::focused(m_states.bits());
        // Whether the element takes typed text (a calculator's display reads as text but does not).
        if (name == u"AXEditable")
            return m_states.has(ATSPI_STATE_EDITABLE);
        if (name == u"AXChildren")
            return childrenOf(m_acc);
        if (name == u"AXNumberOfCharacters") {
            // Not even the length of a password is told.
            if (m_role == ATSPI_ROLE_PASSWORD_TEXT)
                return {};
            // This is the full length, even when the text itself was cut at kMaxTextRead. It
            // shares the cached read with AXValue, so asking for both costs one fetch.
            if (auto t = text())
                return double(t->count);
            return {};
        }
        return {};
    }

private:
    // Works out role and subrole together and keeps them, since AXRole and AXSubrole both come
    // from this pair. The extra requests for children and parent are made only for roles whose
    // mapping depends on them.
    const AxRoleName& roleName() {
        if (!m_roleName) {
            // The cheap rule stands on the left so that the child scan, which costs several
            // requests per child, runs only when the answer can change the role.
            const bool editableChild =
                AtspiRules::needsEditableChild(m_role, m_states.bits()) && hasEditableChild();
            // Stays invalid when the parent is not needed, missing or unreadable, and roleName()
            // is then asked with that value.
            int parentRole = ATSPI_ROLE_INVALID;
            if (AtspiRules::roleNeedsParent(m_role)) {
                if (auto parent = attempt([&](GError** e) { return atspi_accessible_get_parent(m_acc, e); });
                    parent && *parent) {
                    parentRole = roleOf(*parent).value_or(ATSPI_ROLE_INVALID);
                    // The parent was returned with a reference of our own; without this release
                    // each role lookup would leak one object.
                    g_object_unref(*parent);
                }
            }
            m_roleName = AtspiRules::roleName(m_role, m_states.bits(), editableChild, parentRole);
        }
        return *m_roleName;
    }

    // Some toolkits mark only the line edit inside an editable combo box as editable.
    bool hasEditableChild() {
        const int count =
            attempt([&](GError** e) { return atspi_accessible_get_child_count(m_acc, e); }).value_or(0);
        // Looks at no more than the first 8 direct children, which bounds the requests for a combo
        // box that exposes a long list.
        for (int i = 0; i < std::min(count, 8); ++i) {
            auto child =
                attempt([&](GError** e) { return atspi_accessible_get_child_at_index(m_acc, i, e); });
            // The call can succeed and still give null, for instance when the child has gone since
            // the count was taken, so both levels are tested.
            if (!child || !*child)
                continue;
            const auto role = roleOf(*child);
            const bool editable = (role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_ENTRY) &&
                                  States(*child).has(ATSPI_STATE_EDITABLE);
            // Released before the early return, so the reference is dropped on the found path as
            // well.
            g_object_unref(*child);
            if (editable)
                return true;
        }
        return false;
    }

    // The flag marks the attempt, not its success: an element without readable text is asked once
    // and then remembered as having none.
    const std::optional<TextRead>& text() {
        if (!m_textRead) {
            m_text = textOf(m_acc);
            m_textRead = true;
        }
        return m_text;
    }

    // Chooses where AXValue comes from by role alone. A checked box gives 1.0 and an unchecked one
    // 0.0, a range gives its current number, and the text cases give strings.
    AxValue value() {
        switch (AtspiRules::valueSource(m_role)) {
        case AtspiRules::ValueSource::NoValue:
            return {};
        case AtspiRules::ValueSource::NameOrText: {
            // The name wins when it is not empty; the text interface is asked only as the
            // fallback, which saves its requests for ordinary labels.
            const QString name = nameOf(m_acc);
            if (!name.isEmpty())
                return name;
            return text() ? textValue(text()->text) : AxValue{};
        }
        case AtspiRules::ValueSource::Checked:
            return m_states.has(ATSPI_STATE_CHECKED) ? 1.0 : 0.0;
        case AtspiRules::ValueSource::Range:
            if (auto v = rangeValueOf(m_acc))
                return *v;
            return {};
        case AtspiRules::ValueSource::Text:
            // Unlike the case above, an empty text is kept as an empty string. An empty field
            // therefore has a value, while one whose text cannot be read has none.
            return text() ? AxValue(text()->text) : AxValue{};
        }
        return {};
    }

    AtspiAccessible* m_acc;
    AtspiRole m_role;
    States m_states;
    std::optional<AxRoleName> m_roleName;
    bool m_extentsRead = false;
    std::optional<AtspiRect> m_extents;
    bool m_textRead = false;
    std::optional<TextRead> m_text;
    bool m_isChild = false;
};

// Xlib's default handler ends the process on a protocol error. A window can vanish between being
// listed and being queried, so such errors are swallowed and the failing call's return value is
// used instead.
int ignoreXErrors(Display*, XErrorEvent*) {
    return 0;
}

} // namespace

struct AtspiAccessibility::Impl {
    // Milliseconds allowed per AT-SPI call. The constructor overwrites this default; openBus()
    // hands it to the library once, so a later change would not reach it.
    int timeoutMs = 800;
    Display* display = nullptr;
    bool atspiReady = false;
    // Not owned and may be null; runningApplications() then leaves the entry id and URL unset.
    AppCatalog* catalog = nullptr;

    // The position in this list is the action's AT-SPI index, which performAction() passes back.
    // An action whose name cannot be read is therefore kept as an empty string: dropping it would
    // shift every later index by one.
    QStringList actionsOf(AtspiAccessible* acc) {
        QStringList names;
        AtspiAction* action = atspi_accessible_get_action_iface(acc);
        if (!action)
            return names;
        const int count =
            attempt([&](GError** e) { return atspi_action_get_n_actions(action, e); }).value_or(0);
        for (int i = 0; i < std::min(count, 32); ++i)
            names << takeText(attempt([&](GError** e) {
                                  return atspi_action_get_action_name(action, i, e);
                              }).value_or(nullptr));
        g_object_unref(action);
        return names;
    }

    // Reads a single 32-bit property of the given type; it serves for window ids as well as for
    // numbers such as a pid. None when the property is absent or has another type or format.
    std::optional<unsigned long> cardinal(Window w, const char* atomName, Atom type) {
        // True means the atom is only looked up, not created. If no client ever used the name, no
        // window can carry the property, and the round trip for reading it is saved.
        const Atom atom = XInternAtom(display, atomName, True);
        if (atom == None)
            return std::nullopt;
        Atom actualType = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, w, atom, 0, 1, False, type, &actualType, &format, &items, &after,
                               &data) != Success)
            return std::nullopt;
        std::optional<unsigned long> v;
        if (data && items == 1 && format == 32)
            v = *reinterpret_cast<unsigned long*>(data);
        if (data)
            XFree(data);
        return v;
    }

    std::optional<QString> windowTitle(Window w) {
        // Interned with False so that a real atom always exists: None would equal AnyPropertyType
        // in the request below and accept a property of any type.
        const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
        // The UTF-8 title is tried first and the older Latin-1 one second. A property that is
        // missing, empty or of another type leaves the title unset and moves on to the next pair.
        for (const auto& [name, type] : {std::pair<const char*, Atom>{"_NET_WM_NAME", utf8},
                                         std::pair<const char*, Atom>{"WM_NAME", XA_STRING}}) {
            const Atom atom = XInternAtom(display, name, True);
            if (atom == None)
                continue;
            Atom actualType = None;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            // The length is counted in 32-bit units, so 1024 allows up to 4096 bytes of title.
            if (XGetWindowProperty(display, w, atom, 0, 1024, False, type, &actualType, &format, &items,
                                   &after, &data) != Success)
                continue;
            std::optional<QString> title;
            if (data && format == 8 && items > 0)
                title = type == utf8
                            ? QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(items))
                            : QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(items));
            if (data)
                XFree(data);
            if (title)
                return title;
        }
        return std::nullopt;
    }

    // The pid of a window or of the client window a frame holds, or of the top-level that
    // holds it.
    std::optional<int> pidOfWindow(Window window) {
        const Window root = DefaultRootWindow(display);
        // Climbs from the window towards the root and takes the first positive pid. The root is
        // excluded, since it belongs to no application, and 32 levels bound the round trips.
        for (int level = 0; window && window != root && level < 32; ++level) {
            if (auto pid = cardinal(window, "_NET_WM_PID", XA_CARDINAL); pid && *pid > 0)
                return int(*pid);
            Window rootReturn = 0, parent = 0;
            Window* children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(display, window, &rootReturn, &parent, &children, &count))
                break;
            if (children)
                XFree(children);
            window = parent;
        }
        return std::nullopt;
    }

    // Searches downwards, depth first, trying the window itself before its children. With a depth
    // of 2 it covers the window, its children and its grandchildren, enough to find a client
    // window inside a window manager's frame.
    std::optional<int> pidBelow(Window window, int depth) {
        if (auto pid = cardinal(window, "_NET_WM_PID", XA_CARDINAL); pid && *pid > 0)
            return int(*pid);
        if (depth == 0)
            return std::nullopt;
        Window rootReturn = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &rootReturn, &parent, &children, &count))
            return std::nullopt;
        std::optional<int> found;
        // XQueryTree lists children bottom to top, so counting down tries the uppermost first.
        // Using i - 1 keeps the unsigned counter from wrapping when count is 0.
        for (unsigned int i = count; i > 0 && !found; --i)
            found = pidBelow(children[i - 1], depth - 1);
        if (children)
            XFree(children);
        return found;
    }

    // The root's children come bottom to top; the first mapped, managed one from the top.
    std::optional<int> topmostWindowPid() {
        Window rootReturn = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, DefaultRootWindow(display), &rootReturn, &parent, &children, &count))
            return std::nullopt;
        std::optional<int> found;
        for (unsigned int i = count; i > 0 && !found; --i) {
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(display, children[i - 1], &attributes))
                continue;
            // Pop-ups and tooltips are not what is in front.
            if (attributes.map_state != IsViewable || attributes.override_redirect ||
                attributes.c_class != InputOutput)
                continue;
            // A window without a pid anywhere in reach leaves this unset, and the loop goes on to
            // the next window below.
            found = pidBelow(children[i - 1], 2);
        }
        if (children)
            XFree(children);
        return found;
    }

    bool openDisplay() {
        if (display)
            return true;
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            return false;
        // Installed before the first connection so that no request runs under the default handler.
        // It is process-wide and applies to every display connection.
        XSetErrorHandler(ignoreXErrors);
        display = XOpenDisplay(nullptr);
        return display != nullptr;
    }

    // Initialises AT-SPI once, but checks on every call that the desktop still answers. atspiReady
    // stays true after a failed check, so a later call probes again without initialising again.
    bool openBus() {
        if (!atspiReady) {
            const int rc = atspi_init();
            // 0 is a fresh start and 1 means the library was already initialised; both are usable.
            if (rc != 0 && rc != 1)
                return false;
            atspi_set_timeout(timeoutMs, timeoutMs);
            atspiReady = true;
        }
        // Let the library apply the change notices that arrived since the last request.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        AtspiAccessible* desktop = atspi_get_desktop(0);
        if (!desktop)
            return false;
        // A desktop object can exist while the registry does not respond, so a real request is
        // made. Zero applications still counts as an answer.
        const bool answers =
            attempt([&](GError** e) { return atspi_accessible_get_child_count(desktop, e); }).has_value();
        g_object_unref(desktop);
        return answers;
    }

    std::vector<AxRef> applications() {
        std::vector<AxRef> apps;
        if (!atspiReady)
            return apps;
        AtspiAccessible* desktop = atspi_get_desktop(0);
        if (!desktop)
            return apps;
        apps = childrenOf(desktop);
        g_object_unref(desktop);
        return apps;
    }

    // The application's direct children that count as open windows, in its own order. Children
    // that do not give a role are skipped.
    std::vector<AxRef> windowsOf(AtspiAccessible* app, bool activeOnly) {
        std::vector<AxRef> windows;
        for (AxRef& child : childrenOf(app)) {
            AtspiAccessible* acc = atspiHandleOf(child);
            const auto role = roleOf(acc);
            if (!role)
                continue;
            States states(acc);
            const bool active = states.has(ATSPI_STATE_ACTIVE);
            const bool showing = states.has(ATSPI_STATE_SHOWING);
            // A plain top-level widget has no window role but is active and showing.
            const bool window = AtspiRoleMap::isWindowRole(*role) ? (showing || active) : (showing && active);
            if (!window)
                continue;
            if (activeOnly && !states.has(ATSPI_STATE_ACTIVE))
                continue;
            windows.push_back(std::move(child));
        }
        return windows;
    }

    // Prefers the active window and falls back to the first open one, so an application in the
    // background still has a window to search. Null when it has none.
    AxRef frontWindowOf(AtspiAccessible* app) {
        auto active = windowsOf(app, true);
        if (!active.empty())
            return active.front();
        auto all = windowsOf(app, false);
        return all.empty() ? nullptr : all.front();
    }

    // Breadth first through showing nodes for the first that passes the test, within the
    // node limit and the walk's time budget.
    AxRef search(const AxRef& root, int maxDepth, const AtspiBulkRead::Test& test) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSearchBudgetMs);
        const auto remaining = [&] {
            return std::chrono::duration<double, std::milli>(deadline - std::chrono::steady_clock::now())
                .count();
        };
        if (auto bulk = AtspiBulkRead::start(root, timeoutMs, remaining, nullptr)) {
            // Found, it is asked for by name from now on, not as somebody's child.
            AtspiAccessible* acc = atspiHandleOf(bulk->search(maxDepth, kMaxSearch, test, remaining));
            return acc ? adoptAtspi(static_cast<AtspiAccessible*>(g_object_ref(acc))) : nullptr;
        }
        std::deque<std::pair<AxRef, int>> queue{{root, 0}};
        int visited = 0;
        // All three limits hold at once: nodes left, fewer than 3000 visited, and 900 ms not yet
        // passed. The time is checked between nodes, so one slow call can overrun it by its own
        // timeout.
        while (!queue.empty() && visited < kMaxSearch && std::chrono::steady_clock::now() <= deadline) {
            auto [node, depth] = queue.front();
            queue.pop_front();
            ++visited;
            AtspiAccessible* acc = atspiHandleOf(node);
            const auto role = roleOf(acc);
            if (!role)
                continue;
            States states(acc);
            // Skipping here also leaves out the whole subtree, since children are queued only
            // further down.
            if (!states.has(ATSPI_STATE_SHOWING))
                continue;
            // The root has depth 0 and is never a match itself, so searching a focused window
            // looks for the focused element inside it.
            if (depth > 0 && test(*role, states.bits()))
                return adoptAtspi(static_cast<AtspiAccessible*>(g_object_ref(acc)));
            if (depth < maxDepth) {
                for (AxRef& child : childrenOf(acc))
                    queue.emplace_back(std::move(child), depth + 1);
            }
        }
        return nullptr;
    }

    // Applications get this small fixed set of attributes and bypass NodeReader, so its hidden
    // test does not apply to them. An unknown name gives no value.
    AxValue appAttribute(AtspiAccessible* app, const QString& name) {
        if (name == u"AXRole")
            return QStringLiteral("AXApplication");
        if (name == u"AXTitle")
            return textValue(nameOf(app));
        if (name == u"AXFocusedWindow") {
            // Only an active window counts as focused, so a background application has none.
            // AXMainWindow below takes the first open window whether active or not.
            auto active = windowsOf(app, true);
            return active.empty() ? AxValue{} : AxValue{active.front()};
        }
        if (name == u"AXMainWindow") {
            auto all = windowsOf(app, false);
            return all.empty() ? AxValue{} : AxValue{all.front()};
        }
        if (name == u"AXWindows")
            return windowsOf(app, false);
        if (name == u"AXChildren")
            return childrenOf(app);
        if (name == u"AXFocusedUIElement") {
            AxRef window = frontWindowOf(app);
            if (!window)
                return {};
            // The depth of 64 leaves room for deeply nested content; the node and time limits
            // normally end the search first. The menu bar search stops at 4 levels, because the
            // bar sits near the window.
            AxRef found = search(window, 64, [](int, AtspiRules::States s) {
                return AtspiRules::has(s, ATSPI_STATE_FOCUSED);
            });
            return found ? AxValue{found} : AxValue{};
        }
        if (name == u"AXMenuBar") {
            AxRef window = frontWindowOf(app);
            if (!window)
                return {};
            AxRef bar = search(window, 4, [](int r, AtspiRules::States) { return r == ATSPI_ROLE_MENU_BAR; });
            return bar ? AxValue{bar} : AxValue{};
        }
        return {};
    }
};

AtspiAccessibility::AtspiAccessibility(double timeoutSeconds, AppCatalog* catalog)
    : d(std::make_unique<Impl>()) {
    // Seconds become whole milliseconds, with the fraction cut off: 0.8 gives 800.
    d->timeoutMs = int(timeoutSeconds * 1000);
    d->catalog = catalog;
}

AtspiAccessibility::~AtspiAccessibility() {
    if (d->display)
        XCloseDisplay(d->display);
}

// Has to succeed before elements are requested, as it is what initialises AT-SPI. Calling it again
// is useful: each call also takes in the pending change notices. The display is tried first, and
// without one the bus is not touched.
bool AtspiAccessibility::isTrusted() {
    return d->openDisplay() && d->openBus();
}

AxRef AtspiAccessibility::systemWide() {
    return std::make_shared<AtspiElement>(nullptr, true);
}

// Asks the applications for their pid in desktop order and returns the first match, or null. An
// application whose pid cannot be read reports 0, so pid 0 is not a meaningful argument.
AxRef AtspiAccessibility::applicationElement(int pid) {
    for (AxRef& app : d->applications()) {
        if (pidOf(app) == pid)
            return app;
    }
    return nullptr;
}

int AtspiAccessibility::pidOf(const AxRef& element) {
    AtspiAccessible* acc = atspiHandleOf(element);
    if (!acc)
        return 0;
    return int(attempt([&](GError** e) { return atspi_accessible_get_process_id(acc, e); }).value_or(0));
}

AxValue AtspiAccessibility::copy(const AxRef& element, const QString& attribute) {
    const auto* e = dynamic_cast<const AtspiElement*>(element.get());
    if (!e)
        return {};
    if (e->systemWide()) {
        if (attribute != u"AXFocusedApplication")
            return {};
        // The focused application is the first one with an active window. This costs requests to
        // each application up to the match.
        for (AxRef& app : d->applications()) {
            if (!d->windowsOf(atspiHandleOf(app), true).empty())
                return app;
        }
        return {};
    }
    const auto role = roleOf(e->acc());
    if (!role)
        return {};
    if (*role == ATSPI_ROLE_APPLICATION)
        return d->appAttribute(e->acc(), attribute);
    NodeReader reader(e->acc(), *role, e->isChild());
    if (reader.hidden())
        return {};
    return reader.read(attribute);
}

// Null before AT-SPI is initialised, or when the bulk read cannot start. The callback holds this
// object's pointer and so must not be called after the object is destroyed.
std::unique_ptr<AxBulkRead> AtspiAccessibility::bulkRead(const AxRef& root,
                                                         const std::function<double()>& remainingMs) {
    if (!d->atspiReady)
        return nullptr;
    return AtspiBulkRead::start(
        root, d->timeoutMs, remainingMs,
        [this](const AxRef& e, const QStringList& names) { return copyMultiple(e, names); });
}

// On success there is exactly one entry per name, in the order given, with an empty value for what
// could not be read. None means the whole element is unreadable or hidden.
std::optional<std::vector<AxValue>> AtspiAccessibility::copyMultiple(const AxRef& element,
                                                                     const QStringList& names) {
    const auto* e = dynamic_cast<const AtspiElement*>(element.get());
    AtspiAccessible* acc = e ? e->acc() : nullptr;
    if (!acc)
        return std::nullopt;
    const auto role = roleOf(acc);
    if (!role)
        return std::nullopt;
    std::vector<AxValue> values;
    values.reserve(names.size());
    if (*role == ATSPI_ROLE_APPLICATION) {
        for (const QString& n : names)
            values.push_back(d->appAttribute(acc, n));
        return values;
    }
    // One reader serves all the names, so role, states, text and extents are fetched at most once
    // for the set.
    NodeReader reader(acc, *role, e->isChild());
    // What is not on screen is not part of the tree the tool shows.
    if (reader.hidden())
        return std::nullopt;
    for (const QString& n : names)
        values.push_back(reader.read(n));
    return values;
}

// The only request honoured is giving an element the focus. Taking it away, or any other
// attribute, returns false without contacting the application.
bool AtspiAccessibility::setBool(const AxRef& element, const QString& attribute, bool value) {
    // AT-SPI has no switch for an application's web content: it is always exposed.
    if (attribute != u"AXFocused" || !value)
        return false;
    AtspiAccessible* acc = atspiHandleOf(element);
    if (!acc)
        return false;
    AtspiComponent* component = atspi_accessible_get_component_iface(acc);
    if (!component)
        return false;
    const auto grabbed = attempt([&](GError** e) { return atspi_component_grab_focus(component, e); });
    g_object_unref(component);
    return grabbed.value_or(FALSE);
}

std::optional<QStringList> AtspiAccessibility::actionNames(const AxRef& element) {
    AtspiAccessible* acc = atspiHandleOf(element);
    if (!acc)
        return std::nullopt;
    // Names in the tool's vocabulary, without unmapped ones and without duplicates, since two
    // toolkit names may map to the same action. Positions here are therefore not AT-SPI indexes.
    QStringList names;
    for (const QString& name : d->actionsOf(acc)) {
        const QString mapped = AtspiRoleMap::actionName(name);
        if (!mapped.isEmpty() && !names.contains(mapped))
            names << mapped;
    }
    return names;
}

bool AtspiAccessibility::performAction(const AxRef& element, const QString& action) {
    AtspiAccessible* acc = atspiHandleOf(element);
    if (!acc)
        return false;
    // The unfiltered list is read again so that i is the index the application uses. The first
    // action that maps to the requested name is run, and its outcome is final: later matches are
    // not tried.
    const QStringList names = d->actionsOf(acc);
    for (int i = 0; i < names.size(); ++i) {
        if (AtspiRoleMap::actionName(names[i]) != action)
            continue;
        AtspiAction* iface = atspi_accessible_get_action_iface(acc);
        if (!iface)
            return false;
        const auto done = attempt([&](GError** e) { return atspi_action_do_action(iface, i, e); });
        g_object_unref(iface);
        return done.value_or(FALSE);
    }
    return false;
}

bool AtspiAccessibility::setText(const AxRef& element, const QString& text, bool replace) {
    AtspiAccessible* acc = atspiHandleOf(element);
    if (!acc)
        return false;
    const auto role = roleOf(acc);
    if (!role || !States(acc).has(ATSPI_STATE_EDITABLE))
        return false;
    AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(acc);
    if (!editable)
        return false;
    // Kept in a named variable because both calls below use a pointer into it.
    const QByteArray bytes = text.toUtf8();
    std::optional<gboolean> done;
    if (replace) {
        done = attempt([&](GError** e) {
            return atspi_editable_text_set_text_contents(editable, bytes.constData(), e);
        });
    } else if (AtspiText* t = atspi_accessible_get_text_iface(acc)) {
        // Without replace, the text goes in at the caret, so a field that has no readable caret
        // cannot be filled this way and the result is false.
        const auto caret = attempt([&](GError** e) { return atspi_text_get_caret_offset(t, e); });
        g_object_unref(t);
        if (caret && *caret >= 0)
            done = attempt([&](GError** e) {
                // The caret is a character offset, but the length is in UTF-8 bytes: "é" is one
                // character and two bytes.
                return atspi_editable_text_insert_text(editable, *caret, bytes.constData(), int(bytes.size()),
                                                       e);
            });
    }
    g_object_unref(editable);
    if (!done.value_or(FALSE))
        return false;
    // Some fields accept the call and keep their text; then it is typed instead. A password
    // field shows only its bullets, so it cannot be checked.
    if (replace && *role != ATSPI_ROLE_PASSWORD_TEXT && text.size() < kMaxTextRead) {
        const auto now = textOf(acc);
        return now && now->text == text;
    }
    return true;
}

// Tries three sources in order: the window manager's active window, the window with the keyboard
// focus, then the topmost mapped one. A source that yields no pid falls through to the next.
std::optional<int> AtspiAccessibility::frontmostWindowOwnerPid() {
    if (!d->openDisplay())
        return std::nullopt;
    Display* dpy = d->display;
    const Window root = DefaultRootWindow(dpy);
    if (auto active = d->cardinal(root, "_NET_ACTIVE_WINDOW", XA_WINDOW); active && *active) {
        if (auto pid = d->pidOfWindow(Window(*active)))
            return pid;
    }
    // Without a window manager the keyboard focus names the front window, when a program
    // set it; else the topmost window on screen is in front.
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    // PointerRoot and None are special values rather than windows, and the root belongs to no
    // application, so none of them is looked up.
    if (focus != PointerRoot && focus != None && focus != root) {
        if (auto pid = d->pidOfWindow(focus))
            return pid;
    }
    return d->topmostWindowPid();
}

// Relies on the active-window property alone. Without a window manager that sets it there is no
// title, even where the function above still finds a pid.
std::optional<QString> AtspiAccessibility::frontmostWindowTitle() {
    if (!d->openDisplay())
        return std::nullopt;
    const auto active = d->cardinal(DefaultRootWindow(d->display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (!active || !*active)
        return std::nullopt;
    return d->windowTitle(Window(*active));
}

std::vector<RunningApp> AtspiAccessibility::runningApplications() {
    std::vector<RunningApp> apps;
    const int self = int(::getpid());
    for (const AxRef& app : d->applications()) {
        RunningApp r;
        r.pid = pidOf(app);
        r.name = nameOf(atspiHandleOf(app));
        // Applications without a pid or name, and this process itself, stay in the list but are
        // marked as not regular, so callers must test the flag.
        r.regular = r.pid > 0 && r.pid != self && !r.name.isEmpty();
        if (d->catalog && r.pid > 0) {
            if (auto entry = d->catalog->entryForProcess(r.pid)) {
                r.bundleId = entry->id;
                r.bundleUrl = entry->url;
            }
        }
        apps.push_back(r);
    }
    return apps;
}

// True only for applications whose toolkit calls itself "gtk" in any letter case; "GTK" matches,
// while a longer name does not. An unknown pid or an unreadable toolkit name gives false.
bool AtspiAccessibility::actionsBlockOnDialogs(int pid) {
    AxRef app = applicationElement(pid);
    AtspiAccessible* acc = atspiHandleOf(app);
    if (!acc)
        return false;
    const auto toolkit = attempt([&](GError** e) { return atspi_accessible_get_toolkit_name(acc, e); });
    if (!toolkit || !*toolkit)
        return false;
    const QString name = QString::fromUtf8(*toolkit);
    g_free(*toolkit);
    return name.compare(QStringLiteral("gtk"), Qt::CaseInsensitive) == 0;
}

} // namespace tevra
