// The chat controls strip: what each pill says for the chat's picks and its host's catalog,
// and what a pick writes into the controls model.

#include "ChatControlsStrip.h"
#include "ChatControlsStore.h"
#include "ComposerGrab.h"
#include "ControlPillMenu.h"
#include "ControlPillRow.h"
#include "TevraPalette.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace tevra;
using Which = ChatControlsStrip::Which;

namespace {

AgentModelOption model(const QString& id, const QString& name, QStringList efforts,
                       std::optional<QString> badge = {}) {
    AgentModelOption m;
    m.id = id;
    m.displayName = name;
    m.description = name + " model";
    m.efforts = std::move(efforts);
    m.badge = std::move(badge);
    return m;
}

AgentControlsModel::CatalogState loaded() {
    AgentControlsModel::CatalogState s;
    s.catalog.models = {model("sonnet", "Sonnet", {"low", "high", "xhigh"}, "NEW"),
                        model("haiku", "Haiku", {})};
    s.catalog.defaultModel = AgentDefaultModel{"Sonnet", "", {"low", "high", "xhigh"}};
    return s;
}

const ChatControlsStrip::Pill* find(const QList<ChatControlsStrip::Pill>& pills, Which w) {
    for (const auto& p : pills)
        if (p.which == w)
            return &p;
    return nullptr;
}

QStringList ids(const ChatControlsStrip::Pill& p) {
    QStringList out;
    for (const auto& o : p.options)
        out.append(o.id + (o.selected ? "*" : ""));
    return out;
}

} // namespace

TEST(ChatControlsStrip, HintsSayWhyTheModelsAreNotThereYet) {
    AgentControlsModel::CatalogState none;
    EXPECT_EQ(ChatControlsStrip::hint(none, false, "that computer"),
              "The models show once that computer is online.");
    EXPECT_EQ(ChatControlsStrip::hint(none, true, "this computer"),
              QString("Loading models from this computer…"));
    AgentControlsModel::CatalogState failed;
    failed.error = "The host did not answer.";
    EXPECT_EQ(ChatControlsStrip::hint(failed, true, "x"), "Couldn't load models: The host did not answer.");
    failed.loading = true;
    EXPECT_EQ(ChatControlsStrip::hint(failed, false, "x"), QString("Loading models from x…"));
    EXPECT_EQ(ChatControlsStrip::hint(loaded(), false, "x"), std::nullopt);

    // No catalog, not ready: Model reads Default, Effort offers only Default, both with the note.
    const auto pills = ChatControlsStrip::pills({}, none, ChatAgentKind::claude, false, "this computer");
    ASSERT_EQ(pills.size(), 3);
    EXPECT_EQ(pills[0].label, "Default");
    EXPECT_EQ(ids(pills[1]), QStringList{"*"});
    EXPECT_EQ(pills[0].footer, "The models show once this computer is online.");
    EXPECT_EQ(pills[1].footer, pills[0].footer);
    EXPECT_EQ(pills[2].footer, std::nullopt);
}

TEST(ChatControlsStrip, LabelsAndRowsFollowThePicksAndTheCatalog) {
    struct Case {
        const char* name;
        ChatControls picks;
        ChatAgentKind agent;
        QString model;
        QStringList modelRows;
        std::optional<QString> effort; // absent: no Effort pill
        QStringList effortRows;
        std::optional<QString> mode; // absent: no Mode pill
    };
    const QList<Case> cases = {
        {"nothing picked",
         {},
         ChatAgentKind::claude,
         "Default",
         {"*", "sonnet", "haiku"},
         "Default",
         {"*", "low", "high", "xhigh"},
         "Auto-run"},
        {"lacking id with a dot",
         {"gpt-5.1", std::nullopt, std::nullopt},
         ChatAgentKind::codex,
         "gpt-5.1",
         {"", "sonnet", "haiku", "gpt-5.1*"},
         std::nullopt,
         {},
         "Default"},
        {"lacking id without",
         {"opus", "xhigh", "plan"},
         ChatAgentKind::claude,
         "Opus",
         {"", "sonnet", "haiku", "opus*"},
         "X-High",
         {"", "xhigh*"},
         "Plan"},
        {"effort the model lacks",
         {"sonnet", "max", std::nullopt},
         ChatAgentKind::copilot,
         "Sonnet",
         {"", "sonnet*", "haiku"},
         "Max",
         {"", "low", "high", "xhigh", "max*"},
         std::nullopt},
        {"model without efforts",
         {"haiku", std::nullopt, "weird"},
         ChatAgentKind::codex,
         "Haiku",
         {"", "sonnet", "haiku*"},
         std::nullopt,
         {},
         "Default"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pills = ChatControlsStrip::pills(c.picks, loaded(), c.agent, true, "this computer");
        const auto* m = find(pills, Which::model);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->label, c.model);
        EXPECT_EQ(ids(*m), c.modelRows);
        EXPECT_EQ(m->isDefault, !c.picks.model);
        EXPECT_EQ(m->footer, std::nullopt);
        const auto* e = find(pills, Which::effort);
        ASSERT_EQ(e != nullptr, c.effort.has_value());
        if (e) {
            EXPECT_EQ(e->label, *c.effort);
            EXPECT_EQ(ids(*e), c.effortRows);
        }
        const auto* mode = find(pills, Which::mode);
        ASSERT_EQ(mode != nullptr, c.mode.has_value());
        if (mode) {
            EXPECT_EQ(mode->label, *c.mode);
        }
    }
    const auto claude = ChatControlsStrip::pills({}, loaded(), ChatAgentKind::claude, true, "x");
    EXPECT_EQ(find(claude, Which::mode)->title, "Permission mode");
    EXPECT_EQ(find(claude, Which::model)->options[0].subtitle, "Sonnet");
    EXPECT_EQ(find(claude, Which::model)->options[1].trailing, "NEW");
    const auto codex = ChatControlsStrip::pills({std::nullopt, std::nullopt, "weird"}, loaded(),
                                                ChatAgentKind::codex, true, "x");
    EXPECT_EQ(ids(*find(codex, Which::mode)), (QStringList{"", "plan"}))
        << "an unknown stored mode selects no row";
}

TEST(ChatControlsStrip, APickWritesTheModelAndGivesTheFocusBack) {
    ChatControlsStore store;
    AgentControlsModel controls(store, [] { return QDateTime::currentDateTimeUtc(); });
    const ChatKey key{"/h", "s"};
    controls.setModel("sonnet", key, ChatAgentKind::claude);
    controls.setMode("plan", key);
    QWidget window;
    window.resize(500, 300);
    auto* strip = new ChatControlsStrip(controls, key, ChatAgentKind::claude, &window);
    strip->setReady(true);
    strip->move(10, 250);
    strip->resize(480, 30);
    int picked = 0;
    int opened = 0;
    strip->setOnPicked([&] { ++picked; });
    strip->setOnOpen([&] { ++opened; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(strip->objectName(), "chatControls");
    EXPECT_EQ(strip->pill(Which::model)->label(), "Sonnet") << "no catalog yet: the id, capitalized";
    tevra::test::saveGrab(window, "controls-strip");

    ControlPill* model = strip->pill(Which::model);
    model->click();
    EXPECT_EQ(opened, 1);
    ASSERT_TRUE(model->menu());
    model->menu()->rows().first()->click();
    EXPECT_EQ(controls.picks().value(key).model, std::nullopt) << "Default clears the pick, never \"\"";
    EXPECT_EQ(picked, 1);
    EXPECT_EQ(model->label(), "Default");

    ControlPill* mode = strip->pill(Which::mode);
    mode->click();
    EXPECT_EQ(opened, 1) << "the mode list is fixed: no catalog is asked for";
    mode->menu()->rows().first()->click();
    EXPECT_EQ(controls.picks().value(key).mode, std::nullopt);
    EXPECT_EQ(mode->label(), "Auto-run");
    EXPECT_EQ(picked, 2);

    // The dark appearance fills a set pill with the ember colour and dark text.
    controls.setEffort("high", key);
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, QColor(235, 235, 235));
    dark.setColor(QPalette::Base, QColor(45, 45, 45));
    dark.setColor(QPalette::Text, QColor(235, 235, 235));
    window.setPalette(dark);
    QCoreApplication::processEvents();
    EXPECT_TRUE(strip->pill(Which::effort)->isDark());
    const QImage shot = strip->pill(Which::effort)->grab().toImage();
    const QColor middle = shot.pixelColor(shot.width() / 2, 3);
    EXPECT_NEAR(middle.red(), TevraPalette::warmEmber().red(), 8) << "a set pill is filled";
    tevra::test::saveGrab(window, "controls-strip-dark");
}
