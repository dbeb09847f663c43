#pragma once

#include <QStringView>

class QTextDocument;

namespace tevra {

// Edits a plain text document at its ends only, for text that grows at the end and is cut at
// the front (a log, a terminal): the last `dropBack` and the first `dropFront` UTF-16 units
// go, then `append` follows. Each is an edit of its own, so the layout looks again only at
// the lines each one touched; one edit block would make it lay out everything in between.
void editDocumentEnds(QTextDocument* document, qsizetype dropFront, qsizetype dropBack, QStringView append);

} // namespace tevra
