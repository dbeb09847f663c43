#include "AtspiAccessibility.h"

#include "AtspiRoleMap.h"

#include <atspi/atspi.h>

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

class AtspiElement : public AxElement {
public:
    // Takes over one reference.
    AtspiElement(AtspiAccessible* acc, bool systemWide) : m_acc(acc), m_systemWide(systemWide) {}
    ~AtspiElement() override {
        if (m_acc)
            g_object_unref(m_acc);
    }
    AtspiElement(const AtspiElement&) = delete;
    AtspiElement& operator=(const AtspiElement&) = delete;
    AtspiAccessible* acc() const { return m_acc; }
    bool systemWide() const { return m_systemWide; }

private:
    AtspiAccessible* m_acc;
    bool m_systemWide;
};

AxRef adopt(AtspiAccessible* acc) {
    if (!acc)
        return nullptr;
    return std::make_shared<AtspiElement>(acc, false);
}

AtspiAccessible* handleOf(const AxRef& ref) {
    const auto* e = dynamic_cast<const AtspiElement*>(ref.get());
    return e ? e->acc() : nullptr;
}

// Runs one AT-SPI call; a reported error makes the result none.
template <typename F> auto attempt(F&& call) -> std::optional<decltype(call(std::declval<GError**>()))> {
    GError* error = nullptr;
    auto result = call(&error);
    if (error) {
        g_error_free(error);
        return std::nullopt;
    }
    return result;
}

QString takeText(gchar* text) {
    if (!text)
        return QString();
    QString s = QString::fromUtf8(text);
    g_free(text);
    return s;
}

std::optional<AtspiRole> roleOf(AtspiAccessible* acc) {
    return attempt([&](GError** e) { return atspi_accessible_get_role(acc, e); });
}

class States {
public:
    explicit States(AtspiAccessible* acc) : m_set(atspi_accessible_get_state_set(acc)) {}
    ~States() {
        if (m_set)
            g_object_unref(m_set);
    }
    States(const States&) = delete;
    States& operator=(const States&) = delete;
    bool has(AtspiStateType s) const { return m_set && atspi_state_set_contains(m_set, s); }

private:
    AtspiStateSet* m_set;
};

std::vector<AxRef> childrenOf(AtspiAccessible* acc) {
    std::vector<AxRef> children;
    const int count =
        attempt([&](GError** e) { return atspi_accessible_get_child_count(acc, e); }).value_or(0);
    for (int i = 0; i < count && i < kMaxChildren; ++i) {
        if (auto child = attempt([&](GError** e) { return atspi_accessible_get_child_at_index(acc, i, e); });
            child && *child)
            children.push_back(adopt(*child));
    }
    return children;
}

std::optional<AtspiRect> extentsOf(AtspiAccessible* acc) {
    AtspiComponent* component = atspi_accessible_get_component_iface(acc);
    if (!component)
        return std::nullopt;
    auto rect = attempt(
        [&](GError** e) { return atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, e); });
    g_object_unref(component);
    if (!rect || !*rect)
        return std::nullopt;
    AtspiRect r = **rect;
    g_free(*rect);
    return r;
}

struct TextRead {
    QString text;
    int count = 0;
};

std::optional<TextRead> textOf(AtspiAccessible* acc) {
    AtspiText* text = atspi_accessible_get_text_iface(acc);
    if (!text)
        return std::nullopt;
    std::optional<TextRead> result;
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
    if (const auto* found = static_cast<const gchar*>(g_hash_table_lookup(*table, key)))
        v = QString::fromUtf8(found);
    g_hash_table_unref(*table);
    return v;
}

QString nameOf(AtspiAccessible* acc) {
    return takeText(attempt([&](GError** e) { return atspi_accessible_get_name(acc, e); }).value_or(nullptr));
}

AxValue textValue(const QString& s) {
    if (s.isEmpty())
        return {};
    return s;
}

// One element's attributes in the tool's vocabulary, read lazily and at most once.
class NodeReader {
public:
    NodeReader(AtspiAccessible* acc, AtspiRole role) : m_acc(acc), m_role(role), m_states(acc) {}

    bool hidden() const {
        return m_states.has(ATSPI_STATE_DEFUNCT) ||
               (m_role != ATSPI_ROLE_APPLICATION && !m_states.has(ATSPI_STATE_SHOWING));
    }

    AxValue read(const QString& name) {
        if (name == u"AXRole")
            return roleName().role;
        if (name == u"AXSubrole")
            return textValue(roleName().subrole);
        if (name == u"AXTitle")
            return isStaticText() ? AxValue{} : textValue(nameOf(m_acc));
        if (name == u"AXDescription")
            return textValue(takeText(attempt([&](GError** e) {
                                          return atspi_accessible_get_description(m_acc, e);
                                      }).value_or(nullptr)));
        if (name == u"AXValue")
            return value();
        if (name == u"AXPlaceholderValue") {
            if (!AtspiRoleMap::isTextEntryRole(m_role))
                return {};
            return textValue(attributeOf(m_acc, "placeholder-text").value_or(QString()));
        }
        if (name == u"AXPosition" || name == u"AXSize") {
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
            return m_states.has(ATSPI_STATE_ENABLED) || m_states.has(ATSPI_STATE_SENSITIVE);
        if (name == u"AXFocused")
            return m_states.has(ATSPI_STATE_FOCUSED);
        if (name == u"AXChildren")
            return windowChildren();
        if (name == u"AXNumberOfCharacters") {
            if (auto t = text())
                return double(t->count);
            return {};
        }
        return {};
    }

private:
    // A menu bar is the application's, read through "AXMenuBar", not part of its window.
    std::vector<AxRef> windowChildren() {
        std::vector<AxRef> children = childrenOf(m_acc);
        std::erase_if(children, [](const AxRef& c) { return roleOf(handleOf(c)) == ATSPI_ROLE_MENU_BAR; });
        return children;
    }

    bool isStaticText() {
        const QString r = roleName().role;
        return r == u"AXStaticText" || r == u"AXHeading";
    }

    const AxRoleName& roleName() {
        if (!m_roleName) {
            AtspiRoleMap::Context context;
            context.multiLine = m_states.has(ATSPI_STATE_MULTI_LINE);
            context.editable = m_states.has(ATSPI_STATE_EDITABLE);
            if (m_role == ATSPI_ROLE_MENU_ITEM || m_role == ATSPI_ROLE_MENU) {
                if (auto parent = attempt([&](GError** e) { return atspi_accessible_get_parent(m_acc, e); });
                    parent && *parent) {
                    context.parentRole = roleOf(*parent).value_or(ATSPI_ROLE_INVALID);
                    g_object_unref(*parent);
                }
            }
            m_roleName = AtspiRoleMap::lookup(m_role, context);
        }
        return *m_roleName;
    }

    const std::optional<TextRead>& text() {
        if (!m_textRead) {
            m_text = textOf(m_acc);
            m_textRead = true;
        }
        return m_text;
    }

    AxValue value() {
        if (m_role == ATSPI_ROLE_PASSWORD_TEXT)
            return {};
        if (isStaticText()) {
            const QString name = nameOf(m_acc);
            if (!name.isEmpty())
                return name;
            return text() ? textValue(text()->text) : AxValue{};
        }
        if (AtspiRoleMap::isToggleRole(m_role))
            return m_states.has(ATSPI_STATE_CHECKED) ? 1.0 : 0.0;
        if (AtspiRoleMap::isRangeRole(m_role)) {
            if (auto v = rangeValueOf(m_acc))
                return *v;
            return {};
        }
        if (AtspiRoleMap::isTextEntryRole(m_role) && text())
            return text()->text;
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
};

int ignoreXErrors(Display*, XErrorEvent*) {
    return 0;
}

} // namespace

struct AtspiAccessibility::Impl {
    int timeoutMs = 800;
    Display* display = nullptr;
    bool atspiReady = false;

    bool openDisplay() {
        if (display)
            return true;
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            return false;
        XSetErrorHandler(ignoreXErrors);
        display = XOpenDisplay(nullptr);
        return display != nullptr;
    }

    bool openBus() {
        if (!atspiReady) {
            const int rc = atspi_init();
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

    std::vector<AxRef> windowsOf(AtspiAccessible* app, bool activeOnly) {
        std::vector<AxRef> windows;
        for (AxRef& child : childrenOf(app)) {
            AtspiAccessible* acc = handleOf(child);
            const auto role = roleOf(acc);
            if (!role || !AtspiRoleMap::isWindowRole(*role))
                continue;
            States states(acc);
            if (!states.has(ATSPI_STATE_SHOWING) && !states.has(ATSPI_STATE_ACTIVE))
                continue;
            if (activeOnly && !states.has(ATSPI_STATE_ACTIVE))
                continue;
            windows.push_back(std::move(child));
        }
        return windows;
    }

    AxRef frontWindowOf(AtspiAccessible* app) {
        auto active = windowsOf(app, true);
        if (!active.empty())
            return active.front();
        auto all = windowsOf(app, false);
        return all.empty() ? nullptr : all.front();
    }

    // Breadth first through showing nodes for the first that passes the test.
    template <typename Test> AxRef search(const AxRef& root, int maxDepth, Test test) {
        std::deque<std::pair<AxRef, int>> queue{{root, 0}};
        int visited = 0;
        while (!queue.empty() && visited < kMaxSearch) {
            auto [node, depth] = queue.front();
            queue.pop_front();
            ++visited;
            AtspiAccessible* acc = handleOf(node);
            const auto role = roleOf(acc);
            if (!role)
                continue;
            States states(acc);
            if (!states.has(ATSPI_STATE_SHOWING))
                continue;
            if (depth > 0 && test(*role, states))
                return node;
            if (depth < maxDepth) {
                for (AxRef& child : childrenOf(acc))
                    queue.emplace_back(std::move(child), depth + 1);
            }
        }
        return nullptr;
    }

    AxValue appAttribute(AtspiAccessible* app, const QString& name) {
        if (name == u"AXRole")
            return QStringLiteral("AXApplication");
        if (name == u"AXTitle")
            return textValue(nameOf(app));
        if (name == u"AXFocusedWindow") {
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
            AxRef found =
                search(window, 64, [](AtspiRole, const States& s) { return s.has(ATSPI_STATE_FOCUSED); });
            return found ? AxValue{found} : AxValue{};
        }
        if (name == u"AXMenuBar") {
            AxRef window = frontWindowOf(app);
            if (!window)
                return {};
            AxRef bar =
                search(window, 4, [](AtspiRole r, const States&) { return r == ATSPI_ROLE_MENU_BAR; });
            return bar ? AxValue{bar} : AxValue{};
        }
        return {};
    }
};

AtspiAccessibility::AtspiAccessibility(double timeoutSeconds) : d(std::make_unique<Impl>()) {
    d->timeoutMs = int(timeoutSeconds * 1000);
}

AtspiAccessibility::~AtspiAccessibility() {
    if (d->display)
        XCloseDisplay(d->display);
}

bool AtspiAccessibility::isTrusted() {
    return d->openDisplay() && d->openBus();
}

AxRef AtspiAccessibility::systemWide() {
    return std::make_shared<AtspiElement>(nullptr, true);
}

AxRef AtspiAccessibility::applicationElement(int pid) {
    for (AxRef& app : d->applications()) {
        if (pidOf(app) == pid)
            return app;
    }
    return nullptr;
}

int AtspiAccessibility::pidOf(const AxRef& element) {
    AtspiAccessible* acc = handleOf(element);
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
        for (AxRef& app : d->applications()) {
            if (!d->windowsOf(handleOf(app), true).empty())
                return app;
        }
        return {};
    }
    const auto role = roleOf(e->acc());
    if (!role)
        return {};
    if (*role == ATSPI_ROLE_APPLICATION)
        return d->appAttribute(e->acc(), attribute);
    NodeReader reader(e->acc(), *role);
    if (reader.hidden())
        return {};
    return reader.read(attribute);
}

std::optional<std::vector<AxValue>> AtspiAccessibility::copyMultiple(const AxRef& element,
                                                                     const QStringList& names) {
    AtspiAccessible* acc = handleOf(element);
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
    NodeReader reader(acc, *role);
    // What is not on screen is not part of the tree the tool shows.
    if (reader.hidden())
        return std::nullopt;
    for (const QString& n : names)
        values.push_back(reader.read(n));
    return values;
}

bool AtspiAccessibility::setBool(const AxRef&, const QString&, bool) {
    // AT-SPI has no switch for an application's web content: it is always exposed.
    return false;
}

std::optional<int> AtspiAccessibility::frontmostWindowOwnerPid() {
    if (!d->openDisplay())
        return std::nullopt;
    Display* dpy = d->display;
    const Window root = DefaultRootWindow(dpy);
    auto cardinal = [&](Window w, const char* atomName, Atom type) -> std::optional<unsigned long> {
        const Atom atom = XInternAtom(dpy, atomName, True);
        if (atom == None)
            return std::nullopt;
        Atom actualType = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, w, atom, 0, 1, False, type, &actualType, &format, &items, &after,
                               &data) != Success)
            return std::nullopt;
        std::optional<unsigned long> v;
        if (data && items == 1 && format == 32)
            v = *reinterpret_cast<unsigned long*>(data);
        if (data)
            XFree(data);
        return v;
    };
    Window window = 0;
    if (auto active = cardinal(root, "_NET_ACTIVE_WINDOW", XA_WINDOW))
        window = Window(*active);
    if (!window) {
        // Without a window manager the keyboard focus names the front window.
        int revert = 0;
        XGetInputFocus(dpy, &window, &revert);
        if (window == PointerRoot || window == None)
            window = 0;
    }
    for (int level = 0; window && window != root && level < 32; ++level) {
        if (auto pid = cardinal(window, "_NET_WM_PID", XA_CARDINAL); pid && *pid > 0)
            return int(*pid);
        Window rootReturn = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(dpy, window, &rootReturn, &parent, &children, &count))
            break;
        if (children)
            XFree(children);
        window = parent;
    }
    return std::nullopt;
}

std::vector<RunningApp> AtspiAccessibility::runningApplications() {
    std::vector<RunningApp> apps;
    const int self = int(::getpid());
    for (const AxRef& app : d->applications()) {
        RunningApp r;
        r.pid = pidOf(app);
        r.name = nameOf(handleOf(app));
        r.regular = r.pid > 0 && r.pid != self && !r.name.isEmpty();
        apps.push_back(r);
    }
    return apps;
}

} // namespace tevra
