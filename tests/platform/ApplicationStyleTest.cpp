/*
 * Builds a small dialog under the application's own style, then checks size hints and painted
 * pixels. Both tests use the same SheetRow, which shows the dialog and handles pending events
 * before anything is measured. They rely on a QApplication that already runs with
 * ApplicationStyle, and the first test asserts this before it measures.
 */
#include "ApplicationStyle.h"
#include "TevraPalette.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tevra {
namespace {

// A sheet's bottom row as every window has one: a field, a plain button, the default one.
struct SheetRow {
    // Must stay the first member: the widgets below take its address as their parent while they
    // are constructed. The dialog also owns and deletes them, so the raw pointers need no cleanup.
    QDialog dialog;
    QLineEdit* field = new QLineEdit(QStringLiteral("wss://relay.example"), &dialog);
    QPushButton* cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
    QPushButton* ok = new QPushButton(QStringLiteral("OK"), &dialog);
    QPushButton* wide = new QPushButton(QStringLiteral("Disconnect and revoke all devices"), &dialog);

    SheetRow() {
        auto* column = new QVBoxLayout(&dialog);
        auto* row = new QHBoxLayout;
        // With stretch 1 the field takes the spare width, and the buttons stay near their hinted
        // size.
        row->addWidget(field, 1);
        row->addWidget(cancel);
        row->addWidget(ok);
        column->addLayout(row);
        column->addWidget(wide);
        ok->setDefault(true);
        dialog.resize(520, 120);
        dialog.show();
        // Lets the show and layout events run, so that later grabs see the widgets at their final
        // sizes.
        QApplication::processEvents();
    }
};

TEST(ApplicationStyle, TheApplicationRunsInItAndButtonsAndFieldsShareOneHeight) {
    // The cast gives null if another style is active, and the measurements below would then say
    // nothing about this one.
    ASSERT_NE(dynamic_cast<ApplicationStyle*>(QApplication::style()), nullptr);
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), TevraPalette::rust());

    SheetRow sheet;
    // The OK button's height is the reference; the other buttons and the field must match it
    // exactly, not just reach the minimum.
    const int height = sheet.ok->sizeHint().height();
    EXPECT_GE(height, ApplicationStyle::kButtonHeight);
    for (QWidget* w : std::initializer_list<QWidget*>{sheet.cancel, sheet.wide, sheet.field})
        EXPECT_EQ(w->sizeHint().height(), height) << w->metaObject()->className();
    // Short words still make a button wide enough to hit, and a long one is not cut.
    EXPECT_GE(sheet.ok->sizeHint().width(), ApplicationStyle::kButtonMinWidth);
    // The hint must hold the full text in the button's own font plus padding on both sides.
    EXPECT_GE(sheet.wide->sizeHint().width(),
              sheet.wide->fontMetrics().horizontalAdvance(sheet.wide->text()) +
                  2 * ApplicationStyle::kButtonPadding);
}

TEST(ApplicationStyle, TheDefaultButtonIsFilledWithTheAccentAndTheOthersAreNot) {
    SheetRow sheet;
    // A pixel between the edge and the words of each button.
    const auto fillOf = [](QPushButton* button) {
        const QImage image = button->grab().toImage();
        // Fractions of the image size work at any display scale: an image 80 by 30 is read at x
        // 10, y 15.
        return QColor(image.pixel(image.width() / 8, image.height() / 2));
    };
    const QColor accent = TevraPalette::rust();
    const QColor fill = fillOf(sheet.ok);
    // The differences of the three channels are summed: 13 in each gives 39 and passes, 14 in each
    // gives 42 and fails.
    EXPECT_LT(std::abs(fill.red() - accent.red()) + std::abs(fill.green() - accent.green()) +
                  std::abs(fill.blue() - accent.blue()),
              40)
        << fill.name().toStdString();
    const QColor plain = fillOf(sheet.cancel);
    // Lightness runs from 0 to 255, so the plain button must be nearly white, which assumes a
    // light palette.
    EXPECT_GT(plain.lightness(), 200) << plain.name().toStdString();

    // The macro must expand to a string literal, since it is joined to the path at compile time.
    const QString dir = QStringLiteral(TEVRA_TEST_BUILD_DIR "/tests/platform/grabs");
    QDir().mkpath(dir);
    // The picture is kept for viewing; no check reads it.
    sheet.dialog.grab().save(dir + QStringLiteral("/application-style.png"));
}

} // namespace
} // namespace tevra
