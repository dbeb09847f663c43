// The Advanced and About pages over the real application model.

#include "AboutSettingsView.h"
#include "AdvancedSettingsView.h"
#include "AppTestSupport.h"
#include "BusySpinner.h"
#include "Diagnostics.h"
#include "DiagnosticsExportPanel.h"
#include "DocumentViewer.h"
#include "InlineError.h"
#include "PagesTestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>

#include <zip.h>

using namespace tevra;
using namespace tevra::test;

namespace {

struct AdvancedFixture {
    AdvancedFixture() { h.startReady(); }
    std::unique_ptr<AdvancedSettingsView> show() {
        DiagnosticsExportPanel::Options options;
        options.chooser = [this](QWidget*, const QString& suggested) -> std::optional<QString> {
            suggestions.append(suggested);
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
    EXPECT_EQ(AdvancedSettingsView::accountLine(AccountStatus::loggedIn, 0, 1),
              "logged in (0 remote project(s), 1 phone(s))");
    EXPECT_EQ(DiagnosticsExportPanel::suggestedName(QDateTime(QDate(2026, 3, 5), QTime(14, 7))),
              "Tevra Diagnostics 2026-03-05 14.07.zip");
}

TEST(AdvancedPage, FactsAndTheLog) {
    AdvancedFixture f;
    auto page = f.show();
    const QStringList facts = page->factLines();
    ASSERT_GE(facts.size(), 5);
    EXPECT_EQ(facts[0], "App: Tevra");
    EXPECT_TRUE(facts[1].startsWith("Relay: "));
    EXPECT_FALSE(facts.join('\n').contains("Host: ")) << "no host status line while the host shows none";
    EXPECT_TRUE(facts.contains("Account: not known yet"));
    EXPECT_TRUE(facts.contains("Settings: " + f.h.profile.storageURL));
    EXPECT_TRUE(facts.contains("Host data and logs: " + f.h.profile.hostDataURL));
    bool primary = false;
    for (const QString& line : facts)
        primary = primary || (line.startsWith("Connection main (default): "));
    EXPECT_TRUE(primary) << facts.join('\n').toStdString();
    f.h.primaryEvent("host.status_text", {{"text", "Indexing"}});
    settlePages();
    EXPECT_TRUE(page->factLines().contains("Host: Indexing"));
    EXPECT_EQ(page->factsText()->text(), page->factLines().join('\n'));

    ASSERT_FALSE(f.h.model->diagnostics().lines().isEmpty());
    EXPECT_FALSE(page->emptyLog()->isVisibleTo(page.get()));
    // The log follows within its interval.
    EXPECT_TRUE(waitUntil(
        [&] { return page->logText()->text() == f.h.model->diagnostics().lines().join('\n'); }, 2000));
    grabPage(page.get(), "advanced");
}

// While lines keep coming the log is shown again at most once a second; a line after a
// quiet spell shows at once, and the last of a burst is never left out.
TEST(AdvancedPage, ABurstOfLogLinesIsShownAtMostOnceASecond) {
    AdvancedFixture f;
    auto page = f.show();
    Diagnostics& log = f.h.model->diagnostics();
    const auto shows = [&](const QString& line) { return page->logText()->text().contains(line); };
    waitUntil([] { return false; }, AdvancedSettingsView::kLogIntervalMs + 50);

    QElapsedTimer since;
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
    EXPECT_TRUE(waitUntil([&] { return shows("second line close behind"); }, 2000));

    // A burst of 200 lines, a few at a time: the label is set again a handful of times, not
    // 200, and ends with the last line.
    int sets = 0;
    QString seen = page->logText()->text();
    since.restart();
    for (int i = 0; i < 200; ++i) {
        log.append(QStringLiteral("burst line %1").arg(i));
        QCoreApplication::processEvents();
        if (page->logText()->text() != seen) {
            ++sets;
            seen = page->logText()->text();
        }
        if (i % 20 == 19)
            settlePages(10);
    }
    EXPECT_TRUE(waitUntil([&] { return shows("burst line 199"); }, 2000));
    EXPECT_LE(sets, 2 + since.elapsed() / AdvancedSettingsView::kLogIntervalMs);
    EXPECT_EQ(page->logText()->text(), log.lines().join('\n'));
}

TEST(AdvancedPage, RestartIsConfirmedFirst) {
    AdvancedFixture f;
    auto page = f.show();
    f.h.primary->clearRequests();
    page->refreshButton()->click();
    EXPECT_TRUE(f.h.primary->requestNames().contains("state"))
        << f.h.primary->requestNames().join(",").toStdString();
    const int starts = f.h.primary->starts;
    page->restartButton()->click();
    settlePages();
    ASSERT_TRUE(page->restartDialog());
    EXPECT_EQ(page->restartDialog()->text(), "Restart Tevra's services?");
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
    EXPECT_TRUE(page->exporting());
    ASSERT_TRUE(waitUntil([&] { return !page->exporting(); }, 20000));
    settlePages();
    EXPECT_EQ(page->resultLine()->text(), "Saved Logs of today.zip.");
    EXPECT_TRUE(page->exportButton()->isEnabled());
    EXPECT_EQ(f.revealed, (QStringList{*f.chosen}));
    int error = 0;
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
    EXPECT_EQ(AboutSettingsView::versionLine({{"CFBundleShortVersionString", "1.4.0"}}), "Version 1.4.0");
    EXPECT_EQ(AboutSettingsView::versionLine({}), "Version development");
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
    page.noticesButton()->click();
    EXPECT_EQ(opened.size(), 1) << "a missing notice file opens nothing";
    grabPage(&page, "about");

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
    EXPECT_FALSE(page.viewer() && page.viewer()->isVisible());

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
