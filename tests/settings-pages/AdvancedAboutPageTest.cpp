// The Advanced and About pages over the real application model.

#include "AboutSettingsView.h"
#include "AdvancedSettingsView.h"
#include "AppTestSupport.h"
#include "BusySpinner.h"
#include "Diagnostics.h"
#include "DiagnosticsExportPanel.h"
#include "DocumentViewer.h"
#include "HostText.h"
#include "InlineError.h"
#include "PagesTestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <zip.h>

using namespace tevra;
using namespace tevra::test;

namespace {

// The chooser and the revealer take the place of asking the user for a file and of showing it
// afterwards: one answers with chosen and notes the suggested name, the other notes the path. Both
// capture this fixture, and the page points into h.model, so the fixture has to be declared before
// the page and outlive it.
struct AdvancedFixture {
    AdvancedFixture() { h.startReady(); }
    std::unique_ptr<AdvancedSettingsView> show() {
        DiagnosticsExportPanel::Options options;
        options.chooser = [this](QWidget*, const QString& suggested) -> std::optional<QString> {
            suggestions.append(suggested);
            // Read at the moment of the call, so a test can change the answer between two exports
            // on the same page.
            return chosen;
        };
        options.revealer = [this](const QString& path) { revealed.append(path); };
        auto page = std::make_unique<AdvancedSettingsView>(h.model.get(), options);
        page->resize(760, 1100);
        page->show();
        settlePages();
        return page;
    }
    AppHarness h;
    // Empty until a test sets it, which the page takes as a cancelled choice.
    std::optional<QString> chosen;
    QStringList suggestions;
    QStringList revealed;
};

} // namespace

TEST(AdvancedPage, AccountLines) {
    EXPECT_EQ(AdvancedSettingsView::accountLine(AccountStatus::unknown, 0, 0), "not known yet");
    EXPECT_EQ(AdvancedSettingsView::accountLine(AccountStatus::unsupported, 0, 0),
              "not available in this core");
    EXPECT_EQ(AdvancedSettingsView::accountLine(AccountStatus::loggedOut, 0, 0), "logged out");
    EXPECT_EQ(AdvancedSettingsView::accountLine(AccountStatus::linking, 0, 0), "logging in");
    EXPECT_EQ(AdvancedSettingsView::accountLine(AccountStatus::loggingOut, 0, 0), "logging out");
    // The first number is the remote projects and the second the phones. The other statuses leave
    // the numbers out altogether, and zero is written out rather than dropped.
    EXPECT_EQ(AdvancedSettingsView::accountLine(AccountStatus::loggedIn, 0, 1),
              "logged in (0 remote project(s), 1 phone(s))");
    // Month, day, hour and minute are padded to two digits, and the time is joined with a dot: 5
    // March, 14:07 becomes "2026-03-05 14.07", with no colon in the file name.
    EXPECT_EQ(DiagnosticsExportPanel::suggestedName(QDateTime(QDate(2026, 3, 5), QTime(14, 7))),
              "Tevra Diagnostics 2026-03-05 14.07.zip");
}

TEST(AdvancedPage, FactsAndTheLog) {
    AdvancedFixture f;
    auto page = f.show();
    const QStringList facts = page->factLines();
    // Stops the test here when lines are missing, because facts[0] and facts[1] are read by index
    // below. The facts after those two are searched for, so their order is left open.
    ASSERT_GE(facts.size(), 5);
    EXPECT_EQ(facts[0], "App: Tevra");
    EXPECT_TRUE(facts[1].startsWith("Relay: "));
    EXPECT_FALSE(facts.join('\n').contains("Host: ")) << "no host status line while the host shows none";
    EXPECT_TRUE(facts.contains("Account: not known yet"));
    EXPECT_TRUE(facts.contains("Settings: " + f.h.profile.storageURL));
    EXPECT_TRUE(facts.contains("Host data and logs: " + f.h.profile.hostDataURL));
    bool primary = false;
    // The match ends at the colon: the state that follows depends on how far the connection has
    // come and is not part of this check.
    for (const QString& line : facts)
        primary = primary || (line.startsWith("Connection main (default): "));
    EXPECT_TRUE(primary) << facts.join('\n').toStdString();
    // The status comes as an event and no refresh is asked for, so the page has to take up the new
    // line by itself. The label must then show the same lines that factLines() returns.
    f.h.primaryEvent("host.status_text", {{"text", "Indexing"}});
    settlePages();
    EXPECT_TRUE(page->factLines().contains("Host: Indexing"));
    EXPECT_EQ(page->factsText()->text(), page->factLines().join('\n'));

    // An empty log would make the comparison below hold for an empty view too, so there has to be
    // something to show first.
    ASSERT_FALSE(f.h.model->diagnostics().lines().isEmpty());
    EXPECT_FALSE(page->emptyLog()->isVisibleTo(page.get()));
    // The log follows within its interval.
    EXPECT_TRUE(waitUntil(
        [&] { return page->logText()->toPlainText() == f.h.model->diagnostics().lines().join('\n'); }, 2000));
    grabPage(page.get(), "advanced");
}

// A host's status is one line of the facts, however it is written, and a huge one is cut.
TEST(AdvancedPage, AHostsStatusIsOneFactLineAndAHugeOneIsCut) {
    AdvancedFixture f;
    auto page = f.show();
    // The phrase has 12 characters, so this status is 240000 characters long, far more than a line
    // of facts can hold.
    const QString huge = QStringLiteral("status word ").repeated(20000);
    // The first case tries to pass for further facts with "Relay: " and "Account: " lines of its
    // own. Its "\n" and its "\r\n" each have to become a single space, so that the whole status
    // stays behind one "Host: ". The expected text is just a beginning, since the end depends on
    // where the line is cut.
    const struct {
        const char* name;
        QString status;
        QString line; // the start of the "Host: " line
    } cases[] = {
        {"line breaks", "indexing\nRelay: Connected\r\nAccount: logged in",
         "Host: indexing Relay: Connected Account: logged in"},
        {"huge", huge, "Host: status word status word"},
        {"an override", "abc\u202Eevil.exe", "Host: abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f.h.primaryEvent("host.status_text", {{"text", c.status}});
        settlePages();
        const QStringList facts = page->factLines();
        const auto host =
            std::find_if(facts.begin(), facts.end(), [](const QString& l) { return l.startsWith("Host: "); });
        // The iterator is dereferenced below, which must not happen when no "Host: " line was
        // found.
        ASSERT_NE(host, facts.end());
        EXPECT_TRUE(host->startsWith(c.line)) << host->left(80).toStdString();
        // The limit applies to the whole fact line with its "Host: " in front, not to the status
        // alone, and leaves room for one character more than kMostShown.
        EXPECT_LE(host->size(), HostText::kMostShown + 1);
        // The application has one relay line of its own. Were the line breaks of the first case
        // kept, a second line starting with "Relay: " would be counted.
        EXPECT_EQ(std::count_if(facts.begin(), facts.end(),
                                [](const QString& l) { return l.startsWith("Relay: "); }),
                  1)
            << "no fact line made by the host";
        // Lines joined with breaks have one break fewer than there are lines, for example 5 for 6
        // facts. A break left inside a fact would raise the number above that.
        EXPECT_EQ(page->factsText()->text().count('\n'), facts.size() - 1);
        EXPECT_TRUE(page->factsText()->text().contains(HostText::shown(*host)));
    }
}

TEST(AdvancedPage, DroppedLinesFindWhereTheNewLogContinuesTheShownOne) {
    const QStringList abc{"a", "b", "c"};
    // The result is how many lines have to go from the top of the shown log so that the rest is
    // the beginning of the new one. For a, b, c and then b, c, d it is 1: b and c stay, and d is
    // added at the end. No value means that no such place was found and the view cannot simply be
    // continued; an emptied log belongs there too, rather than giving 3.
    const struct {
        const char* name;
        QStringList shown, now;
        std::optional<qsizetype> dropped;
    } cases[] = {
        {"nothing shown yet", {}, {"a"}, 0},
        {"lines added", abc, {"a", "b", "c", "d"}, 0},
        {"unchanged", abc, abc, 0},
        {"oldest gone, one added", abc, {"b", "c", "d"}, 1},
        {"oldest two gone", abc, {"c"}, 2},
        {"a repeated line", {"x", "x", "y"}, {"x", "y", "z"}, 1},
        {"all gone", abc, {"d", "e"}, std::nullopt},
        {"emptied", abc, {}, std::nullopt},
        {"changed inside", abc, {"a", "B", "c"}, std::nullopt},
        {"shorter than what stays", abc, {"a", "b"}, std::nullopt},
    };
    // In the repeated case, dropping nothing would need x, x, y at the start of x, y, z and fails
    // at the second line; dropping one leaves x, y, which fits. In the last case nothing is gone
    // from the top, yet three shown lines cannot be the start of two.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AdvancedSettingsView::droppedLines(c.shown, c.now), c.dropped);
    }
    // A log of one line repeated gives up after a few tries rather than comparing on and on.
    const QStringList same(500, QStringLiteral("same"));
    // After the two edits this holds 499 times "same" and then "other". Dropping nothing fails at
    // the very last line; dropping one leaves 499 equal lines that fit. Dropping two would fit as
    // well, so the smallest number has to be the one returned: a larger one would remove lines
    // that are still in the log.
    QStringList next = same;
    next.append(QStringLiteral("other"));
    next.removeFirst();
    EXPECT_EQ(AdvancedSettingsView::droppedLines(same, next), 1);
}

// The log view is edited where the log changed: the oldest lines go from its top and new ones
// are added at its end, the rest stays as it was laid out, and the newest line stays in sight
// when it was; lines with carriage returns and breaks of their own do not throw it off.
TEST(AdvancedPage, TheLogIsEditedInPlaceAndFollowsItsEnd) {
    AdvancedFixture f;
    auto page = f.show();
    Diagnostics& log = f.h.model->diagnostics();
    // 14 characters 280 times make 3920, so 400 such lines come to more than 1.5 million
    // characters. With a text that long, setting it anew and editing it at its ends are easy to
    // tell apart.
    const QString wide = QStringLiteral("wide log word ").repeated(280);
    // What the view holds: each line on one line of its own.
    const auto viewed = [&] {
        // Built from log.lines() at each call, so the expected text follows the log when it lets
        // its oldest lines go, and the test needs no knowledge of how much the log keeps.
        QStringList shown;
        for (const QString& line : log.lines())
            shown.append(HostText::oneLine(line));
        return shown.join('\n');
    };
    // A text document starts a new block at a line feed and at U+2029, so this one entry would
    // take up three lines of the view. Counting lines to remove from the top would then be off by
    // two, which is why oneLine() is applied before comparing.
    log.append(QStringLiteral("two lines\nin one\u2029and a third"));
    for (int i = 0; i < 400; ++i)
        log.append(
            QStringLiteral("line %1 %2%3").arg(i).arg(wide, i % 7 == 0 ? QStringLiteral("\r") : QString()));
    page->refreshNow();
    ASSERT_TRUE(waitUntil([&] { return page->logText()->toPlainText() == viewed(); }, 3000));
    QScrollBar* bar = page->logText()->verticalScrollBar();
    // The view follows new lines only when it is at its end, so it is put there before more are
    // added.
    bar->setValue(bar->maximum());

    qsizetype largestRemoval = 0;
    // contentsChange gives the position, the characters removed and the characters added. It is
    // connected after the first filling, so just the later edits are measured, and the largest
    // single removal is kept.
    QObject::connect(
        page->logText()->document(), &QTextDocument::contentsChange, page.get(),
        [&](int, int removed, int) { largestRemoval = std::max<qsizetype>(largestRemoval, removed); });
    const qsizetype whole = page->logText()->toPlainText().size();
    for (int i = 400; i < 430; ++i)
        log.append(QStringLiteral("line %1 %2").arg(i).arg(wide));
    ASSERT_TRUE(waitUntil([&] { return page->logText()->toPlainText() == viewed(); }, 3000));
    // Setting the text anew would report about the whole old text as removed in one change. Taking
    // away the oldest lines removes far less, and a quarter of the text leaves ample room for
    // that.
    EXPECT_LT(largestRemoval, whole / 4) << "the log was not shown anew";
    EXPECT_EQ(bar->value(), bar->maximum()) << "the newest line stays in sight";
    grabPage(page.get(), "advanced-long-log");

    // Scrolled up, the line being read stays at the top while older ones go.
    bar->setValue(bar->maximum() / 2);
    QCoreApplication::processEvents();
    // The line being read is known by its text, taken from the block just inside the top left
    // corner. The scroll value would not do for this: it has to change when lines above are
    // removed, exactly so that the same text stays in its place.
    const QString read = page->logText()->cursorForPosition(QPoint(4, 4)).block().text();
    for (int i = 430; i < 440; ++i)
        log.append(QStringLiteral("line %1 %2").arg(i).arg(wide));
    ASSERT_TRUE(waitUntil([&] { return page->logText()->toPlainText() == viewed(); }, 3000));
    QCoreApplication::processEvents();
    EXPECT_EQ(page->logText()->cursorForPosition(QPoint(4, 4)).block().text(), read);
    EXPECT_LT(bar->value(), bar->maximum());
}

// While lines keep coming the log is shown again at most once a second; a line after a
// quiet spell shows at once, and the last of a burst is never left out.
TEST(AdvancedPage, ABurstOfLogLinesIsShownAtMostOnceASecond) {
    AdvancedFixture f;
    auto page = f.show();
    Diagnostics& log = f.h.model->diagnostics();
    const auto shows = [&](const QString& line) { return page->logText()->toPlainText().contains(line); };
    // The condition is never true, so this merely waits. After a little more than one interval no
    // earlier showing holds back the next line, which makes it a line after a quiet spell.
    waitUntil([] { return false; }, AdvancedSettingsView::kLogIntervalMs + 50);

    QElapsedTimer since;
    // Started before the first line is added, so the elapsed time is never shorter than the time
    // since that line was shown. When it is still below the interval further down, the interval is
    // certainly not over.
    since.start();
    log.append(QStringLiteral("first line after a quiet spell"));
    settlePages();
    EXPECT_TRUE(shows("first line after a quiet spell"));
    log.append(QStringLiteral("second line close behind"));
    settlePages();
    // Only while the interval is not over (a slow machine may have passed it already).
    if (since.elapsed() < AdvancedSettingsView::kLogIntervalMs - 20) {
        EXPECT_FALSE(shows("second line close behind"));
    }
    // Nothing more is added in the meantime, so the line held back has to appear by itself once
    // the interval is over, without another line to push it out.
    EXPECT_TRUE(waitUntil([&] { return shows("second line close behind"); }, 2000));

    // A burst of 200 lines, a few at a time: the label is set again a handful of times, not
    // 200, and ends with the last line.
    int sets = 0;
    QString seen = page->logText()->toPlainText();
    since.restart();
    for (int i = 0; i < 200; ++i) {
        log.append(QStringLiteral("burst line %1").arg(i));
        QCoreApplication::processEvents();
        // A showing is noticed by the text having changed since the last look, so several changes
        // between two looks count as one.
        if (page->logText()->toPlainText() != seen) {
            ++sets;
            seen = page->logText()->toPlainText();
        }
        // True for 19, 39 and so on up to 199: ten pauses that spread the burst out a little
        // instead of adding all the lines in one go.
        if (i % 20 == 19)
            settlePages(10);
    }
    EXPECT_TRUE(waitUntil([&] { return shows("burst line 199"); }, 2000));
    // One showing for each full interval that passed, and two more for the start and the end of
    // the burst. With an interval of 1000 ms and 2500 ms elapsed the division gives 2, so 4 are
    // allowed. The time is read after the waiting, so a slow machine gets a higher limit.
    EXPECT_LE(sets, 2 + since.elapsed() / AdvancedSettingsView::kLogIntervalMs);
    EXPECT_EQ(page->logText()->toPlainText(), log.lines().join('\n'));
}

TEST(AdvancedPage, RestartIsConfirmedFirst) {
    AdvancedFixture f;
    auto page = f.show();
    // Opening the page may have sent requests already. They are cleared so that a "state" request
    // found below can come only from the refresh button.
    f.h.primary->clearRequests();
    page->refreshButton()->click();
    EXPECT_TRUE(f.h.primary->requestNames().contains("state"))
        << f.h.primary->requestNames().join(",").toStdString();
    // The fixture has already started the runtime, so starts are compared with this number instead
    // of with zero.
    const int starts = f.h.primary->starts;
    page->restartButton()->click();
    settlePages();
    ASSERT_TRUE(page->restartDialog());
    EXPECT_EQ(page->restartDialog()->text(), "Restart Tevra's services?");
    // reject() is also what Escape does to a dialog. Dismissing must leave no trace: the number of
    // starts stays the same and no restart is logged.
    page->restartDialog()->reject();
    settlePages();
    EXPECT_FALSE(page->confirmingRestart());
    EXPECT_EQ(f.h.primary->starts, starts);
    EXPECT_FALSE(f.h.logged("Restarting Tevra's services"));

    page->restartButton()->click();
    settlePages();
    ASSERT_TRUE(page->restartDialog());
    page->restartDialog()->findChild<QPushButton*>("confirmRestartServices")->click();
    settlePages();
    // Exactly one more start, so neither the dismissed dialog nor the confirmed one adds a second.
    EXPECT_EQ(f.h.primary->starts, starts + 1);
    EXPECT_TRUE(f.h.logged("Restarting Tevra's services"));
}

TEST(AdvancedPage, ExportWritesAZipAndSaysWhere) {
    AdvancedFixture f;
    auto page = f.show();
    // Cancelled: nothing changes.
    page->exportButton()->click();
    settlePages();
    ASSERT_EQ(f.suggestions.size(), 1);
    EXPECT_TRUE(f.suggestions[0].startsWith("Tevra Diagnostics "));
    EXPECT_FALSE(page->exporting());
    EXPECT_FALSE(page->resultLine()->isVisibleTo(page.get()));

    f.chosen = f.h.dir.path() + "/Logs of today.zip";
    page->exportButton()->click();
    // Checked directly after the click, before any events are settled: the page must count as
    // exporting from the press on, although the archive is written later. The wait below has a
    // generous limit for that.
    EXPECT_TRUE(page->exporting());
    ASSERT_TRUE(waitUntil([&] { return !page->exporting(); }, 20000));
    settlePages();
    EXPECT_EQ(page->resultLine()->text(), "Saved Logs of today.zip.");
    EXPECT_TRUE(page->exportButton()->isEnabled());
    // The whole list is compared, so the file is revealed once and under the very path that was
    // chosen.
    EXPECT_EQ(f.revealed, (QStringList{*f.chosen}));
    int error = 0;
    // libzip takes the path as bytes, so it is encoded the way Qt encodes file names. The archive
    // is opened read-only, which leaves the exported file as it is; a file that is no zip gives
    // null and sets error.
    zip_t* archive = zip_open(QFile::encodeName(*f.chosen).constData(), ZIP_RDONLY, &error);
    ASSERT_TRUE(archive) << "libzip error " << error;
    EXPECT_GT(zip_get_num_entries(archive, 0), 0);
    zip_close(archive);
    grabPage(page.get(), "advanced-exported");

    // A place that cannot be written: the reason, and nothing revealed.
    f.chosen = f.h.dir.path() + "/no/such/folder/x.zip";
    page->exportButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !page->exporting(); }, 20000));
    settlePages();
    EXPECT_TRUE(page->resultLine()->text().startsWith("The logs could not be exported: "))
        << page->resultLine()->text().toStdString();
    EXPECT_EQ(f.revealed.size(), 1);
}

TEST(AboutPage, VersionLinesAndLicences) {
    EXPECT_EQ(
        AboutSettingsView::versionLine({{"CFBundleShortVersionString", "1.4.0"}, {"CFBundleVersion", "57"}}),
        "Version 1.4.0 (57)");
    // The brackets depend on the build number being there at all, not on what it says: without the
    // key they are left out.
    EXPECT_EQ(AboutSettingsView::versionLine({{"CFBundleShortVersionString", "1.4.0"}}), "Version 1.4.0");
    EXPECT_EQ(AboutSettingsView::versionLine({}), "Version development");
    // A version that is a number and not a string counts as missing and gives "development". The
    // build number is present but empty, so its brackets stay, with nothing between them.
    EXPECT_EQ(AboutSettingsView::versionLine({{"CFBundleShortVersionString", 14}, {"CFBundleVersion", ""}}),
              "Version development ()");

    AppHarness h;
    h.make();
    QTemporaryDir resources;
    QFile licence(resources.path() + "/LICENSE.txt");
    ASSERT_TRUE(licence.open(QIODevice::WriteOnly));
    licence.write("licence");
    licence.close();
    QStringList opened;
    AboutSettingsView::Environment env;
    env.info = QVariantMap{{"CFBundleShortVersionString", "1.4.0"}, {"CFBundleVersion", "57"}};
    env.resourceFolder = std::optional<QString>(resources.path());
    // With an opener given, the page hands over the full path of the file and leaves showing it to
    // the opener, so the list records what a press would open.
    env.opener = [&](const QString& path) { opened.append(path); };
    AboutSettingsView page(env);
    page.resize(760, 600);
    page.show();
    settlePages();
    EXPECT_EQ(page.version()->text(), "Version 1.4.0 (57)");
    EXPECT_TRUE(showsText(&page, "Tevra for Linux"));
    ASSERT_TRUE(page.licenceRow()->isEnabled());
    page.licenceButton()->click();
    EXPECT_EQ(opened, (QStringList{resources.path() + "/LICENSE.txt"}));
    // The temporary folder holds LICENSE.txt and nothing else, so the notices button has no file
    // to pass on.
    page.noticesButton()->click();
    EXPECT_EQ(opened.size(), 1) << "a missing notice file opens nothing";
    grabPage(&page, "about");

    // Without a resource folder there is nowhere to look for the texts, so the row is disabled
    // from the start instead of failing when pressed.
    env.resourceFolder = std::optional<QString>();
    AboutSettingsView bare(env);
    EXPECT_FALSE(bare.licenceRow()->isEnabled());
}

// Without an opener of its own the page shows the words itself: the desktop may have no
// program for text files, and then a press must still show something.
TEST(AboutPage, TheLicencesShowInTheApplicationsOwnViewerOrSayWhyNot) {
    AppHarness h;
    h.make();
    QTemporaryDir resources;
    QFile licence(resources.path() + "/LICENSE.txt");
    ASSERT_TRUE(licence.open(QIODevice::WriteOnly));
    // The bytes C3 A9 are an "é" in UTF-8, while FF can never occur in it. The viewer has to show
    // U+FFFD for that byte and keep the rest, and the tags have to stay visible as text.
    licence.write("Tevra licence\n<b>not markup</b>\n\xC3\xA9t\xC3\xA9\xFF");
    licence.close();
    AboutSettingsView::Environment env;
    env.resourceFolder = std::optional<QString>(resources.path());
    AboutSettingsView page(env);
    page.resize(760, 600);
    page.show();
    settlePages();

    page.licenceButton()->click();
    settlePages();
    ASSERT_TRUE(page.viewer());
    EXPECT_TRUE(page.viewer()->isVisible());
    EXPECT_EQ(page.viewer()->windowTitle(), page.licenceButton()->text());
    EXPECT_TRUE(page.viewer()->textView()->isReadOnly());
    EXPECT_EQ(page.viewer()->textView()->toPlainText(),
              QString::fromUtf8("Tevra licence\n<b>not markup</b>\n\u00E9t\u00E9\uFFFD"));
    EXPECT_FALSE(page.licenceError()->isVisibleTo(&page));
    grabPage(page.viewer(), "about-licence-viewer");
    // A second press brings the same window forward instead of stacking another.
    DocumentViewer* first = page.viewer();
    page.licenceButton()->click();
    EXPECT_EQ(page.viewer(), first);
    QTest::keyClick(first, Qt::Key_Escape);
    settlePages();
    // Closing may delete the viewer or just hide it; either will do, so the pointer is tested
    // before it is used.
    EXPECT_FALSE(page.viewer() && page.viewer()->isVisible());

    // The notices file was never written. The press shows no viewer and gives the reason on the
    // page instead.
    page.noticesButton()->click();
    settlePages();
    EXPECT_FALSE(page.viewer());
    ASSERT_TRUE(page.licenceError()->isVisibleTo(&page));
    EXPECT_EQ(page.licenceError()->message(),
              "Open-source notices cannot be shown. It is missing from this installation.");
    // The next press that works clears the error.
    page.licenceButton()->click();
    settlePages();
    EXPECT_FALSE(page.licenceError()->isVisibleTo(&page));
}
