/*
 * Runs Opener against a fixed list of applications and a launcher that records requests and starts
 * nothing. doOpen checks its arguments, hands a LaunchRequest to the launcher, and uses the
 * outcome to judge whether the application came to the front and whether a page title is ready.
 * The tests set launcher.outcome and the front pid and title in ax before a call, then read the
 * reply and launcher.requests. These settings carry over to later calls in the same test. Waits
 * are measured on FakeClock through clock.now, which is set to zero before a timed call.
 */
#include "Opener.h"
#include "AppResolver.h"
#include "AxReader.h"
#include "FakeAccessibility.h"
#include "HelperError.h"
#include "HelperState.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tevra;
using namespace tevra::test;

namespace {

// Only scan finds anything. The other lookups come back empty, so a name can be resolved from apps
// alone.
struct AppsCatalog : AppCatalog {
    std::vector<InstalledApp> scan() override { return apps; }
    std::optional<QString> defaultBrowserUrl() override { return std::nullopt; }
    std::optional<QString> urlForBundleId(const QString&) override { return std::nullopt; }
    std::optional<DesktopEntry> entryForProcess(int) override { return std::nullopt; }
    std::optional<QString> urlForJob(const QString&, const QStringList&) override { return std::nullopt; }
    std::vector<InstalledApp> apps;
};

// Answers at once with its outcome, or never.
struct FakeLauncher : Launcher {
    // The request is recorded even when it is never answered. With answers set, done runs before
    // launch returns, so the caller must have its state ready by then; otherwise the callback is
    // kept for the test to call later.
    void launch(const LaunchRequest& request, std::function<void(const LaunchOutcome&)> done) override {
        requests.push_back(request);
        if (answers)
            done(outcome);
        else
            pending = std::move(done);
    }
    std::vector<LaunchRequest> requests;
    LaunchOutcome outcome;
    bool answers = true;
    std::function<void(const LaunchOutcome&)> pending;
};

class Open : public ::testing::Test {
protected:
    // The order of these members matters: they are built from top to bottom, and reader, resolver
    // and opener take the ones above them.
    FakeAccessibility ax;
    FakeClock clock;
    HelperState state;
    AxReader reader{ax, clock, state};
    AppsCatalog catalog;
    AppResolver resolver{reader, catalog};
    FakeLauncher launcher;
    Opener opener{reader, resolver, launcher};

    void SetUp() override {
        // Galaxy Tool has its flag set: a request for "Galaxy" must neither open it nor offer it
        // as similar, while the two other names that begin with "Gal" are offered.
        catalog.apps = {
            {QStringLiteral("Galculator"), QStringLiteral("file:///apps/galculator.desktop"), false},
            {QStringLiteral("Gallery"), QStringLiteral("file:///apps/gallery.desktop"), false},
            {QStringLiteral("Galaxy Tool"), QStringLiteral("file:///apps/galaxy.desktop"), true},
            {QStringLiteral("Text Editor"), QStringLiteral("file:///apps/editor.desktop"), false}};
    }

    QString errorOf(const QJsonObject& request) {
        try {
            opener.doOpen(request);
        } catch (const HelperError& e) {
            return e.text();
        }
        return QStringLiteral("<no error>");
    }
};

} // namespace

TEST_F(Open, ArgumentChecksComeBeforeAnythingOpens) {
    // The error is expected to quote the path with its tilde, as it was passed, not the expanded
    // one.
    const QString missingFile = QStringLiteral("~/no/such/file-%1").arg(QDir::homePath().size());
    // Empty strings and values of the wrong type count as absent, but a URL made of blanks is
    // present and bad. In the last case an unknown application ends the request although its url
    // is fine.
    const std::pair<QJsonObject, QString> cases[] = {
        {{}, QStringLiteral("missing_target: pass app, url or path")},
        {{{"app", ""}, {"url", ""}, {"path", ""}}, QStringLiteral("missing_target: pass app, url or path")},
        {{{"url", 5}}, QStringLiteral("missing_target: pass app, url or path")},
        {{{"url", "http://exa mple.com"}}, QStringLiteral("bad_url:http://exa mple.com")},
        {{{"url", " \t "}}, QStringLiteral("bad_url: \t ")},
        {{{"path", missingFile}}, QStringLiteral("no_such_file:") + missingFile},
        {{{"app", "Galaxy"}}, QStringLiteral("app_not_found:Galaxy \u2014 similar: Galculator, Gallery")},
        {{{"app", "Zzz"}, {"url", "example.com"}}, QStringLiteral("app_not_found:Zzz")},
    };
    for (const auto& [request, error] : cases)
        EXPECT_EQ(errorOf(request), error) << error.toStdString();
    // The launcher is shared by all the cases, so one look at the end covers them.
    EXPECT_TRUE(launcher.requests.empty());
}

TEST_F(Open, TargetsAndLabels) {
    // The pid in front is the one the launcher reports, which is what makes inFront true below.
    ax.frontPid = 42;
    launcher.outcome.pid = 42;
    launcher.outcome.appName = QStringLiteral("Galculator");
    QJsonObject r = opener.doOpen({{"app", "galculator"}});
    // The label repeats the name as requested, in lower case, while openedApp comes from the
    // outcome.
    EXPECT_EQ(r.value("opened").toString(), QStringLiteral("app galculator"));
    EXPECT_EQ(r.value("inFront"), QJsonValue(true));
    EXPECT_EQ(r.value("openedApp").toString(), QStringLiteral("Galculator"));
    // An application opened alone has no page, so the key is left out instead of being false.
    EXPECT_FALSE(r.contains("pageReady"));
    EXPECT_EQ(launcher.requests.back().appUrl, QStringLiteral("file:///apps/galculator.desktop"));
    EXPECT_TRUE(launcher.requests.back().uris.isEmpty());

    // A URL without a scheme is an https one; with "app" it opens in that application.
    ax.frontTitle = QStringLiteral("Example Domain");
    // The tab and the blank are trimmed before the scheme is put in front; the query is kept.
    r = opener.doOpen({{"url", "\texample.com/a?b=1 "}, {"app", "text editor"}});
    EXPECT_EQ(r.value("opened").toString(), QStringLiteral("url https://example.com/a?b=1"));
    EXPECT_EQ(r.value("pageReady"), QJsonValue(true));
    EXPECT_EQ(launcher.requests.back().appUrl, QStringLiteral("file:///apps/editor.desktop"));
    EXPECT_EQ(launcher.requests.back().uris, QStringList{QStringLiteral("https://example.com/a?b=1")});
    r = opener.doOpen({{"url", "ftp://files.example.com/x"}});
    EXPECT_EQ(r.value("opened").toString(), QStringLiteral("url ftp://files.example.com/x"));
    // With no "app" in the request the launcher is given no application, only the address.
    EXPECT_TRUE(launcher.requests.back().appUrl.isEmpty());

    // A path with a tilde is expanded against the home folder.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // HOME belongs to the whole process, so the old value is put back straight after the call,
    // before the checks. Later tests would otherwise see a folder that QTemporaryDir has deleted.
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", home.path().toLocal8Bit());
    // The file must exist, since a missing one ends in no_such_file. The unnamed QFile closes at
    // the end of this statement.
    QFile(home.filePath(QStringLiteral("notes.txt"))).open(QIODevice::WriteOnly);
    r = opener.doOpen({{"path", "~/notes.txt"}});
    qputenv("HOME", oldHome);
    EXPECT_EQ(r.value("opened").toString(),
              QStringLiteral("file ") + home.filePath(QStringLiteral("notes.txt")));
    EXPECT_EQ(launcher.requests.back().uris,
              QStringList{QUrl::fromLocalFile(home.filePath(QStringLiteral("notes.txt"))).toString()});
    // A name after the tilde means that user's home folder. An unknown user leaves the text as it
    // was, and a tilde further in is an ordinary character.
    EXPECT_EQ(Opener::expandTilde(QStringLiteral("~root/x")), QStringLiteral("/root/x"));
    EXPECT_EQ(Opener::expandTilde(QStringLiteral("~no-such-user-here/x")),
              QStringLiteral("~no-such-user-here/x"));
    EXPECT_EQ(Opener::expandTilde(QStringLiteral("a/~b")), QStringLiteral("a/~b"));
}

TEST_F(Open, CompletionFailureAndTimeOut) {
    // The launcher's text is put after the label, so the error tells both what was opened and why
    // it failed.
    launcher.outcome.error = QStringLiteral("no application is set to open https links");
    EXPECT_EQ(
        errorOf({{"url", "https://example.com"}}),
        QStringLiteral("open_failed:url https://example.com: no application is set to open https links"));

    // No completion within waitMs + 2000 ms; waits are held at a minute.
    launcher.answers = false;
    clock.now = 0;
    EXPECT_EQ(errorOf({{"app", "gallery"}, {"waitMs", 0}}), QStringLiteral("open_timed_out:app gallery"));
    // Nanoseconds over 1e6 are milliseconds: a wait of 0 leaves just the fixed 2000.
    EXPECT_NEAR(double(clock.now) / 1e6, 2000, 10);
    clock.now = 0;
    // No integer type holds 1e300, and converting it uncapped would be undefined behaviour. The
    // cap has to be applied while the value is still floating point.
    EXPECT_EQ(errorOf({{"app", "gallery"}, {"waitMs", 1e300}}), QStringLiteral("open_timed_out:app gallery"));
    EXPECT_NEAR(double(clock.now) / 1e6, Opener::kMaxWaitMs + 2000, 10);
    // A completion that comes after the time-out is harmless.
    launcher.pending(LaunchOutcome{});
}

TEST_F(Open, FocusAndPageWaits) {
    launcher.outcome.pid = 42;
    // waitMs 0: nothing is waited for, so the application is not reported in front.
    ax.frontPid = 42;
    EXPECT_EQ(opener.doOpen({{"app", "gallery"}, {"waitMs", 0}}).value("inFront"), QJsonValue(false));

    // Somebody else stays in front for the whole wait.
    ax.frontPid = 7;
    clock.now = 0;
    EXPECT_EQ(opener.doOpen({{"url", "example.com"}, {"waitMs", 300}}).value("inFront"), QJsonValue(false));
    // The wait of 300 ms ends at 320, to within 1 ms, which leaves no room for a page wait after
    // the failed wait for the front.
    EXPECT_NEAR(double(clock.now) / 1e6, 320, 1);

    // The front application counts when it was started from the same entry.
    launcher.outcome.pid.reset();
    launcher.outcome.appUrl = QStringLiteral("file:///apps/gallery.desktop");
    ax.running = {
        RunningApp{7, QStringLiteral("Gallery"), QStringLiteral("gallery"), launcher.outcome.appUrl, true}};
    // This title does not count as a ready page, so the page wait runs to its end and pageReady is
    // left out.
    ax.frontTitle = QStringLiteral("New Tab");
    clock.now = 0;
    const QJsonObject r = opener.doOpen({{"url", "example.com"}, {"pageWaitMs", 500}});
    EXPECT_EQ(r.value("inFront"), QJsonValue(true));
    EXPECT_FALSE(r.contains("pageReady"));
    // The margin lets anything from 399 to 601 ms pass.
    EXPECT_NEAR(double(clock.now) / 1e6, 500, 101);

    ax.frontTitle = QStringLiteral("Example");
    // The title is ready now, but a negative wait asks for no page check.
    EXPECT_FALSE(opener.doOpen({{"url", "example.com"}, {"pageWaitMs", -5}}).contains("pageReady"));
    // The number is no usable address, so the application is opened, yet the presence of "url" is
    // enough to ask for the page check.
    EXPECT_TRUE(opener.doOpen({{"url", 3}, {"app", "gallery"}}).contains("pageReady")); // the key decides
    EXPECT_FALSE(opener.doOpen({{"app", "gallery"}}).contains("pageReady"));
}

TEST(PageTitle, ReadyUnlessBlankOrLoading) {
    // Case, surrounding blanks and trailing dots make no difference: "start page..." is treated
    // like "Start Page".
    for (const char* notReady : {"", "  ", "Untitled", "untitled document", "NEW TAB", "Loading\u2026",
                                 "about:blank", "Start Page", "start page..."})
        EXPECT_FALSE(Opener::pageTitleReady(QString::fromUtf8(notReady))) << notReady;
    // Titles are compared whole, so one that merely contains or extends a blank page's title is
    // ready.
    for (const char* ready : {"Example Domain", "Start Pages", "A new tab", "Titled"})
        EXPECT_TRUE(Opener::pageTitleReady(QString::fromUtf8(ready))) << ready;
}
