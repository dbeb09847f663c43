#pragma once

#include "DocumentViewer.h"
#include "RefreshingPage.h"

#include <QPointer>
#include <QVariantMap>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace tevra {

class InlineError;

// The About page: the application's name, version and build, the copyright line, and the two
// licence documents that ship in the resource folder.
class AboutSettingsView : public RefreshingPage {
    Q_OBJECT

public:
    struct Environment {
        // The information dictionary; absent: this build's.
        std::optional<QVariantMap> info;
        // The resource folder; absent: the application's (resources/ beside the executable,
        // else ../share/tevra), or none when that is not a folder.
        std::optional<std::optional<QString>> resourceFolder;
        // Opens an existing file; absent: the application's own read-only viewer, which shows
        // the words whether or not the desktop has a program for text files.
        std::function<void(const QString& path)> opener;
    };

    explicit AboutSettingsView(Environment environment = {}, QWidget* parent = nullptr);

    // "Version " + the short version (or "development"), and " (" + build + ")" when the
    // build key holds a text.
    static QString versionLine(const QVariantMap& info);
    // The application's resource folder, when it is a folder.
    static std::optional<QString> applicationResourceFolder();

    QLabel* version() const { return version_; }
    QWidget* licenceRow() const { return licences_; }
    QPushButton* licenceButton() const { return licence_; }
    QPushButton* noticesButton() const { return notices_; }
    InlineError* licenceError() const { return error_; }
    // The document on screen, if any.
    DocumentViewer* viewer() const { return viewer_; }

protected:
    void refresh() override;

private:
    void open(const QString& fileName, const QString& title);
    QVariantMap info() const;
    std::optional<QString> resourceFolder() const;

    Environment environment_;
    QLabel* version_ = nullptr;
    QWidget* licences_ = nullptr;
    QPushButton* licence_ = nullptr;
    QPushButton* notices_ = nullptr;
    InlineError* error_ = nullptr;
    QPointer<DocumentViewer> viewer_;
};

} // namespace tevra
