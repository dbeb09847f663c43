#pragma once

// The scripted voice controller for view tests, with the pictures and layout checks of
// the views.

#include "LayoutCheck.h"
#include "ScriptedVoiceTest.h"
#include "VoiceMeter.h"
#include "VoiceNotePlayer.h"

#include <QApplication>
#include <QDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace tevra::test {

class VoiceViewsFixture : public ScriptedVoiceTest {
protected:
    static QString grabDir() {
        QDir().mkpath(QStringLiteral(TEVRA_GRAB_DIR));
        return QStringLiteral(TEVRA_GRAB_DIR);
    }

    // Layout faults a user would notice, one a line.
    static std::string faults(QWidget* w) {
        QApplication::processEvents();
        return layoutFaults(w).join(QLatin1Char('\n')).toStdString();
    }

    // Saves the widget's picture for a person to look at.
    static QImage save(QWidget* w, const QString& name) {
        const QImage image = w->grab().toImage();
        image.save(grabDir() + QLatin1Char('/') + name + QStringLiteral(".png"));
        return image;
    }
};

} // namespace tevra::test
