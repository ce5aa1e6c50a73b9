// The application's informational windows:
//
//   AboutVynDesk                    the about window (name, version, the two licence links)
//   MTAboutLoomWireWindowController the older about popup (version, copyright, licence link,
//                                   the update button)
//   HelpPopupWindowController       the help address for the user's language and country; the
//                                   page opens in the default browser (no web view here)
//   LicenseInfoWindowController     a window that shows one bundled licence document; links
//                                   open in the browser, and only http and https ones
//   LicenseField                    a label that opens the licence agreement when clicked
//   InformationWindows              keeps them: one about window, one older about popup, one
//                                   licence window per document
//
// What they need of the application core (window count, update check, the browser) comes
// through InformationWindowsHost. Threads: main thread.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>

class MTButton;
class QTextBrowser;
class Settings;

class InformationWindowsHost {
public:
    virtual ~InformationWindowsHost() = default;
    // The main controller's count of open application windows, moved up or down (never below
    // 0); answers the new count.
    virtual int changeWindowCount(bool up) {
        count_ = up ? count_ + 1 : (count_ < 1 ? count_ : count_ - 1);
        return count_;
    }
    virtual void activateApplication() {}
    virtual void openUrl(const QUrl&) {}
    // The help site's base address (a setting).
    virtual QString helpBaseAddress() const { return QStringLiteral("https://help.torvane.example"); }
    // The update check for the older about popup: `answer(true)` when a newer version is offered.
    // It must answer later, off the caller's stack or on it, but never block the main thread.
    virtual void checkUpdateForInformationPopUp(std::function<void(bool)> answer) { answer(false); }
    virtual void showCheckingUpdatePopup() {}
    virtual void showLatestUpdatePopup() {}
    // The shared offer of the newer version.
    virtual void showLiveUpdatePopup() {}
    virtual void setIsUpdateInMTAbout(bool) {}

private:
    int count_ = 0;
};

class InformationWindows;

class LicenseField : public QLabel {
    Q_OBJECT
public:
    LicenseField(InformationWindows& windows, QWidget* parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    InformationWindows& windows_;
};

class AboutVynDesk : public QWidget {
    Q_OBJECT
public:
    AboutVynDesk(InformationWindows& windows, Settings& settings, InformationWindowsHost& host);
    void awakeFromNib();

    QLabel* appNameLabel() const { return appNameLabel_; }
    QLabel* versionLabel() const { return versionLabel_; }
    QLabel* softwareLicenceAgreementText() const { return softwareLicenceAgreementText_; }
    QLabel* openSourceLicenceText() const { return openSourceLicenceText_; }
    void didClickSoftwareLicese();
    void didClickOpenSource();

protected:
    // windowShouldClose: closes, hides the Dock icon again and counts the window down.
    void closeEvent(QCloseEvent* event) override;

private:
    InformationWindows& windows_;
    Settings& settings_;
    InformationWindowsHost& host_;
    QLabel* logoImageView_ = nullptr;
    QLabel* appNameLabel_ = nullptr;
    QLabel* versionLabel_ = nullptr;
    QLabel* softwareLicenceAgreementText_ = nullptr;
    QLabel* openSourceLicenceText_ = nullptr;
};

class MTAboutLoomWireWindowController : public QWidget {
    Q_OBJECT
public:
    MTAboutLoomWireWindowController(InformationWindows& windows, InformationWindowsHost& host);
    ~MTAboutLoomWireWindowController() override;
    void awakeFromNib();

    void didClickClosebutton();
    void didClickInfo();
    // Shows the checking popup and asks for the update check; the answer arrives later.
    void didClickUpdateButton();
    bool updateMode() const { return updateMode_; }
    bool isCheckingForUpdate() const { return checking_; }
    bool isUpdateOnMTAbout() const { return isUpdateOnMTAbout_; }
    void setIsUpdateOnMTAbout(bool v) { isUpdateOnMTAbout_ = v; }

    QLabel* loomWireVersion() const { return loomWireVersion_; }
    QLabel* loomWireCopyRightString() const { return loomWireCopyRightString_; }
    LicenseField* txtInfo() const { return txtInfo_; }
    MTButton* btnUpdate() const { return btnUpdate_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void updateCheckAnswered(bool newer);

    InformationWindows& windows_;
    InformationWindowsHost& host_;
    QLabel* loomWireVersion_ = nullptr;
    MTButton* btnClose_ = nullptr;
    LicenseField* txtInfo_ = nullptr;
    QLabel* loomWireCopyRightString_ = nullptr;
    QLabel* reservedText_ = nullptr;
    MTButton* btnUpdate_ = nullptr;
    bool updateMode_ = false;
    bool isUpdateOnMTAbout_ = false;
    bool checking_ = false;
    // Cleared when the popup goes: a late answer finds it and does nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class HelpPopupWindowController {
public:
    // The help folder for a localisation ("zh-Hant", "pt", ...) and the locale's country code.
    static QString helpFolder(const QString& localization, const QString& country);
    // base + "/loomwire/mac/" + folder + "/start_here.html".
    static QUrl helpURL(const QString& base, const QString& localization, const QString& country);
    // For the user: the bundle's first preferred localisation and the current locale's country.
    static QUrl getHelpURL(const QString& base);
};

class LicenseInfoWindowController : public QWidget {
    Q_OBJECT
public:
    enum class Document { LicenseAgreement, OpenSource };
    static QString resourcePath(Document document);

    LicenseInfoWindowController(InformationWindowsHost& host);
    void awakeFromNib();
    void displayLicenseInfo();
    void displayOpenSOurce();
    QTextBrowser* webView() const { return webView_; }
    // How many times a document was loaded (each display loads it again).
    int loadCount() const { return loadCount_; }

private:
    void display(const QString& title, Document document);
    void linkClicked(const QUrl& url);

    InformationWindowsHost& host_;
    QTextBrowser* webView_ = nullptr;
    MTButton* confirmButton_ = nullptr;
    int loadCount_ = 0;
};

class InformationWindows : public QObject {
    Q_OBJECT
public:
    InformationWindows(Settings& settings, InformationWindowsHost& host, QObject* parent = nullptr);
    ~InformationWindows() override;

    // The main window controller's about window: created on first use and kept; opening a
    // hidden one counts it up, a visible one is only brought front.
    void showAboutUI();
    // The application menu's own about window (made anew, shown, brought front).
    void showAboutVynDesk();
    // The older about popup: one at a time, brought front; the application is activated.
    void showAboutPopup();
    // The help start page for the user, in the browser.
    void showHelpPopup();
    void showLicenseInfoPopup();
    void showOpenSourcePopup();

    AboutVynDesk* aboutWindow() const { return aboutWindow_; }
    MTAboutLoomWireWindowController* aboutPopup() const { return aboutPopup_; }
    LicenseInfoWindowController* licenseWindow() const { return licenseWindow_; }
    LicenseInfoWindowController* openSourceWindow() const { return openSourceWindow_; }

private:
    Settings& settings_;
    InformationWindowsHost& host_;
    QPointer<AboutVynDesk> aboutWindow_;
    QPointer<AboutVynDesk> menuAboutWindow_;
    QPointer<MTAboutLoomWireWindowController> aboutPopup_;
    QPointer<LicenseInfoWindowController> licenseWindow_;
    QPointer<LicenseInfoWindowController> openSourceWindow_;
};
