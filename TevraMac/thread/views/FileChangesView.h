#pragma once

#include "ChatFileChange.h"

#include <QList>
#include <QWidget>

class QAbstractButton;

namespace tevra {

// The files an answer changed: a header with the count and the added and deleted lines,
// which opens and closes the list of files. Starts closed.
class FileChangesView : public QWidget {
    Q_OBJECT

public:
    struct Totals {
        qint64 additions = 0;
        qint64 deletions = 0;
    };

    explicit FileChangesView(const QList<ChatFileChange>& changes, QWidget* parent = nullptr);

    // Sums of host numbers: added in 64 bits without overflow (held at the limit), and a
    // negative count (which no file has) counts as 0.
    static Totals totals(const QList<ChatFileChange>& changes);
    // "1 file changed", "3 files changed".
    static QString countText(qsizetype count);
    // "plus.square", "minus.square" or "pencil".
    static QString symbolFor(const QString& action);
    // "+12", "−3" (a minus sign), negatives as 0.
    static QString addedText(qint64 n);
    static QString deletedText(qint64 n);

    bool expanded() const { return expanded_; }
    void setExpanded(bool expanded);
    QAbstractButton* header() const { return header_; }
    // The file rows, while open.
    QList<QWidget*> rows() const;

signals:
    void expandedChanged(bool expanded);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<ChatFileChange> changes_;
    bool expanded_ = false;
    QAbstractButton* header_;
    QWidget* list_;
};

} // namespace tevra
