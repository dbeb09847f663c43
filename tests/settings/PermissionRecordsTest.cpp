/*
 * Checks the permission value types and the rule that combines two probes, without starting a
 * process or asking the desktop. The first tests fix the text forms, which must survive a round
 * trip and reject near misses. The later ones feed pairs of probes to resolveSnapshot and check
 * which snapshots count as having something missing.
 */
#include "PermissionGrantState.h"
#include "PermissionKind.h"
#include "PermissionProbe.h"
#include "PermissionSnapshot.h"
#include "Permissions.h"

#include <gtest/gtest.h>

using namespace tevra;

namespace {

using G = PermissionGrantState;

TEST(PermissionRecords, KindsInOrderWithTheirNamesAndPanes) {
    ASSERT_EQ(allPermissionKinds(),
              (QList<PermissionKind>{PermissionKind::accessibility, PermissionKind::screenRecording}));
    EXPECT_EQ(rawValue(PermissionKind::accessibility), "accessibility");
    EXPECT_EQ(rawValue(PermissionKind::screenRecording), "screenRecording");
    EXPECT_EQ(settingsPane(PermissionKind::accessibility), "Privacy_Accessibility");
    EXPECT_EQ(settingsPane(PermissionKind::screenRecording), "Privacy_ScreenCapture");
    EXPECT_EQ(permissionKindFrom("screenRecording"), PermissionKind::screenRecording);
    // Lookup is case sensitive: one capital letter is enough to get no kind.
    EXPECT_EQ(permissionKindFrom("ScreenRecording"), std::nullopt);
}

TEST(PermissionRecords, GrantStatesOnlyFromTheirRawValues) {
    for (const G state : {G::granted, G::missing, G::unknown})
        EXPECT_EQ(permissionGrantStateFrom(rawValue(state)), state);
    // Near misses are refused and not mapped to unknown, which is a raw value of its own.
    for (const char* other : {"", "Granted", "granted ", "denied"})
        EXPECT_EQ(permissionGrantStateFrom(other), std::nullopt) << other;
}

TEST(PermissionRecords, ProbeLineIsCompactJsonInKeyOrder) {
    // encode() adds no line end, which is why the round trip below appends one, as a line of
    // output would have it.
    EXPECT_EQ(PermissionProbe({true, false}).encode(), R"({"accessibility":true,"screenRecording":false})");
    for (const PermissionProbe p :
         {PermissionProbe{false, false}, PermissionProbe{true, true}, PermissionProbe{false, true}})
        EXPECT_EQ(PermissionProbe::decode(p.encode() + '\n'), p);
    // White space around the object is accepted.
    EXPECT_EQ(PermissionProbe::decode(" \n{ \"screenRecording\" : true , \"accessibility\" : false }\n\n"),
              (PermissionProbe{false, true}));
}

// The grant states come from the fresh probe alone; the current one only decides whether a restart
// is needed.
TEST(PermissionRecords, ResolvingTakesTheFreshAnswer) {
    struct Row {
        const char* name;
        PermissionProbe current;
        std::optional<PermissionProbe> fresh;
        PermissionSnapshot expected;
    };
    // A restart is needed when the fresh process has a grant that this one lacks: {false, false}
    // against {true, false} gives true. The reverse, {true, true} against {false, false}, is a
    // lost grant and gives false. With no fresh answer both states are unknown, even though this
    // process sees both grants.
    const Row rows[] = {
        {"granted in the fresh process only",
         {false, false},
         PermissionProbe{true, false},
         {G::granted, G::missing, true, std::nullopt}},
        {"seen here only is missing, no restart",
         {true, true},
         PermissionProbe{false, false},
         {G::missing, G::missing, false, std::nullopt}},
        {"same on both sides",
         {true, true},
         PermissionProbe{true, true},
         {G::granted, G::granted, false, std::nullopt}},
        {"screen recording needs the restart",
         {true, false},
         PermissionProbe{true, true},
         {G::granted, G::granted, true, std::nullopt}},
        {"no answer",
         {true, true},
         std::nullopt,
         {G::unknown, G::unknown, false,
          QStringLiteral("Could not check this desktop's access. Try again.")}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Permissions::resolveSnapshot(row.current, row.fresh), row.expected) << row.name;
}

TEST(PermissionRecords, OnlyMissingCountsAsMissing) {
    // A default snapshot has not been checked yet, so it must not report something missing.
    EXPECT_FALSE(PermissionSnapshot{}.hasMissing());
    EXPECT_FALSE((PermissionSnapshot{G::granted, G::unknown, false, std::nullopt}.hasMissing()));
    EXPECT_TRUE((PermissionSnapshot{G::granted, G::missing, false, std::nullopt}.hasMissing()));
    // One missing grant is enough, even when the other is unknown.
    EXPECT_TRUE((PermissionSnapshot{G::missing, G::unknown, false, std::nullopt}.hasMissing()));
}

} // namespace
