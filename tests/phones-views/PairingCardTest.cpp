// The pairing card over given values.

#include "PairingCard.h"
#include "InlineError.h"
#include "QRDecode.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace tevra;
using namespace tevra::test;

namespace {

// Builds a pairing card from one fixed offer and reads the outcome back through its widgets, the
// clipboard and the decoded picture, with no host or model behind it. The first test gives the
// card everything and uses its buttons, the second takes one card through the states of its
// regenerate button, and the third clears the invitation in its own copy of the offer and adds an
// error.
PairingPresentation offer() {
    PairingPresentation p;
    p.sessionId = QStringLiteral("5e55-10n");
    p.pairingCode = QStringLiteral("042917");
    p.invitationJSON = QStringLiteral("{\"v\":1,\"session\":\"5e55-10n\",\"code\":\"042917\"}");
    return p;
}

QPushButton* button(QWidget* root, const QString& name) {
    return root->findChild<QPushButton*>(name);
}

// Only labels that would show together with `root` and that have text are listed, so a hidden
// label cannot satisfy a check that some text is on the card.
QStringList shownTexts(QWidget* root) {
    QStringList out;
    for (QLabel* l : root->findChildren<QLabel*>())
        if (l->isVisibleTo(root) && !l->text().isEmpty())
            out << l->text();
    return out;
}

} // namespace

TEST(PairingCardTest, ShowsTheOfferAsAQRCodeAndCopiesItsParts) {
    int regenerations = 0;
    // The callback counts by reference, so the counter is declared before the card and outlives
    // it.
    PairingCard card(PairingCard::Values{offer(), false, std::nullopt, true, [&] { ++regenerations; }, true});
    card.resize(620, card.sizeHint().height());
    card.show();
    const QString dir = QStringLiteral(TEVRA_TEST_BUILD_DIR "/tests/phones-views/grabs");
    QDir().mkpath(dir);
    EXPECT_TRUE(card.grab().save(dir + QStringLiteral("/pairing-card.png")));

    ASSERT_TRUE(card.qrImage()->isVisibleTo(&card));
    // Decoding the grabbed pixels proves that the picture carries the whole invitation, not merely
    // that some picture is there.
    EXPECT_EQ(decodeQR(card.qrImage()->grab().toImage()), offer().invitationJSON);
    EXPECT_EQ(card.qrImage()->accessibleName(), QStringLiteral("Secure pairing QR code"));
    const QStringList texts = shownTexts(&card);
    for (const char* s :
         {"Connect your phone", "Open Tevra on your phone and scan this QR code.", "Pairing code", "042917",
          "Session: 5e55-10n", "The QR code renews itself after a phone uses it or after 10 minutes."})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(s))) << s;

    // The clipboard starts with another text, so a button that copies nothing cannot pass on
    // something left there earlier.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    button(&card, QStringLiteral("copyPairingCode"))->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("042917"));
    button(&card, QStringLiteral("copyInvitation"))->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), offer().invitationJSON);

    QPushButton* regenerate = card.regenerateButton();
    EXPECT_EQ(regenerate->text(), QStringLiteral("Regenerate QR code"));
    EXPECT_TRUE(regenerate->isEnabled());
    regenerate->click();
    // The click runs the callback before it returns, so the count can be checked at once.
    EXPECT_EQ(regenerations, 1);
    EXPECT_FALSE(card.error()->isVisibleTo(&card));
}

TEST(PairingCardTest, TheRegenerateButtonFollowsItsStates) {
    struct Case {
        bool regenerating;
        bool can;
        const char* label;
        bool enabled;
    };
    // The label follows `regenerating` alone, while the button is enabled only for `can` without
    // `regenerating`: {true, true} reads "Regenerating…" and is off, and {false, false} keeps the
    // usual label but is off too.
    const Case cases[] = {
        {false, true, "Regenerate QR code", true},
        {true, true, "Regenerating…", false},
        {true, false, "Regenerating…", false},
        {false, false, "Regenerate QR code", false},
    };
    PairingCard card(PairingCard::Values{offer(), false, std::nullopt, true, {}, false});
    for (const Case& c : cases) {
        // The same card takes each row in turn, so a label or state left over from the row before
        // would show as a failure.
        card.setValues(PairingCard::Values{offer(), c.regenerating, std::nullopt, c.can, {}, false});
        EXPECT_EQ(card.regenerateButton()->text(), QString::fromUtf8(c.label));
        EXPECT_EQ(card.regenerateButton()->isEnabled(), c.enabled) << c.label << " " << c.can;
    }
}

TEST(PairingCardTest, WithoutAnInvitationThereIsNoCodeImageAndAnErrorShowsBelow) {
    PairingPresentation p = offer();
    p.invitationJSON.clear();
    PairingCard card(
        PairingCard::Values{p, false, QStringLiteral("The host <b>refused</b>"), true, {}, false});
    card.show();
    EXPECT_FALSE(card.qrImage()->isVisibleTo(&card));
    EXPECT_FALSE(shownTexts(&card).contains(QStringLiteral("Connect your phone"))) << "no heading";
    ASSERT_TRUE(card.error()->isVisibleTo(&card));
    EXPECT_EQ(card.error()->message(), QStringLiteral("The host <b>refused</b>"));
    for (QLabel* l : card.findChildren<QLabel*>())
        if (!l->text().isEmpty()) {
            // QLabel guesses the format of its text by default and would draw `<b>refused</b>` in
            // bold. Plain text keeps the tags as characters, for the error and the other labels
            // alike.
            EXPECT_EQ(l->textFormat(), Qt::PlainText);
        }
}
