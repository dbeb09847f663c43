// The question before an action that cannot be taken back.
#include "ConfirmationBox.h"

#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace tevra;

namespace {

QPushButton* buttonNamed(QMessageBox* box, const QString& text) {
    for (QAbstractButton* b : box->buttons())
        if (b->text() == text)
            return qobject_cast<QPushButton*>(b);
    return nullptr;
}

struct Case {
    const char* name;
    bool destructive;
    bool confirm; // press the confirming button, else Escape
    const char* defaultButton;
    int runs;
};

class ConfirmationBoxCases : public ::testing::TestWithParam<Case> {};

} // namespace

TEST_P(ConfirmationBoxCases, RunsOnlyOnConfirmAndNeverDefaultsToTheDestructiveButton) {
    const Case& c = GetParam();
    QWidget window;
    window.resize(400, 300);
    window.show();
    int runs = 0;
    const QString name = QStringLiteral("<b>Project</b> <a href=\"https://x.test\">here</a>");
    QPointer<QMessageBox> box = ConfirmationBox::open(&window,
                                                      {.objectName = QStringLiteral("askDialog"),
                                                       .title = QStringLiteral("Remove this?"),
                                                       .message = name + QStringLiteral(" goes."),
                                                       .confirm = QStringLiteral("Remove"),
                                                       .confirmObjectName = QStringLiteral("confirmAsk"),
                                                       .destructive = c.destructive},
                                                      [&runs] { ++runs; });
    ASSERT_TRUE(box);
    EXPECT_EQ(box->objectName(), QStringLiteral("askDialog"));
    EXPECT_TRUE(box->isVisible());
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
    EXPECT_EQ(runs, c.runs);
    QTRY_VERIFY_WITH_TIMEOUT(box.isNull(), 3000); // it deletes itself once closed
}

INSTANTIATE_TEST_SUITE_P(ConfirmationBox, ConfirmationBoxCases,
                         ::testing::Values(Case{"destructiveConfirmed", true, true, "Cancel", 1},
                                           Case{"destructiveEscaped", true, false, "Cancel", 0},
                                           Case{"plainConfirmed", false, true, "Remove", 1},
                                           Case{"plainEscaped", false, false, "Remove", 0}),
                         [](const auto& info) { return std::string(info.param.name); });
