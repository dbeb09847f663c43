// Prints the blocks of a markdown file, and the styled runs of each inline piece, as JSON.
#include "MarkdownCache.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

using namespace tevra;

namespace {

// Run positions index the styled text, not the source, so the markup is already gone from each
// slice: "**a**" gives one run with the text "a" and the flag "strong". Optional keys are written
// only when they carry something, which leaves a plain run with "text" alone.
QJsonObject styled(QStringView source) {
    const StyledText text = MarkdownCache::inlineText(source);
    QJsonArray runs;
    for (const StyledText::Run& run : text.runs()) {
        QJsonObject r{{"text", text.text().mid(run.start, run.length).toString()}};
        QJsonArray flags;
        const unsigned f = run.attributes.flags;
        // The flags are bits that may be set together, so each is tested on its own. The fixed
        // order keeps the array stable: a run with the first two bits set always gives
        // "emphasized", then "strong".
        if (f & StyledText::emphasized)
            flags.append("emphasized");
        if (f & StyledText::stronglyEmphasized)
            flags.append("strong");
        if (f & StyledText::code)
            flags.append("code");
        if (f & StyledText::strikethrough)
            flags.append("strikethrough");
        if (!flags.isEmpty())
            r["flags"] = flags;
        if (!run.attributes.link.isEmpty())
            r["link"] = run.attributes.link.toString(QUrl::FullyEncoded);
        if (!run.attributes.link.title().isEmpty())
            r["title"] = run.attributes.link.title();
        if (run.attributes.font == StyledText::Font::monospacedBody)
            r["font"] = "monospacedBody";
        if (run.attributes.secondaryBackgroundOpacity > 0)
            r["background"] = run.attributes.secondaryBackgroundOpacity;
        runs.append(r);
    }
    // The source goes out beside the runs because they no longer show which markup produced them.
    return QJsonObject{{"source", source.toString()}, {"runs", runs}};
}

// Each cell is styled as a piece of its own, so emphasis opened in one cell cannot close in the
// next. The output keeps the column order, and an empty span gives an empty array.
QJsonArray stringsStyled(std::span<const QStringView> cells) {
    QJsonArray out;
    for (QStringView c : cells)
        out.append(styled(c));
    return out;
}

// Quotes call this again for the blocks inside them, so the JSON nests as deeply as the quotes do;
// the other kinds end here.
QJsonArray toJson(const MarkdownBlockList& blocks) {
    QJsonArray out;
    for (const MarkdownBlock b : blocks) {
        QJsonObject o;
        switch (b.kind()) {
        case MarkdownBlock::Kind::heading:
            o = {{"kind", "heading"}, {"level", b.level()}, {"text", styled(b.text())}};
            break;
        case MarkdownBlock::Kind::paragraph:
            o = {{"kind", "paragraph"}, {"text", styled(b.text())}};
            break;
        // Code is written as it stands, without inline styling, since asterisks or brackets in it
        // are part of the code.
        case MarkdownBlock::Kind::code:
            o = {{"kind", "code"}, {"language", b.language().toString()}, {"code", b.text().toString()}};
            break;
        case MarkdownBlock::Kind::quote:
            o = {{"kind", "quote"}, {"blocks", toJson(b.blocks())}};
            break;
        case MarkdownBlock::Kind::rule:
            o = {{"kind", "rule"}};
            break;
        case MarkdownBlock::Kind::list: {
            QJsonArray items;
            // Items stay in one flat array and carry their depth as "level": "- a" followed by an
            // indented "- b" gives levels 0 and 1 side by side.
            for (const MarkdownListItem& i : b.items()) {
                QJsonObject item{{"level", i.level},
                                 {"ordered", i.ordered},
                                 {"number", i.number},
                                 {"marker", i.marker()},
                                 {"text", styled(i.text)}};
                // A missing "checked" key means the item has no box, while false means an empty
                // one. The test must come before the dereference, which needs a value.
                if (i.checked)
                    item["checked"] = *i.checked;
                items.append(item);
            }
            o = {{"kind", "list"}, {"items", items}};
            break;
        }
        case MarkdownBlock::Kind::table: {
            QJsonArray alignments;
            for (MarkdownAlignment a : b.alignments())
                alignments.append(a == MarkdownAlignment::leading  ? "leading"
                                  : a == MarkdownAlignment::center ? "center"
                                                                   : "trailing");
            QJsonArray rows;
            for (qsizetype r = 0; r < b.rowCount(); ++r)
                rows.append(stringsStyled(b.row(r)));
            o = {{"kind", "table"},
                 {"header", stringsStyled(b.header())},
                 {"alignments", alignments},
                 {"rows", rows}};
            break;
        }
        }
        out.append(o);
    }
    return out;
}

} // namespace

// Returns 2 for a wrong argument count, 1 for input that cannot be opened and 0 otherwise.
// Messages go to stderr, so stdout holds nothing but JSON.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: markdown-dump FILE (- for standard input)\n");
        return 2;
    }
    QFile file;
    // The comma expression sets the file name before it opens the file, and its value is the
    // result of open().
    const bool ok = qstrcmp(argv[1], "-") == 0
                        ? file.open(stdin, QIODevice::ReadOnly)
                        : (file.setFileName(QString::fromLocal8Bit(argv[1])), file.open(QIODevice::ReadOnly));
    if (!ok) {
        std::fprintf(stderr, "markdown-dump: cannot read %s\n", argv[1]);
        return 1;
    }
    const QString text = QString::fromUtf8(file.readAll());
    const QByteArray json =
        QJsonDocument(toJson(MarkdownCache::blocks(text)->blocks())).toJson(QJsonDocument::Indented);
    std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
    return 0;
}
