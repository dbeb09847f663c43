#pragma once

#include <QByteArray>
#include <QString>

namespace tevra {

// Decodes a byte stream that arrives in pieces as UTF-8. The text of all pieces together is
// exactly what QString::fromUtf8 makes of the whole stream at once, wherever the stream was
// cut: a sequence split between two pieces is decoded whole, and every byte that belongs to
// no valid sequence becomes one U+FFFD, also when such a byte ends a piece.
//
// Qt's own stateful decoder does not hold to this for invalid input (it swallows the byte
// after a cut-off sequence), so this class keeps the unfinished tail itself.
class Utf8Stream {
public:
    // The text that `bytes` completes. A trailing sequence that may still become valid is
    // held back until the next piece shows how it goes on.
    QString decode(const QByteArray& bytes);

    // Bytes held back (at most three).
    const QByteArray& held() const { return held_; }

    // The length of the unfinished but so far valid sequence that ends `bytes`, or 0 when
    // the bytes end at a sequence boundary or in bytes that can never become valid.
    static qsizetype unfinishedTail(const char* bytes, qsizetype size);

private:
    QByteArray held_;
    bool started_ = false; // a byte order mark is dropped only at the start of the stream
};

} // namespace tevra
