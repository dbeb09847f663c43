#pragma once

#include <QColor>
#include <QTextCursor>
#include <QWidget>

#include <array>

class QTextDocument;

namespace tevra {

// One selectable run of text, drawn from a QTextDocument that is built through
// QTextCursor and formats (never from HTML), so host and agent text always shows as
// written. Lighter than a text browser: thousands of messages scroll past these. A click
// on a link goes to the chat link policy; the selection stays inside this one block. With
// links focusable, Tab goes from link to link and Return or Space opens the one it is on.
class TextBlockView : public QWidget {
    Q_OBJECT

public:
    explicit TextBlockView(QWidget* parent = nullptr);

    QTextDocument* document() const { return doc_; }
    // Wrapping text takes the width it is given; without wrapping it keeps its natural
    // width (code) and is as tall as its lines.
    void setWrapping(bool wrap);
    void setPlainText(const QString& text, const QFont& font, const QColor& colour,
                      Qt::Alignment alignment = Qt::AlignLeft);
    // The text colour of runs without a colour of their own.
    void setColour(const QColor& colour);
    void setAlignment(Qt::Alignment alignment);
    Qt::Alignment alignment() const;
    // Call before filling the document by hand with about `length` characters: a long text
    // takes a layout that lays out only what is drawn (see PieceTextLayout).
    void beginFill(qsizetype length);
    // Call after the document was filled by hand.
    void documentChanged();
    // Where the last line starts, as laid out at the widget's width; -1 when not known.
    qreal lastLineTop() const;
    // Call after text was added at the end of the document, with what lastLineTop() said
    // before: the lines above it are drawn as they were.
    void documentGrew(qreal fromY);
    // Whether the text is held in pieces laid out lazily (a long text).
    bool isPieced() const { return pieced_; }
    // A text that grows at its end (a streamed paragraph) may be held as paragraphs cut at
    // the starts of lines already laid out at the widget's width, so that an append lays out
    // only the last line or two instead of the whole paragraph. The cuts are joined again
    // before the text is laid out at another width or a selection is made, so it draws,
    // measures, selects and reads as one paragraph; a selection held meanwhile stays before
    // every cut. Only for left-aligned text.
    void setCutsAtSettledLines(bool cut);
    // Call inside the edit block that appends `added`, before it is appended: cuts where
    // the lines laid out so far settled. In the same edit, the lines before the cut are laid
    // out again with the appended text, not once for the cut and once more for the text.
    void cutSettledLines(QStringView added);
    // Call inside the edit block that appended text, once it is appended: a text drawn
    // before keeps the shaped glyphs of its last paragraph from its layout on, rather than
    // shaping it once to lay it out and again to draw it.
    void keepGlyphsOfLast();
    // Call when the document was emptied and filled anew.
    void restartCuts();
    // Paragraphs cut off so far (tests, the benchmark).
    int cutCount() const;

    // Lays the text out at `width` now (before the widget has it).
    void layOutAt(int width) { layOut(width); }
    // The width of the text with no line wrapped (a table's column takes it).
    qreal unwrappedWidth() const;

    QString plainText() const;
    QString selectedText() const;
    void selectAll();
    void clearSelection();
    // Where a selection starts (its anchor) and where its caret is, in document positions.
    struct Selection {
        int anchor = 0;
        int position = 0;
        bool isEmpty() const { return anchor == position; }
    };
    Selection selection() const { return {cursor_.anchor(), cursor_.position()}; }
    // Selects from the anchor to the caret (document positions, kept within it).
    void select(const Selection& selection);

    // Text with links takes Tab and stops at each link (see the class comment).
    void setLinksFocusable(bool focusable);
    bool linksFocusable() const { return linksFocusable_; }
    // Where the link Tab is on starts; -1 when none is.
    int focusedLinkStart() const { return link_.start; }
    // Opens a link of this text as a click on it does: through the chat link policy.
    void activateLink(const QUrl& url);
    // The links of the text in order: one for each run of one href within a paragraph (a
    // link split across formats is one; a growing paragraph is never cut inside a link).
    struct Link {
        int start = -1;
        int end = -1;
        QString href;
        QString text;
    };
    QList<Link> links() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return wrap_; }
    int heightForWidth(int width) const override;

signals:
    void linkClicked(const QUrl& url);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int positionAt(const QPoint& point) const;
    QString anchorAt(const QPoint& point) const;
    void layOut(int width) const;
    void piecesResized();
    void joinCuts() const;
    // The link after `position` (forward) or the last one before it; start -1 when none.
    Link linkNear(int position, bool forward) const;
    void focusLink(const Link& link);
    void dropLinkFocus();

    QTextDocument* doc_;
    QTextCursor cursor_;
    QColor colour_;
    bool wrap_ = true;
    bool selecting_ = false;
    bool pieced_ = false;
    bool resizeQueued_ = false;
    bool cutting_ = false;
    // Right-to-left text seen: a cut paragraph could take another direction than the whole.
    bool bidi_ = false;
    // Every paragraph's layout keeps its shaped glyphs (set at the first draw).
    mutable bool glyphsKept_ = false;
    QString pressedAnchor_;
    bool linksFocusable_ = false;
    Link link_;
    mutable int laidOutWidth_ = -2;
    // Heights at the last few widths asked: layouts ask several widths in one pass, and a
    // text laid out again for each costs more than the whole rest of a frame.
    struct Measured {
        int width = -1;
        int height = 0;
    };
    mutable std::array<Measured, 4> heights_{};
    mutable size_t nextHeight_ = 0;
};

} // namespace tevra
