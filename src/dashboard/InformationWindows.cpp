#include "dashboard/InformationWindows.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <map>

#include "dashboard/DashboardText.h"
#include "foundation/Bundle.h"
#include "foundation/Localized.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Settings.h"
#include "foundation/VynDeskLogger.h"
#include "widgets/MTButton.h"
#include "widgets/MTButtonCell.h"

namespace {

const QString kAppName = QStringLiteral("Torvane Vyn");
const QString kCopyright = QStringLiteral("Copyright \u00A9 2026 Torvane. All rights reserved.");
const QString kTable = QStringLiteral("AboutWindows");
// The application's icon (the status item's, in this module's resources).
const QString kLogo = QStringLiteral("tray_icon_normal");

QString tlk(const char* key) {
    const QString k = QString::fromLatin1(key);
    return localized(k, k, kTable);
}

QString version() {
    return QCoreApplication::applicationVersion();
}

MTButton* gradientButton(QWidget* parent, const QString& title) {
    auto* button = new MTButton(parent);
    auto cell = std::make_unique<MTGradientRectButton>();
    cell->setGradientRectType(1);
    cell->setTitle(title);
    button->setCell(std::move(cell));
    button->setText(title);
    button->setMinimumSize(100, 28);
    return button;
}

// A centred label whose one phrase is a link.
void setLinkText(QLabel* label, const QString& phrase) {
    label->setTextFormat(Qt::RichText);
    label->setAlignment(Qt::AlignCenter);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    label->setText(QStringLiteral("<a href=\"open\">%1</a>").arg(phrase.toHtmlEscaped()));
}

}  // namespace

// ---- LicenseField ----

LicenseField::LicenseField(InformationWindows& windows, QWidget* parent) : QLabel(parent), windows_(windows) {
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
}

void LicenseField::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    windows_.showLicenseInfoPopup();
}

// ---- AboutVynDesk ----

AboutVynDesk::AboutVynDesk(InformationWindows& windows, Settings& settings, InformationWindowsHost& host)
    : QWidget(nullptr, Qt::Window), windows_(windows), settings_(settings), host_(host) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(this);
    logoImageView_ = new QLabel(this);
    logoImageView_->setAlignment(Qt::AlignCenter);
    logoImageView_->setPixmap(QPixmap::fromImage(Bundle::mainBundleEx().imageNamed(kLogo)));
    appNameLabel_ = new QLabel(this);
    versionLabel_ = new QLabel(this);
    softwareLicenceAgreementText_ = new QLabel(this);
    openSourceLicenceText_ = new QLabel(this);
    for (QLabel* l : {appNameLabel_, versionLabel_}) {
        l->setTextFormat(Qt::PlainText);
        l->setAlignment(Qt::AlignCenter);
    }
    for (QWidget* w :
         std::initializer_list<QWidget*>{logoImageView_, appNameLabel_, versionLabel_,
                                         softwareLicenceAgreementText_, openSourceLicenceText_}) {
        layout->addWidget(w);
    }
    connect(softwareLicenceAgreementText_, &QLabel::linkActivated, this,
            [this] { didClickSoftwareLicese(); });
    connect(openSourceLicenceText_, &QLabel::linkActivated, this, [this] { didClickOpenSource(); });
    resize(320, 260);
}

void AboutVynDesk::awakeFromNib() {
    setWindowTitle(DashboardText::format(localized("PC_VYN_BODY_ABOUT_PS", "About %s"), {kAppName}));
    appNameLabel_->setText(kAppName);
    versionLabel_->setText(DashboardText::format(QStringLiteral("%@ : %@"),
                                                 {localized("W10_NESTGRID_VERSION", "Version"), version()}));
    setLinkText(softwareLicenceAgreementText_,
                localized("PC_VYN_BODY_SOFTWARE_LICENCE_AGREEMENT", "Software License Agreement"));
    setLinkText(openSourceLicenceText_,
                localized("WINTRA_SETTINGS_OPEN_SOURCE_LICENSE", "Open source license"));
}

void AboutVynDesk::didClickSoftwareLicese() {
    windows_.showLicenseInfoPopup();
}

void AboutVynDesk::didClickOpenSource() {
    windows_.showOpenSourcePopup();
}

void AboutVynDesk::closeEvent(QCloseEvent* event) {
    event->accept();
    settings_.setValue(QStringLiteral("IS_DOCK_VIEW_HIDE"), 1);
    const int count = host_.changeWindowCount(false);
    VYN_LOG("[DockerWindowStatus] window Count = %d ", count);
    VYN_LOG("[DockerWindowStatus] dockerIconActionStatus Changed");
    NotificationCenter::defaultCenter().post(
        QStringLiteral("dockerIconActionStatus"), {},
        {{QStringLiteral("usbStatus"), 1}, {QStringLiteral("actionStatus"), 0}});
}

// ---- MTAboutLoomWireWindowController ----

MTAboutLoomWireWindowController::MTAboutLoomWireWindowController(InformationWindows& windows,
                                                                 InformationWindowsHost& host)
    : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint), windows_(windows), host_(host) {
    setAttribute(Qt::WA_DeleteOnClose, true);
    auto* layout = new QVBoxLayout(this);
    btnClose_ = new MTButton(this);
    auto closeCell = std::make_unique<MTDashBoardButtonCell>();
    closeCell->setDashBoardType(3);
    btnClose_->setCell(std::move(closeCell));
    btnClose_->setFixedSize(24, 24);
    loomWireVersion_ = new QLabel(this);
    loomWireCopyRightString_ = new QLabel(this);
    reservedText_ = new QLabel(this);
    txtInfo_ = new LicenseField(windows_, this);
    btnUpdate_ = gradientButton(this, QString());
    for (QLabel* l : {loomWireVersion_, loomWireCopyRightString_, reservedText_}) {
        l->setTextFormat(Qt::PlainText);
        l->setAlignment(Qt::AlignCenter);
    }
    layout->addWidget(btnClose_, 0, Qt::AlignRight);
    for (QWidget* w : std::initializer_list<QWidget*>{loomWireVersion_, loomWireCopyRightString_,
                                                      reservedText_, txtInfo_, btnUpdate_}) {
        layout->addWidget(w);
    }
    connect(btnClose_, &MTButton::clicked, this, &MTAboutLoomWireWindowController::didClickClosebutton);
    connect(btnUpdate_, &MTButton::clicked, this, &MTAboutLoomWireWindowController::didClickUpdateButton);
    resize(300, 220);
}

MTAboutLoomWireWindowController::~MTAboutLoomWireWindowController() {
    *alive_ = false;
}

void MTAboutLoomWireWindowController::awakeFromNib() {
    txtInfo_->setText(tlk("EDU_MNU_LICENSEINFORMATION"));
    loomWireVersion_->setText(
        DashboardText::format(QStringLiteral("%@ %@"), {tlk("TLK_Version"), version()}));
    loomWireCopyRightString_->setText(kCopyright);
    btnUpdate_->setText(tlk("TLK_UPDATE"));
    btnUpdate_->cell()->setTitle(tlk("TLK_UPDATE"));
}

void MTAboutLoomWireWindowController::didClickClosebutton() {
    close();
}

void MTAboutLoomWireWindowController::didClickInfo() {
    windows_.showLicenseInfoPopup();
}

void MTAboutLoomWireWindowController::didClickUpdateButton() {
    if (checking_) {
        return;
    }
    host_.showCheckingUpdatePopup();
    updateMode_ = false;
    checking_ = true;
    // The check answers later: the main thread keeps serving the channels meanwhile.
    host_.checkUpdateForInformationPopUp([this, alive = alive_](bool newer) {
        if (*alive) {
            updateCheckAnswered(newer);
        }
    });
}

void MTAboutLoomWireWindowController::updateCheckAnswered(bool newer) {
    checking_ = false;
    NotificationCenter::defaultCenter().post(QStringLiteral("CloseCheckingPopup"));
    if (!newer) {
        host_.showLatestUpdatePopup();
        return;
    }
    updateMode_ = true;
    host_.setIsUpdateInMTAbout(true);
    host_.showLiveUpdatePopup();
}

void MTAboutLoomWireWindowController::closeEvent(QCloseEvent* event) {
    host_.setIsUpdateInMTAbout(false);
    QWidget::closeEvent(event);
}

// ---- HelpPopupWindowController ----

QString HelpPopupWindowController::helpFolder(const QString& localization, const QString& country) {
    static const std::map<QString, QString> kFolders = {
        {"ar", "ar-AE"}, {"bg", "bg-BG"}, {"cs", "cs-CZ"}, {"da", "da-DK"}, {"de", "de-DE"}, {"el", "el-GR"},
        {"en", "en-GB"}, {"es", "es-ES"}, {"et", "et-EE"}, {"fi", "fi-FI"}, {"fr", "fr-FR"}, {"he", "he-IL"},
        {"hr", "hr-HR"}, {"hu", "hu-HU"}, {"id", "id-ID"}, {"it", "it-IT"}, {"ja", "ja-JP"}, {"ko", "ko-KR"},
        {"lt", "lt-LT"}, {"lv", "lv-LV"}, {"nb", "nb-NO"}, {"nl", "nl-NL"}, {"pl", "pl-PL"}, {"pt", "pt-PT"},
        {"ro", "ro-RO"}, {"ru", "ru-RU"}, {"sk", "sk-SK"}, {"si", "si-SI"}, {"sr", "sr-SR"}, {"sv", "sv-SE"},
        {"th", "th-TH"}, {"tr", "tr-TR"}, {"uk", "uk-UA"}, {"vi", "vi-VN"}, {"zh", "zh-CN"}};
    const QString language = localization.section(QLatin1Char('-'), 0, 0);
    const QString second =
        localization.contains(QLatin1Char('-')) ? localization.section(QLatin1Char('-'), 1) : QString();
    if (language == QLatin1String("en") && country == QLatin1String("US")) {
        return QStringLiteral("en-GB");
    }
    if (language == QLatin1String("pt") && country == QLatin1String("BR")) {
        return QStringLiteral("pt-BR");
    }
    if (language == QLatin1String("ko")) {
        return QStringLiteral("ko-KR");
    }
    if (language == QLatin1String("zh") &&
        (country == QLatin1String("TW") || country == QLatin1String("HK"))) {
        return QStringLiteral("zh-TW");
    }
    if (language == QLatin1String("zh") && second == QLatin1String("Hant")) {
        return QStringLiteral("zh-TW");
    }
    const auto it = kFolders.find(language);
    return it != kFolders.end() ? it->second : QStringLiteral("en-GB");
}

QUrl HelpPopupWindowController::helpURL(const QString& base, const QString& localization,
                                        const QString& country) {
    QString root = base;
    while (root.endsWith(QLatin1Char('/'))) {
        root.chop(1);
    }
    return QUrl(root + QStringLiteral("/loomwire/mac/") + helpFolder(localization, country) +
                QStringLiteral("/start_here.html"));
}

QUrl HelpPopupWindowController::getHelpURL(const QString& base) {
    const QStringList preferred = Bundle::mainBundleEx().preferredLocalizations();
    const QString localization = preferred.isEmpty() ? QStringLiteral("en") : preferred.constFirst();
    const QString country = QLocale::territoryToCode(QLocale().territory());
    return helpURL(base, localization, country);
}

// ---- LicenseInfoWindowController ----

QString LicenseInfoWindowController::resourcePath(Document document) {
    return document == Document::LicenseAgreement
               ? QStringLiteral(":/bundle/licenses/SoftwareLicenseAgreement.html")
               : QStringLiteral(":/bundle/licenses/OpenSourceLicense.html");
}

LicenseInfoWindowController::LicenseInfoWindowController(InformationWindowsHost& host)
    : QWidget(nullptr, Qt::Window), host_(host) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(this);
    webView_ = new QTextBrowser(this);
    // Links never navigate inside the window: they go to the browser, http and https only.
    webView_->setOpenLinks(false);
    webView_->setOpenExternalLinks(false);
    webView_->setAcceptDrops(false);
    connect(webView_, &QTextBrowser::anchorClicked, this, &LicenseInfoWindowController::linkClicked);
    confirmButton_ = gradientButton(this, QString());
    layout->addWidget(webView_);
    layout->addWidget(confirmButton_, 0, Qt::AlignRight);
    connect(confirmButton_, &MTButton::clicked, this, &QWidget::close);
    resize(560, 480);
}

void LicenseInfoWindowController::awakeFromNib() {
    setWindowTitle(QStringLiteral("License Information"));
    confirmButton_->setText(tlk("TLK_Confirm"));
    confirmButton_->cell()->setTitle(tlk("TLK_Confirm"));
}

void LicenseInfoWindowController::displayLicenseInfo() {
    display(localized("PC_VYN_BODY_SOFTWARE_LICENCE_AGREEMENT", "Software License Agreement"),
            Document::LicenseAgreement);
}

void LicenseInfoWindowController::displayOpenSOurce() {
    display(localized("WINTRA_SETTINGS_OPEN_SOURCE_LICENSE", "Open source license"), Document::OpenSource);
}

void LicenseInfoWindowController::display(const QString& title, Document document) {
    show();
    raise();
    setWindowTitle(title);
    QFile file(resourcePath(document));
    // A missing document leaves the view empty.
    webView_->setHtml(file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString());
    ++loadCount_;
}

void LicenseInfoWindowController::linkClicked(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        host_.openUrl(url);
    } else {
        VYN_LOG("A licence link that is not a web address is not opened: %s",
                qPrintable(url.toDisplayString()));
    }
}

// ---- InformationWindows ----

InformationWindows::InformationWindows(Settings& settings, InformationWindowsHost& host, QObject* parent)
    : QObject(parent), settings_(settings), host_(host) {}

InformationWindows::~InformationWindows() {
    delete aboutWindow_.data();
    delete menuAboutWindow_.data();
    delete aboutPopup_.data();
    delete licenseWindow_.data();
    delete openSourceWindow_.data();
}

void InformationWindows::showAboutUI() {
    if (!aboutWindow_) {
        aboutWindow_ = new AboutVynDesk(*this, settings_, host_);
        aboutWindow_->awakeFromNib();
    }
    if (aboutWindow_->isVisible()) {
        aboutWindow_->raise();
        host_.activateApplication();
        return;
    }
    aboutWindow_->show();
    aboutWindow_->raise();
    host_.activateApplication();
    host_.changeWindowCount(true);
}

void InformationWindows::showAboutVynDesk() {
    delete menuAboutWindow_.data();
    menuAboutWindow_ = new AboutVynDesk(*this, settings_, host_);
    menuAboutWindow_->awakeFromNib();
    menuAboutWindow_->show();
    menuAboutWindow_->raise();
    menuAboutWindow_->activateWindow();
}

void InformationWindows::showAboutPopup() {
    if (!aboutPopup_) {
        aboutPopup_ = new MTAboutLoomWireWindowController(*this, host_);
        aboutPopup_->awakeFromNib();
    }
    aboutPopup_->show();
    aboutPopup_->raise();
    host_.activateApplication();
}

void InformationWindows::showHelpPopup() {
    host_.openUrl(HelpPopupWindowController::getHelpURL(host_.helpBaseAddress()));
}

void InformationWindows::showLicenseInfoPopup() {
    if (!licenseWindow_) {
        licenseWindow_ = new LicenseInfoWindowController(host_);
        licenseWindow_->awakeFromNib();
    }
    licenseWindow_->displayLicenseInfo();
}

void InformationWindows::showOpenSourcePopup() {
    if (!openSourceWindow_) {
        openSourceWindow_ = new LicenseInfoWindowController(host_);
        openSourceWindow_->awakeFromNib();
    }
    openSourceWindow_->displayOpenSOurce();
}
