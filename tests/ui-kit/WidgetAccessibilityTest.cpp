// What a screen reader is told of the shared widgets' plain parts.
#include "PopupAccessibility.h"

#include <QAccessible>
#include <QFrame>
#include <QWidget>

#include <gtest/gtest.h>

using namespace tevra;

// A line between parts is a separator, passed over; a frame around something stays what
// Qt makes of it.
TEST(WidgetAccessibility, LinesBetweenPartsAreSeparators) {
    Accessibility::installWidgets();
    QWidget window;
    struct Case {
        const char* name;
        QFrame::Shape shape;
        bool marked;
        bool separator;
    };
    const Case cases[] = {
        {"a horizontal line", QFrame::HLine, false, true},
        {"a vertical line", QFrame::VLine, false, true},
        {"a frame drawn as a line by its own painting", QFrame::NoFrame, true, true},
        {"a panel", QFrame::StyledPanel, false, false},
        {"a bare frame", QFrame::NoFrame, false, false},
    };
    for (const Case& c : cases) {
        auto* frame = new QFrame(&window);
        frame->setFrameShape(c.shape);
        if (c.marked)
            frame->setProperty("tevraSeparator", true);
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(frame);
        ASSERT_TRUE(read) << c.name;
        EXPECT_EQ(read->role() == QAccessible::Separator, c.separator) << c.name;
    }
}
