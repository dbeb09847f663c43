#pragma once

#include "MarkdownBlock.h"
#include "MarkdownDocument.h"
#include "MarkdownLine.h"

#include <QList>
#include <QStringList>

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <vector>

namespace tevra {

// The line grammar of agent answers: pure functions that each look at one line, and a
// forward-only reader that turns lines into blocks. It never fails.
class MarkdownParser {
public:
    // Quotes nest at most this deep; deeper ">" markers stay text.
    static constexpr int maxQuoteDepth = 32;

    struct Fence {
        char16_t character = u'`';
        qsizetype length = 0;
        qsizetype indent = 0;
        QString info;
        bool operator==(const Fence&) const = default;
    };

    struct ListMarker {
        qsizetype indent = 0;
        bool ordered = false;
        qint64 number = 1;
        qsizetype contentIndent = 0;
        QString text;
        std::optional<bool> checked;
        bool operator==(const ListMarker&) const = default;
    };

    // Reads the blocks of a whole text into one document. The piecewise readers (code,
    // quote, table, list) hand back the block they read; that handle stays valid until the
    // reader reads again.
    class Reader {
    public:
        explicit Reader(const QStringList& lines);
        // The lines of a text, split at "\r\n", "\r" or "\n" as they are read.
        explicit Reader(const QString& text);
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;
        ~Reader();

        // Reads to the end; the document holds the blocks read before too.
        MarkdownBlocks blocks();
        MarkdownBlock code(const Fence& fence);
        MarkdownBlock quote();
        bool isTableStart(qsizetype at);
        MarkdownBlock table();
        MarkdownBlock list();

        qsizetype lineCount();
        qsizetype index = 0;

    private:
        friend class MarkdownParser;
        struct FenceScan;
        struct Piece {
            QStringView text;
            int breaks; // line feeds before the piece
        };
        struct Slot {
            qsizetype at = -1;
            MarkdownLine line;
        };

    public:
        // One line of the text, whether it is known to be plain ASCII and whether it may
        // hold a "|".
        struct LineView {
            QStringView text;
            bool ascii = false;
            bool pipe = true;
        };
        // What reading needs besides the lines, shared by a reader and those of its quotes.
        struct Workspace;

    private:
        // Over lines already split.
        Reader(MarkdownDocument& document, Workspace& work, std::vector<LineView>& lines, int depth,
               std::vector<MarkdownBlock::Record>& out);
        // Over the text of `source` from `from` on, split as it is read.
        Reader(MarkdownDocument& document, Workspace& work, const QString& source, qsizetype from,
               std::vector<MarkdownBlock::Record>& out);
        void own(QString source, std::vector<LineView> lines);
        void own(QString source);
        void takeSlots();

        MarkdownDocument& document();
        // Lines past the end read as empty lines. A returned line stays valid while fewer
        // than eight other lines are asked for.
        const MarkdownLine& line(qsizetype at) {
            Slot& slot = (*m_slots)[size_t(at) & (m_slots->size() - 1)];
            return slot.at == at ? slot.line : setLine(slot, at);
        }
        const MarkdownLine& setLine(Slot& slot, qsizetype at);
        QStringView view(qsizetype at) {
            if (!hasLine(at))
                return QStringView();
            m_maxExamined = std::max(m_maxExamined, at);
            return (*m_lines)[size_t(at - m_first)].text;
        }
        // Whether line `at` may hold a "|"; false says surely not. That looks at the line.
        bool mayHoldPipe(qsizetype at) {
            if (!hasLine(at))
                return false;
            m_maxExamined = std::max(m_maxExamined, at);
            return (*m_lines)[size_t(at - m_first)].pipe;
        }
        // Whether line `at` exists, splitting the text up to it; says nothing of its content.
        bool hasLine(qsizetype at) {
            return (at >= m_first && at - m_first < qsizetype(m_lines->size())) || splitUpTo(at);
        }
        bool splitUpTo(qsizetype at);
        void splitNext();
        bool quoteAllowed(const MarkdownLine& line) const;
        MarkdownBlock last();

        void readBlocks();
        void readCode(const FenceScan& fence, QStringView language);
        void readQuote();
        void readTable();
        void readList();
        // The pieces joined with their line feeds: a view where they already stand so in the
        // source, else a copy.
        QStringView join(std::span<const Piece> pieces);

        std::shared_ptr<MarkdownDocument> m_owned; // the top reader's document, until handed out
        QString m_source;                          // what the lines of the top reader view
        std::unique_ptr<Workspace> m_ownWork;      // a top reader's own
        MarkdownDocument* m_document = nullptr;
        Workspace* m_work = nullptr;
        std::vector<MarkdownBlock::Record>* m_out = nullptr;
        // The lines split so far, from line `m_first` on: lines behind the reader are dropped
        // now and then. `m_next` is where the text still to split begins, -1 when none is left.
        std::vector<LineView>* m_lines = nullptr;
        qsizetype m_first = 0;
        const char16_t* m_text = nullptr;
        qsizetype m_textEnd = 0;
        qsizetype m_next = -1;
        int m_depth = 0;
        // The furthest line looked at, and whether the document still learns where a longer
        // text could pick up from.
        qsizetype m_maxExamined = -1;
        bool m_tracksResume = false;
        // The lines asked for last, kept in the workspace (one set per quote depth) so that
        // making a reader allocates nothing.
        std::array<Slot, 8>* m_slots = nullptr;
    };

    MarkdownParser() = delete;

    // Parses a text, "\r\n" and a lone "\r" ending lines as "\n" does. When `base` was parsed
    // from a text that this one begins with, its blocks up to the last one that looked at nothing past its
    // own lines are carried over (keeping their identities) and only the rest is read again.
    static MarkdownBlocks parse(const QString& text, const MarkdownDocument* base = nullptr);

    static QString stripIndent(const QString& line);
    static qsizetype indentWidth(const QString& line);
    static QString removeIndent(const QString& line, qsizetype upTo);
    static std::optional<Fence> fence(const QString& line);
    static bool closes(const QString& line, const Fence& fence);
    // The heading as a block of its own.
    static std::optional<MarkdownBlock> heading(const QString& line);
    static bool isRule(const QString& line);
    static bool isQuote(const QString& line);
    static QStringList cells(const QString& line);
    static std::optional<QList<MarkdownAlignment>> delimiterAlignments(const QString& line);
    static std::optional<ListMarker> listMarker(const QString& line);

private:
    static void carryOver(const MarkdownDocument& base, MarkdownDocument& into,
                          MarkdownDocument::Store& store);
};

} // namespace tevra
