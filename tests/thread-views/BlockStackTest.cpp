// A markdown view keeps what each of its blocks answered for its sizes until that block
// changes. Whatever changes a block (a new text, its own lazy layout, another width), every
// block stands at the height it answers now, 8 below the one before, and the
// view is as tall as its blocks.
#include "MarkdownBlockView.h"
#include "MarkdownView.h"
#include "PieceTextLayout.h"
#include "TextBlockView.h"

#include <QApplication>
#include <QWidgetItem>

#include <functional>

#include <gtest/gtest.h>

using namespace tevra;

namespace {

struct Shown {
    explicit Shown(const QString& text, int width) : view(text, &window) {
        window.resize(width, 6000);
        view.resize(width, 50);
        window.show();
        settle();
    }
    void settle() {
        for (int i = 0, same = 0; i < 20 && same < 2; ++i) {
            QCoreApplication::sendPostedEvents();
            (void)view.grab(); // drawn: a long text lays out what it only estimated
            const int h = std::max(1, view.heightForWidth(view.width()));
            same = h == view.height() ? same + 1 : 0;
            view.resize(view.width(), h);
        }
    }
    QWidget window;
    MarkdownView view;
};

// Every shown block where its own answer puts it, and the view's height their total.
void expectStacked(const MarkdownView& view, const std::string& what) {
    const int w = view.width();
    int y = 0, shown = 0;
    for (MarkdownBlockView* block : view.blockViews()) {
        if (block->isHidden())
            continue;
        const QWidgetItem item(block);
        const int h = item.hasHeightForWidth() ? item.heightForWidth(w) : item.sizeHint().height();
        if (shown++ > 0)
            y += 8;
        EXPECT_EQ(block->geometry(), QRect(0, y, w, h)) << what << ", block " << shown;
        y += h;
    }
    EXPECT_GT(shown, 1) << what;
    EXPECT_EQ(view.heightForWidth(w), y) << what;
    EXPECT_EQ(view.height(), y) << what;
}

const QString kText =
    QStringLiteral("A first paragraph that is long enough to wrap over a few lines at these widths, with "
                   "**bold** and `code` in it.\n\n"
                   "```cpp\nint f(int x) {\n    return x * 2;\n}\n```\n\n"
                   "- an item\n- another item that wraps over two lines when the view is narrow enough\n\n"
                   "| File | Lines |\n|---|--:|\n| a.cpp | 12 |\n\n"
                   "> A quoted note.\n\n"
                   "The last paragraph.");

} // namespace

TEST(BlockStack, EveryBlockStandsAtTheHeightItAnswersWhateverChangedIt) {
    struct Case {
        const char* what;
        QString text;
        std::function<void(Shown&)> change;
    };
    // A paragraph this long lays itself out in pieces as they are drawn: it grows taller by
    // itself, after the view first measured it.
    const QString longParagraph = QStringLiteral("word ").repeated(PieceTextLayout::kLongText / 5 + 2000);
    const Case cases[] = {
        {"a long paragraph laid out as drawn, before the last block",
         QStringLiteral("Intro.\n\n") + longParagraph + QStringLiteral("\n\nThe end."), [](Shown&) {}},
        {"a middle block changed and the text grown", kText,
         [](Shown& s) {
             QString t = kText;
             t.replace(QStringLiteral("- an item\n"),
                       QStringLiteral("- an item that is now much longer and wraps\n"));
             s.view.setText(t + QStringLiteral(" More words at the end, enough to wrap the last paragraph."));
         }},
        {"widths one after another, more than it keeps", kText,
         [](Shown& s) {
             for (const int w : {300, 360, 420, 300, 555, 360}) {
                 s.view.resize(w, s.view.height());
                 s.settle();
                 expectStacked(s.view, "at width " + std::to_string(w));
             }
         }},
    };
    for (const Case& c : cases) {
        Shown shown(c.text, 420);
        expectStacked(shown.view, std::string(c.what) + ", before");
        c.change(shown);
        shown.settle();
        expectStacked(shown.view, c.what);
    }
    // The long paragraph is indeed laid out lazily.
    Shown lazy(QStringLiteral("Intro.\n\n") + longParagraph + QStringLiteral("\n\nThe end."), 420);
    auto* text = qobject_cast<TextBlockView*>(lazy.view.blockViews().at(1)->content());
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isPieced());
}
