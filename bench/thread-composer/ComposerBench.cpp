// A keystroke into the composer's text field holding one paragraph without a line break,
// as a whole GUI frame offscreen: the key handled, the model told the new text, the field
// measured and drawn. Beside it the same keystroke into a 10 KB paragraph, and into a
// plain QPlainTextEdit holding the same paragraph, as references.
#include "ComposerTextView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>

#include <benchmark/benchmark.h>

using namespace tevra;

namespace {

QString paragraph(qsizetype bytes) {
    const QString words = QStringLiteral("a paragraph that goes on without a break, word after word; ");
    QString out;
    out.reserve(bytes + words.size());
    while (out.size() < bytes)
        out += words;
    out.truncate(bytes);
    return out;
}

// One key typed and the frame drawn.
template <typename Edit> void typeAndDraw(Edit& edit, int key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(&edit, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(&edit, &release);
    QCoreApplication::processEvents();
    edit.viewport()->repaint();
}

template <typename Edit> void keystrokes(benchmark::State& state, Edit& edit) {
    edit.resize(640, 200);
    edit.show();
    QCoreApplication::processEvents();
    QTextCursor middle = edit.textCursor();
    middle.setPosition(int(edit.document()->characterCount() / 2));
    edit.setTextCursor(middle);
    edit.setFocus();
    QCoreApplication::processEvents();
    edit.viewport()->repaint();
    // One keystroke an iteration: a letter, then the Backspace that takes it back.
    bool typed = false;
    for (auto _ : state) {
        if (typed)
            typeAndDraw(edit, Qt::Key_Backspace, QString());
        else
            typeAndDraw(edit, Qt::Key_X, QStringLiteral("x"));
        typed = !typed;
    }
}

void BM_ComposerKeystrokeInMegabyteParagraph(benchmark::State& state) {
    ComposerTextView view;
    std::size_t told = 0;
    view.setOnTextChanged([&](const QString& text) { told += std::size_t(text.size()); });
    view.showText(paragraph(state.range(0)));
    keystrokes(state, view);
    benchmark::DoNotOptimize(told);
}
BENCHMARK(BM_ComposerKeystrokeInMegabyteParagraph)
    ->Arg(10 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond);

void BM_PlainTextEditKeystrokeReference(benchmark::State& state) {
    QPlainTextEdit edit;
    edit.setFont(ComposerTextView::textFont());
    edit.setPlainText(paragraph(state.range(0)));
    keystrokes(state, edit);
}
BENCHMARK(BM_PlainTextEditKeystrokeReference)->Arg(10 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
