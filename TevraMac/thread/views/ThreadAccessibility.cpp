/*
 * Exposes the thread to screen readers: Qt asks the factory here for an interface by class name
 * and gets one for the row container, a message row or a text block. Rows and blocks share a base
 * that answers name and text queries from the string a subclass supplies. Chunks still pending in
 * the thread view are applied before that string or the links are read, so a query can change the
 * documents. A block also owns the interfaces of its links and rebuilds them when its document's
 * revision has changed.
 */
#include "ThreadAccessibility.h"

#include "ChatSummary.h"
#include "ChatThreadView.h"
#include "ChatTime.h"
#include "HostText.h"
#include "MessageRow.h"
#include "TextBlockView.h"

#include <QAbstractTextDocumentLayout>
#include <QLocale>
#include <QPointer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

namespace tevra {

PlainTextAccessible::PlainTextAccessible(QWidget* widget, QAccessible::Role role)
    : QAccessibleWidget(widget, role) {}

// The cast matters: with two base classes the Text interface sits at its own address in the
// object, and the caller gets a bare void pointer that it reads as that type.
void* PlainTextAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QString PlainTextAccessible::text(QAccessible::Text t) const {
    if (t == QAccessible::Name) {
        const QString own = QAccessibleWidget::text(t);
        return HostText::spoken(own.isEmpty() ? plainText() : own);
    }
    return QAccessibleWidget::text(t);
}

void PlainTextAccessible::selection(int, int* startOffset, int* endOffset) const {
    *startOffset = 0;
    *endOffset = 0;
}

QString PlainTextAccessible::text(int startOffset, int endOffset) const {
    const QString all = plainText();
    const int start = std::clamp(startOffset, 0, int(all.size()));
    // A negative end means up to the end of the text. The end is never below the start, so with 10
    // characters (4, 20) reads 4 to 10 and (7, 3) reads nothing.
    const int end = endOffset < 0 ? int(all.size()) : std::clamp(endOffset, start, int(all.size()));
    return HostText::spoken(all.mid(start, end - start));
}

int PlainTextAccessible::characterCount() const {
    return int(plainText().size());
}

QRect PlainTextAccessible::characterRect(int) const {
    return rect();
}

int PlainTextAccessible::offsetAtPoint(const QPoint&) const {
    return -1;
}

QString PlainTextAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
    *startOffset = offset;
    *endOffset = offset;
    return {};
}

namespace {
// A screen reader reads what the thread holds now, also a chunk still waiting for the next
// frame to be drawn.
void takeInPending(const QWidget* widget) {
    if (ChatThreadView* view = ChatThreadView::showing(widget))
        view->applyPending();
}
} // namespace

// --- message rows ---

MessageRowAccessible::MessageRowAccessible(MessageRow* row)
    : PlainTextAccessible(row, QAccessible::ListItem) {}

MessageRow* MessageRowAccessible::row() const {
    return static_cast<MessageRow*>(widget());
}

QString MessageRowAccessible::wordsOf(const MessageRow* row) {
    QList<TextBlockView*> blocks = row->findChildren<TextBlockView*>();
    QList<std::pair<QPoint, TextBlockView*>> placed;
    placed.reserve(blocks.size());
    for (TextBlockView* b : blocks) {
        // isHidden() looks at the block's own flag, so a row whose window is not on screen still
        // gives its words.
        if (!b->isHidden())
            placed.append({b->mapTo(row, QPoint(0, 0)), b});
    }
    // Reading order: top to bottom, then left to right (a table's cells row by row).
    std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) {
        // Positions are in the row's coordinates, so blocks nested at different depths compare.
        // Blocks at (0, 40), (120, 40) and (0, 10) come out as third, first, second. Only equal
        // tops count as side by side, and blocks at the same point keep the order they were found
        // in.
        return a.first.y() != b.first.y() ? a.first.y() < b.first.y() : a.first.x() < b.first.x();
    });
    QStringList lines;
    for (const auto& p : placed) {
        const QString t = p.second->plainText();
        if (!t.trimmed().isEmpty())
            lines << t;
    }
    // A row without visible text still has words: those of the message itself.
    if (lines.isEmpty())
        return row->data().message.text;
    return lines.join(u'\n');
}

// Joins author, time and state, leaving out what does not apply: a user's message on its way reads
// "You · 14:05 · sending", a failed one "You · 14:05 · not sent".
QString MessageRowAccessible::describe(const MessageRow* row) {
    const MessageRowData& data = row->data();
    QString who;
    switch (data.kind()) {
    case MessageRowData::Kind::user:
        who = QStringLiteral("You");
        break;
    case MessageRowData::Kind::system:
        who = QStringLiteral("Notice");
        break;
    case MessageRowData::Kind::answer: {
        // The chat's agent, as the detail names it on its thread; else the plain word.
        for (const QObject* o = row; o; o = o->parent()) {
            // The nearest object with a name wins, the row itself included; one without the
            // property gives an invalid value and the walk goes on.
            const QVariant agent = o->property("tevraAgentName");
            if (agent.isValid() && !agent.toString().isEmpty()) {
                who = agent.toString();
                break;
            }
        }
        if (who.isEmpty())
            who = QStringLiteral("Agent");
        break;
    }
    }
    QStringList parts{who};
    if (!row->timeText().isEmpty())
        parts << row->timeText();
    if (data.kind() == MessageRowData::Kind::user && data.message.isSending())
        parts << QStringLiteral("sending");
    if (data.message.isFailed())
        parts << (data.kind() == MessageRowData::Kind::user ? QStringLiteral("not sent")
                                                            : QStringLiteral("failed"));
    return parts.join(QStringLiteral(" · "));
}

QString MessageRowAccessible::plainText() const {
    takeInPending(row());
    return wordsOf(row());
}

QString MessageRowAccessible::text(QAccessible::Text t) const {
    takeInPending(row());
    if (t == QAccessible::Description)
        return describe(row());
    return PlainTextAccessible::text(t);
}

// --- text blocks and their links ---

class TextLinkAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // Text, address and positions are copied from one revision of the document; after an edit
    // refreshLinks() replaces the whole object.
    TextLinkAccessible(TextBlockView* view, QString text, QString href, int start, int end)
        : view_(view), text_(std::move(text)), href_(std::move(href)), start_(start), end_(end) {}

    bool isValid() const override { return !view_.isNull(); }
    // A link is no QObject, so Qt cannot find its interface from an object; it has to be
    // registered and looked up by id.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        return view_ && view_->window() ? view_->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(view_.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return HostText::spoken(text_);
        if (t == QAccessible::Description || t == QAccessible::Value)
            return HostText::spoken(href_);
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!view_)
            return {};
        const QTextDocument* doc = view_->document();
        const QTextBlock block = doc->findBlock(start_);
        const QTextLayout* layout = block.layout();
        const QRectF blockRect = doc->documentLayout()->blockBoundingRect(block);
        if (!layout || layout->lineCount() == 0)
            return QRect(view_->mapToGlobal(QPoint(0, 0)), view_->size());
        const int at = start_ - block.position();
        const QTextLine line = layout->lineForTextPosition(at);
        if (!line.isValid())
            return QRect(view_->mapToGlobal(QPoint(0, 0)), view_->size());
        const qreal x0 = line.cursorToX(at);
        // A wrapped link is cut at the end of its first line. With the block at 100, the link from
        // 120 to 150 and a line that starts at 10 with 25 characters, at is 20 and endAt is
        // min(50, 35) = 35.
        const int endAt = std::min(end_ - block.position(), line.textStart() + line.textLength());
        const qreal x1 = line.cursorToX(endAt);
        // In right-to-left text the end can lie left of the start, so the smaller x is the left
        // edge.
        const QRectF r(blockRect.left() + std::min(x0, x1), blockRect.top() + line.y(), std::abs(x1 - x0),
                       line.height());
        // Takes document coordinates as widget coordinates, which fits as long as the view draws
        // its text from its top left corner.
        return QRect(view_->mapToGlobal(r.topLeft().toPoint()), r.size().toSize());
    }
    QAccessible::Role role() const override { return QAccessible::Link; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.linked = true;
        s.traversed = false;
        if (!view_ || !view_->isVisible())
            s.invisible = true;
        if (view_ && view_->linksFocusable()) {
            s.focusable = true;
            // The view itself keeps the keyboard focus while Tab moves over its links, so the link
            // is recognised by its start position.
            s.focused = view_->hasFocus() && view_->focusedLinkStart() == start_;
        }
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        // The chat's link policy decides, as for a click.
        if (name == pressAction() && view_)
            view_->activateLink(QUrl(href_));
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    int start() const { return start_; }

private:
    // The interface sits in Qt's registry and can be asked after the widget is gone; the pointer
    // is then null and isValid() says no.
    QPointer<TextBlockView> view_;
    QString text_;
    QString href_;
    int start_;
    int end_;
};

TextBlockAccessible::TextBlockAccessible(TextBlockView* view)
    : PlainTextAccessible(view, QAccessible::StaticText) {}

// The links were registered by hand, so they have to be removed from the registry here.
TextBlockAccessible::~TextBlockAccessible() {
    for (QAccessible::Id id : std::as_const(linkIds_))
        QAccessible::deleteAccessibleInterface(id);
}

TextBlockView* TextBlockAccessible::view() const {
    return static_cast<TextBlockView*>(widget());
}

QString TextBlockAccessible::plainText() const {
    takeInPending(view());
    return view()->plainText();
}

QAccessible::State TextBlockAccessible::state() const {
    QAccessible::State s = PlainTextAccessible::state();
    s.selectableText = true;
    s.readOnly = true;
    return s;
}

void TextBlockAccessible::refreshLinks() const {
    // Comes before the comparison, so that a pending chunk that changes the document counts as a
    // new revision.
    takeInPending(view());
    const QTextDocument* doc = view()->document();
    // An unchanged document keeps its link ids. A rebuild deletes the old interfaces, so pointers
    // to them must not be held across an edit. The starting value of -1 matches no revision, so
    // the first call builds the list.
    if (revision_ == doc->revision())
        return;
    revision_ = doc->revision();
    for (QAccessible::Id id : std::as_const(linkIds_))
        QAccessible::deleteAccessibleInterface(id);
    linkIds_.clear();
    for (const TextBlockView::Link& link : view()->links())
        linkIds_.append(QAccessible::registerAccessibleInterface(
            new TextLinkAccessible(view(), link.text, link.href, link.start, link.end)));
}

int TextBlockAccessible::childCount() const {
    refreshLinks();
    return QAccessibleWidget::childCount() + int(linkIds_.size());
}

QAccessibleInterface* TextBlockAccessible::child(int index) const {
    refreshLinks();
    // Child widgets come first, links after them: with 2 widgets and 3 links, index 4 is the link
    // at 2 and index 5 gives null.
    const int own = QAccessibleWidget::childCount();
    if (index < own)
        return QAccessibleWidget::child(index);
    if (index - own < linkIds_.size())
        return QAccessible::accessibleInterface(linkIds_.at(index - own));
    return nullptr;
}

int TextBlockAccessible::indexOfChild(const QAccessibleInterface* child) const {
    const int own = QAccessibleWidget::indexOfChild(child);
    if (own >= 0 || !child)
        return own;
    refreshLinks();
    const QAccessible::Id id = QAccessible::uniqueId(const_cast<QAccessibleInterface*>(child));
    const int at = int(linkIds_.indexOf(id));
    return at < 0 ? -1 : QAccessibleWidget::childCount() + at;
}

namespace Accessibility {

namespace {
// Qt tries an object's class name and then those of its base classes, so many widgets can arrive
// as "QWidget"; the object name picks out the one meant. The names include the namespace and must
// follow a renamed class. Null lets Qt go on looking elsewhere.
QAccessibleInterface* factory(const QString& className, QObject* object) {
    // The widget that holds the rows: a list to a screen reader, so its messages are the
    // items of one list ("Messages") and not items standing alone.
    if (className == QLatin1String("QWidget") && object->objectName() == QLatin1String("threadContent"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::List,
                                     QStringLiteral("Messages"));
    if (className == QLatin1String("tevra::MessageRow"))
        return new MessageRowAccessible(static_cast<MessageRow*>(object));
    if (className == QLatin1String("tevra::TextBlockView"))
        return new TextBlockAccessible(static_cast<TextBlockView*>(object));
    return nullptr;
}
} // namespace

void linkFocused(TextBlockView* view, int start) {
    if (!QAccessible::isActive())
        return;
    QAccessibleInterface* block = QAccessible::queryAccessibleInterface(view);
    const int n = block ? block->childCount() : 0;
    // Counting the children has refreshed the links, so start must be a position in the current
    // document. Child widgets fail the cast and are passed over; without a match nothing is sent.
    for (int i = 0; i < n; ++i) {
        auto* link = dynamic_cast<TextLinkAccessible*>(block->child(i));
        if (link && link->start() == start) {
            QAccessibleEvent focused(link, QAccessible::Focus);
            QAccessible::updateAccessibility(&focused);
            return;
        }
    }
}

void installThread() {
    // The initialiser of the static runs once, so further calls do not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

} // namespace Accessibility

} // namespace tevra
