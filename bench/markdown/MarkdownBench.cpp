// Throughput of the markdown engine on generated agent-style answers, beside md4c on the
// same input in the same run: a megabyte parsed cold (blocks, then every inline piece
// styled), 10,000 answers of about a hundred bytes, warm cache lookups, and a 50 KB answer
// streamed in 1,000 chunks through the cache (the engine's share: parse, then style the
// pieces of the blocks that changed).
//
// Instruction counts repeat where times on a shared machine do not; the work of one
// iteration is kept in functions of its own so that callgrind can count just that:
//   valgrind --tool=callgrind --toggle-collect='*parseCold*' markdown_bench
//       --benchmark_filter=BM_OursColdMegabyte --benchmark_min_time=0.0001
// with '*streamOnce*' for streaming and md_parse for md4c.
#include "MarkdownCache.h"

#include <benchmark/benchmark.h>

#ifdef TEVRA_BENCH_MD4C
#include <md4c.h>
#endif

#include <QStringList>

#include <chrono>
#include <random>

using namespace tevra;

namespace {

// Deterministic agent-style markdown: headings, paragraphs with inline styles, nested
// lists, fenced code (about a fifth of the text), tables and quotes.
class Generator {
public:
    explicit Generator(unsigned seed) : m_random(seed) {}

    QString text(qsizetype bytes) {
        QString out;
        qsizetype codeBytes = 0;
        while (out.size() < bytes) {
            const qsizetype before = out.size();
            const int pick = int(m_random() % 100);
            // Keep code near a fifth of the whole.
            if (codeBytes * 5 < out.size() && pick < 40) {
                out += code();
                codeBytes += out.size() - before;
                continue;
            }
            if (pick < 10)
                out += QStringLiteral("## ") + sentence(3) + QStringLiteral("\n\n");
            else if (pick < 50)
                out += paragraph() + QStringLiteral("\n\n");
            else if (pick < 70)
                out += list() + u'\n';
            else if (pick < 82)
                out += table() + u'\n';
            else if (pick < 92)
                out += quote() + u'\n';
            else
                out += QStringLiteral("---\n\n");
        }
        return out;
    }

    QString sentence(int words) {
        static const char* const vocabulary[] = {
            "the",   "build", "fails", "because", "config", "module", "handler", "returns", "error",
            "value", "cache", "tests", "pass",    "now",    "update", "parser",  "line",    "file",
            "path",  "fix",   "added", "check",   "for",    "empty",  "input",   "and",     "output"};
        QString s;
        for (int i = 0; i < words; ++i) {
            if (i)
                s += u' ';
            const QString w = QString::fromLatin1(vocabulary[m_random() % std::size(vocabulary)]);
            switch (m_random() % 24) {
            case 0:
                s += QStringLiteral("**") + w + QStringLiteral("**");
                break;
            case 1:
                s += u'*' + w + u'*';
                break;
            case 2:
            case 3:
                s += u'`' + w + QStringLiteral("()`");
                break;
            case 4:
                s += u'[' + w + QStringLiteral("](https://example.com/docs/") + w + u')';
                break;
            case 5:
                s += QStringLiteral("src/") + w + QStringLiteral(".ts");
                break;
            default:
                s += w;
            }
        }
        return s;
    }

    QString paragraph() {
        QString p = sentence(12 + int(m_random() % 20)) + u'.';
        if (m_random() % 3 == 0)
            p += u'\n' + sentence(10) + u'.';
        return p;
    }

    QString list() {
        QString l;
        const int items = 2 + int(m_random() % 6);
        const bool ordered = m_random() % 2;
        for (int i = 0; i < items; ++i) {
            const int level = i == 0 ? 0 : int(m_random() % 3);
            l += QString(level * 2, u' ');
            l += ordered && level == 0 ? QString::number(i + 1) + QStringLiteral(". ") : QStringLiteral("- ");
            l += sentence(4 + int(m_random() % 10)) + u'\n';
        }
        return l;
    }

    QString code() {
        QString c = QStringLiteral("```ts\n");
        const int lines = 4 + int(m_random() % 16);
        for (int i = 0; i < lines; ++i)
            c += QString(int(m_random() % 3) * 2, u' ') +
                 QStringLiteral("const x%1 = await load(\"%2\");\n").arg(i).arg(sentence(2));
        return c + QStringLiteral("```\n\n");
    }

    QString table() {
        QString t = QStringLiteral("| File | Change | Lines |\n|:--|:-:|--:|\n");
        const int rows = 2 + int(m_random() % 5);
        for (int i = 0; i < rows; ++i)
            t += QStringLiteral("| `src/%1.ts` | %2 | %3 |\n").arg(i).arg(sentence(3)).arg(m_random() % 400);
        return t;
    }

    QString quote() {
        return QStringLiteral("> ") + sentence(10) + QStringLiteral("\n> ") + sentence(8) + u'\n';
    }

private:
    std::mt19937 m_random;
};

const QString& megabyte() {
    static const QString text = Generator(7).text(1'000'000);
    return text;
}

const QByteArray& megabyteUtf8() {
    static const QByteArray bytes = megabyte().toUtf8();
    return bytes;
}

const QStringList& pieces() {
    static const QStringList list = [] {
        QStringList out;
        Generator g(11);
        for (int i = 0; i < 10'000; ++i)
            out.append(g.text(100));
        return out;
    }();
    return list;
}

void inlinePieces(const MarkdownBlockList& blocks, std::vector<QStringView>& out);

// The inline pieces of a block, as the views ask for them.
void inlinePieces(const MarkdownBlock& b, std::vector<QStringView>& out) {
    {
        switch (b.kind()) {
        case MarkdownBlock::Kind::heading:
        case MarkdownBlock::Kind::paragraph:
            out.push_back(b.text());
            break;
        case MarkdownBlock::Kind::list:
            for (const MarkdownListItem& i : b.items())
                out.push_back(i.text);
            break;
        case MarkdownBlock::Kind::table:
            out.insert(out.end(), b.header().begin(), b.header().end());
            for (qsizetype r = 0; r < b.rowCount(); ++r)
                out.insert(out.end(), b.row(r).begin(), b.row(r).end());
            break;
        case MarkdownBlock::Kind::quote:
            inlinePieces(b.blocks(), out);
            break;
        case MarkdownBlock::Kind::code:
        case MarkdownBlock::Kind::rule:
            break;
        }
    }
}

void inlinePieces(const MarkdownBlockList& blocks, std::vector<QStringView>& out) {
    for (const MarkdownBlock b : blocks)
        inlinePieces(b, out);
}

// Kept out of line for instruction counts (see the top).
[[gnu::noinline]] qsizetype parseCold(const QString& text) {
    const MarkdownBlocks blocks = MarkdownCache::parseBlocks(text);
    thread_local std::vector<QStringView> inl;
    inl.clear();
    inlinePieces(blocks->blocks(), inl);
    qsizetype runs = 0;
    for (const QStringView piece : inl)
        runs += qsizetype(MarkdownCache::styleInline(piece).runs().size());
    return runs;
}

void BM_OursColdMegabyte(benchmark::State& state) {
    const QString& text = megabyte();
    for (auto _ : state)
        benchmark::DoNotOptimize(parseCold(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * megabyteUtf8().size());
}
BENCHMARK(BM_OursColdMegabyte)->Unit(benchmark::kMillisecond);

void BM_OursBlocksOnlyMegabyte(benchmark::State& state) {
    const QString& text = megabyte();
    for (auto _ : state)
        benchmark::DoNotOptimize(MarkdownCache::parseBlocks(text)->blocks().size());
    state.SetBytesProcessed(int64_t(state.iterations()) * megabyteUtf8().size());
}
BENCHMARK(BM_OursBlocksOnlyMegabyte)->Unit(benchmark::kMillisecond);

void BM_OursColdPieces(benchmark::State& state) {
    int64_t bytes = 0;
    for (const QString& p : pieces())
        bytes += p.toUtf8().size();
    for (auto _ : state) {
        for (const QString& p : pieces())
            benchmark::DoNotOptimize(parseCold(p));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}
BENCHMARK(BM_OursColdPieces)->Unit(benchmark::kMillisecond);

void BM_OursWarmLookups(benchmark::State& state) {
    MarkdownCache::clear();
    // As many answers as the block cache keeps, each with its inline pieces.
    const QStringList answers = pieces().mid(0, MarkdownCache::blockCountLimit);
    std::vector<MarkdownBlocks> kept;
    std::vector<QStringView> inl;
    for (const QString& a : answers) {
        kept.push_back(MarkdownCache::blocks(a));
        inlinePieces(kept.back()->blocks(), inl);
    }
    inl.resize(std::min<size_t>(inl.size(), MarkdownCache::inlineCountLimit));
    for (const QStringView p : inl)
        MarkdownCache::inlineText(p);
    for (auto _ : state) {
        for (const QString& a : answers)
            benchmark::DoNotOptimize(MarkdownCache::blocks(a)->blocks().size());
        for (const QStringView p : inl)
            benchmark::DoNotOptimize(MarkdownCache::inlineText(p).runs().size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(answers.size() + inl.size()));
}
BENCHMARK(BM_OursWarmLookups)->Unit(benchmark::kMicrosecond);

// A hit on the block cache for a long text: the shared result, not a copy of it.
void BM_OursWarmMegabyteHit(benchmark::State& state) {
    MarkdownCache::clear();
    const QString text = megabyte().left(900'000);
    MarkdownCache::blocks(text);
    for (auto _ : state)
        benchmark::DoNotOptimize(MarkdownCache::blocks(text)->blocks().size());
}
BENCHMARK(BM_OursWarmMegabyteHit)->Unit(benchmark::kMicrosecond);

// An answer of 50 KB streamed in 1,000 chunks: at each chunk the views ask for the blocks
// of the text so far and style the inline pieces of the blocks that changed. Each chunk
// arrives as a string of its own, made before the run.
const QString& streamedAnswer() {
    static const QString text = Generator(13).text(50'000);
    return text;
}

const std::vector<QString>& streamedChunks() {
    static const std::vector<QString> chunks = [] {
        std::vector<QString> out;
        const QString& answer = streamedAnswer();
        for (qsizetype c = 1; c <= 1000; ++c)
            out.push_back(answer.left(answer.size() * c / 1000));
        return out;
    }();
    return chunks;
}

[[gnu::noinline]] qsizetype streamOnce(const std::vector<QString>& chunks) {
    MarkdownCache::clear();
    MarkdownBlocks shown;
    qsizetype runs = 0;
    std::vector<QStringView> inl;
    for (const QString& text : chunks) {
        const MarkdownBlocks blocks = MarkdownCache::blocks(text);
        const MarkdownBlockList all = blocks->blocks();
        inl.clear();
        for (qsizetype b = shown ? blocks->commonLeadingBlocks(*shown) : 0; b < all.size(); ++b)
            inlinePieces(all[b], inl);
        for (const QStringView piece : inl)
            runs += qsizetype(MarkdownCache::inlineText(piece).runs().size());
        shown = blocks;
    }
    return runs;
}

void BM_OursStreamed50K(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(streamOnce(streamedChunks()));
    state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
}
BENCHMARK(BM_OursStreamed50K)->Unit(benchmark::kMillisecond);

#ifdef TEVRA_BENCH_MD4C
int md4cBlock(MD_BLOCKTYPE, void*, void*) {
    return 0;
}
int md4cSpan(MD_SPANTYPE, void*, void*) {
    return 0;
}
int md4cText(MD_TEXTTYPE, const MD_CHAR*, MD_SIZE, void*) {
    return 0;
}

[[gnu::noinline]] void md4cParse(const char* text, qsizetype size) {
    MD_PARSER parser{};
    parser.abi_version = 0;
    parser.flags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS |
                   MD_FLAG_PERMISSIVEURLAUTOLINKS | MD_FLAG_PERMISSIVEWWWAUTOLINKS | MD_FLAG_NOHTML;
    parser.enter_block = md4cBlock;
    parser.leave_block = md4cBlock;
    parser.enter_span = md4cSpan;
    parser.leave_span = md4cSpan;
    parser.text = md4cText;
    md_parse(text, MD_SIZE(size), &parser, nullptr);
}

void BM_Md4cMegabyte(benchmark::State& state) {
    const QByteArray& bytes = megabyteUtf8();
    for (auto _ : state)
        md4cParse(bytes.constData(), bytes.size());
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}
BENCHMARK(BM_Md4cMegabyte)->Unit(benchmark::kMillisecond);

// md4c keeps nothing between calls: every chunk is parsed whole. Each chunk is a buffer of
// its own (md4c may look at the byte after the end it is given).
void BM_Md4cStreamed50K(benchmark::State& state) {
    std::vector<QByteArray> chunks;
    for (const QString& chunk : streamedChunks())
        chunks.push_back(chunk.toUtf8());
    for (auto _ : state) {
        for (const QByteArray& chunk : chunks)
            md4cParse(chunk.constData(), chunk.size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
}
BENCHMARK(BM_Md4cStreamed50K)->Unit(benchmark::kMillisecond);

void BM_Md4cPieces(benchmark::State& state) {
    QList<QByteArray> utf8;
    int64_t bytes = 0;
    for (const QString& p : pieces()) {
        utf8.append(p.toUtf8());
        bytes += utf8.back().size();
    }
    for (auto _ : state) {
        for (const QByteArray& b : utf8)
            md4cParse(b.constData(), b.size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}
BENCHMARK(BM_Md4cPieces)->Unit(benchmark::kMillisecond);

// Ours and md4c on the same input in turns within each iteration, so that on a machine whose
// load changes both meet the same conditions. The time is ours; the counter `md4cOverOurs`
// is md4c's time over ours (above 1: ours is faster).
template <typename Ours, typename Theirs>
void inTurns(benchmark::State& state, const Ours& ours, const Theirs& theirs) {
    using Clock = std::chrono::steady_clock;
    Clock::duration oursTotal{};
    Clock::duration theirsTotal{};
    for (auto _ : state) {
        const auto start = Clock::now();
        ours();
        const auto between = Clock::now();
        theirs();
        const auto end = Clock::now();
        oursTotal += between - start;
        theirsTotal += end - between;
        state.SetIterationTime(std::chrono::duration<double>(between - start).count());
    }
    state.counters["md4cOverOurs"] = double(theirsTotal.count()) / double(oursTotal.count());
}

void BM_InTurnsMegabyte(benchmark::State& state) {
    const QString& text = megabyte();
    const QByteArray& bytes = megabyteUtf8();
    inTurns(
        state, [&] { benchmark::DoNotOptimize(parseCold(text)); },
        [&] { md4cParse(bytes.constData(), bytes.size()); });
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}
BENCHMARK(BM_InTurnsMegabyte)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_InTurnsPieces(benchmark::State& state) {
    QList<QByteArray> utf8;
    int64_t bytes = 0;
    for (const QString& p : pieces()) {
        utf8.append(p.toUtf8());
        bytes += utf8.back().size();
    }
    inTurns(
        state,
        [&] {
            for (const QString& p : pieces())
                benchmark::DoNotOptimize(parseCold(p));
        },
        [&] {
            for (const QByteArray& b : utf8)
                md4cParse(b.constData(), b.size());
        });
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}
BENCHMARK(BM_InTurnsPieces)->UseManualTime()->Unit(benchmark::kMillisecond);
#endif

} // namespace

BENCHMARK_MAIN();
