#include "ShellParts.h"

#include "ComposerDetailParts.h"
#include "DiagnosticsExportPanel.h"
#include "LoginView.h"
#include "PageCatalog.h"
#include "PendingVoiceNoteView.h"
#include "VoiceHintLine.h"
#include "VoiceMicButton.h"
#include "VoiceRecordingBar.h"

namespace tevra {

// Each view folder that brings a page or a screen registers it here, by its sidebar item or
// its slot, e.g. parts.settings.add(NavigationPage::about, [](const SettingsContext& c) {...}).
ShellParts ShellParts::standard() {
    ShellParts parts;
    parts.root.login = [](AppModel* model, AccountModel* account) -> QWidget* {
        return new LoginView(model, account);
    };
    PageCatalog::addTo(parts.settings);
    // The chat detail's composer, with the voice views in it.
    ComposerVoiceViews voice;
    voice.micButton = [](VoiceNoteController& v, const ChatKey& key, QWidget* parent) -> QWidget* {
        return new VoiceMicButton(&v, key, parent);
    };
    voice.recordingBar = [](VoiceNoteController& v, const ChatKey& key, QWidget* parent) -> QWidget* {
        return new VoiceRecordingBar(&v, key, parent);
    };
    voice.pendingNote = [](const VoiceNote& note, const QString& file, VoiceNotePlayer* player,
                           std::function<void()> remove, QWidget* parent) -> QWidget* {
        return new PendingVoiceNoteView(note, file, player, std::move(remove), parent);
    };
    voice.hintLine = [](VoiceNoteController& v, const VoiceNoteController::Hint& hint,
                        QWidget* parent) -> QWidget* { return new VoiceHintLine(&v, hint, {}, parent); };
    ComposerDetailParts::install(std::move(voice));
    parts.exportDiagnostics = [](AppModel* model, QWidget* parent) {
        DiagnosticsExportPanel::Options options;
        options.parent = parent;
        DiagnosticsExportPanel::run(model, {}, {}, options);
    };
    return parts;
}

} // namespace tevra
