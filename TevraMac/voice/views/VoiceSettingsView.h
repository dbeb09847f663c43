#pragma once

#include "MicrophoneAccess.h"
#include "Page.h"

#include <QPointer>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;

namespace tevra {

class InlineError;
struct VoiceLanguage;
class VoiceLanguageSettings;
class VoiceNoteController;

// The "Voice" page of the settings window: how voice messages work, a notice while the
// account is logged out, the speaking language and the state of microphone access with
// the button that fits it. Access is read again whenever the page shows and whenever the
// application becomes active, so a change made in the desktop's settings shows on return.
class VoiceSettingsView : public Page {
    Q_OBJECT

public:
    // Opens the desktop's sound settings; false when there are none to open.
    using OpenSettings = std::function<bool()>;

    // Without `openSettings`, the desktop's own sound settings.
    VoiceSettingsView(VoiceLanguageSettings* settings, VoiceNoteController* voice,
                      OpenSettings openSettings = {}, QWidget* parent = nullptr);

    MicrophoneAccess access() const { return access_; }
    // Reads the microphone state from the system again.
    void refreshAccess();

    QComboBox* picker() const { return picker_; }
    QWidget* loginNotice() const { return loginNotice_; }
    QLabel* accessLabel() const { return accessText_; }
    QPushButton* accessButton() const { return accessButton_; }
    InlineError* settingsError() const { return settingsError_; }

    // "German — Deutsch"; one name when both are the same.
    static QString itemText(const VoiceLanguage& language);
    // The row's symbol for an access state.
    static QString accessSymbol(MicrophoneAccess access);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setAccess(MicrophoneAccess access);
    void showChoice();
    void showAvailable();

    QPointer<VoiceLanguageSettings> settings_;
    QPointer<VoiceNoteController> voice_;
    OpenSettings openSettings_;
    MicrophoneAccess access_ = MicrophoneAccess::notAsked;
    QWidget* loginNotice_ = nullptr;
    QComboBox* picker_ = nullptr;
    QLabel* accessIcon_ = nullptr;
    QLabel* accessText_ = nullptr;
    QPushButton* accessButton_ = nullptr;
    InlineError* settingsError_ = nullptr;
};

} // namespace tevra
