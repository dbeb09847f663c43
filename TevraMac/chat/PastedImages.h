#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace tevra {

// Pictures that arrive as data (a pasted screenshot, a picture dragged out of an
// application) become files of their own, one UUID-named subfolder per picture inside the
// pasted-pictures folder, because the host only takes files. Nothing follows a symbolic
// link: a planted link is removed, never its target.
class PastedImages {
public:
    // Turns picture data of any other kind into PNG bytes; empty when it cannot. Qt's image
    // codecs need the Gui library, so the caller that has them hands this in.
    using Converter = std::function<QByteArray(const QByteArray&)>;

    static QString unreadableText() { return QStringLiteral("That picture could not be read."); }

    // PNG, JPEG and GIF data are written unchanged; anything else through `toPng`. Returns
    // the written file's standardized path, or absent with the reason in `error`.
    static std::optional<QString> write(const QByteArray& data, const QDateTime& now, const QString& folder,
                                        const Converter& toPng = {}, QString* error = nullptr);
    // "Screenshot 2026-03-04 at 09.05.07.png": the paste's local time.
    static QString fileName(const QDateTime& now, const QString& extension);
    // "png", "jpg", "gif" by the data's first bytes, else "".
    static QString recognizedExtension(const QByteArray& data);

    // Deletes a pasted picture: its own subfolder when the file lies exactly at
    // folder/subfolder/file, else only the file itself; never anything outside the folder,
    // never the folder. Errors are ignored.
    static void remove(const QString& file, const QString& folder);
    // Deletes every direct entry of the folder last modified more than `seconds` before
    // `now` (an entry whose time cannot be read counts as ancient). Errors are ignored.
    static void sweep(double seconds, const QDateTime& now, const QString& folder);

private:
    PastedImages() = delete;
};

} // namespace tevra
