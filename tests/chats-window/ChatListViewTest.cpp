// The chat list's view finds, places, scrolls to and draws its rows by arithmetic, without
// QListView's layout of every row. QListView itself, set up as the chat list's view is and
// showing the same model, is the reference: every answer and every pixel must be its.
#include "ChatListView.h"
#include "ChatListModel.h"
#include "ChatRowDelegate.h"

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <vector>

using namespace tevra;

namespace {

QList<ChatListModel::Row> makeRows(int count) {
    QList<ChatListModel::Row> rows;
    for (int i = 0; i < count; ++i) {
        ChatSummary chat;
        chat.sessionId = QStringLiteral("s%1").arg(i);
        chat.agentType = i % 3 ? QStringLiteral("claude") : QStringLiteral("codex");
        chat.title = QStringLiteral("Chat %1").arg(i);
        chat.preview = QStringLiteral("What was said in chat %1").arg(i);
        chat.lastMessageAt = 1'699'000'000'000.0 - i * 60'000.0;
        ChatRowView view{chat,
                         i == 2,
                         i % 5,
                         std::nullopt,
                         QDateTime::fromMSecsSinceEpoch(1'699'000'000'000, Qt::UTC),
                         QStringLiteral("App")};
        rows.append(ChatListModel::Row{ChatKey{QStringLiteral("/w/App"), chat.sessionId}, view});
    }
    return rows;
}

// QListView with the chat list view's settings and a delegate of its own.
class Reference : public QListView {
public:
    explicit Reference(ChatListModel* model) {
        setModel(model);
        setItemDelegate(new ChatRowDelegate(model, this));
        setUniformItemSizes(true);
        setSelectionMode(QAbstractItemView::NoSelection);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        verticalScrollBar()->setSingleStep(ChatRowView::kHeight / 2);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFrameShape(QFrame::NoFrame);
        setAutoFillBackground(false);
        viewport()->setAutoFillBackground(false);
        setViewportMargins(0, 0, 0, 12);
    }
    int move(int action) { return moveCursor(CursorAction(action), Qt::NoModifier).row(); }
};

class Probe : public ChatListView {
public:
    using ChatListView::ChatListView;
    int move(int action) { return moveCursor(CursorAction(action), Qt::NoModifier).row(); }
    // Every key move QListView knows.
    static std::vector<int> actions() {
        return {MoveUp,  MoveDown,   MoveLeft,     MoveRight, MoveHome,
                MoveEnd, MovePageUp, MovePageDown, MoveNext,  MovePrevious};
    }
};

void settle() {
    for (int i = 0; i < 4; ++i)
        QApplication::processEvents();
}

// The scroll bar, the rectangle of sampled rows and the row found at sampled points.
std::string geometry(QAbstractItemView* view) {
    const QAbstractItemModel* model = view->model();
    const int n = model->rowCount();
    const QScrollBar* bar = view->verticalScrollBar();
    QStringList out{QStringLiteral("range %1..%2 page %3 step %4 value %5 shown %6")
                        .arg(bar->minimum())
                        .arg(bar->maximum())
                        .arg(bar->pageStep())
                        .arg(bar->singleStep())
                        .arg(bar->value())
                        .arg(bar->isVisibleTo(view))};
    for (const int row : {0, 1, 2, n / 2, n - 2, n - 1, n}) {
        const QRect r = view->visualRect(model->index(row, 0));
        out << QStringLiteral("row %1 at %2,%3 %4x%5")
                   .arg(row)
                   .arg(r.x())
                   .arg(r.y())
                   .arg(r.width())
                   .arg(r.height());
    }
    const QSize room = view->viewport()->size();
    for (const int y : {0, 1, 51, 52, 53, 54, 105, 106, room.height() / 2, room.height() - 1}) {
        for (const int x : {0, room.width() / 2, room.width() - 1}) {
            const QModelIndex at = view->indexAt(QPoint(x, y));
            out << QStringLiteral("(%1,%2) row %3").arg(x).arg(y).arg(at.isValid() ? at.row() : -1);
        }
    }
    return out.join(QStringLiteral("; ")).toStdString();
}

// What the accessibility bridge gives a screen reader: the rows and where they stand.
std::string accessible(QAbstractItemView* view) {
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
    if (!list)
        return "none";
    QStringList out{QStringLiteral("role %1 children %2").arg(int(list->role())).arg(list->childCount())};
    const QPoint origin = view->viewport()->mapToGlobal(QPoint(0, 0));
    for (int i = 0; i < std::min(list->childCount(), 12); ++i) {
        QAccessibleInterface* row = list->child(i);
        if (!row)
            continue;
        const QRect r = row->rect().translated(-origin);
        out << QStringLiteral("%1 \"%2\" %3,%4 %5x%6 %7")
                   .arg(i)
                   .arg(row->text(QAccessible::Name))
                   .arg(r.x())
                   .arg(r.y())
                   .arg(r.width())
                   .arg(r.height())
                   .arg(row->state().invisible);
    }
    if (QAccessibleInterface* at = list->childAt(origin.x() + 10, origin.y() + 60))
        out << QStringLiteral("at 10,60: \"%1\"").arg(at->text(QAccessible::Name));
    return out.join(QStringLiteral("; ")).toStdString();
}

QImage drawn(QAbstractItemView* view) {
    QImage image(view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    view->viewport()->render(&painter);
    return image;
}

struct Case {
    const char* what;
    int rows;
    QSize size;
    Qt::LayoutDirection direction = Qt::LeftToRight;
};

} // namespace

// Every row's place, the scroll range, scrolling to rows, moving the current row by every
// key QListView knows and the drawn rows, in lists of several lengths and rooms, before and
// after the model shows others of its rows (a reset, as another filter or a search makes).
TEST(ChatListViewTest, RowsStandAndMoveAsQListViewPutsThem) {
    const std::vector<Case> cases{
        {"no rows", 0, {300, 500}},
        {"one row", 1, {300, 500}},
        {"rows that just fit", 9, {300, 500}},
        {"one row more than fits", 10, {300, 500}},
        {"many rows", 400, {300, 500}},
        {"many rows, right to left, wider", 400, {420, 760}, Qt::RightToLeft},
        {"a room lower than a row", 3000, {260, 40}},
    };
    for (const Case& c : cases) {
        ChatListModel model;
        model.setRows(makeRows(c.rows));
        Probe view(&model);
        Reference reference(&model);
        for (QAbstractItemView* v :
             {static_cast<QAbstractItemView*>(&view), static_cast<QAbstractItemView*>(&reference)}) {
            v->setLayoutDirection(c.direction);
            v->resize(c.size);
            v->show();
        }
        settle();
        for (const char* shown : {"all rows", "every third row", "all rows again"}) {
            if (shown[0] == 'e') {
                std::vector<int> some;
                for (int i = 0; i < c.rows; i += 3)
                    some.push_back(i);
                model.showHeld(std::move(some), false);
            } else {
                model.showAllHeld();
            }
            settle();
            const std::string where = std::string(c.what) + ", " + shown;
            const int n = model.rowCount();
            const int max = reference.verticalScrollBar()->maximum();
            for (const int scroll : {0, 1, max / 3, max}) {
                view.verticalScrollBar()->setValue(scroll);
                reference.verticalScrollBar()->setValue(scroll);
                ASSERT_EQ(geometry(&view), geometry(&reference)) << where << ", scrolled to " << scroll;
                EXPECT_EQ(drawn(&view), drawn(&reference)) << where << ", scrolled to " << scroll;
                EXPECT_EQ(accessible(&view), accessible(&reference)) << where << ", scrolled to " << scroll;
            }
            for (const int row : {0, 1, n / 2, n - 1}) {
                if (row < 0 || row >= n)
                    continue;
                for (const auto hint :
                     {QAbstractItemView::EnsureVisible, QAbstractItemView::PositionAtTop,
                      QAbstractItemView::PositionAtBottom, QAbstractItemView::PositionAtCenter}) {
                    for (const int from : {0, max / 2, max}) {
                        view.verticalScrollBar()->setValue(from);
                        reference.verticalScrollBar()->setValue(from);
                        view.scrollTo(model.index(row), hint);
                        reference.scrollTo(model.index(row), hint);
                        EXPECT_EQ(view.verticalScrollBar()->value(), reference.verticalScrollBar()->value())
                            << where << ": row " << row << " hint " << int(hint) << " from " << from;
                    }
                }
            }
            for (const int row : {-1, 0, 1, n / 2, n - 2, n - 1}) {
                if (row >= n)
                    continue;
                for (const int scroll : {0, max / 2}) {
                    view.verticalScrollBar()->setValue(scroll);
                    reference.verticalScrollBar()->setValue(scroll);
                    for (const int action : Probe::actions()) {
                        view.setCurrentIndex(row < 0 ? QModelIndex() : model.index(row));
                        reference.setCurrentIndex(row < 0 ? QModelIndex() : model.index(row));
                        EXPECT_EQ(view.move(action), reference.move(action))
                            << where << ": from row " << row << " scrolled to " << scroll << " action "
                            << action;
                    }
                }
            }
        }
    }
}

// Rows drawn are kept a few screens' worth, the longest unseen going first: after scrolling
// through far more rows than are kept, the list still draws what a fresh list draws, rows it
// keeps and rows it draws again alike, and keeps no more than its bound.
TEST(ChatListViewTest, DrawingsKeptAcrossALongScrollStayBoundedAndRight) {
    ChatListModel model;
    model.setRows(makeRows(int(ChatRowDelegate::kKept) * 3));
    Reference view(&model);
    view.resize(300, 500);
    view.show();
    settle();
    auto* delegate = static_cast<ChatRowDelegate*>(view.itemDelegate());
    QScrollBar* bar = view.verticalScrollBar();
    const int page = view.viewport()->height();
    for (int at = 0; at <= bar->maximum(); at += page) {
        bar->setValue(at);
        drawn(&view);
        EXPECT_LE(delegate->keptRows(), ChatRowDelegate::kKept);
    }
    EXPECT_EQ(delegate->keptRows(), ChatRowDelegate::kKept);
    // Back and forth over kept and dropped rows, each compared with a list drawing afresh.
    for (const int at : {bar->maximum(), bar->maximum() - 3 * page, 0, page / 2, bar->maximum() / 2}) {
        bar->setValue(at);
        const QImage shown = drawn(&view);
        Reference fresh(&model);
        fresh.resize(view.size());
        fresh.show();
        settle();
        fresh.verticalScrollBar()->setValue(at);
        EXPECT_EQ(shown, drawn(&fresh)) << "scrolled to " << at;
    }
}
