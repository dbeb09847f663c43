#pragma once

// A markdown view grown chunk by chunk as a streamed answer grows it, for the growing tests.

#include "MarkdownView.h"

#include <QCoreApplication>
#include <QImage>
#include <QWidget>

#include <algorithm>

namespace tevra::test {

// A markdown view shown at a fixed width, as tall as its blocks, placed as the thread places
// it (inside a window that does not hold it to a minimum size).
struct Shown {
    explicit Shown(const QString& text, int width = 420) : view(text, &window) {
        window.resize(width, 4000);
        view.resize(width, 50);
        window.show();
        settle();
    }
    void setText(const QString& text) {
        view.setText(text);
        settle();
    }
    void settle() {
        for (int i = 0, same = 0; i < 20 && same < 2; ++i) {
            QCoreApplication::sendPostedEvents();
            // Drawn, as on screen: a text laid out lazily finishes its layout.
            (void)view.grab();
            const int h = std::max(1, view.heightForWidth(view.width()));
            same = h == view.height() ? same + 1 : 0;
            view.resize(view.width(), h);
        }
    }
    QWidget window;
    MarkdownView view;
};

inline QImage imageOf(MarkdownView& view) {
    return view.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace tevra::test
