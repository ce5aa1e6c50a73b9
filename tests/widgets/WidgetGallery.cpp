// The widget gallery: every widget of the kit in every state, in one window, for reviewing the
// look. With --screenshot <file> it waits until the window is on screen, reads the window's
// pixels back from the display server, saves them and checks that the kit's blue shows.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QStandardItemModel>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>
#include <cstdio>
#include <functional>

#include "widgets/AnimationViews.h"
#include "widgets/LoomWireViewBase.h"
#include "widgets/MTButton.h"
#include "widgets/MTCheckBox.h"
#include "widgets/MTTabelView.h"
#include "widgets/SkinImage.h"
#include "widgets/TLTextView.h"

namespace {

const char* const kStates[] = {"normal", "over", "pressed", "selected", "disabled"};

QWidget* button(std::unique_ptr<MTButtonCell> cell, int state, QSize size, const QString& title = {}) {
    auto* b = new MTButton;
    b->setFixedSize(size);
    cell->setTitle(title);
    b->setCell(std::move(cell));
    b->setCellState(state);
    b->setToolTip(kStates[std::clamp(state, 0, 4)]);
    return b;
}

// One row per state of a family: `make(type)` for every type, in the given state.
QGroupBox* family(const QString& title, int types, int states, QSize size,
                  const std::function<std::unique_ptr<MTButtonCell>(int type)>& make,
                  const QString& label = {}) {
    auto* box = new QGroupBox(title);
    auto* grid = new QGridLayout(box);
    grid->setSpacing(3);
    for (int s = 0; s < states; ++s) {
        grid->addWidget(new QLabel(kStates[s]), s, 0);
        for (int t = 0; t < types; ++t) {
            grid->addWidget(button(make(t), s, size, label), s, t + 1);
        }
    }
    return box;
}

template <typename Cell, typename Setter>
std::function<std::unique_ptr<MTButtonCell>(int)> typed(Setter set) {
    return [set](int type) {
        auto cell = std::make_unique<Cell>();
        ((*cell).*set)(type);
        return std::unique_ptr<MTButtonCell>(std::move(cell));
    };
}

QWidget* buttonsPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* icons = new QHBoxLayout;
    icons->addWidget(
        family("Toolbar", 8, 5, {24, 24}, typed<MTToolbarButtonCell>(&MTToolbarButtonCell::setToolBarType)));
    icons->addWidget(family("Function", 2, 5, {24, 24},
                            typed<MTFunctionButtonCell>(&MTFunctionButtonCell::setFunctionType)));
    icons->addWidget(
        family("Control", 7, 5, {16, 16}, typed<MTControlButtonCell>(&MTControlButtonCell::setControlType)));
    layout->addLayout(icons);
    layout->addWidget(family("Dash board", 24, 5, {24, 24},
                             typed<MTDashBoardButtonCell>(&MTDashBoardButtonCell::setDashBoardType)));

    auto* text = new QHBoxLayout;
    text->addWidget(family("Setting (tab, bordered, drop-down)", 3, 5, {110, 28},
                           typed<MTSettingButtonCell>(&MTSettingButtonCell::setSettingButtonType),
                           "Setting"));
    text->addWidget(family("Round rect (blue, white-silver)", 2, 5, {90, 28},
                           typed<MTRoundRectButtonCell>(&MTRoundRectButtonCell::setRoundRectType), "OK"));
    auto plain = [](auto make) { return [make](int) { return make(); }; };
    text->addWidget(family("Title tab", 1, 5, {90, 30},
                           plain([] { return std::make_unique<SettingDashTitleButtonCell>(); }), "General"));
    text->addWidget(family("Clear", 1, 5, {70, 20},
                           plain([] { return std::make_unique<MTClearButtonCell>(); }), "Clear"));
    text->addWidget(family("Gradient", 1, 5, {90, 30},
                           plain([] { return std::make_unique<MTGradientRectButton>(); }), "Connect"));
    text->addWidget(family("Hotspot", 1, 5, {90, 30},
                           plain([] { return std::make_unique<CustomHotspotButtonCell>(); }), "Enable"));
    text->addWidget(family("Drop box", 1, 5, {100, 30},
                           plain([] { return std::make_unique<DropBoxButtonCell>(); }), "Galaxy"));
    layout->addLayout(text);
    return page;
}

QWidget* togglesPage() {
    auto* box = new QGroupBox("Check boxes, radios, switches");
    auto* grid = new QGridLayout(box);
    grid->setHorizontalSpacing(8);
    const char* const boxStates[] = {"normal", "over", "pressed", "disabled"};
    for (int s = 0; s < 4; ++s) {
        for (int checked = 0; checked < 2; ++checked) {
            auto* check = new MTCheckBox;
            check->setText(QStringLiteral("%1 %2").arg(checked ? "on" : "off", boxStates[s]));
            check->setFixedSize(130, 18);
            check->setChecked(checked);
            check->setCheckBoxState(s);
            grid->addWidget(check, checked, s);
        }
    }
    for (int enabled = 0; enabled < 2; ++enabled) {
        auto* matrix = new MTMatrix;
        matrix->addRow("USB");
        matrix->addRow("Wi-Fi");
        matrix->addRow("Hotspot");
        matrix->selectCellAtRow(1);
        matrix->setEnabled(enabled);
        if (enabled) {
            matrix->cellAtRow(0)->setRadioButtonState(1);
        }
        matrix->setFixedSize(120, 66);
        grid->addWidget(matrix, 2, enabled);
    }
    for (int on = 0; on < 2; ++on) {
        auto* radio = new STRadioButton;
        radio->setText(on ? "Selected" : "Not selected");
        radio->cell()->setSettingRadioState(on);
        radio->setFixedSize(130, 20);
        grid->addWidget(radio, 2, 2 + on);
    }
    const struct {
        bool wifi;
        bool enabled;
    } switches[] = {{false, true}, {true, true}, {true, false}};
    for (int i = 0; i < 3; ++i) {
        auto* sw = new MTSwitch;
        sw->setFixedSize(60, 26);
        sw->setEnabled(switches[i].enabled);
        sw->refreshStateToWiFi(switches[i].wifi);
        grid->addWidget(sw, 3, i);
    }
    return box;
}

QWidget* skinsPage() {
    auto* box = new QGroupBox("Skins, bars, arrows, lines");
    auto* grid = new QGridLayout(box);
    const char* const bases[] = {"dash_frame",    "dash_title_frame", "dashboard_drop_bg",
                                 "call_popup_bg", "btn_bg_nor",       "dashboard_music_bg"};
    int column = 0;
    for (const char* base : bases) {
        auto* view = new LoomWireViewBase;
        view->setFixedSize(100, 56);
        view->awakeFromNib();
        view->setBorderWithImageFileName(base);
        grid->addWidget(view, 0, column);
        grid->addWidget(new QLabel(base), 1, column++);
    }
    auto* drop = new DropBoxView;
    drop->setFixedSize(100, 56);
    drop->setBorderWithImageFileName("dashboard_drop_bg");
    grid->addWidget(drop, 0, column);
    grid->addWidget(new QLabel("drop box"), 1, column);
    const char* const bars[] = {"btn_blue_n", "btn_blue_p", "btn_whitesilver_n", "dropdown_bg_nor"};
    column = 0;
    for (const char* bar : bars) {
        auto* view = new LoomWireSubViewBase;
        view->setFixedSize(100, 28);
        view->setBackgroundWithImage(bar, false);
        grid->addWidget(view, 2, column++);
    }
    auto* arrows = new QHBoxLayout;
    for (QWidget* arrow :
         {static_cast<QWidget*>(new LeftArrowView), static_cast<QWidget*>(new RightArrowView),
          static_cast<QWidget*>(new BottomArrowView)}) {
        arrow->setFixedSize(24, 24);
        arrows->addWidget(arrow);
    }
    for (QWidget* line :
         {static_cast<QWidget*>(new ItemLineView), static_cast<QWidget*>(new HorizontalLineView),
          static_cast<QWidget*>(new LineSeperatorView)}) {
        line->setFixedSize(60, 2);
        arrows->addWidget(line);
    }
    auto* colour = new ColorChangeView;
    colour->setBgColor(QColor(73, 220, 209));
    colour->setFixedSize(40, 20);
    arrows->addWidget(colour);
    grid->addLayout(arrows, 3, 0, 1, 7);
    return box;
}

QWidget* liveAndTextPage() {
    auto* box = new QGroupBox("Animations, transforms, text, tables, sliders");
    auto* row = new QHBoxLayout(box);
    auto* sequence = new TLKSequenceImageView;
    sequence->setFixedSize(120, 90);
    sequence->loadingSequenceImagesWithFileNameAndQuantityAndDurationHidden("first_launch_img_wifi_01", 28,
                                                                            2.0, false);
    sequence->startCycling();
    row->addWidget(sequence);
    auto* cycling = new CyclingImageView;
    cycling->setFixedSize(16, 16);
    cycling->startCycling("vyn_live_connecting_");
    row->addWidget(cycling);
    auto* loading = new CyclingImageView;
    loading->setFixedSize(16, 16);
    loading->startCycling("Loading_connecting_00");
    row->addWidget(loading);
    const QImage wifi = SkinImage::named("first_launch_img_wifi_28");
    auto* turned = new QLabel;
    turned->setPixmap(QPixmap::fromImage(ImageTransforms::rotateCapturedImageWithDegree(wifi, 90)));
    row->addWidget(turned);
    auto* cropped = new QLabel;
    cropped->setPixmap(QPixmap::fromImage(ImageTransforms::imageFromRect(wifi, QRectF(20, 0, 80, 60))));
    row->addWidget(cropped);

    auto* texts = new QVBoxLayout;
    auto* links = new TLTextView;
    links->setFixedSize(260, 60);
    links->setPlainText(
        "Reply at https://example.com/reply?id=7. Not a link: ftp://example.com <b>plain</b>");
    links->detectAndAddLinks();
    texts->addWidget(links);
    auto* phrases = new HVTextView;
    phrases->setFixedSize(260, 40);
    phrases->setPlainText("Software License Agreement\nOpen source license");
    phrases->detectPhrase();
    texts->addWidget(phrases);
    auto* field = new MTTextField;
    field->setFixedWidth(260);
    field->setStringValue("Captured images go to ~/Downloads");
    texts->addWidget(field);
    auto* dim = new MTTextField;
    dim->setIsDimText(true);
    dim->setStringValue("Dimmed description");
    texts->addWidget(dim);
    row->addLayout(texts);

    auto* table = new MTTabelView;
    auto* model = new QStandardItemModel(4, 1, table);
    for (int r = 0; r < 4; ++r) {
        model->setItem(r, new QStandardItem(QStringLiteral("Shortcut %1").arg(r + 1)));
    }
    table->setModel(model);
    table->setFixedSize(180, 130);
    row->addWidget(table);
    auto* vertical = new LoomWireSliderViewBase(Qt::Vertical);
    vertical->setRange(0, 100);
    vertical->setValue(70);
    vertical->setFixedSize(24, 110);
    row->addWidget(vertical);
    auto* horizontal = new LoomWireSliderViewBase(Qt::Horizontal);
    horizontal->setRange(0, 100);
    horizontal->setValue(30);
    horizontal->setFixedSize(120, 24);
    row->addWidget(horizontal);
    return box;
}

// True when the picture holds the kit's normal blue somewhere.
bool showsKitBlue(const QImage& image) {
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - 44) < 4 && std::abs(c.green() - 163) < 4 && std::abs(c.blue() - 225) < 4) {
                return true;
            }
        }
    }
    return false;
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
    QWidget window;
    window.setWindowTitle("Torvane Vyn widget gallery");
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(250, 250, 250));
    window.setPalette(palette);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(buttonsPage());
    auto* middle = new QHBoxLayout;
    middle->addWidget(togglesPage());
    middle->addWidget(skinsPage());
    layout->addLayout(middle);
    layout->addWidget(liveAndTextPage());
    window.move(0, 0);
    window.show();
    if (screenshot.isEmpty()) {
        return app.exec();
    }
    if (!QTest::qWaitForWindowExposed(&window, 30000)) {
        std::fprintf(stderr, "the gallery window was never exposed\n");
        return 1;
    }
    window.repaint();
    QCoreApplication::processEvents();
    const QImage shot = window.screen()->grabWindow(window.winId()).toImage();
    QDir().mkpath(QFileInfo(screenshot).absolutePath());
    if (shot.isNull() || !shot.save(screenshot, "PNG")) {
        std::fprintf(stderr, "cannot save %s\n", qPrintable(screenshot));
        return 1;
    }
    std::printf("gallery %dx%d saved to %s\n", shot.width(), shot.height(), qPrintable(screenshot));
    if (!showsKitBlue(shot)) {
        std::fprintf(stderr, "the screenshot shows none of the kit's images\n");
        return 1;
    }
    return 0;
}
