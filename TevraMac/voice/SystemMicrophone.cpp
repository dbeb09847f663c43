/*
 * Treats the presence of an audio input as the microphone permission. A status check looks at the
 * inputs afresh, and a request turns that check into a delayed answer. The settings launch first
 * searches for an installed program, then starts it detached with the remaining arguments.
 */
#include "SystemMicrophone.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QProcess>
#include <QStandardPaths>

namespace tevra {

MicrophoneAccess SystemMicrophone::status() const {
    return QMediaDevices::audioInputs().isEmpty() ? MicrophoneAccess::denied : MicrophoneAccess::allowed;
}

void SystemMicrophone::request(std::function<void(bool granted)> done) {
    // The state is read now, not when the answer is delivered, so an input plugged in between the
    // two does not change it.
    const bool granted = status() == MicrophoneAccess::allowed;
    // Never inside the caller's own call: the answer comes in a later turn, as a real
    // permission prompt's would.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [done = std::move(done), granted] {
            if (done)
                done(granted);
        },
        Qt::QueuedConnection);
}

std::optional<QStringList> SystemMicrophone::settingsCommand() {
    // The input page of each desktop's sound settings, most specific first.
    static const QList<QStringList> candidates = {
        {QStringLiteral("gnome-control-center"), QStringLiteral("sound")},
        {QStringLiteral("systemsettings"), QStringLiteral("kcm_pulseaudio")},
        {QStringLiteral("pavucontrol"), QStringLiteral("--tab=4")},
        {QStringLiteral("pavucontrol-qt")},
        {QStringLiteral("mate-volume-control")},
    };
    for (const QStringList& command : candidates) {
        const QString program = QStandardPaths::findExecutable(command.first());
        if (!program.isEmpty()) {
            QStringList found = command;
            // The bare name gives way to the full path the search found; the arguments stay behind
            // it.
            found[0] = program;
            return found;
        }
    }
    return std::nullopt;
}

bool SystemMicrophone::openSettings() {
    const auto command = settingsCommand();
    if (!command)
        return false;
    // A one-word command such as "pavucontrol-qt" leaves an empty argument list here.
    return QProcess::startDetached(command->first(), command->mid(1));
}

} // namespace tevra
