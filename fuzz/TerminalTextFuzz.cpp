// libFuzzer entry: raw terminal output, as UTF-8 (invalid sequences included) or, when the
// first byte is odd, as raw UTF-16 units (unpaired surrogates included).
#include "NativeTerminalText.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QString input;
    if (size > 0 && (data[0] & 1)) {
        input.resize(qsizetype((size - 1) / 2));
        for (qsizetype i = 0; i < input.size(); ++i)
            input[i] = QChar(char16_t(data[1 + 2 * i] | (data[2 + 2 * i] << 8)));
    } else {
        input = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    }
    const QString out = tevra::NativeTerminalText::normalize(input);
    if (out.size() > tevra::NativeTerminalText::maxOutputLength)
        __builtin_trap();
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const char16_t c = out[i].unicode();
        // Only line feeds survive of the controls; every surrogate is paired.
        if ((c < 0x20 && c != u'\n') || (c >= 0x7F && c < 0xA0))
            __builtin_trap();
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= out.size() || !QChar::isLowSurrogate(out[i + 1].unicode()))
                __builtin_trap();
            ++i;
        } else if (QChar::isLowSurrogate(c)) {
            __builtin_trap();
        }
        if (c == u'\n')
            lineStart = i + 1;
        else if (i + 1 - lineStart >
                 tevra::NativeTerminalText::maxColumns * tevra::NativeTerminalText::maxCharacterLength)
            __builtin_trap();
    }
    return 0;
}
