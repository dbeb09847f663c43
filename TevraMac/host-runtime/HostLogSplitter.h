#pragma once

#include "Utf8Stream.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tevra {

// Turns the bytes of one output pipe into whole lines. The unfinished last line is kept,
// capped so that a host writing without line feeds cannot grow it without bound.
class HostLogSplitter {
public:
    // The most user-perceived characters kept of an unfinished line.
    static constexpr qsizetype kMaxRemainder = 8192;

    // The complete, non-empty lines that `data` finishes, in order, without their line feed.
    QStringList feed(const QByteArray& data);
    const QString& remainder() const { return remainder_; }

    // The last `count` grapheme clusters of `text` (all of it when it has fewer).
    static QString lastCharacters(const QString& text, qsizetype count);

private:
    // A UTF-8 sequence split between two reads is decoded whole.
    Utf8Stream decoder_;
    QString remainder_;
};

} // namespace tevra
