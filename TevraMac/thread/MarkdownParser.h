#pragma once

#include "MarkdownBlock.h"
#include "MarkdownLine.h"

#include <QStringList>

#include <optional>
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

    class Reader {
    public:
        explicit Reader(const QStringList& lines, int depth = 0);
        // The lines of a text split at "\n", read in place.
        explicit Reader(const QString& text);
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;

        std::vector<MarkdownBlock> blocks();
        MarkdownBlock code(const Fence& fence);
        MarkdownBlock quote();
        bool isTableStart(qsizetype at);
        MarkdownBlock table();
        MarkdownBlock list();

        qsizetype lineCount() const { return qsizetype(m_views.size()); }
        qsizetype index = 0;

    private:
        // Inner lines of a quote: views into the lines of the reader around it.
        Reader(std::vector<QStringView> lines, int depth);

        const MarkdownLine& line(qsizetype at);
        bool quoteAllowed(const MarkdownLine& line) const;

        QStringList m_storage; // keeps the viewed lines alive
        QString m_text;
        std::vector<QStringView> m_views;
        int m_depth = 0;
        std::vector<std::optional<MarkdownLine>> m_lines;
        struct TableStart {
            qsizetype at;
            QStringList header;
            QList<MarkdownAlignment> alignments;
        };
        std::optional<TableStart> m_tableStart; // what the last successful isTableStart found
    };

    MarkdownParser() = delete;

    static QString stripIndent(const QString& line);
    static qsizetype indentWidth(const QString& line);
    static QString removeIndent(const QString& line, qsizetype upTo);
    static std::optional<Fence> fence(const QString& line);
    static bool closes(const QString& line, const Fence& fence);
    static std::optional<MarkdownBlock> heading(const QString& line);
    static bool isRule(const QString& line);
    static bool isQuote(const QString& line);
    static QStringList cells(const QString& line);
    static std::optional<QList<MarkdownAlignment>> delimiterAlignments(const QString& line);
    static std::optional<ListMarker> listMarker(const QString& line);

    // The same tests on a line whose character boundaries are known.
    static QString stripIndent(const MarkdownLine& line);
    static qsizetype indentWidth(const MarkdownLine& line);
    static QString removeIndent(const MarkdownLine& line, qsizetype upTo);
    static std::optional<Fence> fence(const MarkdownLine& line);
    static bool closes(const MarkdownLine& line, const Fence& fence);
    static std::optional<MarkdownBlock> heading(const MarkdownLine& line);
    static bool isRule(const MarkdownLine& line);
    static bool isQuote(const MarkdownLine& line);
    static QStringList cells(const MarkdownLine& line);
    static std::optional<QList<MarkdownAlignment>> delimiterAlignments(const MarkdownLine& line);
    static std::optional<ListMarker> listMarker(const MarkdownLine& line);

private:
    // The marker alone, without copying the item text, when only its presence matters.
    static std::optional<ListMarker> listMarker(const MarkdownLine& line, bool withText);
};

} // namespace tevra
