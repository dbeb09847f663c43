// The feature models the application model owns, as views see them: every published value
// is a property whose NOTIFY fires once per real change, and the primary host carries the
// views' requests (restart, settings window) to the application model.

#include "AgentsModel.h"
#include "AppTestSupport.h"
#include "Diagnostics.h"
#include "FoldersModel.h"
#include "LogoutFlow.h"
#include "PrimaryHost.h"
#include "PromptsModel.h"
#include "RelayModel.h"
#include "TerminalsModel.h"

#include <QMetaProperty>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace tevra;
using namespace tevra::test;

namespace {

QList<QObject*> featureModels(AppModel& m) {
    return {&m,           &m.host(),      &m.agents(), &m.folders(),
            &m.prompts(), &m.terminals(), &m.relay(),  &m.diagnostics()};
}

} // namespace

// A view redraws on a property's NOTIFY: each published value has one, and reads the same
// through the meta-object as through its getter.
TEST(FeatureModels, EveryPropertyHasItsNotifySignal) {
    AppHarness h;
    AppModel& m = h.make();
    for (QObject* model : featureModels(m)) {
        const QMetaObject* meta = model->metaObject();
        ASSERT_GT(meta->propertyCount(), meta->propertyOffset()) << meta->className() << " publishes nothing";
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty p = meta->property(i);
            SCOPED_TRACE(std::string(meta->className()) + "::" + p.name());
            EXPECT_TRUE(p.hasNotifySignal());
            EXPECT_TRUE(p.read(model).isValid());
        }
    }
}

// The typed fields: a write that changes nothing is silent, a change says so once.
TEST(FeatureModels, WrittenTextNotifiesOncePerRealChange) {
    AppHarness h;
    AppModel& m = h.make();
    QStringList checked;
    for (QObject* model : featureModels(m)) {
        const QMetaObject* meta = model->metaObject();
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty p = meta->property(i);
            if (!p.isWritable() || p.metaType() != QMetaType::fromType<QString>())
                continue;
            SCOPED_TRACE(std::string(meta->className()) + "::" + p.name());
            QSignalSpy spy(model, p.notifySignal());
            const QString before = p.read(model).toString();
            ASSERT_TRUE(p.write(model, before));
            EXPECT_EQ(spy.count(), 0) << "the same text again";
            ASSERT_TRUE(p.write(model, before + QStringLiteral("x")));
            ASSERT_TRUE(p.write(model, before + QStringLiteral("x")));
            EXPECT_EQ(spy.count(), 1);
            EXPECT_EQ(p.read(model).toString(), before + QStringLiteral("x"));
            checked.append(QLatin1String(p.name()));
        }
    }
    checked.sort();
    EXPECT_EQ(checked, (QStringList{"claudeCLIPath", "claudeLoginCode", "codexCLIPath", "copilotCLIPath",
                                    "customRelay", "input", "relayToken", "workspaceDraft"}));
}

// What the hosts publish: one notification per change, none for the same value again.
TEST(FeatureModels, HostEventsNotifyOncePerRealChange) {
    AppHarness h;
    h.startReady();
    AppModel& m = *h.model;
    QSignalSpy status(&m.host(), &PrimaryHost::coreStatusChanged);
    QSignalSpy terminals(&m.terminals(), &TerminalsModel::terminalsChanged);
    QSignalSpy agents(&m.agents(), &AgentsModel::agentsChanged);
    const QJsonObject list{{"sessions", QJsonArray{QJsonObject{{"sessionId", "t1"}, {"name", "zsh"}}}}};
    const QJsonObject row{{"agents", QJsonArray{QJsonObject{{"id", "codex"}, {"state", "ready"}}}}};
    for (int i = 0; i < 2; ++i) {
        h.primaryEvent("host.status_text", {{"text", "Indexing"}});
        h.primaryEvent("host.terminals", list);
        h.primaryEvent("agents.raw", row);
    }
    EXPECT_EQ(status.count(), 1);
    EXPECT_EQ(terminals.count(), 1);
    EXPECT_EQ(agents.count(), 1);
    EXPECT_EQ(m.host().coreStatus(), "Indexing");
    ASSERT_EQ(m.terminals().terminals().size(), 1);
    EXPECT_EQ(m.terminals().terminals()[0].name, "zsh");
}

// The settings the pages read change with a saved folder, and only then.
TEST(FeatureModels, SettingsNotifyOnlyWhenSaved) {
    AppHarness h;
    h.startReady();
    AppModel& m = *h.model;
    QSignalSpy changed(&m.host(), &PrimaryHost::settingsChanged);
    ASSERT_TRUE(m.folders().addConnection(h.folder("extra")));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(m.folders().addConnection(h.folder("extra"))) << "connected already";
    EXPECT_EQ(changed.count(), 1);
    h.breakSettingsSaves();
    EXPECT_FALSE(m.folders().addConnection(h.folder("third")));
    EXPECT_EQ(changed.count(), 1) << "a failed save changes nothing";
    EXPECT_EQ(m.host().settings().extraFolders.size(), 1);
}

// A view's requests through the host reach the application model: a restart stops and starts
// the primary host, a settings request selects its page and opens the window.
TEST(FeatureModels, ViewRequestsThroughTheHostReachTheApplicationModel) {
    AppHarness h;
    h.startReady();
    AppModel& m = *h.model;
    const int stops = h.primary->stops.load();
    const int starts = h.primary->starts.load();
    m.host().restart();
    EXPECT_EQ(h.primary->stops.load(), stops + 1);
    EXPECT_EQ(h.primary->starts.load(), starts + 1);
    EXPECT_TRUE(m.host().runtimeState().isStarting());

    h.requestedPages.clear();
    m.host().showSettings(NavigationPage::advanced);
    m.host().showSettings(std::nullopt);
    EXPECT_EQ(m.selection(), NavigationPage::advanced);
    EXPECT_EQ(h.requestedPages,
              (QList<std::optional<NavigationPage>>{NavigationPage::advanced, std::nullopt}));
}
