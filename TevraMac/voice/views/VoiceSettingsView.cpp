/*
 * Builds the settings page for voice messages as three cards and keeps them in step with the
 * settings object and the voice controller, either of which may be null. The constructor makes the
 * widgets, connects the signals and then brings each part to its first state. A language picked by
 * the user goes to the settings object, whose change signal comes back to set the picker.
 * Microphone state passes through one setter, which stores it and redraws the row; the button's
 * click handler then acts on the stored state.
 */
#include "VoiceSettingsView.h"

#include "Card.h"
#include "InlineError.h"
#include "SymbolIcons.h"
#include "SystemMicrophone.h"
#include "TevraPalette.h"
#include "ViewStyle.h"
#include "VoiceLanguageSettings.h"
#include "VoiceLanguages.h"
#include "VoiceNoteController.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace tevra {

using namespace Qt::StringLiterals;

namespace {

// The item data of "Automatic", and the choice shown when there is no settings object. The picker
// is searched by this value, not by its visible text.
const QString kAuto = u"auto"_s;

QLabel* headline(const QString& text, QWidget* parent) {
    return ViewStyle::label(text, ViewStyle::headline(), parent);
}

QLabel* explanation(const QString& text, const QFont& font, QWidget* parent) {
    QLabel* l = ViewStyle::wrapping(text, font, parent);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, ViewStyle::secondary(pal));
    l->setPalette(pal);
    return l;
}

// Changes a copy of the palette and sets it back, since palette() is read-only. WindowText is the
// role a QLabel draws its text in.
void setInk(QWidget* w, const QColor& colour) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, colour);
    w->setPalette(pal);
}

// Adding 0.5 before the cut to int rounds to the nearest pixel: 16.4 gives 16, 16.5 gives 17. The
// fixed size also gives showSymbol() a usable width before any layout has run.
QLabel* symbolLabel(QWidget* parent) {
    auto* l = new QLabel(parent);
    const int side = int(SymbolIcons::sideForPointSize(13) + 0.5);
    l->setFixedSize(side, side);
    return l;
}

// The colour is drawn into the pixmap, so a change of colour needs a new call, not just a new
// palette.
void showSymbol(QLabel* l, const QString& name, const QColor& colour) {
    l->setPixmap(SymbolIcons::pixmap(name, l->width(), colour, l->devicePixelRatioF()));
}

} // namespace

// An empty `openSettings` is replaced here, so openSettings_ can be called later without a check.
// Calling an empty std::function would throw.
VoiceSettingsView::VoiceSettingsView(VoiceLanguageSettings* settings, VoiceNoteController* voice,
                                     OpenSettings openSettings, QWidget* parent)
    : Page(u"Voice"_s, parent), settings_(settings), voice_(voice),
      openSettings_(openSettings ? std::move(openSettings)
                                 : OpenSettings([] { return SystemMicrophone::openSettings(); })) {
    setObjectName(u"voiceSettings"_s);

    // Voice messages.
    auto* messages = new Card;
    messages->addContent(headline(u"Voice messages"_s, messages));
    messages->addContent(explanation(u"In a chat, hold the microphone next to the message box and speak; let "
                                     u"go to stop. Slide up to the lock "
                                     u"to keep recording without holding, and press the round button (or "
                                     u"Return) to stop. Let go outside the "
                                     u"message box, or press Esc, to throw a recording away."_s,
                                     ViewStyle::body(), messages));
    messages->addContent(
        explanation(u"The words go into the message box for you to check and send; the "
                    u"agent gets them as text. The recording "
                    u"stays on this computer and plays in the sent message. Voice messages count "
                    u"toward your plan's voice minutes, "
                    u"like the phone's."_s,
                    ViewStyle::body(), messages));
    // Made whether or not it is needed; showAvailable() decides if it is seen.
    loginNotice_ = new QWidget(messages);
    loginNotice_->setObjectName(u"voiceLoginNotice"_s);
    {
        auto* row = new QHBoxLayout(loginNotice_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        auto* icon = symbolLabel(loginNotice_);
        showSymbol(icon, u"person.crop.circle.badge.exclamationmark"_s, ViewStyle::orange());
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* text = ViewStyle::wrapping(u"Log in to Tevra on this computer to send voice messages."_s,
                                         ViewStyle::body(), loginNotice_);
        setInk(text, ViewStyle::orange());
        row->addWidget(text, 1);
    }
    messages->addContent(loginNotice_);
    addContent(messages);

    // Speaking language.
    auto* language = new Card;
    QLabel* languageTitle = headline(u"Speaking language"_s, language);
    language->addContent(languageTitle);
    picker_ = new QComboBox(language);
    // On Linux a combo box's accessible name is its current text, so a screen reader names the
    // field by the label it is the buddy of.
    languageTitle->setBuddy(picker_);
    picker_->setObjectName(u"voiceLanguagePicker"_s);
    picker_->setAccessibleName(u"Speaking language"_s);
    picker_->setMaximumWidth(340);
    picker_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    picker_->addItem(u"Automatic"_s, kAuto);
    // The separator takes index 1, so the languages start at index 2. It has no item data of its
    // own.
    picker_->insertSeparator(1);
    // The code travels as item data, so the visible text can be shaped for the menu without
    // changing what is stored.
    for (const VoiceLanguage& l : VoiceLanguages::all())
        picker_->addItem(ViewStyle::menuText(itemText(l)), l.code);
    picker_->setMaxVisibleItems(16);
    auto* pickerRow = new QHBoxLayout;
    pickerRow->setContentsMargins(0, 0, 0, 0);
    pickerRow->addWidget(picker_, 1);
    pickerRow->addStretch(0);
    language->addContent(pickerRow);
    // QComboBox emits activated for a choice by the user, not for setCurrentIndex(), so
    // showChoice() can move the picker without writing the value back to the settings.
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        const QString value = picker_->itemData(index).toString();
        if (settings_ && !value.isEmpty())
            settings_->setChoice(value);
    });
    language->addContent(explanation(u"English unless you choose another. Automatic works out the language "
                                     u"as you speak, and checks one- or "
                                     u"two-word messages again in the language you spoke last. Choose a "
                                     u"language to pin it: some (Armenian, "
                                     u"Georgian, Urdu…) are only heard when chosen."_s,
                                     ViewStyle::caption(), language));
    addContent(language);

    // Microphone.
    auto* microphone = new Card;
    microphone->addContent(headline(u"Microphone"_s, microphone));
    auto* accessRow = new QHBoxLayout;
    accessRow->setContentsMargins(0, 0, 0, 0);
    accessRow->setSpacing(10);
    accessIcon_ = symbolLabel(microphone);
    accessRow->addWidget(accessIcon_, 0, Qt::AlignVCenter);
    accessText_ = ViewStyle::label(QString(), ViewStyle::body(), microphone);
    accessText_->setObjectName(u"voiceMicrophoneState"_s);
    // The state sentence wraps rather than pushing the button out of a narrow window.
    accessText_->setWordWrap(true);
    accessRow->addWidget(accessText_, 1, Qt::AlignVCenter);
    accessButton_ = new QPushButton(microphone);
    accessButton_->setObjectName(u"voiceMicrophoneButton"_s);
    accessRow->addWidget(accessButton_, 0, Qt::AlignVCenter);
    microphone->addContent(accessRow);
    settingsError_ = new InlineError(u"No sound settings were found on this computer."_s, microphone);
    // An explicit hide() keeps the message out of sight when its parent is shown; otherwise it
    // would appear along with the card.
    settingsError_->hide();
    microphone->addContent(settingsError_);
    connect(accessButton_, &QPushButton::clicked, this, [this] {
        // When access is denied, a click opens the sound settings. The error shows if that returns
        // false, and a later click that succeeds hides it again.
        if (access_ == MicrophoneAccess::denied) {
            settingsError_->setVisible(!openSettings_());
            return;
        }
        if (access_ == MicrophoneAccess::notAsked && voice_) {
            // The callback holds a guarded pointer instead of `this`: an answer that comes after
            // the page is destroyed is dropped.
            QPointer<VoiceSettingsView> self(this);
            voice_->requestMicrophone([self](MicrophoneAccess answer) {
                if (self)
                    self->setAccess(answer);
            });
        }
    });
    addContent(microphone);

    if (settings_)
        connect(settings_, &VoiceLanguageSettings::choiceChanged, this, &VoiceSettingsView::showChoice);
    if (voice_)
        connect(voice_, &VoiceNoteController::availableChanged, this, &VoiceSettingsView::showAvailable);
    // A change made in the desktop's settings shows when the user comes back.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // A hidden page skips the read, because showEvent() makes it when the page is next shown.
        if (state == Qt::ApplicationActive && isVisible())
            refreshAccess();
    });
    // The signals report later changes only, so the first state is set by hand, after the widgets
    // these calls write to exist. The microphone starts as notAsked without a query; the real
    // state is read when the page shows.
    showChoice();
    showAvailable();
    setAccess(MicrophoneAccess::notAsked);
}

QString VoiceSettingsView::itemText(const VoiceLanguage& language) {
    if (language.english == language.native)
        return language.english;
    return language.english + u" — "_s + language.native;
}

// notAsked leaves the switch and takes the final return, which also covers a value outside the
// enum. Without a default case, a compiler can warn here when a state is added.
QString VoiceSettingsView::accessSymbol(MicrophoneAccess access) {
    switch (access) {
    case MicrophoneAccess::allowed:
        return u"checkmark.circle.fill"_s;
    case MicrophoneAccess::denied:
        return u"mic.slash"_s;
    case MicrophoneAccess::notAsked:
        break;
    }
    return u"mic"_s;
}

// Without a controller there is nothing to ask, and the last known state stays.
void VoiceSettingsView::refreshAccess() {
    if (voice_)
        setAccess(voice_->microphone().status());
}

void VoiceSettingsView::showEvent(QShowEvent* event) {
    Page::showEvent(event);
    refreshAccess();
}

// The one place that writes access_, so the stored state and the visible row change together. A
// state that leaves `button` empty has no action, and its button is hidden: this is the case for
// allowed.
void VoiceSettingsView::setAccess(MicrophoneAccess access) {
    access_ = access;
    QColor colour;
    QString text;
    QString button;
    switch (access) {
    case MicrophoneAccess::allowed:
        colour = TevraPalette::success();
        text = u"Tevra may use the microphone."_s;
        break;
    case MicrophoneAccess::denied:
        colour = ViewStyle::red();
        text = u"Tevra may not use the microphone."_s;
        button = u"Open Sound Settings"_s;
        break;
    case MicrophoneAccess::notAsked:
        // Taken from the page's palette at the time of the call, so the next call picks up a
        // changed palette.
        colour = ViewStyle::secondary(palette());
        text = u"Linux has no microphone permission: Tevra uses the default input."_s;
        button = u"Check Microphone"_s;
        break;
    }
    showSymbol(accessIcon_, accessSymbol(access), colour);
    accessText_->setText(text);
    setInk(accessText_, colour);
    accessButton_->setText(button);
    accessButton_->setAccessibleName(button);
    accessButton_->setVisible(!button.isEmpty());
    // The error belongs to a failed try at opening the settings. A refresh that still finds access
    // denied leaves it as the last click set it; another state clears it.
    if (access != MicrophoneAccess::denied)
        settingsError_->hide();
}

// Looks the choice up by code. For a code not in the list findData() gives -1, which leaves the
// picker with nothing selected and the stored choice untouched.
void VoiceSettingsView::showChoice() {
    const QString choice = settings_ ? settings_->choice() : kAuto;
    picker_->setCurrentIndex(picker_->findData(choice));
}

// A missing controller counts as unavailable, so the notice shows then too.
void VoiceSettingsView::showAvailable() {
    loginNotice_->setVisible(!voice_ || !voice_->available());
}

} // namespace tevra
