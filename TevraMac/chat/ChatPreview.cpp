#include "ChatPreview.h"

#include <QStringList>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace tevra {

namespace {

constexpr qsizetype kLimit = 140; // user-perceived characters

// White space as the preview splits at it: the Unicode white space of regular expressions
// (\s with Unicode properties).
bool isBlank(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0x85 || u == 0xA0 || u == 0x1680 || u == 0x180E ||
           (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F ||
           u == 0x3000;
}

bool isMark(QChar c) {
    const char16_t u = c.unicode();
    return u == '#' || u == '>' || u == '*' || u == '_' || u == '`' || u == '~' || u == '|';
}

// Where a text longer than 140 user-perceived characters is cut (after 139 of them), or -1
// for a text that is not longer.
qsizetype cutOf(const QString& text) {
    // Below U+0300 nothing joins a character to the one before (carriage returns aside):
    // there each unit is a character, and only the units up to the limit matter.
    const qsizetype head = std::min(text.size(), kLimit + 1);
    if (std::all_of(text.cbegin(), text.cbegin() + head,
                    [](QChar c) { return c.unicode() < 0x300 && c != QLatin1Char('\r'); }))
        return text.size() > kLimit ? kLimit - 1 : -1;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    qsizetype cut = -1;
    while (finder.toNextBoundary() != -1) {
        if (++count == kLimit - 1)
            cut = finder.position();
        if (count > kLimit)
            return cut;
    }
    return -1;
}

// The preview's text passes, run lazily from the start of the message: code fences become
// " [code] ", links their labels, marks go, blanks collapse to one. The output is asked
// for only as far as the preview needs, so a long message (or one streamed chunk by chunk)
// costs what its first line costs; every pass moves forward only, so none rescans.
class PreviewPasses {
public:
    explicit PreviewPasses(const QString& text) : text_(text) {}

    // Appends the next piece of output to `out`; false once the text is used up.
    bool next(QString& out) {
        const qsizetype before = out.size();
        while (out.size() == before) {
            QChar c;
            qsizetype labelEnd = -1;
            if (!nextLinked(c, labelEnd))
                return false;
            if (labelEnd >= 0) {
                // A link's label, already in the fenced text.
                for (qsizetype i = linkLabelStart_; i < labelEnd; ++i)
                    collapse(fenced_[i], out);
            } else {
                collapse(c, out);
            }
        }
        return true;
    }

private:
    void collapse(QChar c, QString& out) {
        if (isMark(c))
            return;
        if (isBlank(c)) {
            blankPending_ = !out.isEmpty();
            return;
        }
        if (blankPending_) {
            out += QLatin1Char(' ');
            blankPending_ = false;
        }
        out += c;
    }

    // The fenced text (code fences replaced) is built on demand into fenced_.
    bool moreFenced() {
        const qsizetype size = text_.size();
        if (at_ >= size)
            return false;
        constexpr qsizetype kPiece = 512;
        if (fencesDone_) {
            const qsizetype end = std::min(size, at_ + kPiece);
            fenced_ += QStringView(text_).sliced(at_, end - at_);
            at_ = end;
            return true;
        }
        if (nextFence_ < at_)
            nextFence_ = text_.indexOf(QLatin1String("```"), at_);
        if (nextFence_ < 0) {
            fencesDone_ = true;
            return moreFenced();
        }
        if (nextFence_ > at_) {
            const qsizetype end = std::min(nextFence_, at_ + kPiece);
            fenced_ += QStringView(text_).sliced(at_, end - at_);
            at_ = end;
            return true;
        }
        // A fence opens here: the shortest block closes at the next fence after it. With no
        // closing fence no block can start here or anywhere later.
        const qsizetype close = text_.indexOf(QLatin1String("```"), at_ + 3);
        if (close < 0) {
            fencesDone_ = true;
            return moreFenced();
        }
        fenced_ += QLatin1String(" [code] ");
        at_ = close + 3;
        nextFence_ = -1;
        return true;
    }

    bool haveFenced(qsizetype i) {
        while (fenced_.size() <= i) {
            if (!moreFenced())
                return false;
        }
        return true;
    }

    // The first `c` in the fenced text at or after `from`, or -1.
    qsizetype findFenced(QChar c, qsizetype from) {
        for (;;) {
            const qsizetype found = fenced_.indexOf(c, from);
            if (found >= 0)
                return found;
            from = std::max(from, fenced_.size());
            if (!moreFenced())
                return -1;
        }
    }

    // One character of the linked text (links replaced by their labels), or a label: then
    // labelEnd is where it ends in fenced_ (it starts at linkLabelStart_).
    bool nextLinked(QChar& c, qsizetype& labelEnd) {
        if (!haveFenced(i_))
            return false;
        c = fenced_[i_];
        if (c == QLatin1Char('[') && !linksDone_ && i_ >= noLinkBefore_) {
            // "[label](target)": the label runs to the first "]", the target to the first ")".
            const qsizetype close = findFenced(QLatin1Char(']'), i_ + 1);
            if (close < 0) {
                linksDone_ = true;
            } else if (haveFenced(close + 1) && fenced_[close + 1] == QLatin1Char('(')) {
                const qsizetype end = findFenced(QLatin1Char(')'), close + 2);
                if (end < 0) {
                    linksDone_ = true;
                } else {
                    linkLabelStart_ = i_ + 1;
                    labelEnd = close;
                    i_ = end + 1;
                    return true;
                }
            } else {
                // Every "[" before that "]" finds the same "]" first, and fails the same way.
                noLinkBefore_ = close;
            }
        }
        ++i_;
        return true;
    }

    const QString& text_;
    qsizetype at_ = 0; // next character of the text to fence
    qsizetype nextFence_ = -1;
    bool fencesDone_ = false;
    QString fenced_;
    qsizetype i_ = 0; // next character of fenced_ to link
    bool linksDone_ = false;
    qsizetype noLinkBefore_ = 0;
    qsizetype linkLabelStart_ = 0;
    bool blankPending_ = false;
};

QString collapsed(const QString& text) {
    QString out;
    bool blank = false;
    for (const QChar c : text) {
        if (isBlank(c)) {
            blank = !out.isEmpty();
        } else {
            if (blank)
                out += QLatin1Char(' ');
            blank = false;
            out += c;
        }
    }
    return out;
}

} // namespace

QString ChatPreview::make(const ChatMessage& message) {
    QString text;
    PreviewPasses passes(message.text);
    // Enough output to know the cut: more than 140 characters settle the first 139.
    // (A character may still grow at the end of the text so far, never before it.)
    qsizetype check = 2 * kLimit;
    while (passes.next(text)) {
        if (text.size() >= check) {
            if (cutOf(text) >= 0)
                break;
            check = text.size() * 2;
        }
    }
    if (text.isEmpty() && !message.attachments().isEmpty()) {
        // Names are outside text too: their line breaks and runs of blanks become one blank,
        // so the preview stays one line.
        QStringList names;
        for (const ChatAttachment& a : message.attachments()) {
            const QString name = collapsed(a.name);
            if (!name.isEmpty())
                names.append(name);
        }
        text = names.join(QStringLiteral(", "));
    }
    if (const qsizetype cut = cutOf(text); cut >= 0)
        text = text.left(cut) + QStringLiteral("\u2026");
    if (text.isEmpty())
        return text;
    if (message.role == QStringLiteral("user"))
        return QStringLiteral("You: ") + text;
    return text;
}

} // namespace tevra
