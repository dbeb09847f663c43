#pragma once

#include <QImage>
#include <QString>

namespace tevra {

// QR codes (correction level M, 6 pixels a module) for the pairing card and the login view.
// Main thread only: the last text and its image are kept.
class PairingQRCode {
public:
    // A null image for the empty text or when no code can be made; the same image (same
    // cacheKey) when asked again for the last text.
    static QImage make(const QString& text);

    static constexpr int kScale = 6;

private:
    PairingQRCode() = delete;
};

} // namespace tevra
