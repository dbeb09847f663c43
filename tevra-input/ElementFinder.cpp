/*
 * Finds elements in an application's front window and lists the best matches as JSON. doFind()
 * reads the filters, has the reader walk the tree, merges twins, drops texts that repeat a
 * control, filters by role, ranks by query and cuts the list to length. Other methods here are the
 * steps of that path, and matchScore() and roleMatches() also tell the walk early which elements
 * matter. The ids in the reply are positions in the list saved as lastFound, so both must come
 * from the same final vector.
 */
#include "ElementFinder.h"

#include "HelperError.h"
#include "RequestFields.h"
#include "TextRules.h"

#include <QHash>
#include <QJsonArray>

#include <cmath>

namespace tevra {

namespace {

// These roles mostly show content: rank() puts them after controls, and dropRepeatedTexts() does
// not let them displace a text.
bool isTextRole(const QString& role) {
    return role == u"text" || role == u"heading" || role == u"image";
}

// The left and top edges belong to the rectangle, the right and bottom ones do not, so a rectangle
// of zero width or height contains nothing.
bool contains(const AxRect& r, double x, double y) {
    return x >= r.minX() && x < r.maxX() && y >= r.minY() && y < r.maxY();
}

// Also straightens negative sizes: x 30 with width -20 spans 10 to 30, and grown by 4 it starts at
// 6 with width 28.
AxRect grown(const AxRect& r, double by) {
    return AxRect{r.minX() - by, r.minY() - by, std::abs(r.width) + 2 * by, std::abs(r.height) + 2 * by};
}

// Letters (marks included, as they belong to the letter they follow) and decimal digits,
// judged per code point so letters outside the basic plane do not split a word.
bool isWordCharacter(char32_t c) {
    return QChar::isLetter(c) || QChar::isMark(c) || QChar::category(c) == QChar::Number_DecimalDigit;
}

// Sets length to the UTF-16 units used, 2 for a surrogate pair. A lone surrogate comes back as it
// is with length 1, so the caller still moves on.
char32_t codePointAt(const QString& t, qsizetype i, qsizetype* length) {
    if (t.at(i).isHighSurrogate() && i + 1 < t.size() && t.at(i + 1).isLowSurrogate()) {
        *length = 2;
        return QChar::surrogateToUcs4(t.at(i), t.at(i + 1));
    }
    *length = 1;
    return t.at(i).unicode();
}

// For the query "save": "save" gives 100, "save as" 80, "auto save" 60 through its second word,
// "autosave" 40 and "open" 0. Both strings must be normalised already, as the comparison is exact.
int candidateScore(const QString& t, const QString& q) {
    if (t == q)
        return 100;
    if (t.startsWith(q))
        return 80;
    qsizetype i = 0;
    qsizetype step = 0;
    while (i < t.size()) {
        while (i < t.size() && !isWordCharacter(codePointAt(t, i, &step)))
            i += step;
        const qsizetype start = i;
        while (i < t.size() && isWordCharacter(codePointAt(t, i, &step)))
            i += step;
        // Compares with one word at a time, so a query containing a space cannot score here: "save
        // as" in "file save as" falls through to 40.
        if (i > start && QStringView(t).mid(start, i - start).startsWith(q))
            return 60;
    }
    if (t.contains(q))
        return 40;
    return 0;
}

// Higher score first; then top to bottom unless level within 4 points, then left to right.
bool before(const std::pair<int, const FoundElement*>& a, const std::pair<int, const FoundElement*>& b) {
    if (a.first != b.first)
        return a.first > b.first;
    const AxRect fa = a.second->frame.value_or(AxRect{});
    const AxRect fb = b.second->frame.value_or(AxRect{});
    // Tops at 100 and 103 count as one row, and so do 103 and 106, yet 100 and 106 do not;
    // std::sort() must not be given this comparison.
    if (std::abs(fa.minY() - fb.minY()) > 4)
        return fa.minY() < fb.minY();
    return fa.minX() < fb.minX();
}

} // namespace

int ElementFinder::matchScore(const FoundElement& element, const QString& query) {
    // A score above 0 means a match, so an empty query matches every element equally.
    if (query.isEmpty())
        return 1;
    int best = 0;
    // A match in the value ranks 5 below the same match in the label: label "save as" with value
    // "save" scores 95 for "save", from the value, which still beats the label's 80.
    const std::pair<const std::optional<QString>*, int> candidates[] = {{&element.label, 0},
                                                                        {&element.value, -5}};
    for (const auto& [text, offset] : candidates) {
        if (!*text)
            continue;
        const QString t = TextRules::normalizeQuery(**text);
        if (t.isEmpty())
            continue;
        const int score = candidateScore(t, query);
        if (score > 0)
            best = std::max(best, score + offset);
    }
    return best;
}

// The filters are alternatives: one match is enough, and an empty list lets everything through.
// Just the filter is lower-cased, so element roles must be in lower case to match.
bool ElementFinder::roleMatches(const FoundElement& element, const QStringList& roles) {
    if (roles.isEmpty())
        return true;
    static const QStringList fieldRoles = {QStringLiteral("textfield"), QStringLiteral("textarea"),
                                           QStringLiteral("searchfield"), QStringLiteral("combobox"),
                                           QStringLiteral("passwordfield")};
    for (const QString& raw : roles) {
        const QString filter = raw.toLower();
        if (filter == u"field" || filter == u"input" || filter == u"textbox") {
            if (fieldRoles.contains(element.role))
                return true;
        } else if (filter == u"tab") {
            if (element.role == u"tab" || element.role == u"radiobutton")
                return true;
        } else if (element.role == filter) {
            return true;
        }
    }
    return false;
}

// Merges elements of equal role and label whose centres are less than 24 points apart on both
// axes: (100, 50) and (110, 60) merge, (100, 50) and (124, 50) do not. The deeper one wins, or the
// later at equal depth, and takes over the slot of the earlier, which keeps the order. Elements
// without a label are kept as they are.
std::vector<FoundElement> ElementFinder::deduplicate(std::vector<FoundElement> elements) {
    std::vector<FoundElement> result;
    // Result positions by role and label, in result order, so each element is compared only
    // with its possible twins.
    QHash<QString, std::vector<std::size_t>> byKey;
    for (FoundElement& e : elements) {
        if (!e.label) {
            result.push_back(std::move(e));
            continue;
        }
        // The null character keeps role and label apart, so "ab" with "c" and "a" with "bc" get
        // different keys.
        const QString key = e.role + QChar(0) + *e.label;
        std::vector<std::size_t>& positions = byKey[key];
        const AxRect fe = e.frame.value_or(AxRect{});
        // Points into result, which grows just when no twin was found, so the pointer holds until
        // it is used.
        FoundElement* twin = nullptr;
        for (std::size_t p : positions) {
            const AxRect fd = result[p].frame.value_or(AxRect{});
            if (std::abs(fd.midX() - fe.midX()) < 24 && std::abs(fd.midY() - fe.midY()) < 24) {
                twin = &result[p];
                break;
            }
        }
        if (!twin) {
            positions.push_back(result.size());
            result.push_back(std::move(e));
        } else if (e.depth >= twin->depth) {
            *twin = std::move(e);
        }
    }
    return result;
}

// Drops a "text" when a control with the same label has its centre within 4 points of its frame.
// For a button at 100, 100 sized 80 by 20, a text centred at 182, 110 goes and one at 185, 110
// stays. Headings and images are kept.
std::vector<FoundElement> ElementFinder::dropRepeatedTexts(std::vector<FoundElement> elements) {
    QHash<QString, std::vector<const FoundElement*>> anchors;
    for (const FoundElement& e : elements) {
        if (!isTextRole(e.role) && e.label)
            anchors[*e.label].push_back(&e);
    }
    // Marked first and moved afterwards, because anchors points into elements and would otherwise
    // lead to elements already moved from.
    std::vector<bool> drop(elements.size(), false);
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const FoundElement& t = elements[i];
        if (t.role != u"text" || !t.label)
            continue;
        const AxRect ft = t.frame.value_or(AxRect{});
        for (const FoundElement* a : anchors.value(*t.label)) {
            if (a->frame && contains(grown(*a->frame, 4), ft.midX(), ft.midY())) {
                drop[i] = true;
                break;
            }
        }
    }
    std::vector<FoundElement> kept;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (!drop[i])
            kept.push_back(std::move(elements[i]));
    }
    return kept;
}

// Drops elements that score 0 and sorts the rest. Without a role filter, texts, headings and
// images go behind all others whatever their score, so a button scoring 40 comes before a text
// scoring 100.
std::vector<FoundElement> ElementFinder::rank(std::vector<FoundElement> elements, const QString& query,
                                              bool roleFilter) {
    std::vector<std::pair<int, const FoundElement*>> scored;
    for (const FoundElement& e : elements) {
        const int s = matchScore(e, query);
        if (s > 0)
            scored.emplace_back(s, &e);
    }
    // Insertion sort: stable, and safe with the 4-point tolerance, which is not transitive.
    for (std::size_t i = 1; i < scored.size(); ++i) {
        auto item = scored[i];
        std::size_t j = i;
        while (j > 0 && before(item, scored[j - 1])) {
            scored[j] = scored[j - 1];
            --j;
        }
        scored[j] = item;
    }
    std::vector<FoundElement> ordered;
    std::vector<FoundElement> texts;
    for (const auto& [score, e] : scored) {
        if (!roleFilter && isTextRole(e->role))
            texts.push_back(*e);
        else
            ordered.push_back(*e);
    }
    ordered.insert(ordered.end(), texts.begin(), texts.end());
    return ordered;
}

// x and y give the centre, not the corner: a frame at 10, 20 sized 100 by 40 is reported as x 60,
// y 40, w 100, h 40. Flags appear just when they say something, so an element without "disabled"
// is enabled.
QJsonObject ElementFinder::elementObject(const FoundElement& element, int id) {
    QJsonObject o;
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("role"), element.role);
    const AxRect f = element.frame.value_or(AxRect{});
    const std::pair<const char*, double> numbers[] = {
        {"x", f.midX()}, {"y", f.midY()}, {"w", f.width}, {"h", f.height}};
    for (const auto& [key, value] : numbers) {
        if (auto n = TextRules::rounded(value))
            o.insert(QString::fromLatin1(key), qint64(*n));
    }
    if (element.label)
        o.insert(QStringLiteral("label"), *element.label);
    if (element.value)
        o.insert(QStringLiteral("value"), *element.value);
    if (!element.enabled)
        o.insert(QStringLiteral("disabled"), true);
    if (element.focused)
        o.insert(QStringLiteral("focused"), true);
    if (element.web)
        o.insert(QStringLiteral("web"), true);
    return o;
}

// Throws when there is no application or no window. lastFound is replaced here just before the
// reply is built, so those failures leave the earlier ids in place.
QJsonObject ElementFinder::doFind(const QJsonObject& request) {
    const QString query =
        TextRules::normalizeQuery(RequestFields::text(request, "query").value_or(QString()));
    QStringList roles;
    const QJsonValue rolesValue = request.value(QStringLiteral("roles"));
    if (rolesValue.isArray()) {
        for (const QJsonValue& r : rolesValue.toArray()) {
            if (r.isString())
                roles << r.toString();
        }
    }
    // Taken from the strings collected: an array without a string in it counts as no filter.
    const bool roleFilter = !roles.isEmpty();
    const bool includeText = RequestFields::boolean(request, "includeText").value_or(false);
    // Without "max", a query lists up to 12 elements and a plain listing up to 80; 0 or a negative
    // number is raised to 1.
    const std::int64_t max =
        std::max<std::int64_t>(1, RequestFields::integer(request, "max", query.isEmpty() ? 80 : 12));
    const double budgetMs = RequestFields::number(request, "budgetMs").value_or(900);
    const bool menus = RequestFields::boolean(request, "menus").value_or(false);

    const auto target = m_resolver.targetApp(request);
    if (!target)
        throw HelperError(QStringLiteral("no_front_app"));
    const bool enabledNow = m_reader.enableWebAccessibility(target->element, target->pid);
    const AxRef window = m_reader.frontWindow(target->element);
    if (!window)
        throw HelperError(QStringLiteral("no_window"));

    std::optional<AxRect> clipRect;
    const auto pos = AxReader::axPoint(m_reader.axCopy(window, QStringLiteral("AXPosition")));
    const auto size = AxReader::axSize(m_reader.axCopy(window, QStringLiteral("AXSize")));
    if (pos && size)
        clipRect = AxRect{pos->x, pos->y, size->width, size->height};

    // A query may match plain text, so texts are collected for it even when the caller did not ask
    // for them.
    const bool withText = includeText || !query.isEmpty();
    // Only what passes the filters can be listed, and only what shares a label with such an
    // element can change what is, so the walk reads the frames of those alone. The first find
    // after web content was switched on counts every element, so it reads them all.
    WalkInterest interest;
    // Must let through whatever the role filter and rank() below accept, or an element could be
    // listed without its frame having been read. It captures locals by reference and is meant for
    // this walk alone.
    interest.wanted = [&](const FoundElement& e) {
        return (roleMatches(e, roles) && (query.isEmpty() || matchScore(e, query) > 0)) ||
               (menus && e.role == u"menubaritem");
    };
    const WalkInterest* walkInterest = enabledNow ? nullptr : &interest;
    CollectResult walk = m_reader.collectElements(window, clipRect, withText, 4000, budgetMs, walkInterest);
    // So few elements suggest that the web content has not reached the tree yet. The second walk
    // gets the whole budget again: at the default 900 ms, both walks and the pause may add up to
    // 2150 ms.
    if (enabledNow && walk.items.size() <= 7) {
        m_reader.clock().sleepMs(350);
        walk = m_reader.collectElements(window, clipRect, withText, 4000, budgetMs);
    }
    std::vector<FoundElement> elements = std::move(walk.items);

    if (menus) {
        // The menu bar hangs from the application, not the window, so it needs a walk of its own,
        // without the window's clip rectangle and with small limits.
        if (AxRef bar = AxReader::axElement(m_reader.axCopy(target->element, QStringLiteral("AXMenuBar")))) {
            for (FoundElement& e : m_reader.collectElements(bar, std::nullopt, false, 60, 150).items) {
                if (e.role == u"menubaritem")
                    elements.push_back(std::move(e));
            }
        }
    }

    // Runs before the role filter, since a text is dropped because of a control beside it;
    // filtering for "text" first would remove those controls and let the repeats through.
    elements = dropRepeatedTexts(deduplicate(std::move(elements)));
    std::vector<FoundElement> filtered;
    for (FoundElement& e : elements) {
        if (roleMatches(e, roles))
            filtered.push_back(std::move(e));
    }
    if (!query.isEmpty())
        filtered = rank(std::move(filtered), query, roleFilter);

    // Counted before the cut, so the caller can see that 40 elements matched while 12 are listed.
    const std::size_t total = filtered.size();
    const std::size_t keep =
        std::min<std::size_t>({std::size_t(std::min<std::int64_t>(max, kMaxListed)), total});
    filtered.resize(keep);

    QJsonArray list;
    for (std::size_t i = 0; i < filtered.size(); ++i)
        list.append(elementObject(filtered[i], int(i)));
    // Saved after the list is built, because the move empties filtered; id n in the reply is index
    // n here.
    m_reader.state().lastFound = std::move(filtered);

    QJsonObject reply;
    reply.insert(QStringLiteral("elements"), list);
    reply.insert(QStringLiteral("total"), qint64(total));
    reply.insert(QStringLiteral("app"), m_reader.appName(target->pid));
    if (auto title =
            TextRules::clip(AxReader::axStr(m_reader.axCopy(window, QStringLiteral("AXTitle"))), 120))
        reply.insert(QStringLiteral("window"), *title);
    // Tells of the window walk alone; a menu bar walk that was cut short is not reported.
    if (walk.truncated)
        reply.insert(QStringLiteral("truncated"), true);
    return reply;
}

} // namespace tevra
