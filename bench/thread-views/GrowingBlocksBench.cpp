// A paragraph streamed into a shown markdown view, 50 characters a chunk up to 22 KB, each
// chunk set, laid out and its new lines drawn. Held in cut lines (as the thread holds a
// growing paragraph) beside the reference in the same run: the same paragraph laid out whole
// on every chunk; and cut with a selection held in its first line (selection_kept: 1 when
// it still holds the same text at the end). chunk_mean_ms over all chunks, last_ms over the
// last 50 (at about 20 KB).
#include "InlineMarkdownText.h"
#include "MarkdownBlockView.h"
#include "MarkdownView.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <chrono>
#include <numeric>
#include <vector>

#include <benchmark/benchmark.h>

using namespace tevra;

namespace {

void grow(benchmark::State& state, bool cut, bool selected) {
    const QString text =
        QStringLiteral("A long answer that goes on about the design of part 7. ").repeated(400);
    std::vector<double> chunks;
    for (auto _ : state) {
        chunks.clear();
        QWidget window;
        window.resize(760, 200);
        MarkdownView view(text.left(50), &window);
        view.resize(760, 40);
        window.show();
        QCoreApplication::processEvents();
        auto* paragraph = static_cast<InlineMarkdownText*>(view.blockViews().front()->content());
        paragraph->setCutsAtSettledLines(cut);
        // A reader holding a selection in the first words while the rest streams in.
        if (selected)
            paragraph->select({4, 30});
        const QString held = paragraph->selectedText();
        QImage strip(760, 60, QImage::Format_ARGB32_Premultiplied);
        for (qsizetype end = 100; end <= text.size(); end += 50) {
            const auto start = std::chrono::steady_clock::now();
            view.setText(text.left(end));
            QCoreApplication::sendPostedEvents();
            const int h = view.heightForWidth(760);
            view.resize(760, h);
            QCoreApplication::sendPostedEvents();
            view.render(&strip, QPoint(), QRegion(0, std::max(0, h - 60), 760, 60));
            chunks.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        if (selected)
            state.counters["selection_kept"] = paragraph->selectedText() == held && !held.isEmpty() ? 1 : 0;
    }
    const size_t last = std::min<size_t>(50, chunks.size());
    state.counters["chunk_mean_ms"] =
        std::accumulate(chunks.begin(), chunks.end(), 0.0) / double(chunks.size());
    state.counters["last_ms"] = std::accumulate(chunks.end() - long(last), chunks.end(), 0.0) / double(last);
}

void BM_GrowParagraph(benchmark::State& state) {
    grow(state, state.range(0) == 1, false);
}
BENCHMARK(BM_GrowParagraph)->ArgName("cut")->Arg(1)->Arg(0)->Iterations(3)->Unit(benchmark::kMillisecond);

// The same with a selection held in its first line: the lines after it are still cut.
void BM_GrowParagraphSelected(benchmark::State& state) {
    grow(state, true, true);
}
BENCHMARK(BM_GrowParagraphSelected)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
