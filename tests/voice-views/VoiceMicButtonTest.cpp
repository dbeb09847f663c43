// The microphone button driven by real mouse events through the window, against the
// real controller: the drag's reports, the recording circle, the accessibility action,
// and the composer's size.
#include "VoiceMicButton.h"
#include "LockHint.h"
#include "MicDiscTarget.h"
#include "RecordingCircle.h"
#include "VoiceViewsFixture.h"

#include "TestSupport.h"

#include "TevraPalette.h"
#include "ViewStyle.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QHBoxLayout>
#include <QTest>
#include <QVBoxLayout>

using namespace tevra;
using namespace tevra::test;
using Phase = VoiceNoteController::Phase;

namespace {

class VoiceMicButtonTest : public VoiceViewsFixture {
protected:
    void SetUp() override {
        VoiceViewsFixture::SetUp();
        // A window with a thread area above and the composer below; the button at the
        // composer's trailing end.
        window = std::make_unique<QWidget>();
        window->setAutoFillBackground(true);
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        column->addStretch(1);
        composer = new QWidget(window.get());
        composer->setObjectName("composerBar");
        composer->setFixedHeight(60);
        auto* row = new QHBoxLayout(composer);
        row->setContentsMargins(12, 15, 12, 15);
        row->addStretch(1);
        // Nested a level down, as in the composer's input row: the drag is still measured
        // in the composer bar's own coordinates.
        auto* inputRow = new QWidget(composer);
        auto* inner = new QHBoxLayout(inputRow);
        inner->setContentsMargins(0, 0, 0, 0);
        button = new VoiceMicButton(voice.get(), key, inputRow);
        inner->addWidget(button);
        row->addWidget(inputRow);
        column->addWidget(composer);
        window->resize(480, 260);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // What the composer bar tells the controller whenever it is resized.
        voice->setComposerSize(QSizeF(composer->size()));
        spin();
    }

    void TearDown() override { window.reset(); }

    // The button's centre plus an offset, in the window's coordinates.
    QPoint at(int dx = 0, int dy = 0) const {
        return button->mapTo(window.get(), QPoint(button->width() / 2, button->height() / 2)) +
               QPoint(dx, dy);
    }
    QWindow* handle() const { return window->windowHandle(); }
    void press(QPoint p) { QTest::mousePress(handle(), Qt::LeftButton, {}, p); }
    void move(QPoint p) { QTest::mouseMove(handle(), p); }
    void release(QPoint p) {
        QTest::mouseRelease(handle(), Qt::LeftButton, {}, p);
        spin();
    }

    std::unique_ptr<QWidget> window;
    QWidget* composer = nullptr;
    VoiceMicButton* button = nullptr;
};

TEST_F(VoiceMicButtonTest, AClickWithoutMovementPressesAndReleasesAtOnce) {
    EXPECT_EQ(button->objectName(), "composerMic");
    EXPECT_EQ(button->accessibleName(), "Record voice message");
    EXPECT_EQ(button->accessibleDescription(), "Hold to record, let go to stop. Slide up to lock.");
    EXPECT_FALSE(button->toolTip().isEmpty());
    EXPECT_EQ(button->iconOpacity(), 1);

    press(at());
    // The press is reported at mouse-down, without movement.
    ASSERT_TRUE(voice->session());
    EXPECT_TRUE(button->held());
    EXPECT_EQ(voice->session()->phase, Phase::holding);
    EXPECT_EQ(voice->session()->key, key);
    EXPECT_EQ(voice->session()->lockProgress, 0);
    EXPECT_FALSE(voice->session()->outside);
    EXPECT_EQ(button->accessibleName(), "Stop recording");
    EXPECT_TRUE(button->toolTip().isEmpty());
    EXPECT_EQ(button->iconOpacity(), 0);
    ASSERT_TRUE(button->circle());
    EXPECT_TRUE(button->circle()->isVisible());
    EXPECT_TRUE(button->circle()->lockHint()->isVisible());
    EXPECT_FALSE(button->discTarget()->isVisible());
    EXPECT_EQ(button->circle()->glyph(), "mic.fill");
    // The button sits 30 px above the window's bottom: the halo moves in, whole.
    EXPECT_TRUE(window->rect().contains(button->circle()->haloBounds()))
        << button->circle()->haloBounds().bottom() << " in " << window->height();
    // Screen readers hear the button's label; the circle is drawing only.
    QAccessibleInterface* circle = QAccessible::queryAccessibleInterface(button->circle());
    ASSERT_TRUE(circle);
    EXPECT_TRUE(circle->state().invisible);
    EXPECT_EQ(circle->childCount(), 0);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(button)->state().invisible);

    release(at());
    EXPECT_FALSE(button->held());
    EXPECT_FALSE(voice->session());
    ASSERT_TRUE(voice->hint());
    EXPECT_EQ(voice->hint()->text, "Hold to record, let go to stop. Slide up to lock.");
    EXPECT_FALSE(button->circle()->isVisible());
    EXPECT_EQ(button->accessibleName(), "Record voice message");
}

TEST_F(VoiceMicButtonTest, SlidingUpLocksAndAClickOnTheDiscFinishes) {
    press(at());
    move(at(5, -30));
    ASSERT_TRUE(voice->session());
    EXPECT_DOUBLE_EQ(voice->session()->lockProgress, 30.0 / 64.0);
    EXPECT_EQ(button->circle()->lockHint()->progress(), voice->session()->lockProgress);
    const QPoint pill =
        button->circle()->lockHint()->mapTo(window.get(), button->circle()->lockHint()->rect().center());
    // The padlock rises from 76 toward 90 above the disc's centre as the slide goes on.
    const QPoint discCentre = button->circle()->haloBounds().center();
    EXPECT_NEAR(discCentre.y() - pill.y(), RecordingCircle::lockRise(30.0 / 64.0), 1.5);
    save(window.get(), "mic-holding");
    // The halo swells with the input level, eased over a short moment.
    EXPECT_EQ(button->circle()->haloScale(), 1);
    play(tone(0.2, 440, 20000));
    ASSERT_GT(voice->meter()->level(), 0.5);
    ASSERT_TRUE(waitUntil([&] { return button->circle()->haloScale() > 1 + 0.35 * 0.5; }, 2000));
    EXPECT_LE(button->circle()->haloScale(), 1.35);
    // Down is a negative rise: no progress.
    move(at(0, 20));
    EXPECT_EQ(voice->session()->lockProgress, 0);
    play(tone(1.0));
    move(at(0, -70));
    ASSERT_EQ(voice->session()->phase, Phase::locked);
    EXPECT_EQ(button->circle()->glyph(), "stop.fill");
    EXPECT_FALSE(button->circle()->lockHint()->isVisible());
    EXPECT_TRUE(button->discTarget()->isVisible());
    // The drag goes on and ends: the press was reported once, so lifting keeps recording.
    move(at(0, -90));
    release(at(0, -90));
    ASSERT_TRUE(voice->session());
    EXPECT_EQ(voice->session()->phase, Phase::locked);
    save(window.get(), "mic-locked");

    play(tone(0.5));
    // A click on the disc beyond the button's own 30 wide frame reaches the gesture.
    const QPoint disc = at(0, -21);
    ASSERT_FALSE(button->rect().contains(button->mapFrom(window.get(), disc)));
    EXPECT_EQ(window->childAt(disc), button->discTarget());
    press(disc);
    release(disc);
    ASSERT_TRUE(voice->session());
    EXPECT_EQ(voice->session()->phase, Phase::transcribing);
    EXPECT_EQ(host.calls.size(), 1u);
    // Transcribing: a faint icon, no circle, no help.
    EXPECT_EQ(button->iconOpacity(), 0.35);
    EXPECT_FALSE(button->circle()->isVisible());
    EXPECT_FALSE(button->discTarget()->isVisible());
    EXPECT_TRUE(button->toolTip().isEmpty());
    EXPECT_EQ(button->accessibleName(), "Transcribing voice message");
    // Beside the disc, a click goes to what lies there.
    EXPECT_NE(window->childAt(at(-30, 0)), button->discTarget());
}

TEST_F(VoiceMicButtonTest, LeavingTheMessageBoxGreysTheCircleAndAReleaseThereCancels) {
    EXPECT_EQ(button->coordinateSpace(), composer);
    EXPECT_EQ(voice->composerSize(), QSizeF(composer->size()));
    press(at());
    play(tone(1.0));
    EXPECT_EQ(button->circle()->tint(), TevraPalette::rust());
    // Left of the lock column and above the composer: outside.
    const QPoint away = at(-200, -80);
    move(away);
    ASSERT_TRUE(voice->session());
    EXPECT_TRUE(voice->session()->outside);
    // The secondary grey, solid.
    const QColor grey = button->circle()->tint();
    EXPECT_NE(grey, TevraPalette::rust());
    EXPECT_EQ(grey.alpha(), 255);
    EXPECT_LT(std::abs(grey.red() - grey.blue()), 10);
    save(window.get(), "mic-outside");
    move(at(-20, 0));
    EXPECT_FALSE(voice->session()->outside);
    EXPECT_EQ(button->circle()->tint(), TevraPalette::rust());
    move(away);
    release(away);
    EXPECT_FALSE(voice->session());
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(script->stops, 1);
}

TEST_F(VoiceMicButtonTest, AnotherChatsTakeLeavesThisButtonIdle) {
    voice->toggleHandsFree(other);
    ASSERT_TRUE(voice->session());
    EXPECT_FALSE(button->ownSession());
    EXPECT_EQ(button->accessibleName(), "Record voice message");
    EXPECT_EQ(button->iconOpacity(), 1);
    EXPECT_FALSE(button->circle() && button->circle()->isVisible());
    press(at());
    release(at());
    // The controller leaves the other chat's take alone.
    ASSERT_TRUE(voice->session());
    EXPECT_EQ(voice->session()->key, other);
    EXPECT_EQ(voice->session()->phase, Phase::locked);
}

TEST_F(VoiceMicButtonTest, TheAccessibilityActionRecordsHandsFreeAndFinishes) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(button);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->role(), QAccessible::Button);
    EXPECT_EQ(a->text(QAccessible::Name), "Record voice message");
    ASSERT_TRUE(a->actionInterface());
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(waitUntil([&] { return voice->session().has_value(); }, 2000));
    EXPECT_EQ(voice->session()->phase, Phase::locked);
    EXPECT_EQ(a->text(QAccessible::Name), "Stop recording");
    // A hands-free take of 0.4 s is no click: with sound it is written and sent.
    play(tone(0.4));
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(
        waitUntil([&] { return voice->session() && voice->session()->phase == Phase::transcribing; }, 2000));
    ASSERT_TRUE(waitUntil([&] { return host.calls.size() == 1; }, 2000));
}

TEST_F(VoiceMicButtonTest, AButtonThatGoesAwayMidPressReleases) {
    press(at());
    ASSERT_TRUE(voice->session());
    button->hide();
    EXPECT_FALSE(button->held());
    // The release came: the short press ended with its tip, not a take left waiting.
    EXPECT_FALSE(voice->session());
    ASSERT_TRUE(voice->hint());
    EXPECT_EQ(voice->hint()->text, "Hold to record, let go to stop. Slide up to lock.");
    QTest::mouseRelease(handle(), Qt::LeftButton, {}, at());
}

TEST_F(VoiceMicButtonTest, TheFocusRingShowsForTheKeyboardOnly) {
    window->activateWindow();
    button->clearFocus();
    button->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(button->hasFocus());
    EXPECT_TRUE(button->keyboardFocusShown());
    button->clearFocus();
    button->setFocus(Qt::MouseFocusReason);
    EXPECT_FALSE(button->keyboardFocusShown());
}

TEST_F(VoiceMicButtonTest, HoverTintsTheIdleIcon) {
    EXPECT_EQ(button->iconColour(), ViewStyle::secondary(button->palette()));
    // The offscreen platform makes no enter and leave of its own: they are sent as the
    // window system would.
    const QPointF inside(15, 15);
    QEnterEvent enter(inside, inside, button->mapToGlobal(inside));
    QApplication::sendEvent(button, &enter);
    EXPECT_TRUE(button->hovering());
    EXPECT_EQ(button->iconColour(), TevraPalette::rust());
    // A take of this chat: the icon is not tinted, even under the pointer.
    voice->toggleHandsFree(key);
    EXPECT_EQ(button->iconColour(), ViewStyle::secondary(button->palette()));
    voice->cancel();
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    EXPECT_FALSE(button->hovering());
    EXPECT_EQ(button->iconColour(), ViewStyle::secondary(button->palette()));
}

} // namespace
