/*
 * Checks the plain values behind the chats window and the signals its list model sends. The
 * filter, sheet and removal-text tests compare results directly. The model tests hand whole row
 * lists to setRows and watch which Qt signals come out, so they pin down how one list turns into
 * the next as well as the final rows. Small helpers turn id strings into rows and read the ids
 * back in model order.
 */
#include "ChatFilter.h"
#include "ChatListModel.h"
#include "ChatSheet.h"
#include "ModelCheck.h"
#include "RemoveConnectionText.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace tevra;

namespace {

ChatConnection connectionWithId(const QString& id) {
    ChatConnection c;
    c.id = id;
    return c;
}

// Folder and default preview are fixed, so two rows built from the same id hold the same values,
// and a lookup with ChatKey{"/w/App", id} finds them. A test that wants a changed row edits the
// view afterwards.
ChatListModel::Row row(const QString& id, const QString& preview = QStringLiteral("hi")) {
    ChatListModel::Row r;
    r.key = ChatKey{QStringLiteral("/w/App"), id};
    r.view.chat.sessionId = id;
    r.view.chat.preview = preview;
    return r;
}

QList<ChatListModel::Row> rows(const QStringList& ids) {
    QList<ChatListModel::Row> out;
    for (const QString& id : ids)
        out.append(row(id));
    return out;
}

QStringList ids(const ChatListModel& model) {
    QStringList out;
    for (const auto& r : model.rows())
        out << r.key.sessionId;
    return out;
}

} // namespace

TEST(ChatFilterTest, StoredTextAndTheFilterInForce) {
    EXPECT_EQ(ChatFilter::fromStorage(QStringLiteral("all")), ChatFilter::all());
    EXPECT_EQ(ChatFilter::fromStorage(QString()), ChatFilter::all());
    // Only the exact word "all" or an empty string selects everything; with a leading space the
    // text is taken as a connection id.
    EXPECT_EQ(ChatFilter::fromStorage(QStringLiteral(" all")), ChatFilter::connection(QStringLiteral(" all")))
        << "no trimming";
    EXPECT_EQ(ChatFilter::fromStorage(QStringLiteral("remote:k")),
              ChatFilter::connection(QStringLiteral("remote:k")));

    const QList<ChatConnection> list{connectionWithId("/w/App"), connectionWithId("remote:k")};
    EXPECT_EQ(ChatFilter::connection("remote:k").resolved(list), ChatFilter::connection("remote:k"));
    // A stored filter whose connection is no longer in the list falls back to all chats.
    EXPECT_EQ(ChatFilter::connection("/w/Gone").resolved(list), ChatFilter::all());
    EXPECT_EQ(ChatFilter::connection("k").resolved(list), ChatFilter::all()) << "the id is matched whole";
    EXPECT_EQ(ChatFilter::all().resolved({}), ChatFilter::all());
    EXPECT_NE(ChatFilter::connection("a"), ChatFilter::connection("b"));
}

TEST(ChatSheetTest, IdentitiesAndEquality) {
    // The kind is part of the id, so a link sheet and a phones sheet for the same connection "a"
    // stay distinct.
    EXPECT_EQ(ChatSheet::link("a").id(), QStringLiteral("link:a"));
    EXPECT_EQ(ChatSheet::phones("a").id(), QStringLiteral("phones:a"));
    EXPECT_EQ(ChatSheet::connectComputer().id(), QStringLiteral("connectComputer"));
    EXPECT_EQ(ChatSheet::logout().id(), QStringLiteral("logout"));
    EXPECT_NE(ChatSheet::link("a"), ChatSheet::phones("a"));
    EXPECT_NE(ChatSheet::link("a"), ChatSheet::link("b"));
    EXPECT_EQ(ChatSheet::link("a"), ChatSheet::link("a"));
}

TEST(RemoveConnectionTextTest, Wording) {
    struct Case {
        // Without a name the text says "This project" for a remote connection and "this folder"
        // for a local one.
        std::optional<QString> name;
        bool remote;
        // Changes the wording only for local connections: linked ones also leave the phones' list,
        // unlinked ones stay there until removed by hand. Both remote cases promise removal from
        // the phones.
        bool linked;
        QString text;
    };
    const QList<Case> cases{
        {std::nullopt, true, false,
         "This project is removed from this computer and from your phones. The project stays on its "
         "computer."},
        {QStringLiteral("API"), true, true,
         "API is removed from this computer and from your phones. The project stays on its computer."},
        {std::nullopt, false, true,
         "Tevra stops working on this folder from this computer and removes it from your phones. The folder "
         "and "
         "its "
         "files stay on this computer."},
        {QStringLiteral("site"), false, false,
         "Tevra stops working on site from this computer. The folder and its files stay; your phones keep it "
         "in "
         "their "
         "list until you remove it there."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RemoveConnectionText::message(c.name, c.remote, c.linked), c.text);
}

TEST(ChatListModelTest, SameRowsSendNothingAndChangedRowsOneSignalPerRun) {
    ChatListModel model;
    const tevra::test::ModelCheck check(&model);
    model.setRows(rows({"a", "b", "c", "d", "e"}));
    // The spies are created after the first fill, so its signals are not counted.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    model.setRows(rows({"a", "b", "c", "d", "e"}));
    EXPECT_EQ(changed.size(), 0);

    auto next = rows({"a", "b", "c", "d", "e"});
    // Rows 1 and 2 are neighbours and share one signal spanning 1 to 2. Row 3 is unchanged and
    // breaks the run, so row 4 gets its own.
    next[1].view.unread = 2;
    next[2].view.unread = 1;
    next[4].view.selected = true;
    model.setRows(next);
    // ASSERT rather than EXPECT, because the lines below index into the spy and need both entries
    // to exist.
    ASSERT_EQ(changed.size(), 2);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), 2);
    EXPECT_EQ(changed[1][0].toModelIndex().row(), 4);
    EXPECT_EQ(reset.size(), 0);
}

TEST(ChatListModelTest, ACommonChangeMovesInsertsOrRemovesRows) {
    ChatListModel model;
    const tevra::test::ModelCheck check(&model);
    model.setRows(rows({"a", "b", "c", "d"}));
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // A new message lifts "c" to the top, with a new preview.
    auto next = rows({"c", "a", "b", "d"});
    next[0].view.chat.preview = QStringLiteral("new");
    model.setRows(next);
    EXPECT_EQ(moved.size(), 1);
    EXPECT_EQ(ids(model), (QStringList{"c", "a", "b", "d"}));
    ASSERT_EQ(changed.size(), 1);
    // The changed row is reported at its new place, 0, not at its old place, 2, so the data signal
    // has to follow the move.
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 0);
    EXPECT_EQ(model.rowOf(ChatKey{"/w/App", "b"}), 2);

    // Down again, to the end.
    model.setRows(rows({"a", "b", "d", "c"}));
    // The spy counts from the start of the test, so 2 means this step added a single move.
    EXPECT_EQ(moved.size(), 2);
    EXPECT_EQ(ids(model), (QStringList{"a", "b", "d", "c"}));

    model.setRows(rows({"n", "a", "b", "d", "c"}));
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    model.setRows(rows({"n", "a", "d", "c"}));
    ASSERT_EQ(removed.size(), 1);
    // Argument 1 is the first removed row: "b" stood at 2 in n, a, b, d, c.
    EXPECT_EQ(removed[0][1].toInt(), 2);
    EXPECT_EQ(model.rowOf(ChatKey{"/w/App", "b"}), std::nullopt);
    EXPECT_EQ(reset.size(), 0);

    // Anything else starts over.
    model.setRows(rows({"x", "c", "y"}));
    EXPECT_EQ(reset.size(), 1);
    EXPECT_EQ(ids(model), (QStringList{"x", "c", "y"}));
    model.setRows({});
    EXPECT_EQ(model.rowCount(), 0);
    model.setRows(rows({"z"}));
    EXPECT_EQ(ids(model), QStringList{"z"});
}

TEST(ChatListModelTest, RandomChangesAlwaysEndInTheRowsGiven) {
    // Whatever path the model takes, a view that follows its signals sees the new rows.
    ChatListModel model;
    const tevra::test::ModelCheck check(&model);
    // Built from the signals alone, as a view would do it, and compared with the model after each
    // round.
    QStringList shadow;
    // Reads the new rows from the model, so they must already be in place when rowsInserted is
    // sent. Going upwards keeps each insert position valid.
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int first, int last) {
        for (int i = first; i <= last; ++i)
            shadow.insert(i, model.row(i).key.sessionId);
    });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&](const QModelIndex&, int first, int last) {
        shadow.remove(first, last - first + 1);
    });
    // Qt gives the destination as counted before the row is taken out, so a downward move is one
    // less: row 0 to the end of four arrives as 4 and becomes move(0, 3). The handler shifts a
    // single row and ignores the end of the range.
    QObject::connect(&model, &QAbstractItemModel::rowsMoved,
                     [&](const QModelIndex&, int from, int, const QModelIndex&, int to) {
                         shadow.move(from, to > from ? to - 1 : to);
                     });
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { shadow = ids(model); });
    quint32 seed = 7;
    // A fixed seed repeats the same sequence on each run. The sum wraps at 32 bits, and the shift
    // drops the low bits, which repeat after very few steps and would make the choice modulo 4
    // cycle.
    auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    QStringList current;
    // Each of the 400 rounds removes at most one row, so at least 200 remain. The prefix keeps
    // these ids apart from the round numbers inserted later.
    for (int i = 0; i < 600; ++i)
        current << QStringLiteral("seed-%1").arg(i);
    model.setRows(rows(current));
    for (int round = 0; round < 400; ++round) {
        QStringList list = current;
        switch (next() % 4) {
        case 0:
            // The extra 1 lets the new row also land after the last one.
            list.insert(int(next() % (list.size() + 1)), QString::number(round));
            break;
        case 1:
            if (!list.isEmpty())
                list.removeAt(int(next() % list.size()));
            break;
        case 2:
            if (!list.isEmpty())
                list.move(int(next() % list.size()), 0);
            break;
        default:
            // Swapping the two ends of a long list cannot be done by one insert, removal or move.
            if (list.size() > 1)
                list.swapItemsAt(0, list.size() - 1);
            break;
        }
        model.setRows(rows(list));
        current = list;
        ASSERT_EQ(ids(model), current);
        ASSERT_EQ(shadow, current) << "round " << round;
        // Every row is found where it stands, however the index was kept.
        if (round % 3 == 0) {
            // Lookups happen only in rounds 0, 3, 6 and so on, so changes from several rounds pile
            // up before rowOf is asked again.
            for (int i = 0; i < current.size(); ++i)
                ASSERT_EQ(model.rowOf(ChatKey{"/w/App", current[i]}), i) << "round " << round;
            ASSERT_EQ(model.rowOf(ChatKey{"/w/App", "gone"}), std::nullopt);
        }
    }
}
