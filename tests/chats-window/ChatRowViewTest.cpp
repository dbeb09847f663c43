/*
 * Checks one row of the chat list as a plain value: the agent it stands for, the words and colours
 * of its second line, its spoken text, the places of its parts and its pixels. No widget or model
 * is needed, since a row is filled in by hand and then asked for its runs, its geometry or a
 * painting into an image. The tests share a fixed time and a helper that makes an ordinary row,
 * and most then change the few fields they are about. Painting tests compare whole images or count
 * pixels.
 */
#include "ChatRowView.h"
#include "AgentAvatar.h"
#include "ChatTime.h"
#include "SymbolIcons.h"
#include "TevraPalette.h"
#include "ViewStyle.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace tevra;

namespace {

// A whole minute (1'700'000'040 seconds divide by 60), the form in which the list hands a time to
// its rows.
const QDateTime kNow = QDateTime::fromMSecsSinceEpoch(1'700'000'040'000, Qt::UTC);

// Two calls with the same arguments give equal rows, as the time is fixed; the equality test below
// relies on that. Fields not set here, such as the draft, the unread count and the place, keep the
// defaults of ChatRowView.
ChatRowView rowOf(const QString& sessionId, const QString& agentType = {}) {
    ChatRowView r;
    r.chat.sessionId = sessionId;
    r.chat.agentType = agentType;
    r.chat.title = QStringLiteral("Fix the login page");
    r.chat.preview = QStringLiteral("Done: the form checks the e-mail now");
    r.chat.lastMessageAt = double(kNow.toMSecsSinceEpoch() - 5 * 60'000);
    r.now = kNow;
    return r;
}

// Puts the runs together without their colours, for checks that are about the words alone.
QString joined(const QList<ChatRowView::Run>& runs) {
    QString s;
    for (const auto& r : runs)
        s += r.text;
    return s;
}

} // namespace

TEST(ChatRowViewTest, TheAgentFollowsTheTypeThenTheSessionId) {
    struct Case {
        QString session, type;
        ChatAgentKind agent;
    };
    // A known type wins over the session id ("codex-1" with "copilot" is copilot). An unknown or
    // empty type leaves the choice to the id's beginning, and an id that tells nothing gives
    // claude. Types are matched with their case: "Codex" is not known, so "copilot-2" decides.
    const QList<Case> cases{
        {"copilot-1", "", ChatAgentKind::copilot},
        {"codex-1", "robot", ChatAgentKind::codex},
        {"x", "", ChatAgentKind::claude},
        {"codex-1", "copilot", ChatAgentKind::copilot},
        {"copilot-2", "Codex", ChatAgentKind::copilot},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rowOf(c.session, c.type).agent(), c.agent) << c.session.toStdString();
    EXPECT_EQ(AgentAvatar::label(ChatAgentKind::copilot), QStringLiteral("GitHub Copilot CLI"));
    // The symbol is 0.4 of the avatar's size: 38 gives 15.2.
    EXPECT_DOUBLE_EQ(AgentAvatar::symbolPointSize(38), 15.2);
    for (ChatAgentKind k : allChatAgentKinds())
        EXPECT_TRUE(SymbolIcons::has(AgentAvatar::symbol(k)));
}

TEST(ChatRowViewTest, TheSecondLineChoosesDraftThenStatusThenPreview) {
    const QPalette palette;
    ChatRowView r = rowOf("s");
    EXPECT_EQ(joined(r.preview(palette)), r.chat.preview);

    r.chat.preview.clear();
    EXPECT_EQ(joined(r.preview(palette)), QStringLiteral("No messages yet"));

    r.chat.working = true;
    EXPECT_EQ(joined(r.preview(palette)), QStringLiteral("No messages yet"))
        << "an empty status is not shown";
    r.chat.statusText = QStringLiteral("Running tests");
    ASSERT_EQ(r.preview(palette).size(), 1);
    EXPECT_EQ(r.preview(palette)[0].colour, TevraPalette::rust());

    // The chat is still working with a status here, so this shows that the draft goes before the
    // status. It comes as two runs because its label alone is red.
    r.draft = QStringLiteral("remember the footer");
    const auto runs = r.preview(palette);
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(runs[0].text, QStringLiteral("Draft: "));
    EXPECT_EQ(runs[0].colour, ViewStyle::red());
    EXPECT_EQ(runs[1].text, QStringLiteral("remember the footer"));

    // A selected row never shows its draft: the status, in white.
    r.selected = true;
    ASSERT_EQ(r.preview(palette).size(), 1);
    EXPECT_EQ(r.preview(palette)[0].text, QStringLiteral("Running tests"));
    EXPECT_EQ(r.preview(palette)[0].colour, ViewStyle::faded(Qt::white, 0.9));
    // The draft is still set and the row still selected; the end of the work changes the white
    // from 0.9 to 0.85.
    r.chat.working = false;
    EXPECT_EQ(r.preview(palette)[0].colour, ViewStyle::faded(Qt::white, 0.85));
}

TEST(ChatRowViewTest, BadgeTextEqualityAndTheSpokenRow) {
    EXPECT_EQ(ChatRowView::badgeText(1), QStringLiteral("1"));
    EXPECT_EQ(ChatRowView::badgeText(99), QStringLiteral("99"));
    EXPECT_EQ(ChatRowView::badgeText(100), QStringLiteral("99+"));
    ChatRowView r = rowOf("s");
    // The spoken row gives the full count, 250, where the badge would stop at "99+".
    r.unread = 250;
    EXPECT_TRUE(r.accessibleText().contains(QStringLiteral("250 unread")));
    EXPECT_FALSE(rowOf("s").accessibleText().contains(QStringLiteral("unread")));
    // A NUL in a host's title would end the spoken name there (the accessibility bus ends
    // strings at it): a title that starts with one is still heard.
    ChatRowView nul = rowOf("s");
    // The NUL is made from a QChar because a plain C string would end at it. In the spoken text a
    // space takes its place.
    nul.chat.title = QString(QChar(0)) + QStringLiteral("nul title");
    EXPECT_TRUE(nul.accessibleText().startsWith(QStringLiteral(" nul title, ")))
        << nul.accessibleText().toStdString();

    ChatRowView later = rowOf("s");
    EXPECT_EQ(later, rowOf("s"));
    later.now = kNow.addSecs(60);
    EXPECT_NE(later, rowOf("s")) << "rows of another minute are redrawn";
    EXPECT_EQ(rowOf("s").timeLabel(), ChatTime::bubbleLabel(rowOf("s").chat.lastMessageAt, QLocale()))
        << "a time of today";
}

TEST(ChatRowViewTest, PartsOfARowNeverOverlapAndTheChipIsCapped) {
    ChatRowView r = rowOf("s");
    r.chat.title = QString(200, QLatin1Char('T'));
    r.chat.working = true;
    r.unread = 12;
    r.place = QStringLiteral("A folder with a rather long name that cannot fit");
    // The row has a title, a chip, a spinner and a badge that all compete for the width, and is
    // tried from narrow to wide. The 0.01 and 0.5 allow for rounding in the fractional rectangles.
    for (double width : {200.0, 288.0, 448.0}) {
        const QRectF rect(6, 0, width, ChatRowView::kHeight);
        const auto g = r.geometry(rect);
        EXPECT_TRUE(rect.contains(g.avatar)) << width;
        // These three parts are optional and are dereferenced below, so the test has to stop here
        // if one is missing.
        ASSERT_TRUE(g.spinner && g.chip && g.badge);
        EXPECT_LE(g.title.right(), g.spinner->left()) << width;
        EXPECT_LE(g.spinner->right(), g.time.left()) << width;
        EXPECT_LE(g.time.right(), rect.right() - 10 + 0.01) << width;
        EXPECT_LE(g.chip->right(), g.preview.left()) << width;
        EXPECT_LE(g.preview.right(), g.badge->left()) << width;
        EXPECT_LE(g.badge->right(), rect.right() - 10 + 0.01) << width;
        EXPECT_LE(g.chip->width(), 110 + 10 + 0.01) << "the text at most 110 wide, plus its padding";
        EXPECT_GE(g.title.left(), g.avatar.right() + 10 - 0.01);
        EXPECT_GE(g.time.width(), 1) << "the time label is never squeezed";
        EXPECT_LE(g.preview.bottom(), rect.bottom() - 7 + 0.5);
        EXPECT_GE(g.title.top(), rect.top() + 7 - 0.5);
    }
    ChatRowView plain = rowOf("s");
    plain.place = QString();
    EXPECT_FALSE(plain.geometry(QRectF(0, 0, 300, 52)).chip) << "an empty place shows no chip";
}

TEST(ChatRowViewTest, ASelectedRowIsRustWithWhiteText) {
    ChatRowView r = rowOf("s");
    r.selected = true;
    r.unread = 3;
    QImage image(300, ChatRowView::kHeight, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    r.paint(&p, QRectF(0, 0, 300, ChatRowView::kHeight), QPalette());
    p.end();
    // Between the avatar and the title, the background; inside the badge, white.
    EXPECT_EQ(QColor(image.pixel(52, 26)), TevraPalette::rust());
    const auto badge = r.geometry(QRectF(0, 0, 300, ChatRowView::kHeight)).badge;
    ASSERT_TRUE(badge);
    // Two pixels in from the left edge at half height, to meet the badge's fill and not its
    // number.
    EXPECT_EQ(QColor(image.pixel(int(badge->left() + 2), int(badge->center().y()))), QColor(Qt::white));
}

TEST(ChatRowViewTest, ARowPaintsInsideItselfWhateverItsTextStacks) {
    // A hundred combining marks above the title's letter and below the preview's reach far
    // out of the line: the rows above and below keep their pixels.
    ChatRowView r = rowOf("s");
    r.chat.title = QStringLiteral("a") + QString(100, QChar(0x0301)) + QStringLiteral(" title");
    r.chat.preview = QStringLiteral("b") + QString(100, QChar(0x0316)) + QStringLiteral(" preview");
    const int h = ChatRowView::kHeight;
    QImage image(300, 5 * h, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    // The row is the third of five, so stray marks have two row heights above and below to land
    // in. The image starts transparent, which makes a pixel with any alpha a painted one.
    const QRectF row(0, 2 * h, 300, h);
    r.paint(&p, row, QPalette());
    p.end();
    int outside = 0;
    int inside = 0;
    // Pixels are judged by their centres, so one next to the row's edge falls clearly on one side:
    // the centre at 2h - 0.5 is outside, the one at 2h + 0.5 inside.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                ++(row.contains(QPointF(x + 0.5, y + 0.5)) ? inside : outside);
    EXPECT_GT(inside, 0);
    EXPECT_EQ(outside, 0);
}

TEST(ChatRowViewTest, DirectionControlsInATitleDoNotReorderIt) {
    // A right-to-left override makes "abc<RLO>evil.exe<PDF>gpj.txt" read "abcexe.livegpj.txt";
    // the row draws the characters in the order they were written.
    const auto grab = [](const QString& title, const QString& preview) {
        ChatRowView r = rowOf("s");
        r.chat.title = title;
        r.chat.preview = preview;
        QImage image(400, ChatRowView::kHeight, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        r.paint(&p, QRectF(0, 0, 400, ChatRowView::kHeight), QPalette());
        p.end();
        return image;
    };
    const QImage plain = grab("abcevil.exegpj.txt", "see evil.exe now");
    EXPECT_EQ(
        grab(QStringLiteral("abc\u202Eevil.exe\u202Cgpj.txt"), QStringLiteral("see \u202Eevil.exe now")),
        plain);
    // Isolates are treated like the override above. The previews open a control and do not close
    // it, so an unfinished one must not reorder the line either.
    EXPECT_EQ(
        grab(QStringLiteral("abc\u2067evil.exe\u2069gpj.txt"), QStringLiteral("see \u2066evil.exe now")),
        plain);
    EXPECT_NE(grab("abcexe.livegpj.txt", "see evil.exe now"), plain) << "the grab tells the orders apart";

    // A title's line breaks and tabs read as spaces on its one line, and control characters
    // (boxes in most fonts) are left out; the preview likewise.
    const QImage oneLine = grab("Line one Line two end", "see it now");
    EXPECT_EQ(grab(QStringLiteral("Line one\nLine two\tend"), QStringLiteral("see\u0007 it\r\nnow")),
              oneLine);
    // A CR LF pair counts as one space, as do U+2028 and U+2029, while the NUL and the escape
    // character vanish without leaving a gap. The literal keeps its NUL because QStringLiteral
    // takes the length from the array.
    EXPECT_EQ(
        grab(QStringLiteral("Line one\r\nLine\u0000 two\u2028end\u001b"), QStringLiteral("see it\u2029now")),
        oneLine);
    EXPECT_NE(grab("Line one", "see it now"), oneLine);
}
