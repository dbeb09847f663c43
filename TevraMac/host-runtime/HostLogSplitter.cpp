/*
 * Decodes output chunks, prepends the unfinished line kept from the last call and splits at line
 * feeds, carrying the new tail over to the next call.
 */
#include "HostLogSplitter.h"

#include <QTextBoundaryFinder>

namespace tevra {

QStringList HostLogSplitter::feed(const QByteArray& data) {
    QString text = remainder_ + decoder_.decode(data);
    remainder_.clear();
    QStringList pieces = text.split(QLatin1Char('\n'));
    // The piece after the last line feed is unfinished: "a\nb" keeps "b", while "a\n" leaves an
    // empty piece and no remainder.
    QString last = pieces.takeLast();
    if (!last.isEmpty())
        remainder_ = lastCharacters(last, kMaxRemainder);
    pieces.removeAll(QString());
    return pieces;
}

QString HostLogSplitter::lastCharacters(const QString& text, qsizetype count) {
    // A cluster is at least one code unit, so short texts need no walk.
    if (text.size() <= count)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    qsizetype position = text.size();
    for (qsizetype seen = 0; seen < count; ++seen) {
        const qsizetype previous = finder.toPreviousBoundary();
        if (previous < 0)
            return text;
        position = previous;
    }
    return text.mid(position);
}

} // namespace tevra
