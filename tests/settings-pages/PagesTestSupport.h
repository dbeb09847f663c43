#pragma once

// Finding the controls of a settings page the way a user sees them, and grabbing the page
// to a picture that is checked for layout faults.

#include "LayoutCheck.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace tevra::test {

// Lets the pages' coalesced redraws and queued events run.
inline void settlePages(int ms = 40) {
    waitUntil([] { return false; }, ms);
}

// A button's title as the user reads it ("&&" is one "&").
inline QString title(const QAbstractButton* b) {
    QString t = b->text();
    t.replace(QStringLiteral("&&"), QStringLiteral("&"));
    return t;
}

// The button titled `text` that a user can see inside `root`.
inline QPushButton* visibleButton(QWidget* root, const QString& text) {
    for (QPushButton* b : root->findChildren<QPushButton*>())
        if (title(b) == text && b->isVisibleTo(root))
            return b;
    return nullptr;
}

inline QStringList visibleButtons(QWidget* root) {
    QStringList out;
    for (QPushButton* b : root->findChildren<QPushButton*>())
        if (b->isVisibleTo(root))
            out.append(title(b));
    return out;
}

// Every label text a user can see inside `root`, in creation order.
inline QStringList visibleTexts(QWidget* root) {
    QStringList out;
    for (QLabel* l : root->findChildren<QLabel*>())
        if (l->isVisibleTo(root) && !l->text().isEmpty())
            out.append(l->text());
    return out;
}

inline bool showsText(QWidget* root, const QString& text) {
    return visibleTexts(root).contains(text);
}

// Saves the widget as it looks and checks it for layout faults.
inline void grabPage(QWidget* page, const QString& name) {
    settlePages(120);
    const QString dir = QStringLiteral(TEVRA_TEST_BUILD_DIR "/tests/settings-pages/grabs");
    QDir().mkpath(dir);
    EXPECT_TRUE(page->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
    const QStringList faults = layoutFaults(page);
    EXPECT_TRUE(faults.isEmpty()) << name.toStdString() << ":\n" << faults.join('\n').toStdString();
}

} // namespace tevra::test
