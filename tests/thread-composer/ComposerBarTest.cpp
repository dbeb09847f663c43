// The composer bar on real widgets against the real hub and a fake host: typing, sending,
// the send button's state, attachments, the picks going with the next message, the
// not-ready line and the voice seam. Pictures of its states go to grabs/.

#include "ComposerBar.h"
#include "ChatControlsStrip.h"
#include "ComposerAttachmentIcon.h"
#include "ComposerAttachmentStrip.h"
#include "ComposerGrab.h"
#include "ComposerHubFixture.h"
#include "ComposerTextView.h"
#include "ControlPillMenu.h"
#include "ControlPillRow.h"
#include "VoiceLanguageSettings.h"
#include "VoiceNoteController.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace tevra;
using namespace tevra::testing;

namespace {

struct Bar {
    explicit Bar(VoiceNoteController* voice = nullptr, ComposerVoiceViews views = {}) {
        c.hub.select(c.key);
        ComposerHub::settle();
        bar = new ComposerBar(c.hub, c.key, voice, std::move(views), &window);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addStretch(1);
        layout->addWidget(bar);
        window.resize(620, 260);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        ComposerHub::settle();
    }
    ComposerHub c;
    QWidget window;
    ComposerBar* bar = nullptr;
};

} // namespace

TEST(ComposerBar, TypingAndReturnSendOnceAndEmptyTheField) {
    Bar b;
    EXPECT_EQ(b.bar->placeholder()->text(), QString("Message Claude…"));
    EXPECT_TRUE(b.bar->placeholder()->isVisible());
    EXPECT_FALSE(b.bar->sendButton()->isEnabled());
    EXPECT_EQ(b.bar->sendButton()->objectName(), "composerSend");
    EXPECT_EQ(b.bar->sendButton()->accessibleName(), "Send");
    EXPECT_EQ(b.bar->trailingMode(), ComposerBar::TrailingMode::send) << "no voice: always the send button";
    QTRY_VERIFY(b.bar->textView()->hasFocus());

    QTest::keyClicks(b.bar->textView(), "Run the tests");
    EXPECT_EQ(b.c.hub.composer()->text(), "Run the tests");
    EXPECT_FALSE(b.bar->placeholder()->isVisible());
    EXPECT_TRUE(b.bar->sendButton()->isEnabled());
    tevra::test::saveGrab(b.window, "bar-typed");
    QTest::keyClick(b.bar->textView(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(b.bar->textView(), "please");
    QTest::keyClick(b.bar->textView(), Qt::Key_Return);
    ComposerHub::settle();
    ASSERT_EQ(b.c.runtime->calls.size(), 1) << "Return submits once";
    EXPECT_EQ(b.c.runtime->calls.first().args.at(1).toString(), "Run the tests\nplease");
    ComposerHub::settle();
    EXPECT_EQ(b.bar->textView()->toPlainText(), "");
    EXPECT_TRUE(b.bar->placeholder()->isVisible());

    // Only spaces: the button stays off, and Return still goes to the hub (which refuses).
    QTest::keyClicks(b.bar->textView(), "   ");
    EXPECT_FALSE(b.bar->sendButton()->isEnabled());
    EXPECT_FALSE(b.bar->placeholder()->isVisible()) << "spaces hide the placeholder";
    QTest::mouseClick(b.bar->sendButton(), Qt::LeftButton);
    QTest::keyClick(b.bar->textView(), Qt::Key_Return);
    ComposerHub::settle();
    EXPECT_EQ(b.c.runtime->calls.size(), 1);
}

TEST(ComposerBar, AMegabyteParagraphPastedAndTypedIntoIsSentExactly) {
    Bar b;
    QTRY_VERIFY(b.bar->textView()->hasFocus());
    QString paragraph;
    while (paragraph.size() < (1 << 20))
        paragraph += QStringLiteral("a long pasted paragraph with \U0001F600 and no break, ");
    QApplication::clipboard()->setText(paragraph);
    b.bar->textView()->paste();
    QTest::keyClicks(b.bar->textView(), "!");
    QTest::keyClick(b.bar->textView(), Qt::Key_Return);
    ComposerHub::settle();
    ASSERT_EQ(b.c.runtime->calls.size(), 1);
    EXPECT_EQ(b.c.runtime->calls.first().args.at(1).toString(), paragraph + "!");
    EXPECT_EQ(b.bar->textView()->text(), "");
}

TEST(ComposerBar, AttachmentsShowAsChipsAndSendWithoutText) {
    Bar b;
    const QString doc = b.c.file("a-very-long-report-name-that-does-not-fit-in-one-chip-at-all.pdf", 123456);
    QList<QUrl> urls{QUrl::fromLocalFile(doc)};
    for (int i = 0; i < 9; ++i)
        urls.append(QUrl::fromLocalFile(b.c.file(QString("photo-%1.png").arg(i), 2048)));
    b.c.hub.attach(urls);
    ComposerHub::settle();
    ComposerAttachmentStrip* strip = b.bar->attachmentStrip();
    ASSERT_TRUE(strip->isVisible());
    const QList<QWidget*> chips = strip->chips();
    ASSERT_EQ(chips.size(), 10);
    for (QWidget* chip : chips)
        EXPECT_LE(chip->width(), 240);
    EXPECT_GT(strip->widget()->width(), strip->viewport()->width()) << "ten chips scroll sideways";
    EXPECT_TRUE(strip->overflows());
    EXPECT_TRUE(strip->horizontalScrollBar()->isVisible()) << "a bar shows that more chips are there";
    EXPECT_LE(chips.first()->height(), strip->viewport()->height()) << "chips not cut by the bar";
    // A mouse wheel reaches the last chips all the same.
    QWheelEvent wheel(QPointF(10, 10), strip->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -240),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(strip->viewport(), &wheel);
    EXPECT_GT(strip->horizontalScrollBar()->value(), 0);
    auto* remove = chips.first()->findChild<QToolButton*>("composerAttachmentRemove");
    ASSERT_TRUE(remove);
    EXPECT_EQ(remove->accessibleName(),
              "Remove a-very-long-report-name-that-does-not-fit-in-one-chip-at-all.pdf");
    EXPECT_EQ(ComposerAttachmentStrip::sizeText(123456), "123.5 kB");
    EXPECT_TRUE(b.bar->sendButton()->isEnabled()) << "files alone can be sent";
    tevra::test::saveGrab(b.window, "bar-ten-files");

    remove->click();
    ComposerHub::settle();
    ASSERT_EQ(b.c.hub.composer()->attachments().size(), 9);
    EXPECT_EQ(strip->chips().size(), 9);
    EXPECT_EQ(b.c.hub.composer()->attachments().first().name, "photo-0.png") << "exactly that chip went";
    QTest::mouseClick(b.bar->sendButton(), Qt::LeftButton);
    ComposerHub::settle();
    ASSERT_EQ(b.c.runtime->calls.size(), 1);
    EXPECT_EQ(b.c.runtime->calls.first().args.at(2).toObject().value("attachments").toArray().size(), 9);
    EXPECT_FALSE(strip->isVisible());
}

// A refused file is said at the composer, not in the page's banners, and only until the
// attachments change or the message goes.
TEST(ComposerBar, ARefusedFileIsSaidAtTheComposerUntilTheFilesChangeOrGo) {
    Bar b;
    ASSERT_FALSE(b.bar->attachmentError()->isVisible());
    const QString big = b.c.file("holiday.mov", 26'214'401);
    const QString ok = b.c.file("notes.txt", 12);
    b.c.hub.attach({QUrl::fromLocalFile(ok), QUrl::fromLocalFile(big)});
    ComposerHub::settle();
    EXPECT_FALSE(b.c.hub.notice()) << "no banner far from the composer";
    ASSERT_TRUE(b.bar->attachmentError()->isVisible());
    EXPECT_EQ(b.bar->attachmentErrorText()->text(), "holiday.mov is larger than 25 MB.");
    EXPECT_EQ(b.bar->attachmentError()->accessibleName(), "holiday.mov is larger than 25 MB.");
    EXPECT_EQ(b.c.hub.composer()->attachments().size(), 1);
    EXPECT_FALSE(b.bar->attachmentStrip()->horizontalScrollBar()->isVisible()) << "one chip needs no bar";
    EXPECT_LT(b.bar->attachmentError()->geometry().bottom(), b.bar->attachmentStrip()->geometry().top() + 1)
        << "just above the files";
    tevra::test::saveGrab(b.window, "bar-file-refused");

    // Removing a file changes the attachments: the old refusal goes.
    b.c.hub.removeAttachment(b.c.hub.composer()->attachments().first().id);
    ComposerHub::settle();
    EXPECT_FALSE(b.bar->attachmentError()->isVisible());

    // Sent: the refusal goes with the message, even when the files stayed the same.
    b.c.hub.attach({QUrl::fromLocalFile(big)});
    ComposerHub::settle();
    ASSERT_TRUE(b.bar->attachmentError()->isVisible());
    QTest::keyClicks(b.bar->textView(), "Here it is");
    QTest::keyClick(b.bar->textView(), Qt::Key_Return);
    ComposerHub::settle();
    ASSERT_EQ(b.c.runtime->calls.size(), 1);
    EXPECT_FALSE(b.bar->attachmentError()->isVisible());
    EXPECT_FALSE(b.c.hub.composer()->attachmentError());

    // Another chat shows none of this one's refusals.
    b.c.hub.attach({QUrl::fromLocalFile(big)});
    ASSERT_TRUE(b.c.hub.composer()->attachmentError());
    b.c.hub.select(ChatKey{b.c.key.hostId, "other"});
    EXPECT_FALSE(b.c.hub.composer()->attachmentError());
}

TEST(ComposerBar, ThePicksGoWithTheNextMessage) {
    Bar b;
    ChatControlsStrip* strip = b.bar->controlsStrip();
    ControlPill* mode = strip->pill(ChatControlsStrip::Which::mode);
    ASSERT_TRUE(mode->isVisible());
    mode->click();
    ASSERT_TRUE(mode->menu());
    const int focus = b.c.hub.composer()->focusToken();
    mode->menu()->rows().at(1)->click(); // Plan
    EXPECT_EQ(b.c.hub.composer()->focusToken(), focus + 1) << "the field takes the focus back";
    b.c.hub.agentControls().setEffort("high", b.c.key);
    ComposerHub::settle();
    EXPECT_EQ(strip->pill(ChatControlsStrip::Which::effort)->label(), "High");
    tevra::test::saveGrab(b.window, "bar-picks");

    QTest::keyClicks(b.bar->textView(), "plan it");
    QTest::keyClick(b.bar->textView(), Qt::Key_Return);
    ComposerHub::settle();
    ASSERT_EQ(b.c.runtime->calls.size(), 1);
    const QJsonObject preferences =
        b.c.runtime->calls.first().args.at(2).toObject().value("preferences").toObject();
    EXPECT_EQ(preferences, ChatControls({std::nullopt, "high", "plan"}).preferences(ChatAgentKind::claude));
    EXPECT_FALSE(preferences.isEmpty());
}

TEST(ComposerBar, AHostNotReadyExplainsItselfAndKeepsTheFieldUsable) {
    Bar b;
    b.c.hub.hostEvent("/h", RuntimeEvent{"runtime.stopped", {}});
    ComposerHub::settle();
    EXPECT_TRUE(b.bar->hintLabel()->isVisible());
    EXPECT_EQ(b.bar->hintLabel()->text(), b.c.hub.notReadyHint("/h"));
    EXPECT_EQ(b.bar->hintLabel()->textFormat(), Qt::PlainText);
    QTest::keyClicks(b.bar->textView(), "still typing");
    EXPECT_FALSE(b.bar->sendButton()->isEnabled());
    EXPECT_TRUE(b.bar->attachButton()->isVisible());
    EXPECT_TRUE(b.bar->controlsStrip()->pill(ChatControlsStrip::Which::model)->footer())
        << "the Model menu says why there are no models";
    tevra::test::saveGrab(b.window, "bar-not-ready");
    QTest::keyClick(b.bar->textView(), Qt::Key_Return);
    ComposerHub::settle();
    EXPECT_TRUE(b.c.runtime->calls.isEmpty());
    EXPECT_TRUE(b.c.hub.notice()) << "the hub says why";
    EXPECT_EQ(b.c.hub.composer()->text(), "still typing");
}

TEST(ComposerBar, TheVoiceSeamPlacesTheMicrophoneByTheTrailingMode) {
    QTemporaryDir dir;
    QSettings defaults(dir.path() + "/voice.ini", QSettings::IniFormat);
    VoiceNoteStore store(dir.path() + "/notes");
    VoiceLanguageSettings settings(&defaults);
    VoiceNoteController voice(store, settings);
    voice.setAvailable(true);
    ComposerVoiceViews views;
    views.micButton = [](VoiceNoteController&, const ChatKey&, QWidget* parent) {
        auto* mic = new QPushButton("mic", parent);
        mic->setObjectName("voiceMic");
        return mic;
    };
    Bar b(&voice, views);
    ASSERT_TRUE(b.bar->micButton());
    EXPECT_EQ(b.bar->trailingMode(), ComposerBar::TrailingMode::mic);
    EXPECT_TRUE(b.bar->micButton()->isVisible());
    EXPECT_FALSE(b.bar->sendButton()->isVisible());
    QTest::keyClicks(b.bar->textView(), "words");
    EXPECT_EQ(b.bar->trailingMode(), ComposerBar::TrailingMode::send);
    EXPECT_FALSE(b.bar->micButton()->isVisible());
    b.c.hub.userTyped("");
    b.c.hub.composer()->setVoiceNote(b.c.note("v"));
    EXPECT_EQ(b.bar->trailingMode(), ComposerBar::TrailingMode::micAndSend);
    EXPECT_TRUE(b.bar->micButton()->isVisible());
    EXPECT_TRUE(b.bar->sendButton()->isVisible());
    EXPECT_FALSE(b.bar->sendButton()->isEnabled()) << "a voice note alone does not send";
    voice.setAvailable(false);
    EXPECT_EQ(b.bar->trailingMode(), ComposerBar::TrailingMode::send);
}

TEST(ComposerBar, SpacesAndLineBreaksAloneKeepTheMicrophone) {
    QTemporaryDir dir;
    QSettings defaults(dir.path() + "/voice.ini", QSettings::IniFormat);
    VoiceNoteStore store(dir.path() + "/notes");
    VoiceLanguageSettings settings(&defaults);
    VoiceNoteController voice(store, settings);
    voice.setAvailable(true);
    Bar b(&voice);
    for (const QString& text : {QStringLiteral("  \n\t \r\n"), QStringLiteral(" "), QStringLiteral("\n")}) {
        b.c.hub.userTyped(text);
        EXPECT_EQ(b.bar->trailingMode(), ComposerBar::TrailingMode::mic) << text.toStdString();
    }
    b.c.hub.composer()->setVoiceNote(b.c.note("v"));
    EXPECT_EQ(b.bar->trailingMode(), ComposerBar::TrailingMode::micAndSend);
    b.c.hub.userTyped(QStringLiteral(" a "));
    EXPECT_EQ(b.bar->trailingMode(), ComposerBar::TrailingMode::send);
}

TEST(ComposerBar, APastedPictureShowsItsThumbnailAndOtherFilesTheirKind) {
    Bar b;
    QImage picture(120, 60, QImage::Format_RGB32);
    picture.fill(QColor(20, 120, 200));
    const QString png = b.c.dir.path() + "/wide.png";
    ASSERT_TRUE(picture.save(png));
    b.c.hub.attach({QUrl::fromLocalFile(png), QUrl::fromLocalFile(b.c.file("broken.png")),
                    QUrl::fromLocalFile(b.c.file("notes.txt"))});
    ComposerHub::settle();
    const QList<QWidget*> chips = b.bar->attachmentStrip()->chips();
    ASSERT_EQ(chips.size(), 3);
    auto icon = [&](int i) { return chips[i]->findChild<ComposerAttachmentIcon*>(); };
    QTRY_VERIFY(!icon(0)->image().isNull());
    EXPECT_LE(std::max(icon(0)->image().width(), icon(0)->image().height()), 96);
    EXPECT_TRUE(icon(1)->image().isNull()) << "an undecodable picture keeps its icon";
    EXPECT_TRUE(icon(2)->image().isNull());
    ComposerHub::settle();
    tevra::test::saveGrab(b.window, "bar-thumbnails");
}

TEST(ComposerBar, TheAttachPanelStartsInTheChatsFolderAndAttachesWhatIsChosen) {
    ComposerHub c;
    const QString folder = QDir(c.dir.path()).filePath("project");
    ASSERT_TRUE(QDir().mkpath(folder));
    c.hub.attachHost(folder, folder, false, c.runtime);
    c.hub.hostEvent(folder, RuntimeEvent{"runtime.ready", {}});
    const ChatKey key{folder, "s9"};
    c.hub.select(key);
    ComposerHub::settle();
    ComposerBar bar(c.hub, key);
    bar.show();
    EXPECT_EQ(bar.place(), "this computer");

    QTest::mouseClick(bar.attachButton(), Qt::LeftButton);
    QFileDialog* panel = bar.fileDialog();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->fileMode(), QFileDialog::ExistingFiles);
    EXPECT_EQ(panel->labelText(QFileDialog::Accept), "Attach");
    EXPECT_EQ(panel->windowTitle(), "Choose files to send with your message");
    EXPECT_EQ(QDir(panel->directory()).canonicalPath(), QDir(folder).canonicalPath());
    panel->reject();
    ComposerHub::settle();
    EXPECT_TRUE(c.hub.composer()->attachments().isEmpty()) << "a cancelled panel changes nothing";

    const QString chosen = c.file("project/chosen.txt");
    QTest::mouseClick(bar.attachButton(), Qt::LeftButton);
    ASSERT_TRUE(bar.fileDialog());
    bar.fileDialog()->selectFile(chosen);
    QMetaObject::invokeMethod(bar.fileDialog(), "accept");
    ComposerHub::settle();
    ASSERT_EQ(c.hub.composer()->attachments().size(), 1);
    EXPECT_EQ(c.hub.composer()->attachments().first().name, "chosen.txt");
}

TEST(ComposerBar, ARemoteChatNamesItsComputerInTheControlsHints) {
    ComposerHub c;
    c.hub.attachRemote("remote:w1", "Studio iMac", std::nullopt, c.runtime, false);
    const ChatKey key{"remote:w1", "s1"};
    c.hub.select(key);
    ComposerBar bar(c.hub, key);
    EXPECT_EQ(bar.place(), "Studio iMac");
    EXPECT_EQ(bar.controlsStrip()->pill(ChatControlsStrip::Which::model)->footer(),
              "The models show once Studio iMac is online.");
    EXPECT_FALSE(bar.canSend());
}
