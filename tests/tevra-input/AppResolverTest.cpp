/*
 * Tests how a spoken application name becomes a running application or the URL of a desktop entry,
 * and how that entry data is read from disk. The fixture tests put the resolver on in-memory
 * fakes, so a test fills the running list and the catalog's tables first and then asks by name.
 * The XdgCatalog tests run the real catalog on temporary folders with written desktop entries, a
 * mimeapps.list and an imitation of /proc. The two halves meet in the entry identifier, which is
 * the desktop file's name without its suffix: the catalog derives it, and the resolver compares it
 * with the identifier of a running application.
 */
#include "AppResolver.h"
#include "FakeAccessibility.h"
#include "HelperError.h"
#include "XdgAppCatalog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using namespace tevra;
using namespace tevra::test;

namespace {

// An in-memory catalog that answers from its public fields and records how it was used. Tests may
// change the fields between two lookups, though the resolver keeps the first scan() result, so
// apps has to be filled before the first URL lookup that scans.
class ListCatalog : public AppCatalog {
public:
    std::vector<InstalledApp> scan() override {
        // Counted so that a test can prove the resolver scans once and then reuses the list.
        ++scans;
        return apps;
    }
    std::optional<QString> defaultBrowserUrl() override { return browser; }
    std::optional<QString> urlForBundleId(const QString& id) override {
        // Records the identifier exactly as the resolver passed it. The hash lookup below is
        // case-sensitive, so a test that stores a lower-case key also checks that the resolver
        // lower-cases the request.
        asked << id;
        return bundles.contains(id) ? std::optional(bundles.value(id)) : std::nullopt;
    }
    std::optional<DesktopEntry> entryForProcess(int) override { return std::nullopt; }
    std::optional<QString> urlForJob(const QString& mimeType, const QStringList& categories) override {
        // The mime type may be empty, which leaves a leading bar: no mime type with Settings and
        // DesktopSettings gives "|Settings;DesktopSettings". Category order is part of the key, so
        // the tables must list the categories in the order the resolver asks for them.
        const QString key = mimeType + u'|' + categories.join(u';');
        return jobs.contains(key) ? std::optional(jobs.value(key)) : std::nullopt;
    }
    std::vector<InstalledApp> apps;
    // "mime type|category;category" to the entry doing that job.
    QHash<QString, QString> jobs;
    // Unset means that no default browser is known, which is a different answer from an empty URL.
    std::optional<QString> browser;
    QHash<QString, QString> bundles;
    QStringList asked;
    int scans = 0;
};

// GoogleTest builds a new fixture for each test, so the scan count and whatever the resolver has
// cached start afresh. Members are constructed in the order of their declaration: the reader needs
// the three objects above it, and the resolver needs the reader and the catalog, so this order
// must be kept.
class Resolve : public ::testing::Test {
protected:
    FakeAccessibility ax;
    FakeClock clock;
    HelperState state;
    AxReader reader{ax, clock, state};
    ListCatalog catalog;
    AppResolver resolver{reader, catalog};

    QString running(const QString& name) {
        auto app = resolver.findRunningApp(name);
        return app ? app->name : QStringLiteral("<none>");
    }
    QString url(const QString& name) {
        return resolver.resolveAppURL(name).value_or(QStringLiteral("<none>"));
    }
};

} // namespace

TEST_F(Resolve, RunningApplicationsByIdNameAliasPrefixAndContainment) {
    // The fields are pid, name, identifier, bundle URL and whether it is a regular application.
    // Several entries have no identifier, so these can be found by name alone.
    ax.running = {
        {1, QStringLiteral("Dock Helper"), QString(), QString(), false},
        {2, QStringLiteral("Google Chrome"), QStringLiteral("com.google.Chrome"), QString(), true},
        {3, QStringLiteral("Terminal"), QStringLiteral("org.gnome.Terminal"), QString(), true},
        {4, QStringLiteral("Text Editor Pro"), QString(), QString(), true},
        {5, QStringLiteral("Sparrow Mail"), QString(), QString(), true},
        {6, QStringLiteral("Math \U0001D49C\U0001D4B7\U0001D4B8"), QString(), QString(), true},
    };
    // Both sides are compared without regard to case, and "the", "browser" and a trailing ".app"
    // do not prevent a match. An empty name and a lone "the" find nothing, although an empty
    // string is formally a prefix of any name. The row of mathematical letters guards the length
    // limit: QString::size() counts UTF-16 units and would report 4 for these two characters,
    // enough to allow containment in "Math ...", so the limit has to count whole characters.
    const std::pair<const char*, const char*> cases[] = {
        {"chrome", "Google Chrome"}, // alias
        {"the chrome browser", "Google Chrome"},
        {"com.google.chrome", "Google Chrome"}, // identifier, compared lower-cased
        {"TERMINAL.app", "Terminal"},
        {"text", "Text Editor Pro"},   // prefix
        {"editor", "Text Editor Pro"}, // containment from 4 characters on
        {"dit", "<none>"},             // 3 characters: no containment
        {"dock", "<none>"},            // not a regular application
        {"mail", "Sparrow Mail"},
        {"\U0001D4B7\U0001D4B8", "<none>"}, // 2 characters (4 code units): no containment
        {"the", "<none>"},
        {"", "<none>"},
    };
    // The spoken name is streamed into the failure message, because the line number is the same
    // for the whole table.
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(running(QString::fromUtf8(name)), QString::fromUtf8(expected)) << name;
}

// "Code Notes" is listed first and begins with the spoken word, so a plain prefix search would
// return it. The expected result shows that the alias from "code" to Visual Studio Code is looked
// up before that.
TEST_F(Resolve, AliasIsTriedBeforeTheSpokenName) {
    ax.running = {{1, QStringLiteral("Code Notes"), QString(), QString(), true},
                  {2, QStringLiteral("Visual Studio Code"), QString(), QString(), true}};
    EXPECT_EQ(running(QStringLiteral("code")), QStringLiteral("Visual Studio Code"));
}

TEST_F(Resolve, TargetApp) {
    auto window = node(QStringLiteral("AXWindow"));
    ax.addApp(9, QStringLiteral("Mousepad"), window, true, QStringLiteral("org.xfce.mousepad"));
    // "notepad" resembles no running name, so it must go through the job table: the key gives
    // org.xfce.mousepad.desktop, the file name without its suffix gives org.xfce.mousepad, and
    // that is the identifier of pid 9.
    catalog.jobs.insert(QStringLiteral("text/plain|TextEditor"),
                        QStringLiteral("file:///usr/share/applications/org.xfce.mousepad.desktop"));
    auto byAlias = resolver.targetApp({{QStringLiteral("app"), QStringLiteral("notepad")}});
    ASSERT_TRUE(byAlias);
    EXPECT_EQ(byAlias->pid, 9);
    try {
        resolver.targetApp({{QStringLiteral("app"), QStringLiteral("Nope")}});
        // Reached only when targetApp() returns normally. Without it the test would pass when no
        // error is thrown. The error text carries the name as it was spoken, with its capital
        // letter.
        ADD_FAILURE() << "expected app_not_running";
    } catch (const HelperError& e) {
        EXPECT_EQ(e.text(), QStringLiteral("app_not_running:Nope"));
    }
    // An empty or non-text "app" means the focused application.
    EXPECT_EQ(resolver.targetApp({{QStringLiteral("app"), QString()}})->pid, 9);
    EXPECT_EQ(resolver.targetApp({{QStringLiteral("app"), 5}})->pid, 9);
}

TEST_F(Resolve, InstalledApplicationURLs) {
    // The third field marks names that match only in full. "Tor Browser" is here as a rival to the
    // word "browser", which must lead to the default browser instead.
    catalog.apps = {
        {QStringLiteral("Calculator"), QStringLiteral("file:///calc"), false},
        {QStringLiteral("Archive Utility"), QStringLiteral("file:///archive"), true},
        {QStringLiteral("GNU Image Manipulation Program"), QStringLiteral("file:///gimp"), false},
        {QStringLiteral("Visual Studio Code"), QStringLiteral("file:///code"), false},
        {QStringLiteral("Tor Browser"), QStringLiteral("file:///tor"), false},
        {QStringLiteral("Tool \U0001D49C\U0001D4B7\U0001D4B8"), QStringLiteral("file:///math"), false},
    };
    catalog.browser = QStringLiteral("file:///firefox");
    catalog.bundles.insert(QStringLiteral("org.gnome.calculator"), QStringLiteral("file:///gnome-calc"));
    // "archive" fails although it begins "Archive Utility", because that entry is exact only.
    // "image" and "mani" each begin a later word of the long GIMP name, so three letters inside a
    // word, as in "ipu", are the case that the length limit rejects. "ulat" is long enough and
    // occurs in both "Calculator" and "Manipulation"; the expected result is Calculator, which is
    // also the earlier entry.
    const std::pair<const char*, const char*> cases[] = {
        {"calculator", "file:///calc"},
        {"calc", "file:///calc"},
        {"Archive Utility", "file:///archive"}, // exact only
        {"archive", "<none>"},
        {"image", "file:///gimp"}, // word prefix
        {"mani", "file:///gimp"},
        {"ipu", "<none>"},                  // containment needs 4 characters
        {"\U0001D4B7\U0001D4B8", "<none>"}, // 2 characters in 4 code units
        {"ulat", "file:///calc"},
        {"vs code", "file:///code"}, // alias
        {"browser", "file:///firefox"},
        {"Web Browser", "file:///firefox"},
        {"internet browser", "file:///firefox"},
        {"default browser", "file:///firefox"},
        {"org.gnome.Calculator", "file:///gnome-calc"},
        {"the", "<none>"},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(url(QString::fromUtf8(name)), QString::fromUtf8(expected)) << name;
    // The request was spelled with a capital C, so this shows that the identifier reaches the
    // catalog in lower case.
    EXPECT_TRUE(catalog.asked.contains(QStringLiteral("org.gnome.calculator")));
    // All sixteen rows above went through the same resolver, so a scan per lookup would show here
    // as a larger number.
    EXPECT_EQ(catalog.scans, 1); // cached for the life of the process

    // With no default browser the answer is none, even though "Tor Browser" is installed and
    // contains the word. It also shows that the default browser is asked for again and not
    // remembered from the rows above.
    catalog.browser.reset();
    EXPECT_EQ(url(QStringLiteral("browser")), QStringLiteral("<none>"));
}

// Both sides have an application of the same name with different URLs, so the result tells which
// was consulted first. Opening the URL of the running one leads to the copy already in use.
TEST_F(Resolve, RunningApplicationBundleWinsOverInstalled) {
    ax.running = {{3, QStringLiteral("Calculator"), QString(), QStringLiteral("file:///running-calc"), true}};
    catalog.apps = {{QStringLiteral("Calculator"), QStringLiteral("file:///calc"), false}};
    EXPECT_EQ(url(QStringLiteral("calculator")), QStringLiteral("file:///running-calc"));
}

TEST(XdgCatalog, ReadsDesktopEntries) {
    QTemporaryDir home;
    QTemporaryDir system;
    ASSERT_TRUE(home.isValid() && system.isValid());
    // GoogleTest's ASSERT macros return without a value, so the lambda must return void. The QFile
    // is closed when it goes out of scope, which puts the text on disk before the catalog reads
    // it.
    auto write = [](const QString& path, const QByteArray& text) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    QDir(system.path()).mkpath(QStringLiteral("sub"));
    // The translated name stands before the plain one, so a reader that accepts any key starting
    // with "Name" would report "Bearbeiter". GenericName becomes a second application for the same
    // entry, one that is exact only.
    write(system.filePath(QStringLiteral("org.example.Editor.desktop")),
          "[Desktop Entry]\nType=Application\nName[de]=Bearbeiter\nName=Editor\nGenericName=Text Editor\n");
    write(system.filePath(QStringLiteral("helper.desktop")),
          "[Desktop Entry]\nType=Application\nName=Helper\nNoDisplay=true\n");
    write(system.filePath(QStringLiteral("gone.desktop")),
          "[Desktop Entry]\nType=Application\nName=Gone\nHidden=true\n");
    write(system.filePath(QStringLiteral("link.desktop")), "[Desktop Entry]\nType=Link\nName=Link\n");
    write(system.filePath(QStringLiteral("sub/deep.desktop")),
          "[Desktop Entry]\nType=Application\nName=Deep\n");
    write(system.filePath(QStringLiteral("firefox.desktop")),
          "[Desktop Entry]\nType=Application\nName=Firefox\n");
    // The user's copy overrides the system's.
    write(home.filePath(QStringLiteral("helper.desktop")),
          "[Desktop Entry]\nType=Application\nName=My Helper\n");
    // The first default has no desktop file in either folder, so the search must go on to the next
    // item of the list and reach firefox.desktop.
    write(home.filePath(QStringLiteral("mimeapps.list")),
          "[Added Associations]\nx-scheme-handler/https=wrong.desktop\n[Default Applications]\n"
          "x-scheme-handler/https=missing.desktop;firefox.desktop;\n");

    // The folders are given in order of precedence. helper.desktop exists in both, and the home
    // copy replaces the system copy as a whole, so the NoDisplay of the system copy no longer
    // applies.
    XdgAppCatalog catalog({home.path(), system.path()}, {home.filePath(QStringLiteral("mimeapps.list"))});
    QStringList seen;
    for (const InstalledApp& app : catalog.scan())
        seen << app.name + (app.exactOnly ? QStringLiteral("!") : QString());
    // Checks order as well as content: the home folder first, then the system folder by file name,
    // with a "!" after exact-only names. Absent are the hidden entry, the one of type Link and the
    // one in the subfolder.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("My Helper"), QStringLiteral("Firefox"),
                                 QStringLiteral("Editor"), QStringLiteral("Text Editor!")}));
    const QString firefox =
        QUrl::fromLocalFile(system.filePath(QStringLiteral("firefox.desktop"))).toString();
    EXPECT_EQ(catalog.defaultBrowserUrl(), firefox);
    // The identifier is matched without regard to case, but the URL keeps the file's real
    // spelling, which matters on a case-sensitive file system. An identifier with a path in front
    // of it finds nothing.
    EXPECT_EQ(catalog.urlForBundleId(QStringLiteral("org.example.editor")),
              QUrl::fromLocalFile(system.filePath(QStringLiteral("org.example.Editor.desktop"))).toString());
    EXPECT_EQ(catalog.urlForBundleId(QStringLiteral("../org.example.editor")), std::nullopt);
    EXPECT_EQ(catalog.urlForBundleId(QStringLiteral("org.none")), std::nullopt);
}

// Reduces an Exec line to the bare program name that can be compared with a process. Quotes may
// enclose a path with spaces, arguments and field codes such as %U are dropped, and a leading env
// is skipped along with its options and assignments. "env A=1" has nothing left after that, so the
// result is empty.
TEST(XdgCatalog, ExecPrograms) {
    const std::pair<const char*, const char*> cases[] = {
        {"galculator", "galculator"},
        {"/usr/bin/designer %F", "designer"},
        {"\"/opt/My App/run\" --x %U", "run"},
        {"env GDK_BACKEND=x11 LANG=C /usr/bin/gedit %U", "gedit"},
        {"env -i prog", "prog"},
        {"env A=1", ""},
        {"", ""},
    };
    for (const auto& [exec, program] : cases)
        EXPECT_EQ(XdgAppCatalog::execProgram(QString::fromLatin1(exec)), QString::fromLatin1(program))
            << exec;
}

TEST(XdgCatalog, EntriesOfRunningProcesses) {
    QTemporaryDir apps;
    QTemporaryDir proc;
    ASSERT_TRUE(apps.isValid() && proc.isValid());
    // Creates the parent folder too, since the process folders such as "10" do not exist
    // beforehand.
    auto write = [](const QString& path, const QByteArray& text) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    write(apps.filePath(QStringLiteral("org.example.Calc.desktop")),
          "[Desktop Entry]\nType=Application\nName=Calc\nExec=/usr/bin/calc-program %U\n");
    write(apps.filePath(QStringLiteral("gone.desktop")),
          "[Desktop Entry]\nType=Application\nName=Gone\nExec=gone-program\nHidden=true\n");
    // This entry has no Exec line, so no program name can lead to it. When pid 10 is matched to
    // it, that can only have come from the environment.
    write(apps.filePath(QStringLiteral("viewer.desktop")),
          "[Desktop Entry]\nType=Application\nName=Viewer\n");
    const QString calcUrl =
        QUrl::fromLocalFile(apps.filePath(QStringLiteral("org.example.Calc.desktop"))).toString();
    const QString viewer = apps.filePath(QStringLiteral("viewer.desktop"));

    // 10: started from an entry, by its environment; 11: inherited the variable from its
    // parent, so only its program counts; 12: known by its program; 13, 14: unknown.
    const QByteArray launched = "GIO_LAUNCHED_DESKTOP_FILE=" + viewer.toLocal8Bit() + '\0';
    // The QByteArray around "A=1" is needed: a bare literal plus a character would be pointer
    // arithmetic and not joining. The PID variable equals the folder's own number, which is what
    // makes the launch variable count for this process.
    write(proc.filePath(QStringLiteral("10/environ")),
          QByteArray("A=1") + '\0' + launched + "GIO_LAUNCHED_DESKTOP_FILE_PID=10" + '\0');
    write(proc.filePath(QStringLiteral("11/environ")), launched + "GIO_LAUNCHED_DESKTOP_FILE_PID=10" + '\0');
    write(proc.filePath(QStringLiteral("bin/calc-program")), "");
    write(proc.filePath(QStringLiteral("bin/gone-program")), "");
    // QFile::link() takes the target first and the link second. The target lies in another folder
    // than the /usr/bin of the Exec line, so the match rests on the program's base name,
    // calc-program.
    ASSERT_TRUE(QFile::link(proc.filePath(QStringLiteral("bin/calc-program")),
                            proc.filePath(QStringLiteral("11/exe"))));
    // Linking does not create folders. Process 11 got its folder when its environ was written,
    // while 12 and 13 have no other file and need it made here.
    QDir().mkpath(proc.filePath(QStringLiteral("12")));
    ASSERT_TRUE(QFile::link(proc.filePath(QStringLiteral("bin/calc-program")),
                            proc.filePath(QStringLiteral("12/exe"))));
    QDir().mkpath(proc.filePath(QStringLiteral("13")));
    ASSERT_TRUE(QFile::link(proc.filePath(QStringLiteral("bin/gone-program")),
                            proc.filePath(QStringLiteral("13/exe"))));

    XdgAppCatalog catalog({apps.path()}, {});
    // Must come before the first entryForProcess() call, or the lookup would read the machine's
    // real processes.
    catalog.setProcRoot(proc.path());
    // Joins identifier and URL so that one comparison checks both, and captures by reference
    // because the catalog is a local of this test.
    auto id = [&](int pid) {
        const auto e = catalog.entryForProcess(pid);
        return e ? e->id + u' ' + e->url : QStringLiteral("<none>");
    };
    EXPECT_EQ(id(10), QStringLiteral("viewer ") + QUrl::fromLocalFile(viewer).toString());
    EXPECT_EQ(id(11), QStringLiteral("org.example.Calc ") + calcUrl);
    EXPECT_EQ(id(12), QStringLiteral("org.example.Calc ") + calcUrl);
    EXPECT_EQ(id(13), QStringLiteral("<none>"));
    EXPECT_EQ(id(14), QStringLiteral("<none>"));
}

// Neither running name resembles the request, so only the identifier can give pid 4. The second
// request adds capitals and an ".app" suffix, which must not hide the match.
TEST_F(Resolve, RunningApplicationsByTheirEntryIdentifier) {
    ax.running = {{3, QStringLiteral("galculator"), QStringLiteral("galculator"), QString(), true},
                  {4, QStringLiteral("Calculator Pro"), QStringLiteral("org.example.Calc"), QString(), true}};
    EXPECT_EQ(resolver.findRunningApp(QStringLiteral("org.example.calc"))->pid, 4);
    EXPECT_EQ(resolver.findRunningApp(QStringLiteral("Org.Example.Calc.app"))->pid, 4);
}

// The spoken names of jobs find the program doing that job here; a program of that very name
// still wins, installed or running.
TEST_F(Resolve, JobAliasesFindTheProgramDoingTheJob) {
    // Keys follow the fake catalog's form of mime type, bar and categories. They spell out what
    // the resolver has to ask for each job, so a change to its job table must be repeated here.
    catalog.jobs = {
        {QStringLiteral("inode/directory|FileManager"),
         QStringLiteral("file:///a/org.gnome.Nautilus.desktop")},
        {QStringLiteral("|Settings;DesktopSettings"),
         QStringLiteral("file:///a/gnome-control-center.desktop")},
        {QStringLiteral("|TerminalEmulator"), QStringLiteral("file:///a/xfce4-terminal.desktop")},
        {QStringLiteral("text/plain|TextEditor"), QStringLiteral("file:///a/org.xfce.mousepad.desktop")},
        {QStringLiteral("|System;Monitor"), QStringLiteral("file:///a/htop.desktop")},
        {QStringLiteral("|PackageManager"), QStringLiteral("file:///a/synaptic.desktop")},
        {QStringLiteral("|Calculator"), QStringLiteral("file:///a/galculator.desktop")},
    };
    catalog.apps = {
        {QStringLiteral("Xfce Terminal"), QStringLiteral("file:///a/xfce4-terminal.desktop"), false}};
    // Several spoken names share a job: "files", "File Explorer" and "the explorer app" all ask
    // for the file manager, and the three settings names for the settings program.
    const std::pair<const char*, const char*> cases[] = {
        {"files", "file:///a/org.gnome.Nautilus.desktop"},
        {"File Explorer", "file:///a/org.gnome.Nautilus.desktop"},
        {"the explorer app", "file:///a/org.gnome.Nautilus.desktop"},
        {"settings", "file:///a/gnome-control-center.desktop"},
        {"System Preferences", "file:///a/gnome-control-center.desktop"},
        {"preferences", "file:///a/gnome-control-center.desktop"},
        {"terminal", "file:///a/xfce4-terminal.desktop"},
        {"notepad", "file:///a/org.xfce.mousepad.desktop"},
        {"activity monitor", "file:///a/htop.desktop"},
        {"app store", "file:///a/synaptic.desktop"},
        {"calculator", "file:///a/galculator.desktop"},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(url(QString::fromUtf8(name)), QString::fromUtf8(expected)) << name;

    // No program for the job: the word is an ordinary name.
    catalog.jobs.remove(QStringLiteral("|Calculator"));
    // The same word found galculator in the table above, so this also shows that job answers are
    // not cached by the resolver.
    EXPECT_EQ(url(QStringLiteral("calculator")), QStringLiteral("<none>"));
}

TEST_F(Resolve, AnAliasNeverHidesAProgramOfThatName) {
    catalog.jobs.insert(QStringLiteral("|Calculator"), QStringLiteral("file:///a/galculator.desktop"));
    catalog.jobs.insert(QStringLiteral("|TerminalEmulator"), QStringLiteral("file:///a/xterm.desktop"));
    catalog.apps = {
        {QStringLiteral("Calculator"), QStringLiteral("file:///a/org.gnome.Calculator.desktop"), false},
        {QStringLiteral("Terminal"), QStringLiteral("file:///a/org.gnome.Terminal.desktop"), true}};
    // Calculator is an ordinary installed entry and Terminal an exact-only one; both win over the
    // job's program because the spoken word is their full name.
    EXPECT_EQ(url(QStringLiteral("calculator")), QStringLiteral("file:///a/org.gnome.Calculator.desktop"));
    EXPECT_EQ(url(QStringLiteral("terminal")), QStringLiteral("file:///a/org.gnome.Terminal.desktop"));

    // Running: the job's program by its entry, unless one runs under the spoken name.
    ax.running = {{1, QStringLiteral("galculator"), QStringLiteral("galculator"), QString(), true},
                  {2, QStringLiteral("XTerm"), QStringLiteral("xterm"), QString(), true}};
    // "galculator" does not contain "calculator", and "XTerm" does not contain "terminal", so a
    // name search would miss both. They are found because the file names in the job URLs,
    // galculator and xterm, equal the running identifiers.
    EXPECT_EQ(running(QStringLiteral("calculator")), QStringLiteral("galculator"));
    EXPECT_EQ(running(QStringLiteral("the terminal app")), QStringLiteral("XTerm"));
    // Appended last on purpose: the exact name has to win over the job's program even when that
    // one stands earlier in the list.
    ax.running.push_back(
        {3, QStringLiteral("Calculator"), QStringLiteral("org.gnome.Calculator"), QString(), true});
    EXPECT_EQ(running(QStringLiteral("calculator")), QStringLiteral("Calculator"));
}

// Stub entries in an isolated data folder: each job by its desktop-entry data.
TEST(XdgCatalog, ProgramsForJobs) {
    QTemporaryDir apps;
    ASSERT_TRUE(apps.isValid());
    // Puts the common header before the text, so the calls below state only what differs. The
    // letters at the start of the file names fix the order in which the entries sort.
    auto write = [&](const char* name, const QByteArray& text) {
        QFile f(apps.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Desktop Entry]\nType=Application\n" + text);
    };
    write("a-editor-settings.desktop",
          "Name=Text Editor Settings\nExec=editor --preferences\nCategories=GTK;Settings;DesktopSettings;\n");
    write("b-control.desktop",
          "Name=Control Center\nExec=control %U\nCategories=Settings;DesktopSettings;\n");
    write("c-settings-only.desktop", "Name=Printers\nExec=printers\nCategories=Settings;\n");
    write("d-hidden-files.desktop",
          "Name=Hidden Files\nExec=hf\nNoDisplay=true\nCategories=System;FileManager;\n");
    write("e-files.desktop", "Name=Files\nExec=files %U\nCategories=System;FileManager;\n");
    write("f-folders.desktop", "Name=Folder Opener\nExec=folders %U\nMimeType=inode/directory;\n");
    write("g-term.desktop", "Name=Console\nExec=console\nCategories=System;TerminalEmulator;\n");
    write("h-writer.desktop", "Name=Writer\nExec=writer %F\nCategories=Utility;TextEditor;\n");
    write("i-gone.desktop", "Name=Gone\nExec=gone\nHidden=true\nCategories=Utility;Calculator;\n");
    const QString mimeApps = apps.filePath(QStringLiteral("mimeapps.list"));
    auto url = [&](const char* id) {
        return QUrl::fromLocalFile(apps.filePath(QString::fromLatin1(id) + QStringLiteral(".desktop")))
            .toString();
    };
    {
        XdgAppCatalog catalog({apps.path()}, {mimeApps});
        // Entry a sorts first and has both categories too, but its Exec passes an option to an
        // editor, while b starts its program with nothing but a field code. Entry c has just one
        // of the two categories.
        EXPECT_EQ(
            catalog.urlForJob(QString(), {QStringLiteral("Settings"), QStringLiteral("DesktopSettings")}),
            url("b-control"));
        // No default handler for folders: the shown file manager.
        EXPECT_EQ(catalog.urlForJob(QStringLiteral("inode/directory"), {QStringLiteral("FileManager")}),
                  url("e-files"));
        EXPECT_EQ(catalog.urlForJob(QString(), {QStringLiteral("TerminalEmulator")}), url("g-term"));
        EXPECT_EQ(catalog.urlForJob(QStringLiteral("text/plain"), {QStringLiteral("TextEditor")}),
                  url("h-writer"));
        // The only entry with this category is marked Hidden, which counts as not installed.
        EXPECT_EQ(catalog.urlForJob(QString(), {QStringLiteral("Calculator")}), std::nullopt);
        // With neither a mime type nor a category there is nothing to match, and the answer is
        // none, not the first entry.
        EXPECT_EQ(catalog.urlForJob(QString(), {}), std::nullopt);
    }
    QFile list(mimeApps);
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("[Default Applications]\ninode/directory=missing.desktop;f-folders.desktop\n");
    // Closed by hand because the QFile lives until the end of the test, and the text could
    // otherwise still be in its buffer when the next catalog reads the list.
    list.close();
    XdgAppCatalog catalog({apps.path()}, {mimeApps});
    // The missing first item is passed over. The folder opener then wins over e-files, although it
    // has no FileManager category: a default set for the mime type goes before the search by
    // category.
    EXPECT_EQ(catalog.urlForJob(QStringLiteral("inode/directory"), {QStringLiteral("FileManager")}),
              url("f-folders"));
}

// Several entries start the same program: the process is matched to the one it was started
// as ("mousepad" is the editor, "mousepad --preferences" its settings).
TEST(XdgCatalog, TheRightEntryAmongSeveralOfOneProgram) {
    QTemporaryDir apps;
    QTemporaryDir proc;
    ASSERT_TRUE(apps.isValid() && proc.isValid());
    auto write = [](const QString& path, const QByteArray& text) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    // In name order the settings entry comes first, as on Debian.
    write(apps.filePath(QStringLiteral("org.xfce.mousepad-settings.desktop")),
          "[Desktop Entry]\nType=Application\nName=Text Editor Settings\nExec=mousepad --preferences\n"
          "Categories=XFCE;GTK;Settings;DesktopSettings;\n");
    write(apps.filePath(QStringLiteral("org.xfce.mousepad.desktop")),
          "[Desktop Entry]\nType=Application\nName=Mousepad\nExec=mousepad "
          "%U\nCategories=Utility;TextEditor;\n");
    write(apps.filePath(QStringLiteral("a-tool-hidden.desktop")),
          "[Desktop Entry]\nType=Application\nName=Tool Helper\nExec=tool\nNoDisplay=true\n");
    write(apps.filePath(QStringLiteral("b-tool.desktop")),
          "[Desktop Entry]\nType=Application\nName=Tool\nExec=tool %F\n");
    write(proc.filePath(QStringLiteral("bin/mousepad")), "");
    write(proc.filePath(QStringLiteral("bin/tool")), "");
    struct Process {
        int pid;
        const char* program;
        QByteArray cmdline;
    };
    // The command lines contain null bytes between and after the arguments, so the length is
    // passed explicitly; without it QByteArray would stop at the first one. For pid 21 it is 8 + 1
    // + 14 + 1 = 24. These numbers must be adjusted along with the text.
    const Process processes[] = {
        {20, "mousepad", QByteArray("mousepad\0", 9)},
        {21, "mousepad", QByteArray("mousepad\0/tmp/notes.txt\0", 24)},
        {22, "mousepad", QByteArray("/usr/bin/mousepad\0--preferences\0", 32)},
        {23, "tool", QByteArray("tool\0", 5)},
    };
    for (const Process& p : processes) {
        const QString dir = proc.filePath(QString::number(p.pid));
        // Written before the link is made, since this call creates the process folder that the
        // link goes into.
        write(dir + QStringLiteral("/cmdline"), p.cmdline);
        ASSERT_TRUE(QFile::link(proc.filePath(QStringLiteral("bin/") + QLatin1String(p.program)),
                                dir + QStringLiteral("/exe")));
    }
    XdgAppCatalog catalog({apps.path()}, {});
    catalog.setProcRoot(proc.path());
    auto id = [&](int pid) {
        const auto e = catalog.entryForProcess(pid);
        return e ? e->id : QStringLiteral("<none>");
    };
    // With no arguments, or with a file that can stand for %U, the process fits the editor entry;
    // the settings entry would require --preferences. Pid 22 has that option and fits the settings
    // entry, although its program is given with a full path.
    EXPECT_EQ(id(20), QStringLiteral("org.xfce.mousepad"));
    EXPECT_EQ(id(21), QStringLiteral("org.xfce.mousepad"));
    EXPECT_EQ(id(22), QStringLiteral("org.xfce.mousepad-settings"));
    // Both tool entries start the same program and the hidden one sorts first, so this shows that
    // an entry meant to be displayed is preferred.
    EXPECT_EQ(id(23), QStringLiteral("b-tool"));
}
