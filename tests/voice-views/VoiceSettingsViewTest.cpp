// The voice settings page: the login notice, the speaking-language picker bound to the
// settings, and the microphone row read from the permission whenever the page shows or
// the application comes back.
#include "VoiceSettingsView.h"
#include "VoiceViewsFixture.h"

#include "InlineError.h"
#include "LayoutCheck.h"
#include "TevraPalette.h"
#include "ViewStyle.h"
#include "VoiceLanguages.h"

#include <QAccessible>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>

using namespace tevra;
using namespace tevra::test;

namespace {

// Builds the page on the inherited settings and scripted voice controller, and replaces the
// opening of the system's sound settings with a callback that counts its calls in `opened` and
// answers with `opens`. A test sets the microphone access, the language or the login state first
// and then calls showPage(), because the page takes its starting state from them.
class VoiceSettingsViewTest : public VoiceViewsFixture {
protected:
    VoiceSettingsView* showPage() {
        page = std::make_unique<VoiceSettingsView>(settings.get(), voice.get(), [this] {
            // `opens` is read at the moment of the click, so a test can change the answer while
            // the page is up.
            ++opened;
            return opens;
        });
        page->resize(620, 760);
        page->show();
        spin();
        return page.get();
    }

    // Destroyed before the members of the base fixture, whose settings and controller it was given
    // as raw pointers.
    std::unique_ptr<VoiceSettingsView> page;
    int opened = 0;
    bool opens = true;
};

TEST_F(VoiceSettingsViewTest, TheLoginNoticeFollowsTheAccount) {
    voice->setAvailable(false);
    showPage();
    EXPECT_EQ(page->title(), "Voice");
    EXPECT_TRUE(page->loginNotice()->isVisible());
    EXPECT_EQ(faults(page.get()), "");
    save(page.get(), "settings-logged-out");
    // No spin() before the check: the notice has to hide within this call.
    voice->setAvailable(true);
    EXPECT_FALSE(page->loginNotice()->isVisible());
}

TEST_F(VoiceSettingsViewTest, ThePickerListsTheLanguagesAndStoresTheChoice) {
    EXPECT_EQ(VoiceSettingsView::itemText({"de", "German", "Deutsch"}),
              QString::fromUtf8("German — Deutsch"));
    // Equal names are shown once, not as "English — English".
    EXPECT_EQ(VoiceSettingsView::itemText({"en", "English", "English"}), "English");

    settings->setChoice("auto");
    showPage();
    QComboBox* picker = page->picker();
    EXPECT_EQ(picker->objectName(), "voiceLanguagePicker");
    EXPECT_EQ(picker->accessibleName(), "Speaking language");
    // Linux screen readers take a combo box's name from its current text; its label reaches
    // them as the "labelled by" relation.
    QAccessibleInterface* pickerAccessible = QAccessible::queryAccessibleInterface(picker);
    ASSERT_TRUE(pickerAccessible);
    QStringList labels;
    for (const auto& [label, relation] : pickerAccessible->relations(QAccessible::Label))
        labels << label->text(QAccessible::Name);
    // The whole list is compared, so a second label would fail just as a missing one would.
    EXPECT_EQ(labels, QStringList{"Speaking language"});
    EXPECT_LE(picker->width(), 340);
    const QList<VoiceLanguage>& all = VoiceLanguages::all();
    // Row 0 is "Automatic" and row 1 the divider, so language i sits at row i + 2: all[0] at row
    // 2. The loop below relies on this count.
    ASSERT_EQ(picker->count(), 2 + all.size());
    EXPECT_EQ(picker->itemText(0), "Automatic");
    EXPECT_EQ(picker->itemData(0).toString(), "auto");
    // The divider cannot be chosen.
    auto* model = qobject_cast<QStandardItemModel*>(picker->model());
    ASSERT_TRUE(model);
    EXPECT_FALSE(model->item(1)->isEnabled());
    for (qsizetype i = 0; i < all.size(); ++i) {
        EXPECT_EQ(picker->itemData(int(i) + 2).toString(), all[i].code);
        // Ampersands are dropped on both sides, because a single one in widget text can mark a
        // shortcut and may be doubled: "A && B" and "A & B" then compare equal.
        EXPECT_EQ(picker->itemText(int(i) + 2).remove(u'&'),
                  VoiceSettingsView::itemText(all[i]).remove(u'&'));
    }
    EXPECT_EQ(picker->currentText(), "Automatic");

    // The settings change elsewhere: the picker follows.
    settings->setChoice("de");
    EXPECT_EQ(picker->currentData().toString(), "de");
    EXPECT_EQ(picker->currentText(), QString::fromUtf8("German — Deutsch"));

    // The user picks: the choice is stored.
    const int french = picker->findData("fr");
    // findData() gives -1 for an unknown code, which setCurrentIndex() would take as no selection.
    ASSERT_GE(french, 0);
    picker->setCurrentIndex(french);
    // QComboBox sends activated() for a choice by the user and not for setCurrentIndex(), so the
    // test sends it by hand.
    emit picker->activated(french);
    EXPECT_EQ(settings->choice(), "fr");
    EXPECT_EQ(defaults->value("tevra.voice.language").toString(), "fr");
    picker->setCurrentIndex(0);
    emit picker->activated(0);
    EXPECT_EQ(settings->choice(), "auto");
    EXPECT_EQ(faults(page.get()), "");
    save(page.get(), "settings");
}

TEST_F(VoiceSettingsViewTest, AccessAllowedInTheSystemShowsOnReturn) {
    microphone->access = MicrophoneAccess::denied;
    showPage();
    EXPECT_EQ(page->access(), MicrophoneAccess::denied);
    EXPECT_EQ(page->accessLabel()->text(), "Tevra may not use the microphone.");
    EXPECT_EQ(page->accessLabel()->palette().color(QPalette::WindowText), ViewStyle::red());
    ASSERT_TRUE(page->accessButton()->isVisible());
    EXPECT_EQ(page->accessButton()->text(), "Open Sound Settings");
    EXPECT_EQ(VoiceSettingsView::accessSymbol(MicrophoneAccess::denied), "mic.slash");
    // In the denied state the click goes to the callback; a successful opening leaves the error
    // line hidden.
    QTest::mouseClick(page->accessButton(), Qt::LeftButton);
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(page->settingsError()->isVisible());
    // Nothing to open on this desktop: the page says so.
    opens = false;
    QTest::mouseClick(page->accessButton(), Qt::LeftButton);
    EXPECT_TRUE(page->settingsError()->isVisible());
    // The error line has just appeared; the layout must take it in before the check for faults.
    spin();
    EXPECT_EQ(faults(page.get()), "");
    save(page.get(), "settings-denied");

    // Allowed in the desktop's settings; the application becomes active again.
    microphone->access = MicrophoneAccess::allowed;
    // Changing the fake tells the page nothing; this signal makes it read the access again. The
    // error left by the failed opening has to go too.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(page->accessLabel()->text(), "Tevra may use the microphone.");
    EXPECT_EQ(page->accessLabel()->palette().color(QPalette::WindowText), TevraPalette::success());
    EXPECT_FALSE(page->accessButton()->isVisible());
    EXPECT_FALSE(page->settingsError()->isVisible());
    EXPECT_EQ(VoiceSettingsView::accessSymbol(MicrophoneAccess::allowed), "checkmark.circle.fill");
}

TEST_F(VoiceSettingsViewTest, AllowThatIsRefusedTurnsIntoTheDeniedRow) {
    microphone->access = MicrophoneAccess::notAsked;
    showPage();
    EXPECT_EQ(page->accessLabel()->text(),
              "Linux has no microphone permission: Tevra uses the default input.");
    EXPECT_EQ(page->accessButton()->text(), QStringLiteral("Check Microphone"));
    EXPECT_EQ(VoiceSettingsView::accessSymbol(MicrophoneAccess::notAsked), "mic");
    save(page.get(), "settings-not-asked");
    QTest::mouseClick(page->accessButton(), Qt::LeftButton);
    // In this state the button asks for access instead of opening the settings. The request stays
    // pending until the test answers it.
    EXPECT_EQ(microphone->requests, 1);
    microphone->answer(false);
    spin();
    EXPECT_EQ(page->access(), MicrophoneAccess::denied);
    EXPECT_EQ(page->accessLabel()->text(), "Tevra may not use the microphone.");
    EXPECT_EQ(page->accessButton()->text(), "Open Sound Settings");
    // The page comes on screen again: the state is read again.
    microphone->access = MicrophoneAccess::allowed;
    page->hide();
    // No application signal is sent here: showing the page must be enough for it to read the
    // access.
    page->show();
    EXPECT_EQ(page->access(), MicrophoneAccess::allowed);
}

} // namespace
