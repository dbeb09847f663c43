// The question before an action that cannot be taken back.
#include "ConfirmationBox.h"

#include <QApplication>
#include <QDir>
#include <QFontMetrics>

#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace tevra;

namespace {

// Matches a button by its whole visible text, so the language and wording the box uses matter
// here. Gives null when no button has that text, and also when the match is not a QPushButton, as
// the cast then fails.
QPushButton* buttonNamed(QMessageBox* box, const QString& text) {
    for (QAbstractButton* b : box->buttons())
        if (b->text() == text)
            return qobject_cast<QPushButton*>(b);
    return nullptr;
}

// One way of answering the box. `name` ends up in the test's own name, so it has to be unique and
// made of letters, digits or underscores. `defaultButton` is the text expected on the button that
// Enter presses, and `runs` is how often the action must have run.
struct Case {
    const char* name;
    bool destructive;
    bool confirm; // press the confirming button, else Escape
    const char* defaultButton;
    int runs;
};

class ConfirmationBoxCases : public ::testing::TestWithParam<Case> {};

} // namespace

// Each case opens a fresh box on its own window, checks how it looks, answers it once and counts
// the calls. A destructive question must have Cancel as its default, so that a stray Enter removes
// nothing; a plain one may default to Remove.
TEST_P(ConfirmationBoxCases, RunsOnlyOnConfirmAndNeverDefaultsToTheDestructiveButton) {
    const Case& c = GetParam();
    QWidget window;
    window.resize(400, 300);
    window.show();
    int runs = 0;
    // Markup that QLabel would draw as bold text and a link if it were left to detect the format.
    // The loop over the labels below checks that it is shown as typed.
    const QString name = QStringLiteral("<b>Project</b> <a href=\"https://x.test\">here</a>");
    // The call returns while the box is still open, so the test can answer it. QPointer turns null
    // when the box is deleted, which the last check waits for.
    QPointer<QMessageBox> box = ConfirmationBox::open(&window,
                                                      {.objectName = QStringLiteral("askDialog"),
                                                       .title = QStringLiteral("Remove this?"),
                                                       .message = name + QStringLiteral(" goes."),
                                                       .confirm = QStringLiteral("Remove"),
                                                       .confirmObjectName = QStringLiteral("confirmAsk"),
                                                       .destructive = c.destructive},
                                                      [&runs] { ++runs; });
    // Stops the test here if there is no box, as the lines below dereference it.
    ASSERT_TRUE(box);
    EXPECT_EQ(box->objectName(), QStringLiteral("askDialog"));
    EXPECT_TRUE(box->isVisible());
    // Window modality blocks the window that asked, not the application's other windows.
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->defaultButton()->text(), QString::fromLatin1(c.defaultButton));
    for (QLabel* label : box->findChildren<QLabel*>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        EXPECT_FALSE(label->openExternalLinks());
    }
    QPushButton* confirm = box->findChild<QPushButton*>(QStringLiteral("confirmAsk"));
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->accessibleName(), QStringLiteral("Remove"));
    ASSERT_TRUE(buttonNamed(box, QStringLiteral("Cancel")));
    if (c.confirm)
        confirm->click();
    else
        QTest::keyClick(box, Qt::Key_Escape);
    // Read straight after the click or key, with no wait between, so the action has to run within
    // the click itself. A count rather than a flag also catches an action that runs twice.
    EXPECT_EQ(runs, c.runs);
    // The wait runs the event loop, which a deferred delete needs before it takes effect.
    QTRY_VERIFY_WITH_TIMEOUT(box.isNull(), 3000); // it deletes itself once closed
}

// The lambda puts the case's name into the test's, as in
// ConfirmationBox/ConfirmationBoxCases.RunsOnlyOnConfirmAndNeverDefaultsToTheDestructiveButton/plainEscaped.
INSTANTIATE_TEST_SUITE_P(ConfirmationBox, ConfirmationBoxCases,
                         ::testing::Values(Case{"destructiveConfirmed", true, true, "Cancel", 1},
                                           Case{"destructiveEscaped", true, false, "Cancel", 0},
                                           Case{"plainConfirmed", false, true, "Remove", 1},
                                           Case{"plainEscaped", false, false, "Remove", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A confirmation stands as a dialog of its window (no minimise or maximise), wide enough for
// its title with the application's name on the title bar, with the application's own symbol.
TEST(ConfirmationBox, IsADialogAsWideAsItsTitleWithTheApplicationsSymbol) {
    // Set before a box is opened, since the width the box needs depends on this name.
    QApplication::setApplicationDisplayName(QStringLiteral("Tevra"));
    QWidget window;
    window.resize(800, 600);
    window.show();
    for (const bool destructive : {true, false}) {
        SCOPED_TRACE(destructive ? "destructive" : "plain");
        const QString title = QStringLiteral("Remove this connection?");
        QPointer<QMessageBox> box = ConfirmationBox::open(
            &window,
            {.objectName = QStringLiteral("removeConnectionDialog"),
             .title = title,
             .message = QStringLiteral("Tevra stops using this folder. Its chats stay on this computer."),
             .confirm = QStringLiteral("Remove connection"),
             .destructive = destructive},
            {});
        ASSERT_TRUE(box);
        // Lets the pending show and layout events run before flags and width are read.
        QApplication::processEvents();
        const Qt::WindowFlags flags = box->windowFlags();
        EXPECT_EQ(box->windowType(), Qt::Dialog);
        EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
        EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
        EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
        EXPECT_EQ(box->parentWidget(), &window);
        const QString shown = title + QStringLiteral(" \u2014 Tevra");
        // Measured in the box's own font: if the title with the name takes 260 pixels, the box
        // must be at least 360 wide.
        EXPECT_GE(box->width(), QFontMetrics(box->font()).horizontalAdvance(shown) + 100)
            << "the title bar cuts \"" << shown.toStdString() << "\" at " << box->width() << " px";
        // QMessageBox reports NoIcon once it is given a pixmap of its own, so this check and the
        // next go together: no standard symbol, but a picture all the same.
        EXPECT_EQ(box->icon(), QMessageBox::NoIcon) << "the style's own warning symbol";
        EXPECT_FALSE(box->iconPixmap().isNull());
        const QString dir = QStringLiteral(TEVRA_TEST_BUILD_DIR "/tests/ui-kit/grabs");
        // Saving an image does not create folders, so the path is made first; mkpath also succeeds
        // when it is there already.
        QDir().mkpath(dir);
        EXPECT_TRUE(box->grab().save(dir + (destructive ? QStringLiteral("/confirm-destructive.png")
                                                        : QStringLiteral("/confirm-plain.png"))));
        // Closed without confirming, then waited for, so the first box is gone before the second
        // opens on the same window.
        box->close();
        QTRY_VERIFY_WITH_TIMEOUT(box.isNull(), 3000);
    }
}
