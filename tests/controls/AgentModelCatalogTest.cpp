/*
 * Checks how a model list in JSON becomes a catalog, and how that catalog answers questions about
 * models and efforts. Entries are judged singly: a bad one is skipped or falls back to defaults
 * without spoiling its neighbours. Much of it turns on the difference between an empty effort
 * list, meaning none supported, and no list at all, meaning the catalog cannot tell.
 */
#include "AgentModelCatalog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace tevra;

namespace {

// Malformed text and a top-level array both turn into an empty object, so literals must be valid
// objects to test what they seem to.
AgentModelCatalog parse(const char* text) {
    return AgentModelCatalog::fromJson(QJsonDocument::fromJson(QByteArray(text)).object());
}

// Keeps the catalog's order, so comparing the result checks order as well as content.
QStringList ids(const AgentModelCatalog& c) {
    QStringList out;
    for (const AgentModelOption& m : c.models)
        out.append(m.id);
    return out;
}

TEST(AgentModelCatalogTest, RepliesWithoutModels) {
    // A "models" value that is no array counts as an empty one, and array members that are no
    // objects are skipped.
    for (const char* reply : {R"({})", R"({"models":[]})", R"({"models":{"id":"m"}})", R"({"models":"m"})",
                              R"({"models":[1,"m",null,[]]})"}) {
        const AgentModelCatalog c = parse(reply);
        EXPECT_TRUE(c.models.isEmpty()) << reply;
        EXPECT_FALSE(c.defaultModel) << reply;
        EXPECT_EQ(c, AgentModelCatalog::empty()) << reply;
    }
}

TEST(AgentModelCatalogTest, EntriesAreCheckedOneByOne) {
    const AgentModelCatalog c = parse(R"({"models":[
        {"id":"a"},
        {"id":"a","displayName":"Second A"},
        {"displayName":"no id"},
        {"id":7},
        {"id":""},
        {"id":" b ","displayName":"","description":5,"isDefault":"true","badge":""},
        {"id":"c","displayName":"C","description":"Fast.","isDefault":1,"badge":"new",
         "supportedReasoningEfforts":["low","","low",3,"high",null]},
        {"id":"d","supportedReasoningEfforts":"low"}
    ]})");
    // Eight entries leave four: the repeated "a" and the entries with a missing, numeric or empty
    // id are dropped. Ids are not trimmed, so " b " keeps its spaces.
    EXPECT_EQ(ids(c), (QStringList{"a", " b ", "c", "d"}));
    EXPECT_EQ(c.models[0].displayName, QStringLiteral("a")) << "the first of two equal ids wins";
    // An empty display name falls back to the id, as a missing one does for "a".
    EXPECT_EQ(c.models[1].displayName, QStringLiteral(" b "));
    EXPECT_EQ(c.models[1].description, QString());
    EXPECT_FALSE(c.models[1].isDefault) << "a text is not a Boolean";
    EXPECT_FALSE(c.models[1].badge);
    EXPECT_FALSE(c.models[2].isDefault) << "a number is not a Boolean";
    EXPECT_EQ(c.models[2].badge, QStringLiteral("new"));
    // Empty texts, repeats and values that are no text drop out, and the first occurrence sets the
    // order.
    EXPECT_EQ(c.models[2].efforts, (QStringList{"low", "high"}));
    // A bare text in place of the array yields no efforts; it is not read as a list of one.
    EXPECT_TRUE(c.models[3].efforts.isEmpty());
    EXPECT_FALSE(c.defaultModel);
}

TEST(AgentModelCatalogTest, DefaultModel) {
    // Here "defaultModel" is a text and not an object, so it is ignored and the flags decide. Both
    // b and c are marked; b comes first and wins.
    const AgentModelCatalog marked = parse(R"({"models":[
        {"id":"a"},
        {"id":"b","displayName":"B","description":"Bee","isDefault":true,"supportedReasoningEfforts":["x"]},
        {"id":"c","isDefault":true}
    ],"defaultModel":"b"})");
    ASSERT_TRUE(marked.defaultModel);
    EXPECT_EQ(*marked.defaultModel, (AgentDefaultModel{"B", "Bee", {"x"}}));

    // A declared object beats the marked model b. Its missing name stays empty, filled neither
    // from "B" nor from its own id, and the repeated "y" is kept once.
    const AgentModelCatalog declared = parse(R"({"models":[{"id":"b","displayName":"B","isDefault":true}],
                  "defaultModel":{"description":"Agent default","supportedReasoningEfforts":["y","y"],"id":"z"}})");
    ASSERT_TRUE(declared.defaultModel);
    EXPECT_EQ(*declared.defaultModel, (AgentDefaultModel{"", "Agent default", {"y"}}))
        << "a declared default takes no model's name";
}

TEST(AgentModelCatalogTest, EffortsAndFind) {
    const AgentModelCatalog c =
        parse(R"({"models":[{"id":"a","supportedReasoningEfforts":["low"]},{"id":"b"}]})");
    // Three answers are possible: a filled list, an empty list and no list. Callers must keep the
    // last two apart, since only an empty list rules an effort out.
    EXPECT_EQ(c.efforts(QStringLiteral("a")), QStringList{"low"});
    EXPECT_EQ(c.efforts(QStringLiteral("b")), QStringList{}) << "listed without efforts: none supported";
    EXPECT_FALSE(c.efforts(QStringLiteral("zz"))) << "unknown: the catalog says nothing";
    EXPECT_FALSE(c.efforts(std::nullopt)) << "no default model";
    EXPECT_EQ(c.find(QStringLiteral("b"))->id, QStringLiteral("b"));
    EXPECT_FALSE(c.find(std::nullopt));
    EXPECT_FALSE(c.find(QStringLiteral("zz")));

    const AgentModelCatalog d =
        parse(R"({"models":[{"id":"a","isDefault":true,"supportedReasoningEfforts":[]}]})");
    // Passing no id asks for the default model. One exists here and lists no efforts, so the
    // answer is an empty list, unlike the unset one above.
    EXPECT_EQ(d.efforts(std::nullopt), QStringList{});
}

TEST(AgentModelCatalogTest, WideRepliesStayLinear) {
    // About a megabyte of repeats (ids and efforts): set look-ups, no rescans.
    QJsonArray efforts;
    for (int i = 0; i < 5000; ++i)
        efforts.append(QStringLiteral("e%1").arg(i % 10));
    QJsonArray models;
    // Every id occurs twice, m0 to m19999 and then again. Comparing each entry with the list built
    // so far would take about 400 million comparisons.
    for (int i = 0; i < 40000; ++i)
        models.append(QJsonObject{{"id", QStringLiteral("m%1").arg(i % 20000)}});
    // Only the first m0 gets efforts; its repeat at index 20000 has none. Finding 10 efforts at
    // the end shows that the first entry was kept and its 5000 values reduced to the distinct
    // ones.
    models[0] = QJsonObject{{"id", "m0"}, {"supportedReasoningEfforts", efforts}};
    const AgentModelCatalog c = AgentModelCatalog::fromJson(QJsonObject{{"models", models}});
    EXPECT_EQ(c.models.size(), 20000);
    EXPECT_EQ(c.models.first().efforts.size(), 10);
}

} // namespace
