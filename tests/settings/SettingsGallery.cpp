// The settings gallery: the older settings windows that no menu opens (the tabbed settings window
// on each of its pages, the preferences popup, the function-key popup and its sheet, the
// keyboard/mouse shortcut window, the add-shortcut window with its list open, the resolution
// slider and the audio-path list), each shown on the screen with sample data. With --screenshot
// each window's pixels are read back from the X server and laid side by side into one picture,
// kept for review; without it the windows stay open to be tried by hand.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <cstdio>

#include "settings/AddShortcutWindowController.h"
#include "settings/KeyboardMouseWindowController.h"
#include "settings/PreferencesWindowController.h"
#include "settings/ResolutionSliderCell.h"
#include "settings/SettingsWindowController.h"

namespace {

// A connected, paired phone with two blocked apps.
struct SampleServices : SettingsServices {
    std::optional<QVariantMap> connectionRecord() override {
        return QVariantMap{{"modelName", "SM-SIM"},
                           {"userFriendlyDisplayName", "Simulated Phone"},
                           {"srcWfdSupport", 1},
                           {"ptlType", 1}};
    }
    bool isWifiConnection() override { return true; }
    int mainState() override { return 1; }
    QString connectedDeviceName() override { return QStringLiteral("Simulated Phone"); }
    bool isCryptoPPShouldGenerated() override { return true; }
    QString passKey() override { return QStringLiteral("042137"); }
    bool isSupportAudioPathChange() override { return true; }
    QVariantList listBlockNotificationApps() override {
        QVariantList apps;
        for (const auto& [name, colour] :
             {std::pair{"Messages", Qt::darkGreen}, std::pair{"Calendar", Qt::darkBlue}}) {
            QImage icon(24, 24, QImage::Format_ARGB32);
            icon.fill(colour);
            apps << QVariantMap{
                {"APP_NAME", name}, {"APP_ICON", icon}, {"APP_PACKAGE", QString("com.example.") + name}};
        }
        return apps;
    }
};

struct Shot {
    QString title;
    QImage image;
};

bool expose(QWidget* window) {
    window->show();
    window->raise();
    return QTest::qWaitForWindowExposed(window, 30000);
}

QImage grab(QWidget* window) {
    window->repaint();
    QCoreApplication::processEvents();
    return window->screen()->grabWindow(window->winId()).toImage();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QString screenshot;
    for (int i = 1; i + 1 < argc; ++i) {
        if (QString::fromLocal8Bit(argv[i]) == "--screenshot") {
            screenshot = QString::fromLocal8Bit(argv[i + 1]);
        }
    }
    QTemporaryDir dir;
    Settings settings(dir.filePath(QStringLiteral("settings.conf")));
    settings.setValue("PreferenceSettingsCapturedImagePath", dir.path());
    FunctionKeyShortcutStore::updateHotKeysWithRecorValue(
        ShortcutRecord{{"F1", 158}, {"F3", 115}, {"F5", 172}}, settings);
    ShortCutRecorderStore::getDefaultShortCut(false, settings);
    SampleServices services;

    std::vector<Shot> shots;
    bool exposed = true;
    const auto take = [&](const QString& title, QWidget* window) {
        exposed = expose(window) && exposed;
        if (!screenshot.isEmpty()) {
            shots.push_back({title, grab(window)});
        }
    };

    SettingsWindowController tabbed(settings, services);
    tabbed.ShowSettingsWindow();
    tabbed.window()->setWindowOpacity(1.0);
    tabbed.window()->move(0, 0);
    for (int page = 0; page < 3; ++page) {
        tabbed.setSettingViewID(page);
        tabbed.showSettingsViewWithTabID();
        take(QStringLiteral("Tabbed settings, page %1").arg(page), tabbed.window());
    }
    tabbed.GeneralView()->selectPathClick();
    if (QWidget* list = tabbed.GeneralView()->dropPathListWindow()) {
        take(QStringLiteral("Audio path list"), list);
    }

    PreferencesWindowController preferences(settings, services);
    preferences.window()->move(400, 0);
    take(QStringLiteral("Preferences"), preferences.window());
    ShortcutRecord pending{{"F2", 73}, {"F4", 114}};
    SettingPopup functionKeys(pending);
    functionKeys.move(800, 0);
    take(QStringLiteral("Function-key popup"), &functionKeys);
    functionKeys.addDefaultShortcut();
    take(QStringLiteral("Function-key sheet"), functionKeys.sheet());

    ShortcutRecord record = FunctionKeyShortcutStore::getHotKeyRegistered(settings);
    KeyboardMouseWindowController shortcuts(settings, record);
    shortcuts.showWindow();
    shortcuts.window()->setWindowOpacity(1.0);
    shortcuts.window()->move(0, 560);
    take(QStringLiteral("Keyboard and mouse shortcuts"), shortcuts.window());
    shortcuts.Addkeyboard();
    if (AddShortcutWindowController* add = shortcuts.shortCutController()) {
        add->window()->setWindowOpacity(1.0);
        add->dropDownListeItemClick();
        take(QStringLiteral("Add shortcut"), add->window());
    }

    QWidget sliderWindow;
    auto* slider = new ResolutionSliderCell(&sliderWindow);
    slider->setGeometry(20, 10, 30, 110);
    slider->setValue(2);
    sliderWindow.resize(80, 130);
    sliderWindow.move(800, 560);
    take(QStringLiteral("Resolution slider"), &sliderWindow);

    if (screenshot.isEmpty()) {
        return app.exec();
    }
    if (!exposed) {
        std::fprintf(stderr, "a window was never exposed\n");
        return 1;
    }
    // Side by side in rows, each under its title.
    const int gap = 12;
    const int rowWidth = 1400;
    int x = gap, y = gap, rowHeight = 0, width = 0;
    std::vector<QPoint> places;
    for (const Shot& s : shots) {
        if (x + s.image.width() > rowWidth && x > gap) {
            x = gap;
            y += rowHeight + gap;
            rowHeight = 0;
        }
        places.emplace_back(x, y);
        x += s.image.width() + gap;
        width = std::max(width, x);
        rowHeight = std::max(rowHeight, s.image.height() + 20);
    }
    QImage sheet(width, y + rowHeight + gap, QImage::Format_RGB32);
    sheet.fill(QColor(200, 200, 200));
    QPainter painter(&sheet);
    for (size_t i = 0; i < shots.size(); ++i) {
        if (shots[i].image.isNull()) {
            std::fprintf(stderr, "no pixels for %s\n", qPrintable(shots[i].title));
            return 1;
        }
        painter.drawText(places[i] + QPoint(0, 14), shots[i].title);
        painter.drawImage(places[i] + QPoint(0, 20), shots[i].image);
    }
    painter.end();
    QDir().mkpath(QFileInfo(screenshot).absolutePath());
    if (!sheet.save(screenshot, "PNG")) {
        std::fprintf(stderr, "cannot save %s\n", qPrintable(screenshot));
        return 1;
    }
    std::printf("settings gallery %dx%d (%zu windows) saved to %s\n", sheet.width(), sheet.height(),
                shots.size(), qPrintable(screenshot));
    return 0;
}
