// The waveform, the note waiting in the composer and the sent note's bubble.
#include "PendingVoiceNoteView.h"
#include "VoiceNoteBubble.h"
#include "VoicePlayButton.h"
#include "VoiceViewsFixture.h"
#include "VoiceWaveform.h"

#include "AtomicFile.h"
#include "LayoutCheck.h"
#include "TevraPalette.h"

#include <QFile>
#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

using namespace tevra;
using namespace tevra::test;

namespace {

VoiceNote note(qint64 ms, QList<double> peaks = QList<double>(40, 0.6)) {
    VoiceNote n;
    n.id = QStringLiteral("0b7d3c62-1f55-4bd4-9a64-1c1c0b58a0e1");
    n.file = n.id + QStringLiteral(".wav");
    n.durationMs = ms;
    n.peaks = std::move(peaks);
    return n;
}

QList<double> shaped(int n) {
    QList<double> out;
    for (int i = 0; i < n; ++i)
        out << 0.08 + 0.9 * std::abs(std::sin(i * 0.37)) * (0.4 + 0.6 * std::abs(std::cos(i * 0.11)));
    return out;
}

using VoiceNoteViewsTest = VoiceViewsFixture;

TEST(VoiceWaveformTest, BarsAndTheirColours) {
    EXPECT_EQ(VoiceWaveform::rowWidth(40), 178);
    EXPECT_EQ(VoiceWaveform::rowWidth(1), 2.5);
    EXPECT_EQ(VoiceWaveform::rowWidth(0), 0);
    struct Height {
        double peak, height, bar;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Height& c : {Height{0.1, 16, 3}, Height{1, 16, 16}, Height{0.5, 20, 10}, Height{0, 20, 3},
                            Height{7, 20, 20}, Height{-1, 20, 3}, Height{nan, 20, 3}})
        EXPECT_EQ(VoiceWaveform::barHeight(c.peak, c.height), c.bar) << c.peak;
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(VoiceWaveform::played(i, 40, 0.5), i < 20) << i;
        EXPECT_FALSE(VoiceWaveform::played(i, 40, 0)) << i;
        EXPECT_TRUE(VoiceWaveform::played(i, 40, 1)) << i;
    }
    EXPECT_TRUE(VoiceWaveform::played(0, 40, 0.0125));
    EXPECT_FALSE(VoiceWaveform::played(0, 40, 0.0124));
    EXPECT_FALSE(VoiceWaveform::played(1, 40, 0.0125));

    // Drawn: the played half in the tint, the rest in the track colour.
    VoiceWaveform wave(QList<double>(40, 1.0), 20, QColor(200, 0, 0), QColor(0, 0, 200));
    wave.setProgress(0.5);
    wave.resize(wave.sizeHint());
    EXPECT_EQ(wave.sizeHint(), QSize(178, 20));
    const QImage image = wave.grab().toImage();
    for (int i : {0, 10, 19, 20, 30, 39}) {
        const QColor c = image.pixelColor(int(i * 4.5 + 1.25), 10);
        EXPECT_EQ(c, i < 20 ? QColor(200, 0, 0) : QColor(0, 0, 200)) << i;
    }
    // A gap between bars stays clear.
    EXPECT_EQ(image.pixelColor(3, 10).alpha(), 0);

    // A damaged index with a million peaks still makes a row of 40 bars, each the loudest
    // of its share.
    QList<double> many(1'000'000, 0.1);
    many[999'999] = 0.9;
    many[12'345] = 0.7;
    const QList<double> folded = VoiceWaveform::fitted(many);
    ASSERT_EQ(folded.size(), 40);
    EXPECT_EQ(folded[0], 0.7);
    EXPECT_EQ(folded[39], 0.9);
    EXPECT_EQ(folded[20], 0.1);
    EXPECT_EQ(VoiceWaveform(many, 20, Qt::red, Qt::blue).sizeHint(), QSize(178, 20));

    // No peaks: an empty row of the height asked.
    VoiceWaveform empty({}, 16, Qt::red, Qt::blue);
    EXPECT_EQ(empty.sizeHint(), QSize(0, 16));
}

TEST_F(VoiceNoteViewsTest, PendingNoteShowsItsLengthAndRemoves) {
    struct Case {
        qint64 ms;
        const char* text;
    };
    for (const Case& c : {Case{61'499, "Voice note · 1:01"}, Case{61'500, "Voice note · 1:02"},
                          Case{0, "Voice note · 0:00"}, Case{9'400, "Voice note · 0:09"}})
        EXPECT_EQ(PendingVoiceNoteView::durationText(c.ms), QString::fromUtf8(c.text)) << c.ms;

    int removed = 0;
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(12, 12, 12, 12);
    // The file is missing: a click leaves the player idle and the play symbol stays.
    auto* view = new PendingVoiceNoteView(
        note(61'499, shaped(40)), root.filePath("voice-notes/gone.wav"), voice->player(), [&] { ++removed; },
        &window);
    column->addWidget(view, 0, Qt::AlignLeft);
    EXPECT_EQ(view->objectName(), "pendingVoiceNote");
    EXPECT_EQ(view->playButton()->objectName(), "pendingVoiceNotePlay");
    EXPECT_EQ(view->removeButton()->objectName(), "pendingVoiceNoteRemove");
    EXPECT_EQ(view->removeButton()->accessibleName(), "Remove voice note");
    EXPECT_EQ(view->playButton()->accessibleName(), "Play voice note");
    EXPECT_EQ(view->durationLabel()->text(), QString::fromUtf8("Voice note · 1:01"));
    EXPECT_EQ(view->durationLabel()->textFormat(), Qt::PlainText);
    EXPECT_FALSE(view->toolTip().isEmpty());
    EXPECT_EQ(view->waveform()->peaks().size(), 40);

    window.show();
    spin();
    QTest::mouseClick(view->playButton(), Qt::LeftButton);
    spin();
    EXPECT_FALSE(voice->player()->currentId());
    EXPECT_EQ(view->playButton()->symbol(), "play.fill");
    QTest::mouseClick(view->removeButton(), Qt::LeftButton);
    EXPECT_EQ(removed, 1);

    EXPECT_EQ(faults(&window), "");
    save(&window, "pending-note");

    // The composer indents the strip with margins of its own: they stay clear.
    view->setContentsMargins(34, 0, 0, 2);
    spin();
    const QImage indented = window.grab().toImage();
    const QPoint margin = view->mapTo(&window, QPoint(10, view->height() / 2));
    EXPECT_EQ(indented.pixelColor(margin), window.palette().color(QPalette::Window));
    const QPoint strip = view->mapTo(&window, QPoint(36, view->height() / 2));
    EXPECT_NE(indented.pixelColor(strip), window.palette().color(QPalette::Window));
}

TEST_F(VoiceNoteViewsTest, BubbleThatLostItsRecordingCannotPlay) {
    struct Case {
        qint64 ms;
        double progress;
        bool present;
        const char* text;
    };
    for (const Case& c :
         {Case{10'000, 0, true, "0:10"}, Case{10'000, 0.3, true, "0:03"}, Case{10'000, 1, true, "0:10"},
          Case{61'500, 0, true, "1:02"}, Case{10'000, 0.3, false, "No longer on this computer"}})
        EXPECT_EQ(VoiceNoteBubble::timeText(c.ms, c.progress, c.present), QString::fromUtf8(c.text));

    ASSERT_TRUE(store->ensureDirectory());
    const VoiceNote n = note(61'499, shaped(40));
    const QString path = root.filePath("voice-notes/" + n.file);
    ASSERT_TRUE(AtomicFile::write(path, VoiceWav::encode(tone(1.0)), 0600));

    QWidget window;
    window.setAutoFillBackground(true);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    auto* bubble = new VoiceNoteBubble(n, path, voice->player(), &window);
    auto* gone = new VoiceNoteBubble(note(4'200, shaped(40)), std::nullopt, voice->player(), &window);
    column->addWidget(bubble, 0, Qt::AlignRight);
    column->addWidget(gone, 0, Qt::AlignRight);
    window.show();
    spin();

    EXPECT_EQ(bubble->objectName(), "voiceNoteBubble");
    EXPECT_EQ(bubble->accessibleName(), "Voice message, 1:01");
    EXPECT_TRUE(bubble->present());
    EXPECT_TRUE(bubble->playButton()->isEnabled());
    EXPECT_EQ(bubble->timeLabel()->text(), "1:01");
    EXPECT_EQ(bubble->playButton()->accessibleName(), "Play voice note");
    // No file of the store's: gone, but the bubble and its length stay.
    EXPECT_FALSE(gone->present());
    EXPECT_FALSE(gone->playButton()->isEnabled());
    EXPECT_EQ(gone->timeLabel()->text(), "No longer on this computer");
    EXPECT_EQ(gone->accessibleName(), "Voice message, 0:04");
    EXPECT_EQ(faults(&window), "");
    const QImage image = save(&window, "voice-bubbles");
    // The bubble is the accent colour behind its waveform.
    EXPECT_EQ(image.pixelColor(bubble->geometry().topLeft() + QPoint(20, 3)).rgb(),
              TevraPalette::rust().rgb());

    // The recording is deleted while the thread is open: the next redraw disables play.
    ASSERT_TRUE(QFile::remove(path));
    bubble->update();
    bubble->repaint();
    spin();
    EXPECT_FALSE(bubble->present());
    EXPECT_FALSE(bubble->playButton()->isEnabled());
    EXPECT_EQ(bubble->timeLabel()->text(), "No longer on this computer");
    EXPECT_EQ(bubble->accessibleName(), "Voice message, 1:01");
}

} // namespace
