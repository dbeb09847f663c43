// The bulk reads against libatspi's one-at-a-time reads, element by element, on real windows
// on the session's display: two Qt fixtures (no application cache) and galculator (GTK, whose
// cache gives the tree).
#include "AtspiAccessibility.h"
#include "AtspiBulkRead.h"
#include "AxReader.h"
#include "SteadyClock.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace tevra;

namespace {

// Answers come back in this order and are picked out by position. The 10 in describe and
// compareBelow is AXChildren, counted from zero, so a name added before it must move that number
// too.
const QStringList kAll = {
    QStringLiteral("AXRole"),        QStringLiteral("AXSubrole"),  QStringLiteral("AXTitle"),
    QStringLiteral("AXDescription"), QStringLiteral("AXValue"),    QStringLiteral("AXPlaceholderValue"),
    QStringLiteral("AXPosition"),    QStringLiteral("AXSize"),     QStringLiteral("AXEnabled"),
    QStringLiteral("AXFocused"),     QStringLiteral("AXChildren"), QStringLiteral("AXHelp"),
};

// Bus name and path run together, so references from the two reads match whenever they name the
// same object: ":1.5" and "/a/1" give ":1.5/a/1". A null reference also fails the cast and gets
// the placeholder text.
QString addressOf(const AxRef& ref) {
    const auto* e = dynamic_cast<const AtspiElement*>(ref.get());
    if (!e)
        return QStringLiteral("<not an element>");
    const AtspiAddress a = e->address();
    return QString::fromStdString(a.busName + a.path);
}

// Values are compared as text, so each kind needs its own look: the quotes keep the string "true"
// apart from the boolean. Numbers show six significant digits, and any kind not listed falls
// through to one shared text.
QString describe(const AxValue& v) {
    if (std::holds_alternative<std::monostate>(v))
        return QStringLiteral("-");
    if (const auto* s = std::get_if<QString>(&v))
        return u'"' + *s + u'"';
    if (const auto* d = std::get_if<double>(&v))
        return QString::number(*d);
    if (const auto* b = std::get_if<bool>(&v))
        return *b ? QStringLiteral("true") : QStringLiteral("false");
    if (const auto* p = std::get_if<AxPoint>(&v))
        return QStringLiteral("(%1,%2)").arg(p->x).arg(p->y);
    if (const auto* s = std::get_if<AxSize>(&v))
        return QStringLiteral("%1x%2").arg(s->width).arg(s->height);
    if (const auto* r = std::get_if<AxRef>(&v))
        return addressOf(*r);
    if (const auto* list = std::get_if<std::vector<AxRef>>(&v)) {
        QStringList out;
        for (const AxRef& r : *list)
            out << addressOf(r);
        return u'[' + out.join(u' ') + u']';
    }
    return QStringLiteral("<error>");
}

// All but the children, which are compared by address once read.
QString describe(const std::optional<std::vector<AxValue>>& values) {
    // A whole element that could not be read is told apart from one whose single values are
    // missing, which show as "-".
    if (!values)
        return QStringLiteral("unreadable");
    QStringList out;
    for (std::size_t i = 0; i < values->size(); ++i)
        out << (i == 10 ? QStringLiteral("children") : describe((*values)[i]));
    return out.join(QStringLiteral(" | "));
}

class BulkLive : public ::testing::Test {
protected:
    // A skip here keeps the test body from running, but gtest still calls TearDown, which does
    // nothing harmful to a program never started.
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "no X display (run under scripts/headless-session)";
        if (!ax.isTrusted())
            GTEST_SKIP() << "the accessibility bus does not answer (run under scripts/headless-session)";
    }
    // Also called by hand between the cases of a test: one QProcess serves them all and cannot
    // start again until the last program has ended.
    void TearDown() override {
        program.kill();
        program.waitForFinished();
    }

    // Starts the program and waits for its window on the bus.
    AxRef start(const QString& exe, const QStringList& args = {}) {
        // The xcb platform puts the Qt fixtures on the X display, and the accessibility variable
        // turns on Qt's bridge without waiting for a screen reader. The temporary home keeps the
        // user's own settings out of the run.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
        program.setProcessEnvironment(env);
        program.setStandardOutputFile(QProcess::nullDevice());
        program.setStandardErrorFile(QProcess::nullDevice());
        program.start(exe, args);
        QDeadlineTimer deadline(20000);
        // An application can be on the bus before its window is, so finding no front window just
        // means another round. Null comes back once the 20 seconds are up, and callers must check
        // for it.
        while (!deadline.hasExpired()) {
            ax.isTrusted(); // takes in the bus's news
            if (AxRef app = ax.applicationElement(int(program.processId()))) {
                QThread::msleep(1500); // let the window settle
                ax.isTrusted();
                if (AxRef window = reader.frontWindow(app))
                    return window;
            }
            QThread::msleep(200);
        }
        return nullptr;
    }

    // Every element below root, a level at a time, read both ways; the number compared.
    int compareBelow(const AxRef& root, AxBulkRead& bulk) {
        // The same figure at every call, so it never runs down however long the walk takes.
        const auto plenty = [] { return 20000.0; };
        std::vector<AxRef> level{root};
        int compared = 0;
        // The limit is checked between levels only, so a level once begun is finished: with 500
        // compared, a next level of 300 brings the count to 800. It also ends the walk if the tree
        // loops back on itself.
        while (!level.empty() && compared < 600) {
            const auto answers = bulk.copyEach(level, kAll, plenty);
            // EXPECT, because ASSERT returns without a value and this function returns an int. The
            // loop below runs over the answers, so a short reply is still compared as far as it
            // goes.
            EXPECT_EQ(answers.size(), level.size());
            std::vector<AxRef> next;
            std::vector<std::pair<AxValue, AxValue>> children;
            for (std::size_t i = 0; i < answers.size(); ++i) {
                const auto one = ax.copyMultiple(level[i], kAll);
                // Two unreadable answers count as alike, and the element is still counted.
                EXPECT_EQ(describe(answers[i]).toStdString(), describe(one).toStdString())
                    << addressOf(level[i]).toStdString();
                ++compared;
                if (answers[i] && one) {
                    children.emplace_back((*answers[i])[10], (*one)[10]);
                    // The walk goes down through the bulk read's children. An element whose value
                    // holds no list adds nothing to the next level.
                    if (const auto* kids = std::get_if<std::vector<AxRef>>(&(*answers[i])[10]))
                        next.insert(next.end(), kids->begin(), kids->end());
                }
            }
            // Children of long lists are known by their place until they are read.
            bulk.copyEach(next, {QStringLiteral("AXRole")}, plenty);
            // Held back until now because the read above settles the addresses. The order of the
            // children counts too, since the lists are joined as they stand.
            for (const auto& [bulkKids, oneKids] : children)
                EXPECT_EQ(describe(bulkKids).toStdString(), describe(oneKids).toStdString());
            level = std::move(next);
        }
        return compared;
    }

    // Members are built in the order they are declared, so reader must stay below the three it is
    // made from.
    AtspiAccessibility ax{0.8};
    SteadyClock clock;
    HelperState state;
    AxReader reader{ax, clock, state};
    QProcess program;
    QTemporaryDir home;
};

} // namespace

// Each case has a least number of elements, since a comparison that found almost nothing would
// otherwise pass.
TEST_F(BulkLive, QtWindowsReadAlike) {
    struct Case {
        QString exe;
        QStringList args;
        int elements;
    };
    // The last two have a container of 300 children (asked for child by child) and rows of
    // 100 children (asked for whole).
    const Case cases[] = {
        {QStringLiteral(TEVRA_INPUT_FIXTURE_EXE), {QStringLiteral("TextEdit")}, 15},
        {QStringLiteral(TEVRA_INPUT_ACT_FIXTURE_EXE), {}, 10},
        {QStringLiteral(TEVRA_INPUT_ACT_FIXTURE_EXE),
         {QStringLiteral("--buttons"), QStringLiteral("300")},
         300},
        {QStringLiteral(TEVRA_INPUT_ACT_FIXTURE_EXE), {QStringLiteral("--grid"), QStringLiteral("300")}, 300},
    };
    for (const Case& c : cases) {
        const AxRef window = start(c.exe, c.args);
        ASSERT_TRUE(window) << c.args.join(u' ').toStdString();
        auto bulk = ax.bulkRead(window, [] { return 20000.0; });
        ASSERT_TRUE(bulk);
        // Qt's bridge answers the cache call with nothing.
        EXPECT_EQ(dynamic_cast<AtspiBulkRead&>(*bulk).cachedObjects(), 0u);
        EXPECT_GE(compareBelow(window, *bulk), c.elements) << c.args.join(u' ').toStdString();
        TearDown();
    }
}

// The cached count shows that the tree really came from the cache. Without it, the comparison
// could pass on elements asked for one by one.
TEST_F(BulkLive, GtkWindowReadsAlikeFromItsCache) {
    const QString galculator = QStandardPaths::findExecutable(QStringLiteral("galculator"));
    if (galculator.isEmpty())
        GTEST_SKIP() << "galculator is not installed (scripts/setup installs it)";
    const AxRef window = start(galculator);
    ASSERT_TRUE(window);
    auto bulk = ax.bulkRead(window, [] { return 20000.0; });
    ASSERT_TRUE(bulk);
    EXPECT_GT(dynamic_cast<AtspiBulkRead&>(*bulk).cachedObjects(), 50u);
    EXPECT_GE(compareBelow(window, *bulk), 40);
}
