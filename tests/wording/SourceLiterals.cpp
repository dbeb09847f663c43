/*
 * Finds the string literals in C++ source text, joins neighbours as the language does, and marks
 * those that carry a "kept:" comment. A single pass moves an index through the text and picks a
 * handler by the character it stands on; each handler leaves the index behind what it has read. A
 * literal stays open across space and comments until other code closes it. Comments are only noted
 * by line during the pass and matched to the literals at the end, because one may stand behind its
 * literal. A separate pattern lists words that belong to the Mac.
 */
#include "SourceLiterals.h"

#include <QMap>

namespace tevra::test {

namespace {

bool identifierChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_';
}

// Good for one run: the position and the results are never set back.
class Scanner {
public:
    explicit Scanner(const QString& s) : s_(s) {}

    QList<SourceLiteral> run() {
        while (i_ < s_.size()) {
            const QChar c = s_[i_];
            if (c == u'\n') {
                ++line_;
                ++i_;
                lineStart_ = true;
            } else if (c.isSpace()) {
                ++i_;
            } else if (c == u'/' && peek(1) == u'/') {
                lineComment();
            } else if (c == u'/' && peek(1) == u'*') {
                blockComment();
            } else if (c == u'#' && lineStart_) {
                directive();
            } else if (c == u'"' || (c == u'R' && peek(1) == u'"' && !afterIdentifier())) {
                // The R counts only at the start of a word. In FOOR"x" it ends a name, so the
                // quote opens an ordinary literal.
                literal(c == u'R');
            } else if (isPrefix()) {
                // u8"", u"", U"", L"" and their raw forms.
                while (s_[i_] != u'"' && s_[i_] != u'R')
                    ++i_;
                literal(s_[i_] == u'R');
            } else if (c == u'\'' && !digitSeparator()) {
                charLiteral();
            } else {
                lineStart_ = false;
                // Code closes the joined literal: "a" "b", "c" gives "ab" and "c", split by the
                // comma.
                end();
                ++i_;
            }
        }
        end();
        for (SourceLiteral& l : out_) {
            // A comment line right above, or a comment on one of the literal's own lines.
            l.kept = keptLines_.value(l.line - 1, false);
            for (int n = l.line; n <= lastLine_.value(l.line, l.line); ++n)
                l.kept = l.kept || keptLines_.contains(n);
        }
        return out_;
    }

private:
    // Past the end this gives a null character, which matches none of the characters tested for,
    // so callers need no bounds check.
    QChar peek(int n) const { return i_ + n < s_.size() ? s_[i_ + n] : QChar(); }
    bool afterIdentifier() const { return i_ > 0 && identifierChar(s_[i_ - 1]); }
    bool isPrefix() const {
        if (afterIdentifier())
            return false;
        for (const char* p : {"u8R\"", "u8\"", "uR\"", "UR\"", "LR\"", "u\"", "U\"", "L\""}) {
            if (QStringView(s_).mid(i_).startsWith(QLatin1String(p)))
                return true;
        }
        return false;
    }
    bool digitSeparator() const {
        // 1'000: a quote between digits of a number.
        if (i_ == 0 || !s_[i_ - 1].isLetterOrNumber())
            return false;
        // Goes back to the start of the word or number, over earlier separators too. 0xFF'FF
        // starts with a digit, so its quote is a separator; in u'a' the run starts with u, so a
        // character literal begins.
        int j = i_ - 1;
        while (j > 0 && (s_[j - 1].isLetterOrNumber() || s_[j - 1] == u'\''))
            --j;
        return s_[j].isDigit();
    }

    void comment(int from, int to) {
        static const QRegularExpression kept(QStringLiteral("\\bkept:"));
        if (kept.match(QStringView(s_).mid(from, to - from)).hasMatch())
            keptLines_.insert(line_, keptLines_.value(line_, false) || lineStart_);
    }
    void lineComment() {
        const int from = i_;
        while (i_ < s_.size() && s_[i_] != u'\n')
            ++i_;
        comment(from, i_);
    }
    void blockComment() {
        const int from = i_;
        i_ += 2;
        while (i_ < s_.size() && !(s_[i_] == u'*' && peek(1) == u'/')) {
            if (s_[i_] == u'\n') {
                comment(from, i_);
                ++line_;
            }
            ++i_;
        }
        // An unclosed comment must not push the index past the end of the text.
        i_ = qMin(i_ + 2, int(s_.size()));
        comment(from, i_);
    }
    void directive() {
        // An #include's header name is a file name, not a literal; other directives
        // (#define, #error) are scanned as code.
        int j = i_ + 1;
        while (j < s_.size() && (s_[j] == u' ' || s_[j] == u'\t'))
            ++j;
        if (QStringView(s_).mid(j).startsWith(u"include")) {
            while (i_ < s_.size() && s_[i_] != u'\n')
                ++i_;
            return;
        }
        lineStart_ = false;
        ++i_;
    }
    void charLiteral() {
        ++i_;
        while (i_ < s_.size() && s_[i_] != u'\'' && s_[i_] != u'\n') {
            // Steps over the escaped character, so the quote in '\'' doesn't end the literal
            // early.
            if (s_[i_] == u'\\')
                ++i_;
            ++i_;
        }
        ++i_;
        end();
    }

    void literal(bool raw) {
        lineStart_ = false;
        // If a literal is already open, this one adds its text to it and the first one's line
        // stays.
        if (!open_) {
            open_ = true;
            current_ = SourceLiteral{line_, {}, false};
        }
        if (raw) {
            i_ += 2; // R"
            // The closing mark repeats the delimiter: R"x(a)x" ends at )x" and not at the first
            // bracket. Line breaks in the body are counted here, as run() never sees them.
            const int paren = s_.indexOf(u'(', i_);
            const QString close = u')' + s_.mid(i_, paren - i_) + u'"';
            const int stop = s_.indexOf(close, paren);
            const int until = stop < 0 ? int(s_.size()) : stop;
            const QString body = s_.mid(paren + 1, until - paren - 1);
            current_.text += body;
            line_ += int(body.count(u'\n'));
            i_ = stop < 0 ? until : until + int(close.size());
        } else {
            ++i_;
            while (i_ < s_.size() && s_[i_] != u'"' && s_[i_] != u'\n') {
                if (s_[i_] == u'\\')
                    escape();
                else
                    current_.text += s_[i_++];
            }
            ++i_;
        }
        // Stored under the first line and overwritten by each joined part, so it ends up as the
        // last line of the whole.
        lastLine_.insert(current_.line, line_);
        // A user-defined suffix (_s, _L1) belongs to the literal.
        while (i_ < s_.size() && identifierChar(s_[i_]))
            ++i_;
    }
    void escape() {
        ++i_;
        const QChar e = peek(0);
        const auto hex = [this](int digits) {
            bool ok = false;
            const uint v = s_.mid(i_, digits).toUInt(&ok, 16);
            // The digits are skipped even if they are no valid number; nothing is added then.
            i_ += digits;
            if (ok)
                current_.text += QString::fromUcs4(reinterpret_cast<const char32_t*>(&v), 1);
        };
        switch (e.unicode()) {
        case 'n':
            current_.text += u'\n';
            ++i_;
            return;
        case 't':
            current_.text += u'\t';
            ++i_;
            return;
        case 'u':
            ++i_;
            hex(4);
            return;
        case 'U':
            ++i_;
            hex(8);
            return;
        case 'x': {
            ++i_;
            int n = 0;
            while (n < 2 && i_ + n < s_.size() &&
                   QStringLiteral("0123456789abcdefABCDEF").contains(s_[i_ + n]))
                ++n;
            // A byte of UTF-8 alone is no character: it joins no word.
            i_ += n;
            current_.text += u' ';
            return;
        }
        // Covers \" and \\, which stand for the character itself.
        default:
            current_.text += e;
            ++i_;
        }
    }
    // Anything but space or comments between two literals ends the joined one.
    void end() {
        if (open_)
            out_.append(current_);
        open_ = false;
    }

    // Only a reference: the text must outlive the scanner.
    const QString& s_;
    int i_ = 0;
    int line_ = 1;
    bool lineStart_ = true;
    bool open_ = false;
    SourceLiteral current_;
    QList<SourceLiteral> out_;
    QMap<int, bool> keptLines_; // lines with a "kept:" comment: true when nothing else is on them
    QMap<int, int> lastLine_;
};

} // namespace

QList<SourceLiteral> sourceLiterals(const QString& source) {
    return Scanner(source).run();
}

const QRegularExpression& macWords() {
    // Built once, on the first call. The word boundaries keep "Machine" from matching "Mac"; the
    // other terms also match inside longer words.
    static const QRegularExpression words(
        QStringLiteral("\\bMacs?\\b|macOS|Finder|System Settings|Privacy & Security|\u2318|\u2325|Keychain"));
    return words;
}

} // namespace tevra::test
