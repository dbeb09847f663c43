#pragma once

#include "ChatAgentKind.h"
#include "ChatSummary.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QPalette>
#include <QRectF>
#include <QString>

#include <memory>
#include <optional>

class QPainter;

namespace tevra {

// One chat of the chat list as the list draws it: a pure function of six values. Rows that
// compare equal draw the same, so the list redraws only rows whose values changed.
struct ChatRowView {
    ChatSummary chat;
    bool selected = false;
    int unread = 0;
    std::optional<QString> draft; // the unsent draft's preview
    QDateTime now;                // the current minute
    std::optional<QString> place; // the connection's name, in the merged list

    friend bool operator==(const ChatRowView&, const ChatRowView&) = default;

    // The height of a row, and the space between rows.
    static constexpr int kHeight = 52;
    static constexpr int kSpacing = 1;

    ChatAgentKind agent() const { return chat.agent(); }
    QString timeLabel() const;
    // "Draft: " and the draft; else the working status; else the preview or "No messages yet".
    struct Run {
        QString text;
        QColor colour;
    };
    QList<Run> preview(const QPalette& palette) const;
    // The count below 100, else "99+".
    static QString badgeText(int unread);
    // What a screen reader says for the row.
    QString accessibleText() const;

    // Where each part of the row goes in `rect` (the row's own rectangle).
    struct Geometry {
        QRectF background;
        QRectF avatar;
        QRectF title;
        std::optional<QRectF> spinner;
        QRectF time;
        std::optional<QRectF> chip;
        QRectF preview;
        std::optional<QRectF> badge;
        // The time label the time's rectangle was measured for.
        QString timeText;
    };
    Geometry geometry(const QRectF& rect) const;

    // Draws the row; `spinnerPhase` (0...1) turns the working spinner.
    void paint(QPainter* painter, const QRectF& rect, const QPalette& palette, double spinnerPhase = 0) const;

    // The row as paint() draws it at one size, its texts elided and shaped once: drawn
    // again (a scroll, a row moving, a repaint) it shapes nothing. Made for the painter's
    // font resolution and direction.
    class Drawing;
    std::shared_ptr<const Drawing> drawing(QPainter* painter, const QSizeF& size,
                                           const QPalette& palette) const;
    // Draws `drawing` with its top left corner at `topLeft`.
    static void paint(QPainter* painter, const Drawing& drawing, const QPointF& topLeft,
                      double spinnerPhase = 0);
};

} // namespace tevra
