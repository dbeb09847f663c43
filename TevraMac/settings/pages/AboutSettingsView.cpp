/*
 * Builds the About page: an identity card with icon and version, and a licences card whose two
 * buttons show text files from the resource folder. The constructor lays out the widgets once;
 * refresh() fills in what can change, the version line and whether the buttons are enabled. A
 * press goes to open(), which hands the file to the environment's opener or loads it into a viewer
 * window, and puts a load failure in error_. Values in environment_ take precedence over the
 * application's own.
 */
#include "AboutSettingsView.h"

#include "AppProfile.h"
#include "Card.h"
#include "DocumentViewer.h"
#include "InlineError.h"
#include "PageKit.h"
#include "TevraPalette.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QUrl>

namespace tevra {

namespace {

constexpr int kIconSide = 56;

QPixmap applicationIcon(qreal ratio) {
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull())
        return icon.pixmap(QSize(kIconSide, kIconSide), ratio);
    // Without an icon of its own: the accent square with the initial.
    QPixmap pixmap(QSize(kIconSide, kIconSide) * ratio);
    // Lets the painter work in logical units: at ratio 2 the pixmap has 112 by 112 pixels but is
    // still drawn as 56 by 56.
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap holds undefined pixels, and the corners outside the rounded square are never
    // painted.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(TevraPalette::rust());
    p.drawRoundedRect(QRectF(2, 2, kIconSide - 4, kIconSide - 4), 12, 12);
    QFont f = PageKit::body();
    f.setPixelSize(28);
    f.setWeight(QFont::DemiBold);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, kIconSide, kIconSide), Qt::AlignCenter, QStringLiteral("T"));
    return pixmap;
}

} // namespace

AboutSettingsView::AboutSettingsView(Environment environment, QWidget* parent)
    : RefreshingPage(QStringLiteral("About"), parent), environment_(std::move(environment)) {
    setObjectName(QStringLiteral("aboutPage"));

    auto* identity = new Card(this);
    identity->setObjectName(QStringLiteral("aboutIdentityCard"));
    auto* row = PageKit::row(14);
    auto* icon = new QLabel(identity);
    icon->setFixedSize(kIconSide, kIconSide);
    icon->setPixmap(applicationIcon(devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto* text = PageKit::column(4);
    text->addWidget(
        PageKit::label(QStringLiteral("Tevra for Linux"), PageKit::title3(QFont::DemiBold), identity));
    version_ = PageKit::selectable(PageKit::secondary(PageKit::label(QString(), PageKit::body(), identity)));
    version_->setObjectName(QStringLiteral("aboutVersion"));
    text->addWidget(version_);
    text->addWidget(PageKit::secondary(PageKit::label(
        QStringLiteral("Copyright \u00A9 2026 Tevra. All rights reserved."), PageKit::caption(), identity)));
    row->addLayout(text, 1);
    identity->addContent(row);
    addContent(identity);

    auto* licences = new Card(this);
    licences->setObjectName(QStringLiteral("aboutLicencesCard"));
    licences->addContent(PageKit::label(QStringLiteral("Licences"), PageKit::headline(), licences));
    licences->addContent(PageKit::secondary(PageKit::wrapping(
        QStringLiteral("Tevra's licence, and the licences of the open-source software inside it."),
        PageKit::body(), licences)));
    auto* buttons = PageKit::row();
    licence_ = PageKit::button(QStringLiteral("Tevra's licence"), {}, licences);
    licence_->setObjectName(QStringLiteral("aboutLicence"));
    notices_ = PageKit::button(QStringLiteral("Open-source notices"), {}, licences);
    notices_->setObjectName(QStringLiteral("aboutNotices"));
    buttons->addWidget(licence_);
    buttons->addWidget(notices_);
    buttons->addStretch(1);
    // Both buttons share this holder, so refresh() can disable them with one call.
    licences_ = PageKit::holder(buttons, licences);
    licences->addContent(licences_);
    error_ = new InlineError(QString(), licences);
    error_->setObjectName(QStringLiteral("aboutLicenceError"));
    error_->setError(std::nullopt);
    licences->addContent(error_);
    addContent(licences);
    // The button's text is also the viewer's title and the start of the error sentence.
    connect(licence_, &QPushButton::clicked, this,
            [this] { open(QStringLiteral("LICENSE.txt"), licence_->text()); });
    connect(notices_, &QPushButton::clicked, this,
            [this] { open(QStringLiteral("THIRD_PARTY_NOTICES.txt"), notices_->text()); });
    // Comes last, as refresh() writes to version_ and licences_.
    refreshNow();
}

void AboutSettingsView::refresh() {
    version_->setText(versionLine(info()));
    licences_->setEnabled(resourceFolder().has_value());
}

QString AboutSettingsView::versionLine(const QVariantMap& info) {
    // Accepts only a value stored as a string; a missing key or a number counts as absent. With
    // "1.2" and "34" the line reads "Version 1.2 (34)", and with an empty map "Version
    // development".
    const auto text = [&info](const char* key) -> std::optional<QString> {
        const QVariant v = info.value(QLatin1String(key));
        if (v.typeId() != QMetaType::QString)
            return std::nullopt;
        return v.toString();
    };
    QString line = QStringLiteral("Version ") +
                   text("CFBundleShortVersionString").value_or(QStringLiteral("development"));
    if (const auto build = text("CFBundleVersion"))
        line += QStringLiteral(" (") + *build + QLatin1Char(')');
    return line;
}

std::optional<QString> AboutSettingsView::applicationResourceFolder() {
    // applicationDirPath() needs an application object, so without one there is no folder.
    const QString appDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    if (appDir.isEmpty())
        return std::nullopt;
    // A folder beside the executable wins over the shared one. cleanPath() removes the step up:
    // /opt/t/bin/../share/tevra becomes /opt/t/share/tevra.
    for (const QString& candidate :
         {appDir + QStringLiteral("/resources"), appDir + QStringLiteral("/../share/tevra")}) {
        if (QFileInfo(candidate).isDir())
            return QDir::cleanPath(candidate);
    }
    return std::nullopt;
}

QVariantMap AboutSettingsView::info() const {
    return environment_.info ? *environment_.info : AppProfile::buildInfoDictionary();
}

std::optional<QString> AboutSettingsView::resourceFolder() const {
    return environment_.resourceFolder ? *environment_.resourceFolder : applicationResourceFolder();
}

void AboutSettingsView::open(const QString& fileName, const QString& title) {
    // Clears the message of an earlier press, so it does not outlast a success.
    error_->setError(std::nullopt);
    const std::optional<QString> folder = resourceFolder();
    if (!folder)
        return;
    const QString path = *folder + QLatin1Char('/') + fileName;
    // The opener gets only files that exist; anything else falls through to load(), whose error
    // text can then reach the page.
    if (environment_.opener && QFileInfo(path).isFile()) {
        environment_.opener(path);
        return;
    }
    // Loads before touching any window, so a file that cannot be read leaves an open viewer as it
    // is.
    DocumentViewer::Loaded loaded = DocumentViewer::load(path);
    if (!loaded.text) {
        error_->setError(title + QStringLiteral(" cannot be shown. ") + loaded.error);
        return;
    }
    // One window per document: a second press brings the open one forward.
    if (viewer_ && viewer_->windowTitle() == title) {
        viewer_->raise();
        viewer_->activateWindow();
        return;
    }
    // Another document replaces the one on show; viewer_ tracks a single window.
    if (viewer_)
        viewer_->close();
    viewer_ = new DocumentViewer(title, *loaded.text, window());
    viewer_->show();
}

} // namespace tevra
