// The composer's text field on a real widget: Return and line breaks, input methods,
// growing and scrolling, text from the model, and paste and drop of files and pictures.

#include "ComposerTextView.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace tevra;

namespace {

struct Field {
    Field() {
        view.resize(320, 30);
        view.setOnSubmit([this] { ++submits; });
        view.setOnTextChanged([this](const QString& t) { model = t; });
        view.setOnPasteFiles([this](const QList<QUrl>& f) { files += f; });
        view.setOnPasteImage([this](const QByteArray& d) { images.append(d); });
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.setFocus();
    }
    static void turn() {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    ComposerTextView view;
    int submits = 0;
    QString model;
    QList<QUrl> files;
    QList<QByteArray> images;
};

} // namespace

TEST(ComposerTextView, ReturnSubmitsOnceOnTheNextTurnAndShiftOrAltReturnBreaksTheLine) {
    Field f;
    QTest::keyClicks(&f.view, "hello");
    EXPECT_EQ(f.model, "hello");
    QTest::keyClick(&f.view, Qt::Key_Return);
    EXPECT_EQ(f.submits, 0) << "the submit waits for the next turn";
    Field::turn();
    EXPECT_EQ(f.submits, 1);
    EXPECT_EQ(f.view.toPlainText(), "hello") << "Return inserts nothing";

    QTest::keyClick(&f.view, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClick(&f.view, Qt::Key_Enter, Qt::AltModifier);
    Field::turn();
    EXPECT_EQ(f.submits, 1);
    EXPECT_EQ(f.view.toPlainText(), "hello\n\n") << "plain line breaks, not line separators";
    EXPECT_EQ(f.model, "hello\n\n");
    f.view.undo();
    EXPECT_EQ(f.view.toPlainText(), "hello\n") << "a line break can be undone";
}

TEST(ComposerTextView, ReturnWhileAnInputMethodComposesIsTheInputMethods) {
    Field f;
    QInputMethodEvent preedit(QStringLiteral("にほ"), {});
    QApplication::sendEvent(&f.view, &preedit);
    ASSERT_TRUE(f.view.hasMarkedText());
    f.view.showText("from the model");
    EXPECT_NE(f.view.toPlainText(), "from the model") << "a composition is not broken";
    QTest::keyClick(&f.view, Qt::Key_Return);
    Field::turn();
    EXPECT_EQ(f.submits, 0);
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("日本"));
    QApplication::sendEvent(&f.view, &commit);
    EXPECT_FALSE(f.view.hasMarkedText());
    QTest::keyClick(&f.view, Qt::Key_Return);
    Field::turn();
    EXPECT_EQ(f.submits, 1);
}

TEST(ComposerTextView, GrowsFromOneLineToEightAndThenScrolls) {
    Field f;
    ComposerTextMeasure m;
    const double line = m.lineHeight(ComposerTextView::textFont());
    Field::turn();
    EXPECT_EQ(f.view.height(), int(std::ceil(line + 12)));
    f.view.showText("1\n2\n3");
    Field::turn();
    EXPECT_EQ(f.view.height(), int(std::ceil(3 * line + 12)));
    QStringList twenty;
    for (int i = 0; i < 20; ++i)
        twenty.append(QString::number(i));
    f.view.showText(twenty.join('\n'));
    Field::turn();
    const int capped = int(std::ceil(8 * line + 12));
    EXPECT_EQ(f.view.height(), capped);
    EXPECT_GT(f.view.verticalScrollBar()->maximum(), 0) << "the rest scrolls";
    f.view.showText("");
    Field::turn();
    EXPECT_EQ(f.view.height(), int(std::ceil(line + 12))) << "back to one line after a send";

    // A megabyte of text in lines still grows the field to its cap, and typing after it is edited
    // in place rather than laid out again whole.
    QString big;
    for (int i = 0; i < 10'000; ++i)
        big += QString(99, QLatin1Char('x')) + QLatin1Char('\n');
    f.view.showText(big);
    Field::turn();
    EXPECT_EQ(f.view.height(), capped);
    QTest::keyClicks(&f.view, "yz");
    EXPECT_TRUE(f.model.endsWith("yz"));
}

TEST(ComposerTextView, TheModelsTextReplacesTheFieldsPutsTheCaretAtTheEndAndClearsUndo) {
    Field f;
    QTest::keyClicks(&f.view, "draft of chat one");
    f.view.showText("chat two");
    EXPECT_EQ(f.view.toPlainText(), "chat two");
    EXPECT_EQ(f.view.textCursor().position(), 8);
    EXPECT_FALSE(f.view.document()->isUndoAvailable()) << "Undo cannot bring back the other chat's text";
    EXPECT_EQ(f.model, "draft of chat one") << "a replacement is not echoed to the model";

    // A model change during the field's own write lands on the next turn, once.
    int writes = 0;
    f.view.setOnTextChanged([&](const QString& t) {
        ++writes;
        f.view.showText(t.toUpper());
        f.view.showText(t.toUpper() + "!");
    });
    QTest::keyClicks(&f.view, "x");
    EXPECT_EQ(f.view.toPlainText(), "chat twox");
    Field::turn();
    EXPECT_EQ(f.view.toPlainText(), "CHAT TWOX!");
    EXPECT_EQ(writes, 1);
}

TEST(ComposerTextView, PasteAttachesFilesAndPicturesUnlessProseComesWithThePicture) {
    Field f;
    const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a");
    struct Case {
        const char* name;
        std::function<void(QMimeData&)> fill;
        int files;
        int images;
        QString inserted;
    };
    const QList<Case> cases = {
        {"file with picture and text",
         [&](QMimeData& m) {
             m.setUrls({QUrl::fromLocalFile("/tmp/a.txt")});
             m.setData("image/png", png);
             m.setText("words");
         },
         1, 0, ""},
        {"picture with a link",
         [&](QMimeData& m) {
             m.setData("image/png", png);
             m.setText(" https://x.org/a.png ");
         },
         0, 1, ""},
        {"picture with prose",
         [&](QMimeData& m) {
             m.setData("image/png", png);
             m.setText("A sentence.");
         },
         0, 0, "A sentence."},
        {"text only", [&](QMimeData& m) { m.setText("<b>plain</b>"); }, 0, 0, "<b>plain</b>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.view.clear();
        f.files.clear();
        f.images.clear();
        auto* data = new QMimeData;
        c.fill(*data);
        QApplication::clipboard()->setMimeData(data);
        f.view.paste();
        EXPECT_EQ(f.files.size(), c.files);
        EXPECT_EQ(f.images.size(), c.images);
        EXPECT_EQ(f.view.toPlainText(), c.inserted);
    }
}

TEST(ComposerTextView, DroppedFilesAndPicturesAttachAndDroppedTextIsInserted) {
    Field f;
    auto drop = [&](QMimeData* data) {
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f.view.viewport(), &enter);
        QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f.view.viewport(), &dropped);
        return dropped.isAccepted();
    };
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp/shot.png")});
    files.setData("image/png", QByteArray::fromHex("89504e47"));
    EXPECT_TRUE(drop(&files));
    ASSERT_EQ(f.files.size(), 1) << "an image file is attached as a file";
    QMimeData picture;
    picture.setData("image/png", QByteArray::fromHex("89504e47"));
    picture.setText("prose wins only on paste");
    EXPECT_TRUE(drop(&picture));
    EXPECT_EQ(f.images.size(), 1);
    QMimeData text;
    text.setText("dropped");
    drop(&text);
    EXPECT_EQ(f.view.toPlainText(), "dropped");
}

TEST(ComposerTextView, AFocusRequestWaitsForTheWindow) {
    QWidget window;
    auto* view = new ComposerTextView(&window);
    auto* other = new QTextEdit(&window);
    other->move(0, 100);
    view->setFocusToken(1);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    other->setFocus();
    view->setFocusToken(2);
    QTRY_VERIFY(view->hasFocus());
}
