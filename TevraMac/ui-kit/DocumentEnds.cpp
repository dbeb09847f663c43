/*
 * Trims a document's back, then its front, and appends, all through one cursor. The two drops
 * together must fit within the text.
 */
#include "DocumentEnds.h"

#include <QString>
#include <QTextCursor>
#include <QTextDocument>

namespace tevra {

void editDocumentEnds(QTextDocument* document, qsizetype dropFront, qsizetype dropBack, QStringView append) {
    QTextCursor edit(document);
    if (dropBack > 0) {
        // The count includes the final paragraph separator: "abc" counts 4, so end is 3 and
        // dropping 1 selects from 2 to 3.
        const int end = document->characterCount() - 1;
        edit.setPosition(end - int(dropBack));
        edit.setPosition(end, QTextCursor::KeepAnchor);
        edit.removeSelectedText();
    }
    if (dropFront > 0) {
        edit.setPosition(0);
        edit.setPosition(int(dropFront), QTextCursor::KeepAnchor);
        edit.removeSelectedText();
    }
    if (!append.isEmpty()) {
        edit.movePosition(QTextCursor::End);
        edit.insertText(append.toString());
    }
}

} // namespace tevra
