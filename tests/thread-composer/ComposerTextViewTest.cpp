// The composer's text field on a real widget: Return and line breaks, input methods,
// growing and scrolling, text from the model, and paste and drop of files and pictures.

#include "ComposerTextView.h"
#include "ComposerGrab.h"
#include "ComposerTextAccessible.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using namespace tevra;

namespace {

// Keyboard, clipboard, drag and input-method events go to a shown field, and the outcome is read
// from the view and from what Field's callbacks recorded. Work that the view leaves to the event
// loop, such as a submit or a new height, can be checked only after turn(). The tests with long
// paragraphs deal with two ways of counting: document positions include the soft breaks between
// layout runs, the user's offsets do not, and the test converts between them before comparing. The
// last test also puts a process-wide accessibility handler in place, which writes through the
// shared heard pointer and has to be taken down before the list it points to goes away.
struct Field {
    // The callbacks capture this, so a Field has to stay where it was built for as long as its
    // view lives.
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
    // Several passes give work that was itself queued by queued work a chance to run before the
    // caller checks.
    static void turn() {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    ComposerTextView view;
    int submits = 0;
    // The last text the view reported. Edits and undo update it but showText does not, so it can
    // differ from what the view shows.
    QString model;
    QList<QUrl> files;
    QList<QByteArray> images;
};

} // namespace

TEST(ComposerTextView, ReturnSubmitsOnceOnTheNextTurnAndShiftOrAltReturnBreaksTheLine) {
    Field f;
    QTest::keyClicks(&f.view, "hello");
    EXPECT_EQ(f.model, "hello");
    // keyClick delivers the key before it returns, so a count of zero right after it shows that
    // the submit was queued and not run inside the key handler.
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
    // The two breaks are separate undo steps, so one undo takes back only the second.
    f.view.undo();
    EXPECT_EQ(f.view.toPlainText(), "hello\n") << "a line break can be undone";
}

TEST(ComposerTextView, ReturnWhileAnInputMethodComposesIsTheInputMethods) {
    Field f;
    // This event has preedit text and no commit string, so the composition stays open until the
    // commit below.
    QInputMethodEvent preedit(QStringLiteral("にほ"), {});
    QApplication::sendEvent(&f.view, &preedit);
    ASSERT_TRUE(f.view.hasMarkedText());
    f.view.showText("from the model");
    EXPECT_NE(f.view.toPlainText(), "from the model") << "a composition is not broken";
    QTest::keyClick(&f.view, Qt::Key_Return);
    Field::turn();
    EXPECT_EQ(f.submits, 0);
    // An empty preedit with a commit string ends the composition, after which the same Return
    // submits again.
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
    // Expected heights use the field's own font and measure, so they hold for whatever font is
    // installed. The height is the number of lines times the line height, plus 12, rounded up:
    // three lines of 17.5 give 52.5 + 12 = 64.5, so 65.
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
    // Twenty lines are loaded but only eight count: with a line height of 17.5 the cap is 140 + 12
    // = 152.
    const int capped = int(std::ceil(8 * line + 12));
    EXPECT_EQ(f.view.height(), capped);
    EXPECT_GT(f.view.verticalScrollBar()->maximum(), 0) << "the rest scrolls";
    f.view.showText("");
    Field::turn();
    EXPECT_EQ(f.view.height(), int(std::ceil(line + 12))) << "back to one line after a send";

    // A megabyte of text in lines still grows the field to its cap, and typing after it is edited
    // in place rather than laid out again whole.
    QString big;
    // Each line is 99 letters and a line break, so 10,000 of them make 1,000,000 characters.
    for (int i = 0; i < 10'000; ++i)
        big += QString(99, QLatin1Char('x')) + QLatin1Char('\n');
    f.view.showText(big);
    Field::turn();
    EXPECT_EQ(f.view.height(), capped);
    // showText left the caret at the end, so the keys land behind the last line break.
    QTest::keyClicks(&f.view, "yz");
    EXPECT_TRUE(f.model.endsWith("yz"));
}

TEST(ComposerTextView, TheModelsTextReplacesTheFieldsPutsTheCaretAtTheEndAndClearsUndo) {
    Field f;
    QTest::keyClicks(&f.view, "draft of chat one");
    f.view.showText("chat two");
    EXPECT_EQ(f.view.toPlainText(), "chat two");
    // The caret stands behind the eight characters of "chat two".
    EXPECT_EQ(f.view.textCursor().position(), 8);
    EXPECT_FALSE(f.view.document()->isUndoAvailable()) << "Undo cannot bring back the other chat's text";
    EXPECT_EQ(f.model, "draft of chat one") << "a replacement is not echoed to the model";

    // A model change during the field's own write lands on the next turn, once.
    int writes = 0;
    // This takes the place of Field's recorder, so f.model no longer changes. The callback calls
    // showText twice while the view is still reporting an edit. Both calls wait, and the later one
    // wins: "chat twox" stays until the turn and then becomes "CHAT TWOX!".
    f.view.setOnTextChanged([&](const QString& t) {
        ++writes;
        f.view.showText(t.toUpper());
        f.view.showText(t.toUpper() + "!");
    });
    QTest::keyClicks(&f.view, "x");
    EXPECT_EQ(f.view.toPlainText(), "chat twox");
    Field::turn();
    EXPECT_EQ(f.view.toPlainText(), "CHAT TWOX!");
    // A second write would mean that the deferred text was reported as an edit, and the callback
    // would then feed itself, adding one more "!" each time round.
    EXPECT_EQ(writes, 1);
}

TEST(ComposerTextView, PasteAttachesFilesAndPicturesUnlessProseComesWithThePicture) {
    Field f;
    // The bytes need not make a whole picture: the test counts what is handed over and decodes
    // nothing.
    const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a");
    // One clipboard content and what has to come of it. In each row exactly one thing happens: a
    // file is attached, a picture is attached, or text is inserted.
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
             // A file wins over both the picture and the words that come with it, so neither of
             // those is used.
             m.setUrls({QUrl::fromLocalFile("/tmp/a.txt")});
             m.setData("image/png", png);
             m.setText("words");
         },
         1, 0, ""},
        {"picture with a link",
         [&](QMimeData& m) {
             // A lone link is not prose, even with spaces around it. The picture is attached and
             // the link is not inserted.
             m.setData("image/png", png);
             m.setText(" https://x.org/a.png ");
         },
         0, 1, ""},
        {"picture with prose",
         [&](QMimeData& m) {
             // With real prose beside it the picture is passed over and the sentence goes into the
             // field.
             m.setData("image/png", png);
             m.setText("A sentence.");
         },
         0, 0, "A sentence."},
        {"text only", [&](QMimeData& m) { m.setText("<b>plain</b>"); }, 0, 0, "<b>plain</b>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder adds to its lists, so without clearing, the second case would still count
        // the first one's file.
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
    // Plays a drag as a pair of events, enter and then drop, and tells whether the drop was
    // accepted. Both go to the viewport, because that is where a scroll area receives its drag
    // events. The events only point to the mime data, so it stays the caller's and may live on the
    // stack.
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
    // The count runs over both drops, so a total of one also shows that the first drop did not
    // attach its image data besides its file.
    EXPECT_EQ(f.images.size(), 1);
    QMimeData text;
    text.setText("dropped");
    drop(&text);
    // Only the last drop's text is here, so the words that came with the picture were not
    // inserted.
    EXPECT_EQ(f.view.toPlainText(), "dropped");
}

TEST(ComposerTextView, AFocusRequestWaitsForTheWindow) {
    QWidget window;
    auto* view = new ComposerTextView(&window);
    auto* other = new QTextEdit(&window);
    other->move(0, 100);
    // The window is not shown yet, so this request cannot be met at once.
    view->setFocusToken(1);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    other->setFocus();
    // The other field has just asked for the focus, so a new token has to win it back. The check
    // below polls because activation and focus arrive through the event loop.
    view->setFocusToken(2);
    QTRY_VERIFY(view->hasFocus());
}

namespace {

// A paragraph of about a megabyte with no line break: words, a long run without a space
// whose emoji pairs straddle every possible cut, then more lines.
QString megabyteParagraph() {
    // Sizes here count UTF-16 units, in which one of the emoji takes two.
    QString text = QStringLiteral("Start ");
    while (text.size() < 500'000)
        text += QStringLiteral("word after word, ");
    // The filler stops at 500,010 units, so the single letter puts each pair at an odd index, the
    // first at 500,011. A cut at an even index inside the run would split one.
    text += QStringLiteral("a") + QStringLiteral("\U0001F600").repeated(5000);
    while (text.size() < 1'050'000)
        text += QStringLiteral("more of the same paragraph ");
    return text + QStringLiteral("\nand a short line\r\nthe end");
}

// The user's position of a document position.
int userOffset(const ComposerTextView& view, int position) {
    // textBetween leaves soft breaks out, so a position with two of them before it comes out two
    // lower.
    return int(view.textBetween(0, position).size());
}

} // namespace

TEST(ComposerTextView, AMegabyteParagraphIsLaidOutInRunsWhileItsTextStaysTheUsers) {
    Field f;
    const QString loaded = megabyteParagraph();
    // A plain QTextEdit turns line ends into line breaks by Qt's own rules, which gives the
    // expected text without repeating those rules here.
    QTextEdit unsplit;
    unsplit.setPlainText(loaded);
    const QString original = unsplit.toPlainText();
    f.view.showText(loaded);
    EXPECT_EQ(f.view.text(), original) << "the same text an unsplit field holds";
    // textBetween takes an end and mid takes a length, so 5 to 500 becomes 495 units from 5.
    EXPECT_EQ(f.view.textBetween(5, 500), original.mid(5, 495));
    ASSERT_GT(f.view.document()->blockCount(), 200) << "laid out in runs";
    for (QTextBlock b = f.view.document()->begin(); b.isValid(); b = b.next()) {
        // A block's length includes its closing separator, hence the extra one.
        EXPECT_LE(b.length(), ComposerTextView::kLayoutBlock + 1);
        // A cut pair would leave its low half at the front of the next run. Empty blocks are
        // skipped first because front() needs a character.
        ASSERT_FALSE(!b.text().isEmpty() && b.text().front().isLowSurrogate()) << "no pair is cut";
    }

    // Typing at the start of a run goes where the user sees it; Backspace and Delete next to
    // a soft break delete the user's characters beyond it.
    QString expected = original;
    // The second block starts right behind the first soft break, so its document position is one
    // more than the user's offset of the same place.
    const QTextBlock second = f.view.document()->begin().next();
    QTextCursor at = f.view.textCursor();
    at.setPosition(second.position());
    f.view.setTextCursor(at);
    const int offset = userOffset(f.view, second.position());
    f.view.ensureCursorVisible();
    Field::turn();
    tevra::test::saveGrab(f.view, "text-long-paragraph-run-start");
    QTest::keyClicks(&f.view, "Q");
    expected.insert(offset, u'Q');
    EXPECT_EQ(f.model, expected);
    // The first Backspace takes the Q. The second stands at the start of the run and has to reach
    // over the soft break for the character before it, so two units go from offset - 1.
    QTest::keyClick(&f.view, Qt::Key_Backspace);
    QTest::keyClick(&f.view, Qt::Key_Backspace);
    expected.remove(offset - 1, 2);
    EXPECT_EQ(f.model, expected);
    at = f.view.textCursor();
    // One position before the next block is the end of this run, with the soft break still ahead.
    // Delete has to take the first character beyond it.
    at.setPosition(second.next().position() - 1);
    f.view.setTextCursor(at);
    const int before = userOffset(f.view, at.position());
    QTest::keyClick(&f.view, Qt::Key_Delete);
    expected.remove(before, 1);
    EXPECT_EQ(f.model, expected);
    QTest::keyClick(&f.view, Qt::Key_Return, Qt::ShiftModifier);
    expected.insert(before, u'\n');
    EXPECT_EQ(f.model, expected) << "a line break is the user's, not a soft one";
    EXPECT_EQ(f.view.text(), expected);

    // Copying across soft breaks gives the user's text.
    at.setPosition(second.position() - 10);
    at.setPosition(second.next().next().position() + 10, QTextCursor::KeepAnchor);
    f.view.setTextCursor(at);
    f.view.copy();
    // The ends of the selection are converted first, since the document span is longer than the
    // copied text by the soft breaks inside it.
    const int from = userOffset(f.view, at.selectionStart());
    EXPECT_EQ(QApplication::clipboard()->text(),
              expected.mid(from, userOffset(f.view, at.selectionEnd()) - from));

    // Undo and redo walk back to the loaded text and forth again, exactly.
    while (f.view.document()->isUndoAvailable())
        f.view.undo();
    // showText left nothing to undo, so the walk back stops at the loaded text. Unlike showText,
    // undo does report to the model, which is checked next.
    EXPECT_EQ(f.view.text(), original);
    EXPECT_EQ(f.model, original);
    while (f.view.document()->isRedoAvailable())
        f.view.redo();
    EXPECT_EQ(f.view.text(), expected);

    QTest::keyClick(&f.view, Qt::Key_Return);
    Field::turn();
    EXPECT_EQ(f.submits, 1);
    EXPECT_EQ(f.view.text(), expected) << "Return sends and inserts nothing";
}

TEST(ComposerTextView, APastedLongParagraphIsTheUsersTextAndOneUndoTakesItBack) {
    Field f;
    f.view.showText("before  after\nnext");
    QTextCursor at = f.view.textCursor();
    // Position 7 lies between the two spaces, so the paste has one space on either side.
    at.setPosition(7);
    f.view.setTextCursor(at);
    QString pasted;
    while (pasted.size() < 100'000)
        pasted += QStringLiteral("pasted prose without a break ");
    // The tail has three kinds of line end. The "\r\n" is read as one, so the field holds one unit
    // less than the pasted string.
    pasted += QStringLiteral("\nsecond\r\nthird\r");
    QTextEdit unsplit;
    unsplit.setPlainText(QStringLiteral("before ") + pasted + QStringLiteral(" after\nnext"));
    auto* data = new QMimeData;
    data->setText(pasted);
    QApplication::clipboard()->setMimeData(data);
    f.view.paste();
    EXPECT_EQ(f.view.text(), unsplit.toPlainText());
    EXPECT_EQ(f.model, unsplit.toPlainText());
    EXPECT_GT(f.view.document()->blockCount(), 20);
    QTest::keyClicks(&f.view, "!");
    // The caret is 7 units in plus the length of the paste, less one for the "\r\n": a paste of
    // 100 units would put it at 106.
    EXPECT_EQ(f.model, unsplit.toPlainText().insert(7 + int(pasted.size()) - 1, u'!'))
        << "the caret follows the paste (a lone \\r is one line end, as Qt reads it)";
    // The first undo takes back the typed mark, the second the whole paste with the soft breaks it
    // brought.
    f.view.undo();
    f.view.undo();
    EXPECT_EQ(f.view.text(), "before  after\nnext");
}

TEST(ComposerTextView, AssistiveTechnologyReadsAndEditsTheUsersTextOfALongParagraph) {
    Field f;
    // The field would read "\r\n" as one line break, so it is replaced up front. The offsets below
    // need this string to match the field unit for unit.
    QString expected = megabyteParagraph().replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    f.view.showText(expected);
    // Qt keeps the interface in its own cache, so the test does not delete it.
    QAccessibleInterface* field = QAccessible::queryAccessibleInterface(&f.view);
    ASSERT_NE(field, nullptr);
    QAccessibleTextInterface* text = field->textInterface();
    QAccessibleEditableTextInterface* edit = field->editableTextInterface();
    ASSERT_TRUE(text && edit);
    EXPECT_EQ(field->role(), QAccessible::EditableText);
    EXPECT_EQ(field->text(QAccessible::Name), "Message");
    EXPECT_TRUE(field->state().multiLine && field->state().editable);
    EXPECT_EQ(field->text(QAccessible::Value), expected);
    EXPECT_EQ(text->characterCount(), expected.size());
    EXPECT_EQ(text->cursorPosition(), expected.size()) << "the caret at the end, counted in the user's text";
    const int a = 4000, b = 20'000;
    EXPECT_EQ(text->text(a, b), expected.mid(a, b - a));

    // The caret put at an offset types there; edits at offsets edit the user's text there.
    text->setCursorPosition(8192);
    QTest::keyClicks(&f.view, "Z");
    expected.insert(8192, u'Z');
    EXPECT_EQ(f.model, expected);
    EXPECT_EQ(text->cursorPosition(), 8193);
    // Offsets refer to the text as edited so far, the Z included, so the expected string gets the
    // same edits in the same order.
    edit->insertText(12'288, QStringLiteral("inserted"));
    expected.insert(12'288, QStringLiteral("inserted"));
    EXPECT_EQ(f.model, expected);
    // The end offset is exclusive: 4090 to 4100 takes ten characters and puts two in their place,
    // so the text gets eight shorter.
    edit->replaceText(4090, 4100, QStringLiteral("<>"));
    expected.replace(4090, 10, QStringLiteral("<>"));
    edit->deleteText(0, 6);
    expected.remove(0, 6);
    EXPECT_EQ(f.model, expected);
    EXPECT_EQ(field->text(QAccessible::Value), expected);
    // The first argument is the number of the selection, and the field's only one is 0.
    text->setSelection(0, a, b);
    int start = -1, end = -1;
    text->selection(0, &start, &end);
    EXPECT_EQ(start, a);
    EXPECT_EQ(end, b);
    f.view.copy();
    EXPECT_EQ(QApplication::clipboard()->text(), expected.mid(a, b - a));

    // Setting the value replaces the whole text, as one edit the user can undo.
    field->setText(QAccessible::Value, QStringLiteral("short"));
    EXPECT_EQ(f.model, "short");
    f.view.undo();
    EXPECT_EQ(f.model, expected);
    f.view.showText(QStringLiteral("abc"));
    // Both calls work in screen coordinates, so the middle of a character's box has to lead back
    // to its offset.
    const QRect second = text->characterRect(1);
    EXPECT_EQ(text->offsetAtPoint(second.center()), 1);
}

namespace {

// One announcement as it reaches the end of the handler chain. Caret moves have no place of
// change, so they carry position -1 and an empty text.
struct Heard {
    QAccessible::Event type;
    int position;
    QString text;
    int cursor;
};
// An update handler is a plain function and cannot capture, so it finds the running test's list
// through this pointer. While it is null, nothing is recorded.
QList<Heard>* heard = nullptr;

// Copies what it needs out of the event, which lives only for the length of the call. Events of
// other widgets and of other types are passed over.
void record(QAccessibleEvent* event) {
    if (!heard || !qobject_cast<ComposerTextView*>(event->object()))
        return;
    switch (event->type()) {
    case QAccessible::TextInserted: {
        auto* e = static_cast<QAccessibleTextInsertEvent*>(event);
        heard->append({event->type(), e->changePosition(), e->textInserted(), e->cursorPosition()});
        break;
    }
    case QAccessible::TextRemoved: {
        auto* e = static_cast<QAccessibleTextRemoveEvent*>(event);
        heard->append({event->type(), e->changePosition(), e->textRemoved(), e->cursorPosition()});
        break;
    }
    case QAccessible::TextCaretMoved: {
        auto* e = static_cast<QAccessibleTextCursorEvent*>(event);
        heard->append({event->type(), -1, QString(), e->cursorPosition()});
        break;
    }
    default:
        break;
    }
}

} // namespace

TEST(ComposerTextView, EditsOfALongParagraphAreAnnouncedAtTheUsersOffsets) {
    Field f;
    const QString paragraph = QStringLiteral("one two three ").repeated(2000);
    f.view.showText(paragraph);
    QList<Heard> events;
    heard = &events;
    // The order matters: record goes in first, so that the handler that counts in the user's text
    // comes in front of it and hands the converted events on.
    QAccessible::installUpdateHandler(record);
    ComposerTextAccessible::countEventsInUsersText();
    // Installing a handler returns the one it replaces, so a null is swapped in and out again just
    // to get hold of the current one.
    const QAccessible::UpdateHandler announce = QAccessible::installUpdateHandler(nullptr);
    QAccessible::installUpdateHandler(announce);
    // Offscreen, Qt's text control stays silent; it is played here as it speaks on a desktop:
    // in document positions, while the document reports the change.
    QTextDocument* doc = f.view.document();
    // The removed text has already left the document when this signal comes, so only its length is
    // known and spaces fill in for it. Added text can still be read from the document.
    QObject::connect(doc, &QTextDocument::contentsChange, &f.view, [&](int from, int removed, int added) {
        QTextCursor range(doc);
        range.setPosition(from);
        range.setPosition(from + added, QTextCursor::KeepAnchor);
        if (removed == 0) {
            QAccessibleTextInsertEvent e(&f.view, from, range.selectedText());
            announce(&e);
        } else if (added == 0) {
            QAccessibleTextRemoveEvent e(&f.view, from, QString(removed, u' '));
            announce(&e);
        } else {
            QAccessibleTextUpdateEvent e(&f.view, from, QString(removed, u' '), range.selectedText());
            announce(&e);
        }
    });
    QObject::connect(&f.view, &QTextEdit::cursorPositionChanged, &f.view, [&] {
        // This is the raw document position, soft breaks included. Turning it into the user's
        // offset is the handler's work.
        QAccessibleTextCursorEvent e(&f.view, f.view.textCursor().position());
        announce(&e);
    });

    QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(&f.view)->textInterface();
    // A run holds at most kLayoutBlock units, so at least three soft breaks come before this
    // offset, and the document position is higher by as many.
    const int offset = 3 * ComposerTextView::kLayoutBlock + 5;
    text->setCursorPosition(offset);
    QTest::keyClicks(&f.view, "Y");
    QTest::keyClick(&f.view, Qt::Key_Backspace);
    // A selection across a soft break, taken away in one go, then a pasted long paragraph.
    const int cutFrom = offset - ComposerTextView::kLayoutBlock - 10;
    // The selection is kLayoutBlock + 20 units long, more than one run can hold, so it has to
    // cross a soft break.
    text->setSelection(0, cutFrom, offset + 10);
    QTest::keyClick(&f.view, Qt::Key_Delete);
    QString expected = paragraph;
    expected.remove(cutFrom, ComposerTextView::kLayoutBlock + 20);
    EXPECT_EQ(f.model, expected);
    // Read now, because the paste moves the caret again.
    const int caretAfterCut = text->cursorPosition();
    const QString pasted = QStringLiteral("pasted words ").repeated(1000);
    QApplication::clipboard()->setText(pasted);
    f.view.paste();
    expected.insert(cutFrom, pasted);
    EXPECT_EQ(f.model, expected);

    // The pointer is cleared before anything else, so no later event can write to the local list.
    heard = nullptr;
    QAccessible::installUpdateHandler(nullptr);
    // Installing null also took the counting handler out, so it is put back for code that runs
    // later, this time without record behind it.
    ComposerTextAccessible::countEventsInUsersText();
    // Gives the nth event of a type, counting from 0. The type is compared first, so other events
    // do not use up the count: TextRemoved with 1 skips the Backspace and finds the cut.
    auto find = [&](QAccessible::Event type, int nth) -> std::optional<Heard> {
        for (const Heard& h : events)
            if (h.type == type && nth-- == 0)
                return h;
        return std::nullopt;
    };
    const auto typed = find(QAccessible::TextInserted, 0);
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->position, offset);
    EXPECT_EQ(typed->text, "Y");
    EXPECT_EQ(typed->cursor, offset + 1);
    const auto back = find(QAccessible::TextRemoved, 0);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->position, offset);
    // The test announced removed text as spaces, so its length is checked and not its characters.
    EXPECT_EQ(back->text.size(), 1);
    const auto cut = find(QAccessible::TextRemoved, 1);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->position, cutFrom);
    EXPECT_EQ(cut->text.size(), ComposerTextView::kLayoutBlock + 20) << "counted without the soft break";
    EXPECT_EQ(caretAfterCut, cutFrom);
    const auto paste = find(QAccessible::TextInserted, 1);
    ASSERT_TRUE(paste);
    EXPECT_EQ(paste->position, cutFrom);
    EXPECT_EQ(paste->text, pasted) << "without the soft breaks the paste was split by";
    // The caret is announced several times along the way, and only the last move tells where it
    // came to rest: the paste is 13 times 1000 units, so 13,000 behind cutFrom.
    std::optional<Heard> lastMove;
    for (const Heard& h : events)
        if (h.type == QAccessible::TextCaretMoved)
            lastMove = h;
    ASSERT_TRUE(lastMove);
    EXPECT_EQ(lastMove->cursor, cutFrom + pasted.size()) << "the caret announced in the user's text";
    EXPECT_EQ(text->cursorPosition(), cutFrom + pasted.size());
}
