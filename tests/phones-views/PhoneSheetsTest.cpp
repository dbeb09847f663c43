// The link-a-phone sheet, its relay card and the phones sheet against the real application
// model and chat hub, driven by the stand-in host through the real supervisor.

#include "AccountModel.h"
#include "AppModel.h"
#include "BusySpinner.h"
#include "Card.h"
#include "ChatHub.h"
#include "ChatsPage.h"
#include "ConnectComputerSheet.h"
#include "DrawnInk.h"
#include "FoldersModel.h"
#include "InlineError.h"
#include "LayoutCheck.h"
#include "LinkPhoneSheet.h"
#include "LogoutConfirmSheet.h"
#include "PairingCard.h"
#include "PhonesModel.h"
#include "PhonesSheet.h"
#include "QRDecode.h"
#include "RelayCard.h"
#include "RelayModel.h"
#include "ShellParts.h"
#include "StandInApp.h"
#include "TevraPalette.h"

#include <QAccessible>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

using namespace tevra;
using namespace tevra::test;

namespace {

class PhoneSheetsTest : public ::testing::Test {
protected:
    // The condition is never true, so the wait runs its full time. It serves where there is no
    // state to wait for: a layout coming to rest, or something that must not happen.
    static void settle(int ms = 50) {
        waitUntil([] { return false; }, ms);
    }

    // Settles first, then saves the picture and compares the layout faults, joined by line, with
    // an empty string, so that a failure prints them. Both checks are EXPECTs, so the test carries
    // on after one fails.
    void grab(QWidget* sheet, const QString& name) {
        settle(150);
        const QString dir = QStringLiteral(TEVRA_TEST_BUILD_DIR "/tests/phones-views/grabs");
        QDir().mkpath(dir);
        EXPECT_TRUE(sheet->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
        EXPECT_EQ(layoutFaults(sheet).join(QLatin1Char('\n')).toStdString(), "") << name.toStdString();
    }

    // Waits for exactly `count` devices in the main folder's connection, not for at least that
    // many, so it serves both for phones arriving and for phones being revoked. A connection the
    // hub does not have yet counts as not there.
    bool waitDevices(qsizetype count) {
        return waitUntil(
            [&] {
                const auto c = app.hub().connection(app.mainId());
                return c && c->devices.size() == count;
            },
            20000);
    }

    // The texts come in the order of the cards, so comparing the list checks the order of the
    // phones as well as their names.
    static QStringList names(PhonesSheet& sheet) {
        QStringList out;
        for (Card* card : sheet.phoneCards())
            out << card->findChild<QLabel*>(QStringLiteral("phoneName"))->text();
        return out;
    }

    // Each test gets a new fixture and so its own application. Sheets made in a test's body are
    // destroyed before this member, which matters because they hold pointers into it.
    StandInApp app;
};

// The controls given to `app.make`, with the devices under "phones". Another top-level key, such
// as "account", can be inserted beside it.
QJsonObject phones(const QJsonArray& devices) {
    return QJsonObject{{"phones", QJsonObject{{"devices", devices}}}};
}

// One entry for the device list. The id also ends up in the object name of the phone's card, as
// "phone-" and the id, by which a test can find that card.
QJsonObject phone(const QString& id, const QString& model, bool online) {
    return QJsonObject{{"id", id}, {"model", model}, {"online", online}};
}

// One sheet goes through its whole life here: no relay, a code shown, the code renewed, and closed
// by the pairing. Each part starts from the state the part before has left.
TEST_F(PhoneSheetsTest, LinkingAPhoneShowsTheFoldersQRCodeAndClosesWhenThePhonePairs) {
    app.make(true, phones({}));
    ASSERT_TRUE(app.startReady());
    // The waiting text depends on the host's state: a host that is still starting would give a
    // "Starting…" text instead of the one about the relay.
    ASSERT_TRUE(waitUntil([&] { return app.hub().isReady(app.mainId()); }, 20000));
    LinkPhoneSheet sheet(&app.model->relay(), &app.hub(), app.mainId());
    sheet.show();
    EXPECT_TRUE(sheet.isPrimary());
    EXPECT_EQ(sheet.title()->text(), QStringLiteral("Link a phone to work space"));
    EXPECT_FALSE(sheet.pairingCard());
    // The stand-in serves no relay: nothing to wait for, and the sheet says where to choose one.
    EXPECT_EQ(sheet.waitingText()->text(), QString::fromUtf8("Not connected to a relay"));
    EXPECT_TRUE(sheet.waitingSpinner()->isHidden());
    EXPECT_FALSE(sheet.intro()->text().contains(QStringLiteral("this QR code"))) << "no code is shown";
    EXPECT_EQ(
        sheet.waitingDetail()->text(),
        QString::fromUtf8("There is no QR code without a relay. Choose one in Settings → Connections."));
    EXPECT_FALSE(sheet.relayCard()->connected());
    grab(&sheet, QStringLiteral("link-waiting"));

    // The relay connects and the sheet asks the host for a code.
    ASSERT_TRUE(app.command(QStringLiteral("standin.phones.relay"), {true}).ok());
    // The command's reply does not mean that the sheet has a code yet, so the card is waited for
    // on its own.
    ASSERT_TRUE(waitUntil([&] { return sheet.pairingCard() != nullptr; }, 10000));
    ASSERT_TRUE(waitUntil(
        [&] { return sheet.relayCard()->status() == QStringLiteral("No phone paired yet"); }, 10000));
    EXPECT_FALSE(sheet.relayCard()->connected()) << "no tick while no phone is there";
    // A copy, not a reference: the model's offer is replaced further down, and the old code is
    // needed then to tell that a new one came.
    const PairingPresentation first = *app.model->relay().pairing();
    EXPECT_EQ(decodeQR(sheet.pairingCard()->qrImage()->grab().toImage()), first.invitationJSON)
        << "the sheet's QR code carries the host's invitation";
    EXPECT_TRUE(sheet.intro()->text().startsWith(QStringLiteral("Scan this QR code")));
    grab(&sheet, QStringLiteral("link-qr"));

    // A new code, through the application model for the main folder.
    QPushButton* regenerate = sheet.pairingCard()->regenerateButton();
    ASSERT_TRUE(regenerate->isEnabled());
    regenerate->click();
    // Checked without a wait: the click itself must mark the button busy, before the host has
    // answered, so that it cannot be pressed twice.
    EXPECT_EQ(regenerate->text(), QString::fromUtf8("Regenerating…"));
    EXPECT_FALSE(regenerate->isEnabled());
    // The end of the busy state and the arrival of the new code are waited for separately, so the
    // test relies on no order between them.
    ASSERT_TRUE(waitUntil([&] { return !app.model->relay().isRegeneratingPairing(); }, 10000));
    ASSERT_TRUE(
        waitUntil([&] { return app.model->relay().pairing()->pairingCode != first.pairingCode; }, 10000));
    EXPECT_EQ(decodeQR(sheet.pairingCard()->qrImage()->grab().toImage()),
              app.model->relay().pairing()->invitationJSON);
    // This is the button found before the renewal. The card has to be updated in place, since a
    // card rebuilt for the new code would leave the pointer dangling.
    EXPECT_TRUE(regenerate->isEnabled());

    // The phone scans it and pairs: the sheet has done its work.
    ASSERT_TRUE(app.command(QStringLiteral("standin.phones.pair"),
                            {QStringLiteral("phone-9"), QJsonObject{{"model", "Pixel 8"}, {"online", true}}})
                    .ok());
    ASSERT_TRUE(waitUntil([&] { return !sheet.isVisible(); }, 10000));
    // Accepted tells a sheet that closed because the phone paired from one that was dismissed.
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

// A relay that is set but never connects: the sheet says what it waits for, then, after its
// patience, that the relay does not answer and where to look, and stops spinning.
TEST_F(PhoneSheetsTest, ARelayThatNeverConnectsEndsTheWaitWithAClearMessage) {
    app.make(true, phones({}));
    ASSERT_TRUE(app.startReady());
    // The endpoint is set first and then applied by `setRelay`, after which the host is brought to
    // ready once more. Names under .invalid are reserved and never resolve, so no real relay can
    // answer.
    app.model->relay().setCustomRelay(QStringLiteral("wss://relay.example.invalid/r"));
    app.model->relay().setRelay();
    ASSERT_TRUE(app.startReady());
    // `relayActive` says that a relay is set, not that it is connected, which is the state this
    // test needs. The connection is checked first because the hub may not have it yet.
    ASSERT_TRUE(waitUntil(
        [&] { return app.hub().connection(app.mainId()) && app.hub().connection(app.mainId())->relayActive; },
        20000));
    LinkPhoneSheet sheet(&app.model->relay(), &app.hub(), app.mainId());
    // Set before the sheet is shown, so its wait runs with the short patience from the start. 300
    // ms leaves time to see the connecting text and ends well within the 5 s allowed below.
    sheet.setRelayPatience(300);
    sheet.show();
    ASSERT_TRUE(waitUntil(
        [&] { return sheet.waitingText()->text() == QString::fromUtf8("Connecting to the relay…"); }));
    EXPECT_FALSE(sheet.waitingSpinner()->isHidden());
    EXPECT_FALSE(sheet.gaveUpOnRelay());
    ASSERT_TRUE(waitUntil([&] { return sheet.gaveUpOnRelay(); }, 5000));
    EXPECT_EQ(sheet.waitingText()->text(), QStringLiteral("The relay does not answer"));
    EXPECT_TRUE(sheet.waitingSpinner()->isHidden());
    EXPECT_TRUE(sheet.waitingDetail()->text().contains(QString::fromUtf8("Settings → Connections")));
    grab(&sheet, QStringLiteral("link-relay-silent"));

    // It connects after all: the code comes.
    ASSERT_TRUE(app.command(QStringLiteral("standin.phones.relay"), {true}).ok());
    ASSERT_TRUE(app.command(QStringLiteral("standin.pairing.offer")).ok());
    // Giving up is not final: a sheet that has already shown the failure must still follow the
    // host and build its card once a code is there.
    ASSERT_TRUE(waitUntil([&] { return sheet.pairingCard() != nullptr; }, 10000));
}

TEST_F(PhoneSheetsTest, TheRelayCardRejectsAnEndpointThatIsNotAWebSocket) {
    app.make(true, phones({}));
    ASSERT_TRUE(app.startReady());
    LinkPhoneSheet sheet(&app.model->relay(), &app.hub(), app.mainId());
    sheet.show();
    RelayCard* relay = sheet.relayCard();
    EXPECT_FALSE(relay->customRelay()->isVisibleTo(&sheet)) << "collapsed at first";
    relay->disclosure()->click();
    ASSERT_TRUE(relay->customRelay()->isVisibleTo(&sheet));
    EXPECT_EQ(relay->tokenField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(relay->endpointField()->placeholderText(), QStringLiteral("ws:// or wss:// relay endpoint"));

    relay->endpointField()->setFocus();
    // With the old text selected, the typed text replaces whatever endpoint the field was showing
    // instead of being added to it.
    relay->endpointField()->selectAll();
    QTest::keyClicks(relay->endpointField(), QStringLiteral("  https://relay.example  "));
    EXPECT_EQ(app.model->relay().customRelay(), QStringLiteral("  https://relay.example  "))
        << "edits go to the model";
    relay->applyButton()->click();
    // Said once, under the field, not again above the code.
    ASSERT_TRUE(relay->endpointError()->isVisibleTo(&sheet));
    EXPECT_EQ(relay->endpointError()->message(), QStringLiteral("Relay URL must use ws:// or wss://"));
    EXPECT_FALSE(sheet.connectionError()->isVisibleTo(&sheet));
    // The model holds the same error, so the sheet has it at hand and leaves its own error line
    // hidden because the relay card already shows it.
    EXPECT_EQ(app.model->relay().connectionError(), QStringLiteral("Relay URL must use ws:// or wss://"));
    EXPECT_EQ(relay->endpointField()->text(), QStringLiteral("https://relay.example"))
        << "trimmed and written back";
    grab(&sheet, QStringLiteral("link-relay-rejected"));

    // An empty endpoint goes back to Tevra's relay and drops the token with it.
    QTest::keyClicks(relay->tokenField(), QStringLiteral("s3cret"));
    EXPECT_EQ(app.model->relay().relayToken(), QStringLiteral("s3cret"));
    relay->endpointField()->selectAll();
    QTest::keyClick(relay->endpointField(), Qt::Key_Delete);
    relay->applyButton()->click();
    // The errors and the token are checked right after the click, without a wait, so applying an
    // empty endpoint has to settle both before it returns.
    EXPECT_FALSE(sheet.connectionError()->isVisibleTo(&sheet));
    EXPECT_FALSE(relay->endpointError()->isVisibleTo(&sheet));
    EXPECT_EQ(relay->tokenField()->text(), QString());
    EXPECT_EQ(app.model->relay().relayToken(), QString());
}

// One sheet goes from two phones to one and then to none, so each revoke works on the list that
// the last one left.
TEST_F(PhoneSheetsTest, ThePhonesSheetListsPhonesAndRevokesOneAfterAsking) {
    app.make(true,
             phones({phone("phone-1", "Pixel 8", true), phone("phone-2", "Ada's <b>iPhone</b>", false)}));
    ASSERT_TRUE(app.startReady());
    ASSERT_TRUE(waitDevices(2));
    // Having the devices is not enough for the checks below: the revoke buttons also need a host
    // that is ready.
    ASSERT_TRUE(waitUntil([&] { return app.hub().isReady(app.mainId()); }, 20000));
    PhonesSheet sheet(&app.model->relay(), &app.account(), &app.hub(), app.mainId());
    sheet.show();
    EXPECT_EQ(sheet.title()->text(), QStringLiteral("Phones of work space"));
    ASSERT_EQ(names(sheet), (QStringList{"Pixel 8", "Ada's <b>iPhone</b>"}));
    EXPECT_FALSE(sheet.emptyCard()->isVisibleTo(&sheet));
    EXPECT_FALSE(sheet.scroller()) << "four or fewer phones do not scroll";
    // The colour is read from a property of the symbol label rather than from pixels. A missing
    // property gives an invalid colour, which differs from any palette colour, so it is the check
    // on the connected phone that proves the property is there.
    const auto colour = [&](int i) {
        return sheet.phoneCards()[i]
            ->findChild<QLabel*>(QStringLiteral("phoneSymbol"))
            ->property("symbolColour")
            .value<QColor>();
    };
    EXPECT_EQ(colour(0), TevraPalette::success()) << "connected";
    EXPECT_NE(colour(1), TevraPalette::success()) << "offline";
    for (QLabel* l : sheet.findChildren<QLabel*>())
        if (!l->text().isEmpty()) {
            EXPECT_EQ(l->textFormat(), Qt::PlainText) << l->text().toStdString();
        }
    EXPECT_TRUE(sheet.revokeAllButton()->isEnabled());
    // A screen reader meets the buttons as they are shown: each phone's, then the one below.
    QStringList buttons;
    // A lambda has no name to call itself by, so the walk is held in a `std::function`. It visits
    // a node before its children and the children in their order, which is the order compared
    // below.
    const std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        // Hidden buttons stay in the accessibility tree and are marked invisible; without this
        // test they would be listed among the ones on show.
        if (node->role() == QAccessible::Button && !node->state().invisible)
            buttons << node->text(QAccessible::Name);
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i));
    };
    walk(QAccessible::queryAccessibleInterface(&sheet));
    EXPECT_EQ(buttons, (QStringList{"Done", "Disconnect and revoke Pixel 8",
                                    "Disconnect and revoke Ada's <b>iPhone</b>",
                                    "Disconnect and revoke all devices"}));
    grab(&sheet, QStringLiteral("phones-two"));

    // Revoking all, cancelled: nothing happens.
    sheet.revokeAllButton()->click();
    // The click returns while the question is still open, so the dialog does not block and the
    // test can press its buttons. `confirming` holds what the question is about until it is
    // answered.
    ASSERT_TRUE(sheet.confirmDialog());
    EXPECT_EQ(sheet.confirming()->target, QStringLiteral("all"));
    sheet.confirmDialog()->findChild<QPushButton*>(QStringLiteral("cancelRevoke"))->click();
    ASSERT_TRUE(waitUntil([&] { return !sheet.confirming(); }));
    // A revoke sent by mistake would need time to reach the host and come back. Without this pause
    // the count of two would pass before the damage could show.
    settle(300);
    EXPECT_EQ(app.hub().connection(app.mainId())->devices.size(), 2);

    // Revoking the offline phone: the host reports it gone and its card goes.
    sheet.phoneCards()[1]->findChild<QPushButton*>(QStringLiteral("revokeDevice"))->click();
    ASSERT_TRUE(sheet.confirmDialog());
    // The phone's name goes into the question as it is, which is why the dialog must treat its
    // text as plain.
    EXPECT_EQ(sheet.confirmDialog()->text(), QStringLiteral("Disconnect and revoke Ada's <b>iPhone</b>?"));
    EXPECT_EQ(sheet.confirmDialog()->textFormat(), Qt::PlainText);
    sheet.confirmDialog()->findChild<QPushButton*>(QStringLiteral("confirmRevoke"))->click();
    ASSERT_TRUE(waitDevices(1));
    // The hub loses the phone first and the sheet follows, so the cards get a wait of their own
    // after the one for the devices.
    ASSERT_TRUE(waitUntil([&] { return names(sheet) == QStringList{"Pixel 8"}; }, 10000));
    EXPECT_FALSE(sheet.confirming());
    grab(&sheet, QStringLiteral("phones-one"));

    // The last one, through "all": then the empty state links a new phone.
    sheet.revokeAllButton()->click();
    // With a single phone left, the question for "all" names that phone; with many phones it gives
    // their number instead.
    EXPECT_EQ(sheet.confirmDialog()->informativeText(),
              QStringLiteral(
                  "Pixel 8 is disconnected now and needs a fresh QR code to pair with this computer again."));
    sheet.confirmDialog()->findChild<QPushButton*>(QStringLiteral("confirmRevoke"))->click();
    ASSERT_TRUE(waitDevices(0));
    ASSERT_TRUE(waitUntil([&] { return sheet.emptyCard()->isVisibleTo(&sheet); }, 10000));
    EXPECT_FALSE(sheet.revokeAllButton()->isVisibleTo(&sheet));
    EXPECT_FALSE(sheet.revokeAllButton()->isEnabled()) << "nothing to revoke, even for a screen reader";
    grab(&sheet, QStringLiteral("phones-none"));
    sheet.linkButton()->click();
    EXPECT_FALSE(sheet.isVisible()) << "this sheet closes before the link sheet opens";
    // The request is not there yet right after the click, when the sheet is already closed. It
    // reaches the hub later, from the event loop, so the two sheets are not open together.
    EXPECT_FALSE(app.hub().linkSheetRequest());
    ASSERT_TRUE(waitUntil([&] { return app.hub().linkSheetRequest().has_value(); }, 5000));
    // The request carries the folder's id, so whoever serves it opens the link sheet for the
    // folder whose phones were shown.
    EXPECT_EQ(*app.hub().linkSheetRequest(), app.mainId());
}

TEST_F(PhoneSheetsTest, FivePhonesScrollAndAStoppedHostCannotRevoke) {
    QJsonArray five;
    // An even `i` is online, so phones 2 and 4 are connected and 1, 3 and 5 are not: the list has
    // both kinds of card.
    for (int i = 1; i <= 5; ++i)
        five.append(
            phone(QStringLiteral("phone-%1").arg(i), QStringLiteral("Phone number %1").arg(i), i % 2 == 0));
    app.make(true, phones(five));
    ASSERT_TRUE(app.startReady());
    ASSERT_TRUE(waitDevices(5));
    ASSERT_TRUE(waitUntil([&] { return app.hub().isReady(app.mainId()); }, 20000));
    PhonesSheet sheet(&app.model->relay(), &app.account(), &app.hub(), app.mainId());
    sheet.show();
    // Five is the first count that scrolls, one more than the four that the test with two phones
    // names as the limit.
    ASSERT_TRUE(sheet.scroller());
    EXPECT_EQ(sheet.scroller()->height(), PhonesSheet::kScrollHeight);
    EXPECT_EQ(sheet.phoneCards().size(), 5);
    grab(&sheet, QStringLiteral("phones-five"));

    app.model->stop();
    // The sheet learns of the stop through the hub, so its own `ready` is waited for before the
    // buttons are checked.
    ASSERT_TRUE(waitUntil([&] { return !sheet.ready(); }, 20000));
    EXPECT_FALSE(sheet.revokeAllButton()->isEnabled());
    for (Card* card : sheet.phoneCards())
        EXPECT_FALSE(card->findChild<QPushButton*>(QStringLiteral("revokeDevice"))->isEnabled());
}

// Past the most cards the sheet lists, a line counts the other phones; revoking all still
// covers every one.
TEST_F(PhoneSheetsTest, PhonesPastTheMostCardsAreCountedNotListed) {
    constexpr int kExtra = 5;
    QJsonArray many;
    // The count is built from the sheet's own limit, so the test still goes five past it if that
    // limit changes.
    for (int i = 0; i < PhonesSheet::kMostCards + kExtra; ++i)
        many.append(
            phone(QStringLiteral("phone-%1").arg(i), QStringLiteral("Phone number %1").arg(i), false));
    app.make(true, phones(many));
    ASSERT_TRUE(app.startReady());
    ASSERT_TRUE(waitDevices(PhonesSheet::kMostCards + kExtra));
    PhonesSheet sheet(&app.model->relay(), &app.account(), &app.hub(), app.mainId());
    sheet.show();
    EXPECT_EQ(sheet.phoneCards().size(), PhonesSheet::kMostCards);
    auto* more = sheet.findChild<QLabel*>(QStringLiteral("phonesNotListed"));
    ASSERT_TRUE(more);
    // The number is the total less the cards shown: kMostCards + 5 phones and kMostCards cards
    // leave "5 more phones".
    EXPECT_TRUE(more->text().startsWith(QStringLiteral("%1 more phones are not listed here.").arg(kExtra)));
    ASSERT_TRUE(sheet.scroller());
    // The line about the other phones comes after the cards, so the view is scrolled to its end to
    // have it in the picture.
    sheet.scroller()->verticalScrollBar()->setValue(sheet.scroller()->verticalScrollBar()->maximum());
    grab(&sheet, QStringLiteral("phones-not-listed"));
    sheet.revokeAllButton()->click();
    ASSERT_TRUE(sheet.confirming().has_value());
    // The question counts the phones that are not listed as well, so nobody takes "all" to mean
    // only the cards in view.
    EXPECT_TRUE(sheet.confirming()->message.contains(QString::number(PhonesSheet::kMostCards + kExtra)));
}

// A name or id wider than the card ends in "…" (a cut "iphone-15" read as "iphone-1"), and
// the whole text stays in the tooltip and the accessible name.
TEST_F(PhoneSheetsTest, ALongNameAndIdAreCutWithAnEllipsisAndKeptWhole) {
    // Seventy characters: the ten of "iphone-15-" and sixty more.
    const QString id = QStringLiteral("iphone-15-") + QString(60, QLatin1Char('x'));
    const QString model =
        QStringLiteral("The very long name of a phone that someone gave it ") + QString(40, 'y');
    app.make(true, phones({phone(id, model, true)}));
    ASSERT_TRUE(app.startReady());
    ASSERT_TRUE(waitDevices(1));
    PhonesSheet sheet(&app.model->relay(), &app.account(), &app.hub(), app.mainId());
    sheet.show();
    // The widths compared below are only meaningful once the layout has given the labels their
    // final size.
    settle(100);
    ASSERT_EQ(sheet.phoneCards().size(), 1);
    Card* card = sheet.phoneCards()[0];
    auto* name = card->findChild<QLabel*>(QStringLiteral("phoneName"));
    auto* detail = card->findChild<QLabel*>(QStringLiteral("phoneDetail"));
    ASSERT_TRUE(name && detail);
    // The id is cut in the text itself, after its first eight characters: "iphone-15-xxx" ends as
    // "iphone-1…". The name's text, in contrast, stays wider than its label, as the width check
    // below shows.
    EXPECT_TRUE(detail->text().endsWith(QStringLiteral("iphone-1\u2026"))) << detail->text().toStdString();
    EXPECT_TRUE(detail->toolTip().contains(id)) << "the whole id";
    EXPECT_LT(name->width(), name->fontMetrics().horizontalAdvance(name->text())) << "the name is cut";
    EXPECT_TRUE(name->toolTip().contains(model));
    for (QLabel* l : {name, detail})
        EXPECT_EQ(l->accessibleName(), l->text());
    // The cut leaves the revoke button whole inside its card, and the sheet at its width.
    auto* revoke = card->findChild<QPushButton*>(QStringLiteral("revokeDevice"));
    // A widget's geometry is in its parent's coordinates, so this comparison holds only while the
    // button is a direct child of the card.
    EXPECT_TRUE(card->rect().contains(revoke->geometry()));
    EXPECT_EQ(sheet.width(), PhonesSheet::kWidth);
    grab(&sheet, QStringLiteral("phones-long-id"));
}

TEST_F(PhoneSheetsTest, AHostTheHubDoesNotKnowStillOpensBothSheets) {
    app.make(true, phones({}));
    ASSERT_TRUE(app.startReady());
    // This folder is never added as a connection, so both sheets have to build themselves from its
    // id alone.
    const QString unknown = app.folder(QStringLiteral("Other folder"));
    LinkPhoneSheet link(&app.model->relay(), &app.hub(), unknown);
    EXPECT_EQ(link.title()->text(), QStringLiteral("Link a phone to Other folder"));
    EXPECT_FALSE(link.pairingCard());
    EXPECT_EQ(link.waitingText()->text(), QString::fromUtf8("Starting the host…"));
    // With no connection there is no status line to show, so the relay card falls back to the
    // status of the relay model.
    EXPECT_EQ(link.relayCard()->status(), app.model->relay().relayStatus());
    EXPECT_FALSE(link.relayCard()->connected());

    PhonesSheet list(&app.model->relay(), &app.account(), &app.hub(), unknown);
    // The two sheets differ here: the link sheet still takes a name from the folder's id, while
    // this one falls back to "this folder".
    EXPECT_EQ(list.title()->text(), QStringLiteral("Phones of this folder"));
    EXPECT_TRUE(list.phoneCards().isEmpty());
    EXPECT_FALSE(list.emptyCard()->isHidden());
}

// One connection is changed step by step, so each expectation rests on the fields set above it as
// well as on the last change.
TEST(LinkPhoneSheetValues, TheWaitingLabelSaysWhatTheHostIsDoing) {
    ChatConnection c;
    c.name = QStringLiteral("App");
    c.hostState = RuntimeState::ready();
    EXPECT_EQ(LinkPhoneSheet::waitingLabel(c), QString::fromUtf8("Not connected to a relay"));
    EXPECT_TRUE(LinkPhoneSheet::hasNoRelay(c));
    c.relayActive = true;
    EXPECT_EQ(LinkPhoneSheet::waitingLabel(c), QString::fromUtf8("Connecting to the relay…"));
    EXPECT_FALSE(LinkPhoneSheet::hasNoRelay(c));
    // The relay is off again, so that only the remote part can account for the label that follows:
    // an online remote counts as connecting to its relay even without `relayActive`.
    c.relayActive = false;
    c.remote = RemoteInfo{std::nullopt, QStringLiteral("online"), std::nullopt, std::nullopt, false};
    EXPECT_EQ(LinkPhoneSheet::waitingLabel(c), QString::fromUtf8("Connecting to the relay…"))
        << "a remote computer's relay is its own to report";
    // For a remote computer its own status decides: "connecting" gives the starting label although
    // `hostState` is still ready.
    c.remote->status = QStringLiteral("connecting");
    EXPECT_EQ(LinkPhoneSheet::waitingLabel(c), QString::fromUtf8("Starting App…"));
    // Without the remote part `hostState` counts again, and a local host that is starting gives
    // the same words.
    c.remote.reset();
    c.hostState = RuntimeState::starting();
    EXPECT_EQ(LinkPhoneSheet::waitingLabel(c), QString::fromUtf8("Starting App…"));
    // With no connection there is no name to put in, so the label speaks of "the host".
    EXPECT_EQ(LinkPhoneSheet::waitingLabel(std::nullopt), QString::fromUtf8("Starting the host…"));
}

} // namespace

namespace {

TEST_F(PhoneSheetsTest, TheChatsPageShowsTheseSheetsForItsOwnSheetRequests) {
    app.make(true, phones({}));
    ASSERT_TRUE(app.startReady());
    ChatsPage page(app.model.get(), &app.hub(), &app.account(), ShellParts::chatsPage({}));
    page.resize(1000, 700);
    page.show();
    // Each `setSheet` puts its dialog in place before it returns, so no wait is needed.
    // `qobject_cast` gives null for another class, which makes each check one of the sheet's type.
    page.setSheet(ChatSheet::link(app.mainId()));
    EXPECT_TRUE(qobject_cast<LinkPhoneSheet*>(page.sheetDialog()));
    page.setSheet(ChatSheet::phones(app.mainId()));
    EXPECT_TRUE(qobject_cast<PhonesSheet*>(page.sheetDialog()));
    page.setSheet(ChatSheet::connectComputer());
    EXPECT_TRUE(qobject_cast<ConnectComputerSheet*>(page.sheetDialog()));
    page.setSheet(ChatSheet::logout());
    EXPECT_TRUE(qobject_cast<LogoutConfirmSheet*>(page.sheetDialog()));
    // Closes the last sheet, so that no dialog is still open when the page is destroyed.
    page.sheetDialog()->reject();
}

} // namespace

namespace {

TEST_F(PhoneSheetsTest, AnotherFoldersOfferAndItsRenewalComeFromTheChatHub) {
    app.make(true, phones({}));
    ASSERT_TRUE(app.startReady());
    ASSERT_TRUE(app.model->folders().addConnection(app.folder(QStringLiteral("Site"))));
    ASSERT_TRUE(waitUntil([&] { return app.hub().connections().size() == 2; }, 20000));
    // The main folder comes first in the hub's list and the added one second. The wait above for
    // two connections is what makes this index valid.
    const QString site = app.hub().connections()[1].id;
    ASSERT_TRUE(waitUntil([&] { return app.hub().isReady(site); }, 20000));
    LinkPhoneSheet sheet(&app.model->relay(), &app.hub(), site);
    sheet.show();
    EXPECT_FALSE(sheet.isPrimary());
    EXPECT_EQ(sheet.title()->text(), QStringLiteral("Link a phone to Site"));
    EXPECT_FALSE(sheet.pairingCard()) << "the main folder's offer is not this folder's";

    // Commands for this folder have to go to its own runtime. The shared pointer keeps that
    // runtime alive until the test ends.
    std::shared_ptr<RuntimeControlling> host = app.model->fleet().runtime(site);
    ASSERT_TRUE(host);
    ASSERT_TRUE(StandInApp::callOn(*host, QStringLiteral("standin.pairing.offer")).ok());
    ASSERT_TRUE(waitUntil([&] { return sheet.pairingCard() != nullptr; }, 10000));
    // Copied for the same reason as in the main folder's test: the hub's offer is replaced by the
    // renewal.
    const PairingPresentation first = *app.hub().connection(site)->pairing;
    EXPECT_EQ(decodeQR(sheet.pairingCard()->qrImage()->grab().toImage()), first.invitationJSON);

    QPushButton* regenerate = sheet.pairingCard()->regenerateButton();
    ASSERT_TRUE(regenerate->isEnabled());
    regenerate->click();
    // For a folder other than the main one, the busy state is a set of host ids in the phones
    // model, not the relay model's single flag. The click must enter the id at once.
    EXPECT_TRUE(app.model->phones().pairingBusy().contains(site));
    EXPECT_EQ(regenerate->text(), QString::fromUtf8("Regenerating…"));
    EXPECT_FALSE(regenerate->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !app.model->phones().pairingBusy().contains(site); }, 10000));
    // The offer is read at each poll, so it has to stay in the connection while the new one is on
    // its way.
    ASSERT_TRUE(waitUntil(
        [&] { return app.hub().connection(site)->pairing->pairingCode != first.pairingCode; }, 10000));
    EXPECT_EQ(decodeQR(sheet.pairingCard()->qrImage()->grab().toImage()),
              app.hub().connection(site)->pairing->invitationJSON);
    EXPECT_TRUE(regenerate->isEnabled());
}

} // namespace

namespace {

// Like `phones`, but with the relay up from the start, so a sheet meets a connected relay when it
// opens.
QJsonObject relayUpWith(const QJsonArray& devices) {
    return QJsonObject{{"phones", QJsonObject{{"devices", devices}, {"relayUp", true}}}};
}

// Reads the text colour from the status label's palette, which needs no drawing and no search
// through pixels.
QColor relayMarkColour(LinkPhoneSheet& sheet) {
    return sheet.relayCard()->statusLabel()->palette().color(QPalette::WindowText);
}

// The relay is up but the host shows no code of its own: the sheet asks for one, says so while
// it waits, and says plainly when the host cannot give one, with a way to try again.
TEST_F(PhoneSheetsTest, WithTheRelayUpTheSheetAsksTheHostForACode) {
    app.make(true, relayUpWith({}));
    ASSERT_TRUE(app.startReady());
    ASSERT_TRUE(waitUntil(
        [&] {
            return app.hub().connection(app.mainId()) && app.hub().connection(app.mainId())->relayConnected;
        },
        20000));
    ASSERT_FALSE(app.model->relay().pairing()) << "the host makes no code by itself";
    // The first ask fails, the next one is slow.
    ASSERT_TRUE(app.command(QStringLiteral("standin.phones.script"),
                            {QStringLiteral("tevra.desktop.regeneratePairing"),
                             QJsonObject{{"error", "The relay refused a new session."}}})
                    .ok());
    // The failing answer is scripted before this point because the sheet sends its first request
    // as it opens; scripted later, it would miss that request.
    LinkPhoneSheet sheet(&app.model->relay(), &app.hub(), app.mainId());
    sheet.show();
    EXPECT_TRUE(app.model->relay().isRegeneratingPairing()) << "asked as the sheet opens";
    EXPECT_EQ(sheet.waitingText()->text(), QString::fromUtf8("Getting a QR code…"));
    EXPECT_FALSE(sheet.waitingSpinner()->isHidden());
    EXPECT_FALSE(sheet.retryButton()->isVisibleTo(&sheet));
    ASSERT_TRUE(waitUntil([&] { return !app.model->relay().isRegeneratingPairing(); }, 10000));
    EXPECT_FALSE(sheet.pairingCard());
    EXPECT_EQ(sheet.waitingText()->text(), QStringLiteral("Could not get a QR code"));
    EXPECT_TRUE(sheet.waitingDetail()->text().contains(QStringLiteral("The relay refused a new session.")))
        << sheet.waitingDetail()->text().toStdString();
    EXPECT_TRUE(sheet.waitingSpinner()->isHidden()) << "nothing is waited for any more";
    ASSERT_TRUE(sheet.retryButton()->isVisibleTo(&sheet));
    EXPECT_TRUE(sheet.retryButton()->isEnabled());
    // Gives a repeated request time to start. Without the pause the next check would pass simply
    // because nothing had happened yet.
    settle(300);
    EXPECT_FALSE(app.model->relay().isRegeneratingPairing()) << "a failure is not asked again by itself";
    // The words under the relay say no phone is there yet: no tick beside them.
    EXPECT_EQ(sheet.relayCard()->status(), QStringLiteral("No phone paired yet"));
    EXPECT_FALSE(sheet.relayCard()->connected());
    EXPECT_NE(relayMarkColour(sheet), TevraPalette::success());
    grab(&sheet, QStringLiteral("link-code-failed"));

    // This answer is for the second request. A delay of 1500 ms keeps the sheet waiting long
    // enough for the checks and the picture below, which itself settles for 150 ms, and ends well
    // within the 10 s allowed for the card.
    ASSERT_TRUE(
        app.command(QStringLiteral("standin.phones.script"),
                    {QStringLiteral("tevra.desktop.regeneratePairing"), QJsonObject{{"delayMs", 1500}}})
            .ok());
    sheet.retryButton()->click();
    // The failure has to give way to the waiting state within the click, before any answer comes.
    EXPECT_EQ(sheet.waitingText()->text(), QString::fromUtf8("Getting a QR code…"));
    EXPECT_FALSE(sheet.waitingSpinner()->isHidden());
    EXPECT_FALSE(sheet.retryButton()->isVisibleTo(&sheet));
    grab(&sheet, QStringLiteral("link-getting-code"));
    ASSERT_TRUE(waitUntil([&] { return sheet.pairingCard() != nullptr; }, 10000));
    EXPECT_EQ(decodeQR(sheet.pairingCard()->qrImage()->grab().toImage()),
              app.model->relay().pairing()->invitationJSON);
    // The error of the first request must not follow the code that the second one brought.
    EXPECT_FALSE(sheet.pairingCard()->values().error.has_value());
    grab(&sheet, QStringLiteral("link-code-asked"));

    const CallResult trail = app.command(QStringLiteral("standin.phones.received"));
    int asks = 0;
    // Each comparison gives 0 or 1, so the sum is the number of requests for a code. A third one,
    // sent without a click, would show here.
    for (const QJsonValue& v : trail.value.value_or(QJsonValue()).toArray())
        asks += v.toObject().value(QStringLiteral("command")).toString() ==
                QLatin1String("tevra.desktop.regeneratePairing");
    EXPECT_EQ(asks, 2) << "once on opening, once on Try again";
}

// Another folder's code is asked for through the chat hub, for that host.
TEST_F(PhoneSheetsTest, AnotherFolderWithItsRelayUpGetsItsCodeThroughTheHub) {
    app.make(true, phones({}));
    ASSERT_TRUE(app.startReady());
    ASSERT_TRUE(app.model->folders().addConnection(app.folder(QStringLiteral("Site"))));
    ASSERT_TRUE(waitUntil([&] { return app.hub().connections().size() == 2; }, 20000));
    const QString site = app.hub().connections()[1].id;
    ASSERT_TRUE(waitUntil([&] { return app.hub().isReady(site); }, 20000));
    std::shared_ptr<RuntimeControlling> host = app.model->fleet().runtime(site);
    ASSERT_TRUE(host);
    LinkPhoneSheet sheet(&app.model->relay(), &app.hub(), site);
    sheet.show();
    EXPECT_EQ(sheet.waitingText()->text(), QStringLiteral("Not connected to a relay"))
        << "nothing to ask yet";
    // The sheet is open and the host is ready, but with no relay a request could bring nothing, so
    // none may be under way.
    EXPECT_TRUE(app.model->phones().pairingBusy().isEmpty());

    // Slow enough to see the sheet at it, whatever the machine's load.
    ASSERT_TRUE(StandInApp::callOn(
                    *host, QStringLiteral("standin.phones.script"),
                    {QStringLiteral("tevra.desktop.regeneratePairing"), QJsonObject{{"delayMs", 1500}}})
                    .ok());
    QStringList whileBusy;
    // The sheet is the context object, so the connection ends with the sheet that the lambda uses.
    // Slots run in the order they were connected, so those the sheet made while it was being built
    // have already run.
    QObject::connect(&app.model->phones(), &PhonesModel::pairingBusyChanged, &sheet, [&] {
        // The signal also comes when the folder leaves the busy set; that change is skipped, so
        // only the words shown during a request are kept.
        if (app.model->phones().pairingBusy().contains(site))
            whileBusy << sheet.waitingText()->text();
    });
    ASSERT_TRUE(StandInApp::callOn(*host, QStringLiteral("standin.phones.relay"), {true}).ok());
    ASSERT_TRUE(waitUntil([&] { return sheet.pairingCard() != nullptr; }, 20000));
    // Exactly one entry: a second request for the same code, or other words during the wait, would
    // change the list.
    EXPECT_EQ(whileBusy, QStringList{QString::fromUtf8("Getting a QR code…")});
    EXPECT_EQ(decodeQR(sheet.pairingCard()->qrImage()->grab().toImage()),
              app.hub().connection(site)->pairing->invitationJSON);
    EXPECT_FALSE(app.model->relay().pairing()) << "the main folder was not asked";
}

TEST(LinkPhoneSheetValues, TheRelayCardTicksOnlyWhereItsWordsSayAPhoneIsConnected) {
    ConnectionStatus online;
    online.id = QStringLiteral("phone-1");
    online.status = QStringLiteral("connected");
    // A copy of the connected phone that differs only in its status, so a different result can
    // come from nothing else.
    ConnectionStatus offline = online;
    offline.status = QStringLiteral("offline");
    struct Case {
        bool relay;
        QList<ConnectionStatus> devices;
        QString words;
        bool tick;
    } cases[] = {
        {true, {}, QStringLiteral("No phone paired yet"), false},
        {true, {offline}, QStringLiteral("No phone online"), false},
        {true, {online}, QStringLiteral("1 phone connected"), true},
        {false, {}, QString::fromUtf8("Running · phone link not connected"), false},
    };
    for (const Case& k : cases) {
        ChatConnection c;
        c.name = QStringLiteral("App");
        c.hostState = RuntimeState::ready();
        c.relayConnected = k.relay;
        c.devices = k.devices;
        // The words and the tick are checked on the same connection so that they cannot drift
        // apart: with the relay up, one offline phone gives "No phone online" and no tick, and one
        // connected phone gives "1 phone connected" and a tick.
        EXPECT_EQ(c.statusLine(), k.words);
        EXPECT_EQ(LinkPhoneSheet::relayCardTick(c), k.tick) << k.words.toStdString();
    }
    EXPECT_FALSE(LinkPhoneSheet::relayCardTick(std::nullopt));
}

} // namespace

namespace {

// Folders-only: "Link a phone…" in the phones sheet ends in the link-a-phone sheet of that
// folder, on the chats page that showed the phones sheet.
TEST_F(PhoneSheetsTest, LinkAPhoneFromThePhonesSheetOpensTheLinkSheetWithoutAnAccount) {
    app.make(true, phones({}));
    ASSERT_TRUE(app.startReady());
    // Whether the sheet offers to link a phone depends on the account, so the test waits until the
    // account is known to be unsupported before it opens the sheet.
    ASSERT_TRUE(
        waitUntil([&] { return app.account().snapshot().status == AccountStatus::unsupported; }, 20000));
    ChatsPage page(app.model.get(), &app.hub(), &app.account(), ShellParts::chatsPage({}));
    page.resize(1000, 700);
    page.show();
    page.setSheet(ChatSheet::phones(app.mainId()));
    auto* list = qobject_cast<PhonesSheet*>(page.sheetDialog());
    ASSERT_TRUE(list);
    settle(100);
    ASSERT_TRUE(list->linkButton()->isVisibleTo(list));
    EXPECT_TRUE(list->canLink());
    // The phones sheet closes, leaves its request in the hub, and the page answers it with a new
    // dialog. The dialog is therefore fetched again below and `list` is not used any more.
    list->linkButton()->click();
    ASSERT_TRUE(
        waitUntil([&] { return qobject_cast<LinkPhoneSheet*>(page.sheetDialog()) != nullptr; }, 5000));
    auto* link = qobject_cast<LinkPhoneSheet*>(page.sheetDialog());
    EXPECT_EQ(link->hostId(), app.mainId());
    EXPECT_TRUE(link->isVisible());
    // The page clears the request when it serves it; one left behind could open the sheet a second
    // time.
    EXPECT_FALSE(app.hub().linkSheetRequest()) << "served once";
    link->reject();
}

// Signed in to the account, phones join through the account and every folder reaches them by
// itself: the sheet offers no QR code button that would lead nowhere, and says how phones come.
TEST_F(PhoneSheetsTest, SignedInThePhonesSheetSaysPhonesComeThroughTheAccount) {
    // The account goes in beside the "phones" key, and both have to be there before `app.make`
    // takes the controls.
    QJsonObject controls = phones({});
    controls.insert("account",
                    QJsonObject{{"status", "logged_in"},
                                {"profile", QJsonObject{{"accountId", "acc-1"}, {"name", "Ada"}}}});
    app.make(true, controls);
    ASSERT_TRUE(app.startReady());
    ASSERT_TRUE(waitUntil([&] { return app.account().snapshot().status == AccountStatus::loggedIn; }, 20000));
    PhonesSheet sheet(&app.model->relay(), &app.account(), &app.hub(), app.mainId());
    sheet.show();
    settle(100);
    ASSERT_TRUE(sheet.emptyCard()->isVisibleTo(&sheet));
    // With a signed-in account the sheet cannot link, while in the test above an unsupported
    // account leaves linking possible.
    EXPECT_FALSE(sheet.canLink());
    EXPECT_FALSE(sheet.linkButton()->isVisibleTo(&sheet));
    EXPECT_FALSE(sheet.linkButton()->isEnabled()) << "not pressable by assistive tools either";
    EXPECT_EQ(sheet.emptyDetail()->text(),
              QStringLiteral("Phones signed in to your Tevra account get this folder by themselves once they "
                             "are online."));
    grab(&sheet, QStringLiteral("phones-none-signed-in"));
}

// A folder's name is host text: a right-to-left override in it does not reorder the sheet's
// title, and the window title holds no override either.
TEST_F(PhoneSheetsTest, DirectionControlsInAFolderNameDoNotReorderTheSheetTitle) {
    app.make(true, phones({}));
    ASSERT_TRUE(app.startReady());
    // Each call builds a sheet for a folder of that name and returns its title as drawn. The label
    // always gets the same size, so two pictures can differ only in what is written; the image is
    // a value and outlives the sheet.
    const auto title = [&](const QString& folder, QString* windowTitle) {
        LinkPhoneSheet sheet(&app.model->relay(), &app.hub(), app.folder(folder));
        *windowTitle = sheet.windowTitle();
        QLabel* label = sheet.title();
        label->resize(420, 40);
        return drawnInk(label);
    };
    QString plainWindow;
    // The same letters without any control characters. If U+202E took effect, "evil.exe" would be
    // drawn backwards and the title would end in "abcexe.livegpj.txt".
    const QImage plain = title(QStringLiteral("abcevil.exegpj.txt"), &plainWindow);
    EXPECT_EQ(plainWindow, QStringLiteral("Link a phone to abcevil.exegpj.txt"));
    QString window;
    EXPECT_EQ(title(QStringLiteral("abc\u202Eevil.exe\u202Cgpj.txt"), &window), plain);
    EXPECT_FALSE(window.contains(QChar(0x202E)));
    // U+2068 and U+2069 isolate a piece of text from the direction of its surroundings. The title
    // may hold them around the name, so they are taken out before it is compared with the plain
    // one.
    EXPECT_EQ(QString(window).remove(QChar(0x2068)).remove(QChar(0x2069)), plainWindow);
    // Spells out what a working override would draw. Without this check, pictures that all look
    // alike, such as blank ones, would pass the comparison above.
    EXPECT_NE(title(QStringLiteral("abcexe.livegpj.txt"), &window), plain)
        << "the grab tells the orders apart";
}

// A phone's name is host text too: an override in it does not reorder its card's name line.
TEST_F(PhoneSheetsTest, DirectionControlsInAPhoneNameDoNotReorderIt) {
    // The three spellings sit on three cards of one sheet: plain, with the override, and in the
    // order the override would give.
    app.make(true, phones({phone(QStringLiteral("a"), QStringLiteral("abcevil.exegpj.txt"), true),
                           phone(QStringLiteral("b"), QStringLiteral("abc\u202Eevil.exe\u202Cgpj.txt"), true),
                           phone(QStringLiteral("c"), QStringLiteral("abcexe.livegpj.txt"), true)}));
    ASSERT_TRUE(app.startReady());
    ASSERT_TRUE(waitDevices(3));
    PhonesSheet sheet(&app.model->relay(), &app.account(), &app.hub(), app.mainId());
    sheet.show();
    settle(100);
    // Finds the card by its object name and not by its place, so the order of the cards does not
    // matter.
    const auto drawn = [&](const QString& id) {
        Card* card = sheet.findChild<Card*>(QStringLiteral("phone-") + id);
        EXPECT_TRUE(card);
        // An ASSERT needs a function that returns nothing, so this lambda notes the failure with
        // EXPECT and returns a null image itself, which keeps the line below from using a null
        // card.
        if (!card)
            return QImage();
        return drawnInk(card->findChild<QLabel*>(QStringLiteral("phoneName")));
    };
    const QImage plain = drawn(QStringLiteral("a"));
    // Two null images are equal, so without this check the next comparison could pass with neither
    // card found.
    EXPECT_FALSE(plain.isNull());
    EXPECT_EQ(drawn(QStringLiteral("b")), plain);
    EXPECT_NE(drawn(QStringLiteral("c")), plain) << "the grab tells the orders apart";
}

} // namespace
