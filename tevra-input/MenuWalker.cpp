/*
 * Resolves a path of menu titles against an application's accessibility tree and activates the
 * last item. pathParts splits the request, then doMenu descends one level per part: it reads the
 * children of the current container, lets match choose one and makes that item the next container.
 * The search itself presses nothing; clickThroughOpenMenus opens the menus when the last step has
 * to be a real click. Failures leave doMenu as HelperError.
 */
#include "MenuWalker.h"

#include "HelperError.h"
#include "TextRules.h"

#include <QJsonArray>

namespace tevra {

// A list keeps its strings untouched, so a title may contain ">", and drops other values. A text
// is cut at each ">" and trimmed. Empty pieces are kept, so "File >" still counts as two parts and
// fails later in match.
std::optional<QStringList> MenuWalker::pathParts(const QJsonValue& path) {
    QStringList parts;
    if (path.isArray()) {
        for (const QJsonValue& v : path.toArray()) {
            if (v.isString())
                parts << v.toString();
        }
        return parts;
    }
    if (path.isString()) {
        for (const QString& piece : path.toString().split(u'>'))
            parts << TextRules::trimSpacesAndTabs(piece);
        return parts;
    }
    return std::nullopt;
}

std::optional<std::size_t> MenuWalker::match(const QStringList& titles, const QString& part) {
    // "File >" must not press whatever item comes first.
    if (part.isEmpty())
        return std::nullopt;
    // Each rule is tried on the whole menu before a weaker one, so for "save" the titles "save
    // as", "save" give index 1, not 0. Within a rule the first item in menu order wins.
    for (qsizetype i = 0; i < titles.size(); ++i) {
        if (titles[i] == part)
            return std::size_t(i);
    }
    for (qsizetype i = 0; i < titles.size(); ++i) {
        if (!titles[i].isEmpty() && titles[i].startsWith(part))
            return std::size_t(i);
    }
    for (qsizetype i = 0; i < titles.size(); ++i) {
        if (!titles[i].isEmpty() && titles[i].contains(part))
            return std::size_t(i);
    }
    return std::nullopt;
}

QJsonObject MenuWalker::doMenu(const QJsonObject& request) {
    const auto parts = pathParts(request.value(QStringLiteral("path")));
    if (!parts)
        throw HelperError(QStringLiteral("missing_path"));
    if (parts->size() < 2)
        throw HelperError(QStringLiteral("menu path needs at least 2 parts, e.g. File > New Window"));
    const auto target = m_resolver.targetApp(request);
    if (!target)
        throw HelperError(QStringLiteral("no_front_app"));
    AxRef container = AxReader::axElement(m_reader.axCopy(target->element, QStringLiteral("AXMenuBar")));
    if (!container)
        throw HelperError(QStringLiteral("no_menu_bar"));

    // The read lambda relies on this order: role first, title second.
    const QStringList attributes = {QStringLiteral("AXRole"), QStringLiteral("AXTitle")};
    auto childrenOf = [&](const AxRef& element) {
        const AxValue v = m_reader.axCopy(element, QStringLiteral("AXChildren"));
        if (const auto* list = std::get_if<std::vector<AxRef>>(&v))
            return *list;
        return std::vector<AxRef>();
    };
    // A failed read gives an empty role and no title instead of leaving the item out, so titles
    // stay aligned with candidates.
    auto read = [&](const AxRef& element) {
        auto values = m_reader.accessibility().copyMultiple(element, attributes);
        if (!values || values->size() != 2)
            return std::pair<QString, std::optional<QString>>();
        const AxValue& role = (*values)[0];
        const auto* roleText = std::get_if<QString>(&role);
        return std::pair<QString, std::optional<QString>>(roleText ? *roleText : QString(),
                                                          AxReader::axStr((*values)[1]));
    };

    QStringList walked;
    std::vector<AxRef> items;
    for (qsizetype p = 0; p < parts->size(); ++p) {
        const QString& part = parts->at(p);
        const QString wanted = TextRules::normalizeQuery(part);
        std::vector<AxRef> candidates = childrenOf(container);
        // A lone AXMenu child only wraps the items, so the walk steps through it without using up
        // a path part.
        if (candidates.size() == 1 && read(candidates.front()).first == u"AXMenu")
            candidates = childrenOf(candidates.front());
        QStringList titles;
        // Matching uses the normalised titles, the walked path shows the raw ones; both lists
        // share the indexes of candidates.
        std::vector<std::optional<QString>> rawTitles;
        for (const AxRef& c : candidates) {
            const auto title = read(c).second;
            rawTitles.push_back(title);
            titles << TextRules::normalizeQuery(title.value_or(QString()));
        }
        const auto found = match(titles, wanted);
        if (!found) {
            QStringList options;
            for (const QString& t : titles) {
                if (!t.isEmpty() && options.size() < 30)
                    options << t;
            }
            throw HelperError(QStringLiteral("menu_item_not_found:") + part +
                              QStringLiteral(" \u2014 options: ") + options.join(QStringLiteral(", ")));
        }
        const AxRef item = candidates[*found];
        items.push_back(item);
        walked << rawTitles[*found].value_or(part);
        // Items above the last are only descended into here, neither pressed nor checked for being
        // enabled.
        if (p + 1 < parts->size()) {
            container = item;
            continue;
        }
        const auto enabled = AxReader::axBoolValue(m_reader.axCopy(item, QStringLiteral("AXEnabled")));
        if (enabled == false)
            throw HelperError(QStringLiteral("menu_item_disabled:") + walked.join(QStringLiteral(" > ")));
        // An item that opens a modal dialog would leave such an application deaf to the
        // tool while the dialog shows: it is clicked as a person would.
        const bool clicked = m_input && m_reader.accessibility().actionsBlockOnDialogs(target->pid) &&
                             clickThroughOpenMenus(items);
        // The item's own action is used when no click was called for, and also as the fallback
        // when the click was tried and gave up.
        if (!clicked && !m_reader.accessibility().performAction(item, QStringLiteral("AXPress")))
            throw HelperError(QStringLiteral("menu_press_failed:") + walked.join(QStringLiteral(" > ")));
    }

    QJsonObject reply;
    reply.insert(QStringLiteral("menu"), walked.join(QStringLiteral(" > ")));
    reply.insert(QStringLiteral("app"), m_reader.appName(target->pid));
    return reply;
}

// Returns true only after the click was sent. The path runs from the menu bar item to the target
// and must not be empty, as its last element is read below.
bool MenuWalker::clickThroughOpenMenus(const std::vector<AxRef>& path) {
    Accessibility& ax = m_reader.accessibility();
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        if (!ax.performAction(path[i], QStringLiteral("AXPress")))
            return false;
    }
    // The item has a frame once its menu is on screen; it is clicked when two reads agree,
    // so a menu still being placed is not clicked where it was.
    Clock& clock = m_reader.clock();
    // The 1500 ms become 1,500,000,000 ns, counted from after the parents were pressed.
    const std::int64_t deadline = clock.nowNs() + std::int64_t(kShowWaitMs) * 1'000'000;
    AxRect previous;
    bool seen = false;
    while (true) {
        const auto origin = AxReader::axPoint(m_reader.axCopy(path.back(), QStringLiteral("AXPosition")));
        const auto size = AxReader::axSize(m_reader.axCopy(path.back(), QStringLiteral("AXSize")));
        // A missing or tiny frame counts as not shown yet.
        if (origin && size && size->width >= 2 && size->height >= 2) {
            const AxRect frame{origin->x, origin->y, size->width, size->height};
            if (seen && previous.x == frame.x && previous.y == frame.y && previous.width == frame.width &&
                previous.height == frame.height) {
                m_input->click(frame.midX(), frame.midY(), QStringLiteral("left"), 1);
                return true;
            }
            previous = frame;
            seen = true;
        } else {
            // An unusable frame discards the earlier one, so the two equal reads must follow each
            // other directly.
            seen = false;
        }
        if (clock.nowNs() >= deadline)
            return false;
        clock.sleepMs(30);
    }
}

} // namespace tevra
