#include "AxReader.h"

#include "TextRules.h"

#include <QHash>

#include <deque>

namespace tevra {

namespace {

const QStringList kWalkAttributes = {
    QStringLiteral("AXRole"),        QStringLiteral("AXSubrole"),  QStringLiteral("AXTitle"),
    QStringLiteral("AXDescription"), QStringLiteral("AXValue"),    QStringLiteral("AXPlaceholderValue"),
    QStringLiteral("AXPosition"),    QStringLiteral("AXSize"),     QStringLiteral("AXEnabled"),
    QStringLiteral("AXFocused"),     QStringLiteral("AXChildren"), QStringLiteral("AXHelp"),
};

enum WalkIndex {
    Role,
    Subrole,
    Title,
    Description,
    Value,
    Placeholder,
    Position,
    Size,
    Enabled,
    Focused,
    Children,
    Help
};

const QStringList kChromiumBundles = {
    QStringLiteral("com.google.Chrome"),          QStringLiteral("com.google.Chrome.canary"),
    QStringLiteral("com.microsoft.edgemac"),      QStringLiteral("com.brave.Browser"),
    QStringLiteral("company.thebrowser.Browser"), QStringLiteral("com.vivaldi.Vivaldi"),
    QStringLiteral("com.operasoftware.Opera"),    QStringLiteral("org.chromium.Chromium"),
    QStringLiteral("com.openai.atlas"),
};

struct WalkEntry {
    AxRef element;
    int depth = 0;
    bool web = false;
};

// The first of the label attributes that reads as a non-empty text, already trimmed.
std::optional<QString> firstLabelText(const std::vector<AxValue>& candidates) {
    for (const AxValue& v : candidates) {
        if (auto text = AxReader::axStr(v)) {
            const QString trimmed = text->trimmed();
            if (!trimmed.isEmpty())
                return TextRules::cutToLine(trimmed, 80);
        }
    }
    return std::nullopt;
}

std::optional<QString> optionalText(const AxValue& v) {
    if (const auto* s = std::get_if<QString>(&v))
        return *s;
    return std::nullopt;
}

bool intersects(const AxRect& a, const AxRect& b) {
    return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

} // namespace

const QSet<QString>& AxReader::actionableRoles() {
    static const QSet<QString> roles = {
        QStringLiteral("AXButton"),
        QStringLiteral("AXLink"),
        QStringLiteral("AXTextField"),
        QStringLiteral("AXTextArea"),
        QStringLiteral("AXComboBox"),
        QStringLiteral("AXCheckBox"),
        QStringLiteral("AXRadioButton"),
        QStringLiteral("AXPopUpButton"),
        QStringLiteral("AXMenuButton"),
        QStringLiteral("AXMenuItem"),
        QStringLiteral("AXMenuBarItem"),
        QStringLiteral("AXDisclosureTriangle"),
        QStringLiteral("AXIncrementor"),
        QStringLiteral("AXSlider"),
        QStringLiteral("AXSegmentedControl"),
        QStringLiteral("AXCell"),
        QStringLiteral("AXRow"),
        QStringLiteral("AXDockItem"),
        QStringLiteral("AXColorWell"),
        QStringLiteral("AXSearchField"),
    };
    return roles;
}

const QSet<QString>& AxReader::textRoles() {
    static const QSet<QString> roles = {QStringLiteral("AXStaticText"), QStringLiteral("AXHeading"),
                                        QStringLiteral("AXImage")};
    return roles;
}

const QSet<QString>& AxReader::fieldRoles() {
    static const QSet<QString> roles = {QStringLiteral("AXTextField"), QStringLiteral("AXTextArea"),
                                        QStringLiteral("AXComboBox"), QStringLiteral("AXSearchField")};
    return roles;
}

std::optional<QString> AxReader::subroleLabel(const QString& subrole) {
    static const QHash<QString, QString> labels = {
        {QStringLiteral("AXCloseButton"), QStringLiteral("close window")},
        {QStringLiteral("AXMinimizeButton"), QStringLiteral("minimize window")},
        {QStringLiteral("AXZoomButton"), QStringLiteral("zoom window")},
        {QStringLiteral("AXFullScreenButton"), QStringLiteral("full screen")},
        {QStringLiteral("AXToolbarButton"), QStringLiteral("toolbar button")},
    };
    const auto it = labels.find(subrole);
    if (it == labels.end())
        return std::nullopt;
    return *it;
}

std::optional<QString> AxReader::axStr(const AxValue& value) {
    if (const auto* s = std::get_if<QString>(&value))
        return *s;
    if (const auto* d = std::get_if<double>(&value))
        return QString::number(*d, 'g', 15);
    return std::nullopt;
}

std::optional<bool> AxReader::axBoolValue(const AxValue& value) {
    if (const auto* b = std::get_if<bool>(&value))
        return *b;
    return std::nullopt;
}

std::optional<AxPoint> AxReader::axPoint(const AxValue& value) {
    if (const auto* p = std::get_if<AxPoint>(&value))
        return *p;
    return std::nullopt;
}

std::optional<AxSize> AxReader::axSize(const AxValue& value) {
    if (const auto* s = std::get_if<AxSize>(&value))
        return *s;
    return std::nullopt;
}

AxRef AxReader::axElement(const AxValue& value) {
    if (const auto* e = std::get_if<AxRef>(&value))
        return *e;
    return nullptr;
}

QString AxReader::shortRole(const QString& role, const std::optional<QString>& subrole) {
    if (subrole) {
        if (*subrole == u"AXSearchField")
            return QStringLiteral("searchfield");
        if (*subrole == u"AXTabButton")
            return QStringLiteral("tab");
        if (*subrole == u"AXSecureTextField")
            return QStringLiteral("passwordfield");
    }
    QString r = role.startsWith(QStringLiteral("AX")) ? role.mid(2) : role;
    r = r.toLower();
    if (r == u"statictext")
        return QStringLiteral("text");
    if (r == u"popupbutton")
        return QStringLiteral("popup");
    return r;
}

AxValue AxReader::axCopy(const AxRef& element, const QString& attribute) {
    if (!element)
        return {};
    AxValue v = m_ax.copy(element, attribute);
    if (std::holds_alternative<AxErrorValue>(v))
        return {};
    return v;
}

std::optional<QString> AxReader::elementLabel(const AxRef& element) {
    std::vector<AxValue> values;
    for (const char* name : {"AXTitle", "AXDescription", "AXPlaceholderValue", "AXHelp"})
        values.push_back(axCopy(element, QString::fromLatin1(name)));
    return firstLabelText(values);
}

std::optional<AppTarget> AxReader::focusedAppElement() {
    const AxRef system = m_ax.systemWide();
    if (AxRef app = axElement(axCopy(system, QStringLiteral("AXFocusedApplication"))))
        return AppTarget{app, m_ax.pidOf(app)};
    if (auto pid = frontmostWindowOwnerPid()) {
        if (AxRef app = m_ax.applicationElement(*pid))
            return AppTarget{app, *pid};
    }
    return std::nullopt;
}

std::optional<int> AxReader::frontmostWindowOwnerPid() {
    return m_ax.frontmostWindowOwnerPid();
}

std::optional<RunningApp> AxReader::runningApp(int pid) {
    for (const RunningApp& app : m_ax.runningApplications()) {
        if (app.pid == pid)
            return app;
    }
    return std::nullopt;
}

QString AxReader::appName(int pid) {
    if (auto app = runningApp(pid); app && !app->name.isEmpty())
        return app->name;
    return QStringLiteral("pid %1").arg(pid);
}

AxRef AxReader::frontWindow(const AxRef& app) {
    if (AxRef w = axElement(axCopy(app, QStringLiteral("AXFocusedWindow"))))
        return w;
    if (AxRef w = axElement(axCopy(app, QStringLiteral("AXMainWindow"))))
        return w;
    const AxValue windows = axCopy(app, QStringLiteral("AXWindows"));
    if (const auto* list = std::get_if<std::vector<AxRef>>(&windows)) {
        if (!list->empty())
            return list->front();
    }
    return nullptr;
}

QJsonObject AxReader::stateSummary() {
    QJsonObject summary;
    const auto target = focusedAppElement();
    if (!target)
        return summary;
    const auto app = runningApp(target->pid);
    summary.insert(QStringLiteral("app"), app && !app->name.isEmpty() ? app->name : appName(target->pid));
    summary.insert(QStringLiteral("pid"), target->pid);
    if (app && !app->bundleId.isEmpty())
        summary.insert(QStringLiteral("bundleId"), app->bundleId);

    if (AxRef window = frontWindow(target->element)) {
        if (auto title = TextRules::clip(axStr(axCopy(window, QStringLiteral("AXTitle"))), 120))
            summary.insert(QStringLiteral("window"), *title);
        const auto pos = axPoint(axCopy(window, QStringLiteral("AXPosition")));
        const auto size = axSize(axCopy(window, QStringLiteral("AXSize")));
        if (pos && size) {
            const auto x = TextRules::truncated(pos->x);
            const auto y = TextRules::truncated(pos->y);
            const auto w = TextRules::truncated(size->width);
            const auto h = TextRules::truncated(size->height);
            QJsonObject frame;
            if (x)
                frame.insert(QStringLiteral("x"), qint64(*x));
            if (y)
                frame.insert(QStringLiteral("y"), qint64(*y));
            if (w)
                frame.insert(QStringLiteral("w"), qint64(*w));
            if (h)
                frame.insert(QStringLiteral("h"), qint64(*h));
            summary.insert(QStringLiteral("frame"), frame);
        }
    }

    if (AxRef focused = axElement(axCopy(target->element, QStringLiteral("AXFocusedUIElement")))) {
        QJsonObject f;
        const auto subrole = optionalText(axCopy(focused, QStringLiteral("AXSubrole")));
        if (auto role = optionalText(axCopy(focused, QStringLiteral("AXRole"))))
            f.insert(QStringLiteral("role"), shortRole(*role, subrole));
        if (auto label = elementLabel(focused))
            f.insert(QStringLiteral("label"), *label);
        // Neither a password nor its length is told.
        if (subrole == u"AXSecureTextField") {
            if (!f.isEmpty())
                summary.insert(QStringLiteral("focused"), f);
            return summary;
        }
        const AxValue rawValue = axCopy(focused, QStringLiteral("AXValue"));
        if (auto value = TextRules::clip(axStr(rawValue), 80))
            f.insert(QStringLiteral("value"), *value);
        const AxValue count = axCopy(focused, QStringLiteral("AXNumberOfCharacters"));
        if (const auto* n = std::get_if<double>(&count)) {
            if (auto length = TextRules::truncated(*n))
                f.insert(QStringLiteral("length"), qint64(*length));
        } else if (const auto* text = std::get_if<QString>(&rawValue)) {
            f.insert(QStringLiteral("length"), TextRules::graphemeCount(*text));
        }
        if (!f.isEmpty())
            summary.insert(QStringLiteral("focused"), f);
    }
    return summary;
}

bool AxReader::enableWebAccessibility(const AxRef& app, int pid) {
    if (m_state.enhancedPids.count(pid))
        return false;
    m_state.enhancedPids.insert(pid);
    const auto running = runningApp(pid);
    const QString bundle = running ? running->bundleId : QString();
    for (const QString& prefix : kChromiumBundles) {
        if (!bundle.isEmpty() && bundle.startsWith(prefix)) {
            const bool enhanced = m_ax.setBool(app, QStringLiteral("AXEnhancedUserInterface"), true);
            const bool manual = m_ax.setBool(app, QStringLiteral("AXManualAccessibility"), true);
            return enhanced || manual;
        }
    }
    return m_ax.setBool(app, QStringLiteral("AXManualAccessibility"), true);
}

CollectResult AxReader::collectElements(const AxRef& root, const std::optional<AxRect>& clipRect,
                                        bool includeText, int maxNodes, double budgetMs) {
    CollectResult result;
    const std::int64_t start = m_clock.nowNs();
    std::deque<WalkEntry> mainQueue{{root, 0, false}};
    std::deque<WalkEntry> webQueue;
    int visited = 0;
    while (true) {
        if (mainQueue.empty() && webQueue.empty())
            return result;
        if (visited >= maxNodes || double(m_clock.nowNs() - start) / 1'000'000.0 > budgetMs) {
            result.truncated = true;
            return result;
        }
        std::deque<WalkEntry>& from = webQueue.empty() ? mainQueue : webQueue;
        const WalkEntry entry = std::move(from.front());
        from.pop_front();
        ++visited;
        if (!entry.element)
            continue;

        auto batch = m_ax.copyMultiple(entry.element, kWalkAttributes);
        if (!batch || batch->size() != std::size_t(kWalkAttributes.size()))
            continue;
        std::vector<AxValue>& v = *batch;
        for (AxValue& value : v) {
            if (std::holds_alternative<AxErrorValue>(value))
                value = std::monostate{};
        }

        std::optional<AxRect> frame;
        const auto pos = axPoint(v[Position]);
        const auto size = axSize(v[Size]);
        if (pos && size)
            frame = AxRect{pos->x, pos->y, size->width, size->height};

        if (clipRect && frame && frame->width > 0 && frame->height > 0 && !intersects(*frame, *clipRect))
            continue;

        const QString role = optionalText(v[Role]).value_or(QString());
        const std::optional<QString> subrole = optionalText(v[Subrole]);

        if (const auto* children = std::get_if<std::vector<AxRef>>(&v[Children])) {
            const bool childWeb = entry.web || role == u"AXWebArea";
            for (const AxRef& child : *children) {
                if (childWeb)
                    webQueue.push_back({child, entry.depth + 1, true});
                else
                    mainQueue.push_back({child, entry.depth + 1, false});
            }
        }

        const bool isText = textRoles().contains(role);
        const bool candidate =
            actionableRoles().contains(role) || subrole == u"AXSearchField" || (includeText && isText);
        if (!candidate)
            continue;
        if (!frame || frame->width < 2 || frame->height < 2)
            continue;

        std::optional<QString> label = firstLabelText({v[Title], v[Description], v[Placeholder], v[Help]});
        if (!label && subrole)
            label = subroleLabel(*subrole);
        std::optional<QString> value;
        if (subrole != u"AXSecureTextField")
            value = TextRules::clip(axStr(v[Value]), 80);
        if ((role == u"AXStaticText" || role == u"AXHeading") && !label) {
            label = value;
            value.reset();
        }

        if (isText) {
            if (!label)
                continue;
        } else if (!label && !value && !fieldRoles().contains(role) && subrole != u"AXSearchField") {
            continue;
        }

        FoundElement found;
        found.ref = entry.element;
        found.role = shortRole(role, subrole);
        found.label = label;
        found.value = value;
        found.frame = frame;
        found.enabled = axBoolValue(v[Enabled]).value_or(true);
        found.focused = axBoolValue(v[Focused]).value_or(false);
        found.depth = entry.depth;
        found.web = entry.web;
        result.items.push_back(std::move(found));
    }
}

} // namespace tevra
