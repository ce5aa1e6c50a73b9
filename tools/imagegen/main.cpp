// Draws the application's images: the widget kit's button states, skins, check boxes, radios, the
// switch, arrows and the animation frames, each at 1x ("name.png") and 2x ("name@2x.png"); the
// phone-screen window's and the status item's fixed-size images (PixelCanvas.h); and writes a Qt
// resource list that puts them all under ":/bundle/images/". Everything is painted with QPainter
// from the tables below, so the images are reproducible and share one flat style: a light
// rounded plate with a dark glyph at rest, a blue glyph when hovered, white on blue when pressed,
// white on dark blue when selected, pale grey when disabled.
//
//   tv_imagegen <output folder> <qrc file>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QTextStream>
#include <QtMath>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

#include "PixelCanvas.h"

namespace {

// One look of an icon: the plate behind the glyph and the glyph's colour.
struct Look {
    QColor plate;
    QColor glyph;
};

const QColor kClear(0, 0, 0, 0);
const QColor kInk(68, 68, 68);
const QColor kBlue(44, 163, 225);
const QColor kPressBlue(22, 107, 151);
const QColor kLightBlue(212, 238, 255);
const QColor kRest(237, 237, 237);
const QColor kDisabledPlate(247, 247, 247);
const QColor kDisabledInk(195, 195, 195);
const QColor kSelected(9, 154, 242);
const QColor kLoaded(237, 255, 254);
const QColor kWhite(255, 255, 255);

// Looks by state word. Every state has its own plate colour, so a sampled pixel tells them apart.
const std::map<QString, Look> kLooks = {
    {"nor", {kRest, kInk}},
    {"over", {kLightBlue, kBlue}},
    {"press", {kBlue, kWhite}},
    {"sel", {kPressBlue, kWhite}},
    {"activate", {kSelected, kWhite}},
    {"disable", {kDisabledPlate, kDisabledInk}},
    {"after_loaded", {kLoaded, kPressBlue}},
};

using Painter = std::function<void(QPainter&, QSizeF)>;

struct Generated {
    QString name;
    QSize size;  // at 1x
    Painter paint;
};

std::vector<Generated> gImages;

void add(const QString& name, QSize size, Painter paint) {
    gImages.push_back({name, size, std::move(paint)});
}

QPen inkPen(const QColor& c, qreal width) {
    QPen pen(c, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// --- glyphs, drawn in a unit square (0..1) scaled to the icon -------------------------------

using Glyph = std::function<void(QPainter&, const QColor&)>;

void line(QPainter& p, qreal x1, qreal y1, qreal x2, qreal y2) {
    p.drawLine(QPointF(x1, y1), QPointF(x2, y2));
}

void arrowHead(QPainter& p, QPointF tip, qreal angleDeg, qreal len) {
    const qreal a = qDegreesToRadians(angleDeg);
    for (qreal side : {-0.5, 0.5}) {
        const qreal b = a + M_PI + side;
        p.drawLine(tip, tip + QPointF(std::cos(b) * len, std::sin(b) * len));
    }
}

const std::map<QString, Glyph> kGlyphs = {
    {"close", [](QPainter& p, const QColor&) { line(p, .3, .3, .7, .7), line(p, .7, .3, .3, .7); }},
    {"plus", [](QPainter& p, const QColor&) { line(p, .5, .28, .5, .72), line(p, .28, .5, .72, .5); }},
    {"minimize", [](QPainter& p, const QColor&) { line(p, .28, .55, .72, .55); }},
    {"maximize", [](QPainter& p, const QColor&) { p.drawRect(QRectF(.3, .3, .4, .4)); }},
    {"chevron_down",
     [](QPainter& p, const QColor&) { line(p, .3, .42, .5, .62), line(p, .5, .62, .7, .42); }},
    {"chevron_up", [](QPainter& p, const QColor&) { line(p, .3, .58, .5, .38), line(p, .5, .38, .7, .58); }},
    {"text", [](QPainter& p, const QColor&) { line(p, .3, .3, .7, .3), line(p, .5, .3, .5, .72); }},
    {"keyboard",
     [](QPainter& p, const QColor&) {
         p.drawRoundedRect(QRectF(.2, .32, .6, .36), .05, .05);
         line(p, .33, .58, .67, .58);
     }},
    {"pin",
     [](QPainter& p, const QColor&) {
         p.drawEllipse(QPointF(.5, .38), .12, .12);
         line(p, .5, .5, .5, .76);
     }},
    {"rotate_left",
     [](QPainter& p, const QColor&) {
         p.drawArc(QRectF(.28, .28, .44, .44), 90 * 16, 270 * 16);
         arrowHead(p, QPointF(.5, .28), 180, .12);
     }},
    {"rotate_right",
     [](QPainter& p, const QColor&) {
         p.drawArc(QRectF(.28, .28, .44, .44), 90 * 16, -270 * 16);
         arrowHead(p, QPointF(.5, .28), 0, .12);
     }},
    {"camera",
     [](QPainter& p, const QColor&) {
         p.drawRoundedRect(QRectF(.22, .34, .56, .38), .05, .05);
         p.drawEllipse(QPointF(.5, .53), .1, .1);
     }},
    {"folder",
     [](QPainter& p, const QColor&) {
         QPainterPath path;
         path.moveTo(.22, .3), path.lineTo(.42, .3), path.lineTo(.48, .36), path.lineTo(.78, .36);
         path.lineTo(.78, .72), path.lineTo(.22, .72), path.closeSubpath();
         p.drawPath(path);
     }},
    {"link",
     [](QPainter& p, const QColor&) {
         p.drawRoundedRect(QRectF(.2, .4, .34, .2), .1, .1);
         p.drawRoundedRect(QRectF(.46, .4, .34, .2), .1, .1);
     }},
    {"two_screens",
     [](QPainter& p, const QColor&) {
         p.drawRect(QRectF(.22, .32, .24, .4));
         p.drawRect(QRectF(.54, .32, .24, .4));
     }},
    {"hotspot",
     [](QPainter& p, const QColor&) {
         p.drawEllipse(QPointF(.5, .62), .04, .04);
         p.drawArc(QRectF(.34, .46, .32, .32), 45 * 16, 90 * 16);
         p.drawArc(QRectF(.22, .34, .56, .56), 45 * 16, 90 * 16);
     }},
    {"dots",
     [](QPainter& p, const QColor&) {
         for (qreal x : {.32, .5, .68}) {
             p.drawPoint(QPointF(x, .5));
         }
     }},
    {"pencil", [](QPainter& p, const QColor&) { line(p, .32, .68, .68, .32), line(p, .3, .7, .38, .7); }},
    {"prev",
     [](QPainter& p, const QColor& c) {
         line(p, .32, .32, .32, .68);
         p.setBrush(c), p.drawPolygon(QPolygonF({{.68, .32}, {.68, .68}, {.4, .5}}));
     }},
    {"next",
     [](QPainter& p, const QColor& c) {
         line(p, .68, .32, .68, .68);
         p.setBrush(c), p.drawPolygon(QPolygonF({{.32, .32}, {.32, .68}, {.6, .5}}));
     }},
    {"play",
     [](QPainter& p, const QColor& c) {
         p.setBrush(c), p.drawPolygon(QPolygonF({{.38, .3}, {.38, .7}, {.7, .5}}));
     }},
    {"pause", [](QPainter& p, const QColor&) { line(p, .4, .32, .4, .68), line(p, .6, .32, .6, .68); }},
    {"volume",
     [](QPainter& p, const QColor& c) {
         p.setBrush(c),
             p.drawPolygon(QPolygonF({{.24, .42}, {.36, .42}, {.5, .3}, {.5, .7}, {.36, .58}, {.24, .58}}));
         p.setBrush(Qt::NoBrush), p.drawArc(QRectF(.46, .36, .28, .28), -60 * 16, 120 * 16);
     }},
    {"back",
     [](QPainter& p, const QColor&) { line(p, .7, .5, .3, .5), arrowHead(p, QPointF(.3, .5), 180, .16); }},
    {"call",
     [](QPainter& p, const QColor&) {
         p.drawArc(QRectF(.26, .26, .48, .48), 200 * 16, 140 * 16);
         line(p, .3, .62, .34, .7), line(p, .7, .62, .66, .7);
     }},
    {"reply",
     [](QPainter& p, const QColor&) {
         p.drawArc(QRectF(.3, .38, .44, .4), 0, 90 * 16);
         arrowHead(p, QPointF(.32, .38), 180, .12);
         line(p, .32, .38, .52, .38);
     }},
    {"phone", [](QPainter& p, const QColor&) { p.drawRoundedRect(QRectF(.36, .22, .28, .56), .05, .05); }},
    {"tablet", [](QPainter& p, const QColor&) { p.drawRoundedRect(QRectF(.24, .3, .52, .4), .05, .05); }},
    {"quick", [](QPainter& p, const QColor&) { line(p, .3, .38, .7, .38), line(p, .3, .62, .7, .62); }},
    {"block",
     [](QPainter& p, const QColor&) {
         p.drawEllipse(QPointF(.5, .5), .24, .24);
         line(p, .33, .67, .67, .33);
     }},
};

// An icon: a rounded plate of the state's colour with the glyph on it.
Painter icon(const QString& glyph, const Look& look) {
    return [glyph, look](QPainter& p, QSizeF size) {
        p.setPen(Qt::NoPen);
        p.setBrush(look.plate);
        p.drawRoundedRect(QRectF(QPointF(0, 0), size), size.width() * 0.2, size.height() * 0.2);
        p.scale(size.width(), size.height());
        p.setPen(inkPen(look.glyph, 0.09));
        p.setBrush(Qt::NoBrush);
        kGlyphs.at(glyph)(p, look.glyph);
    };
}

// Adds "<base><sep><word>" for each state word of a family.
void iconFamily(const QString& base, const QString& glyph, QSize size,
                const std::vector<std::pair<QString, QString>>& suffixToLook) {
    for (const auto& [suffix, look] : suffixToLook) {
        add(base + suffix, size, icon(glyph, kLooks.at(look)));
    }
}

// --- skins ---------------------------------------------------------------------------------

// Draws a whole panel and cuts it into pieces; `cuts` are the column (x) and row (y) borders in
// 1x units. Pieces are named by `names[row][column]` (empty: not written).
void cutSkin(const QString& base, QSize whole, std::vector<int> xs, std::vector<int> ys,
             std::vector<std::vector<QString>> names, Painter paint) {
    for (size_t r = 0; r + 1 < ys.size(); ++r) {
        for (size_t c = 0; c + 1 < xs.size(); ++c) {
            const QString& part = names[r][c];
            if (part.isEmpty()) {
                continue;
            }
            const QRect piece(xs[c], ys[r], xs[c + 1] - xs[c], ys[r + 1] - ys[r]);
            add(base + part, piece.size(), [whole, piece, paint](QPainter& p, QSizeF size) {
                const qreal scale = size.width() / piece.width();
                p.scale(scale, scale);
                p.translate(-piece.topLeft());
                paint(p, whole);
            });
        }
    }
}

Painter panel(QColor fill, QColor border, qreal radius) {
    return [=](QPainter& p, QSizeF size) {
        p.setPen(QPen(border, 1));
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), radius, radius);
    };
}

// Nine-part skin "<base>_01" .. "<base>_08" (corners and edges 10 x 10) and the base's header
// row "<base>_header_01" .. "_03" is not needed: a header skin is its own base.
void nineParts(const QString& base, QColor fill, QColor border) {
    cutSkin(base, QSize(30, 30), {0, 10, 20, 30}, {0, 10, 20, 30},
            {{"_01", "_02", "_03"}, {"_04", "", "_05"}, {"_06", "_07", "_08"}}, panel(fill, border, 6));
}

void threeParts(const QString& base, QSize whole, int cap, QColor fill, QColor border, qreal radius) {
    cutSkin(base, whole, {0, cap, whole.width() - cap, whole.width()}, {0, whole.height()},
            {{"_01", "_02", "_03"}}, panel(fill, border, radius));
}

void addSkins() {
    const QColor frame(210, 203, 203);
    nineParts("dash_frame", QColor(250, 250, 250), frame);
    nineParts("dash_title_frame", QColor(22, 107, 151), QColor(10, 103, 138));
    // The start window's top border: the same edge as its sides, lying down.
    add("dash_title_frame_04_top", QSize(10, 3),
        [](QPainter& p, QSizeF s) { p.fillRect(QRectF(QPointF(0, 0), s), QColor(10, 103, 138)); });
    nineParts("dashboard_drop_bg", kWhite, QColor(200, 200, 200));
    nineParts("call_popup_bg", QColor(247, 247, 247), frame);
    nineParts("btn_bg_nor", kWhite, QColor(195, 195, 195));
    nineParts("dashboard_music_bg", QColor(237, 237, 237), frame);

    // Round-rect text buttons: blue and white-silver, by state letter.
    const std::map<QString, std::pair<QColor, QColor>> blue = {{"n", {kBlue, kBlue}},
                                                               {"o", {QColor(59, 160, 191), kBlue}},
                                                               {"p", {kPressBlue, kPressBlue}},
                                                               {"d", {kDisabledInk, kDisabledInk}}};
    const std::map<QString, std::pair<QColor, QColor>> silver = {
        {"n", {kWhite, QColor(195, 195, 195)}},
        {"o", {QColor(237, 255, 254), kBlue}},
        {"p", {QColor(213, 213, 213), QColor(113, 113, 113)}},
        {"d", {kDisabledPlate, QColor(220, 220, 220)}}};
    for (const auto& [letter, colours] : blue) {
        threeParts("btn_blue_" + letter, QSize(15, 28), 5, colours.first, colours.second, 4);
    }
    for (const auto& [letter, colours] : silver) {
        threeParts("btn_whitesilver_" + letter, QSize(15, 28), 5, colours.first, colours.second, 4);
    }

    // Drop-down field: the right cap holds the chevron.
    for (const auto& [word, colours] :
         std::map<QString, std::pair<QColor, QColor>>{{"nor", {kWhite, QColor(195, 195, 195)}},
                                                      {"over", {kWhite, kBlue}},
                                                      {"press", {kPressBlue, kPressBlue}}}) {
        const QColor fill = colours.first;
        const QColor border = colours.second;
        const QColor ink = word == "press" ? kWhite : kInk;
        cutSkin("dropdown_bg_" + word, QSize(40, 24), {0, 8, 16, 40}, {0, 24}, {{"_01", "_02", "_03"}},
                [fill, border, ink](QPainter& p, QSizeF size) {
                    panel(fill, border, 4)(p, size);
                    p.setPen(inkPen(ink, 1.5));
                    line(p, 24, 10, 28, 14), line(p, 28, 14, 32, 10);
                });
    }

    // Title tabs: a pressed tab body and the underline bars of the dash title buttons.
    threeParts("dash_title_btn_press", QSize(12, 30), 4, QColor(212, 238, 255), QColor(212, 238, 255), 3);
    add("dash_title_btn_press", QSize(60, 3),
        [](QPainter& p, QSizeF s) { p.fillRect(QRectF(QPointF(), s), kPressBlue); });
    add("dash_title_btn_selected", QSize(60, 3),
        [](QPainter& p, QSizeF s) { p.fillRect(QRectF(QPointF(), s), kBlue); });

    // The pressed background of the plain custom button (caps "_02", middle "_01").
    cutSkin("btn_bg_press", QSize(15, 28), {0, 5, 10, 15}, {0, 28}, {{"_02.png", "_01.png", ""}},
            panel(kBlue, kPressBlue, 4));

    // Bubble popup arrows: left, right and bottom.
    auto triangle = [](QPolygonF points) {
        return [points](QPainter& p, QSizeF s) {
            p.scale(s.width(), s.height());
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(250, 250, 250));
            p.drawPolygon(points);
        };
    };
    add("bubble_popup_bg_06", QSize(12, 24), triangle({{1, 0}, {0, .5}, {1, 1}}));
    add("bubble_popup_bg_07", QSize(12, 24), triangle({{0, 0}, {1, .5}, {0, 1}}));
    add("bubble_popup_bg_10", QSize(24, 12), triangle({{0, 0}, {.5, 1}, {1, 0}}));

    // The notice icon of the popups: an orange disc with a white exclamation mark.
    add("popup_icon_orange", QSize(32, 32), [](QPainter& p, QSizeF s) {
        p.scale(s.width() / 32.0, s.height() / 32.0);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(245, 145, 32));
        p.drawEllipse(QRectF(1, 1, 30, 30));
        p.setPen(inkPen(kWhite, 3.5));
        line(p, 16, 8, 16, 18);
        p.drawPoint(QPointF(16, 24));
    });
    // The error icon of the transfer notices: a red disc with a white cross.
    add("popup_icon_error", QSize(32, 32), [](QPainter& p, QSizeF s) {
        p.scale(s.width() / 32.0, s.height() / 32.0);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(220, 60, 50));
        p.drawEllipse(QRectF(1, 1, 30, 30));
        p.setPen(inkPen(kWhite, 3.5));
        line(p, 10.5, 10.5, 21.5, 21.5);
        line(p, 21.5, 10.5, 10.5, 21.5);
    });
}

// --- two-state controls ----------------------------------------------------------------------

void addToggles() {
    // Check boxes: "setting_check_button_" + value word + ("" | "_" + state word).
    const std::map<QString, std::pair<QColor, QColor>> boxStates = {{"", {kWhite, QColor(150, 150, 150)}},
                                                                    {"_over", {kWhite, kBlue}},
                                                                    {"_press", {kLightBlue, kPressBlue}},
                                                                    {"_dis", {kDisabledPlate, kDisabledInk}}};
    for (const auto& [suffix, colours] : boxStates) {
        for (bool on : {false, true}) {
            const QColor border = colours.second;
            const QColor fill = on ? (suffix == "_dis" ? kDisabledInk : border) : colours.first;
            add(QString("setting_check_button_%1%2").arg(on ? "on" : "off", suffix), QSize(16, 16),
                [=](QPainter& p, QSizeF s) {
                    p.scale(s.width() / 16, s.height() / 16);
                    p.setPen(QPen(border, 1));
                    p.setBrush(fill);
                    p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 2.5, 2.5);
                    if (on) {
                        p.setPen(inkPen(kWhite, 2));
                        p.drawPolyline(QPolygonF({{4.5, 8}, {7, 10.5}, {11.5, 5.5}}));
                    }
                });
        }
    }

    // Radios of the matrix ("radio_off", "radio_on_over", ...) and of the settings pages.
    auto radio = [](bool on, QColor border, QColor dot) {
        return [=](QPainter& p, QSizeF s) {
            p.scale(s.width() / 16, s.height() / 16);
            p.setPen(QPen(border, 1));
            p.setBrush(kWhite);
            p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
            if (on) {
                p.setPen(Qt::NoPen);
                p.setBrush(dot);
                p.drawEllipse(QPointF(8, 8), 3.5, 3.5);
            }
        };
    };
    for (const auto& [suffix, border] :
         std::map<QString, QColor>{{"", QColor(150, 150, 150)}, {"_over", kBlue}, {"_dis", kDisabledInk}}) {
        add("radio_off" + suffix, QSize(16, 16), radio(false, border, border));
        add("radio_on" + suffix, QSize(16, 16), radio(true, border, suffix == "_dis" ? kDisabledInk : kBlue));
    }
    add("setting_radio_on.png", QSize(16, 16), radio(true, kBlue, kBlue));
    add("setting_radio_off.png", QSize(16, 16), radio(false, QColor(150, 150, 150), kBlue));

    // The switch: its track and the knob (enabled "switch_on", disabled "switch_off").
    add("switch_bg", QSize(60, 26), [](QPainter& p, QSizeF s) {
        p.scale(s.width() / 60, s.height() / 26);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(213, 213, 213));
        p.drawRoundedRect(QRectF(0, 3, 60, 20), 10, 10);
    });
    for (const auto& [name, colour] :
         std::map<QString, QColor>{{"switch_on", kBlue}, {"switch_off", kDisabledInk}}) {
        // Copied by an init-capture: clang 14 cannot capture a structured binding by name.
        add(name, QSize(26, 26), [colour = colour](QPainter& p, QSizeF s) {
            p.scale(s.width() / 26, s.height() / 26);
            p.setPen(QPen(kWhite, 2));
            p.setBrush(colour);
            p.drawEllipse(QPointF(13, 13), 12, 12);
        });
    }

    // The small clear icon with a text beside it.
    for (const auto& [word, colour] : std::map<QString, QColor>{{"nor", QColor(25, 121, 171)},
                                                                {"over", QColor(83, 249, 236)},
                                                                {"press", QColor(11, 117, 156)}}) {
        add("sub_title_icon_clear_" + word, QSize(13, 15), [colour = colour](QPainter& p, QSizeF s) {
            p.scale(s.width() / 13, s.height() / 15);
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawEllipse(QPointF(6.5, 7.5), 6, 6);
            p.setPen(inkPen(kWhite, 1.5));
            line(p, 4, 5, 9, 10), line(p, 9, 5, 4, 10);
        });
    }
}

// --- image buttons -------------------------------------------------------------------------

void addButtons() {
    using Suffixes = std::vector<std::pair<QString, QString>>;
    // Function cells: base + "_" + nor/over/press/activate.
    const Suffixes function = {
        {"_nor", "nor"}, {"_over", "over"}, {"_press", "press"}, {"_activate", "activate"}};
    iconFamily("ptl_hotspot", "hotspot", QSize(24, 24), function);
    iconFamily("list_icon_close", "close", QSize(24, 24), function);

    // Window control cells: base + "_" + nor/over/press; "ptl_opentool" also with "_up".
    const Suffixes control = {{"_nor", "nor"}, {"_over", "over"}, {"_press", "press"}};
    const std::vector<std::pair<QString, QString>> controls = {{"ptl_opentool", "chevron_down"},
                                                               {"ptl_minimize", "minimize"},
                                                               {"ptl_maximize", "maximize"},
                                                               {"win_btn_close", "close"},
                                                               {"ptl_text_input", "text"}};
    for (const auto& [base, glyph] : controls) {
        iconFamily(base, glyph, QSize(16, 16), control);
    }
    iconFamily("ptl_opentool", "chevron_up", QSize(16, 16),
               {{"_nor_up", "nor"}, {"_over_up", "over"}, {"_press_up", "press"}});

    // Toolbar cells: the base alone for the normal state.
    const Suffixes toolbar = {
        {"", "nor"}, {"_over", "over"}, {"_press", "press"}, {"_sel", "sel"}, {"_disable", "disable"}};
    const std::vector<std::pair<QString, QString>> tools = {
        {"skin_icon_kms", "keyboard"},          {"skin_icon_alwayson", "pin"},
        {"skin_icon_rotate_le", "rotate_left"}, {"skin_icon_rotate_ri", "rotate_right"},
        {"skin_icon_capture", "camera"},        {"skin_icon_folder", "folder"},
        {"skin_icon_sendurl", "link"},          {"skin_icon_symmetric_screen", "two_screens"}};
    for (const auto& [base, glyph] : tools) {
        iconFamily(base, glyph, QSize(24, 24), toolbar);
    }

    // Dash-board cells: base + "_nor" ... "_disable".
    const Suffixes dash = {
        {"_nor", "nor"}, {"_over", "over"}, {"_press", "press"}, {"_sel", "sel"}, {"_disable", "disable"}};
    const std::vector<std::tuple<QString, QString, int>> dashboard = {
        {"dash_btn_more", "dots", 24},
        {"dash_btn_minimize", "minimize", 24},
        {"dash_btn_close", "close", 24},
        {"noti_icon_close", "close", 16},
        {"noti_icon_minimize", "minimize", 16},
        {"ptl_quick_btn", "quick", 24},
        {"ptl_quick_r_btn", "quick", 24},
        {"app_bar_icon_phone_mirroring", "phone", 32},
        {"app_bar_icon_tablet_mirroring", "tablet", 32},
        {"dash_btn_edit", "pencil", 24},
        {"dashboard_tips_icon_close", "close", 16},
        {"music_btn_close", "close", 16},
        {"music_icon_prev", "prev", 24},
        {"music_icon_play", "play", 24},
        {"music_icon_pause", "pause", 24},
        {"music_icon_next", "next", 24},
        {"music_icon_volume", "volume", 24},
        {"call_icon_back", "back", 24},
        {"Dashboard_noti_call", "call", 24},
        {"dashboard_noti_reply", "reply", 24},
        {"call_icon_close", "close", 24},
        {"dashboard_expand_down", "chevron_down", 16},
        {"dashboard_expand_up", "chevron_up", 16},
    };
    for (const auto& [base, glyph, side] : dashboard) {
        iconFamily(base, glyph, QSize(side, side), dash);
    }
    // The default favourites' tiles: the add tile, file transfer, and the phone's music and
    // gallery apps before the phone has sent their own icons.
    iconFamily("dashboard_file_transferor", "folder", QSize(32, 32), dash);
    const std::vector<std::pair<QString, QString>> favourites = {{"app_bar_icon_add", "plus"},
                                                                 {"app_favorite_icon_music", "play"},
                                                                 {"app_favorite_icon_gallery", "camera"}};
    for (const auto& [base, glyph] : favourites) {
        iconFamily(base, glyph, QSize(32, 32), {{"", "nor"}});
    }
    for (const QString base : {"app_bar_icon_phone_mirroring", "app_bar_icon_tablet_mirroring"}) {
        iconFamily(base, base.contains("phone") ? "phone" : "tablet", QSize(32, 32),
                   {{"_after_loaded", "after_loaded"}});
    }
}

// --- animation frames ------------------------------------------------------------------------

// A ring with a bright arc that has turned `phase` of a full turn.
Painter spinner(qreal phase, QColor track, QColor arc, qreal width) {
    return [=](QPainter& p, QSizeF s) {
        p.scale(s.width(), s.height());
        const QRectF ring(width / 2 + .05, width / 2 + .05, 1 - width - .1, 1 - width - .1);
        p.setPen(inkPen(track, width));
        p.drawEllipse(ring);
        p.setPen(inkPen(arc, width));
        p.drawArc(ring, int(90 * 16 - phase * 360 * 16), -100 * 16);
    };
}

// The connecting animation ("vyn_live_connecting_NNN") and the phone window's close button
// ("ptl_close_*") are drawn with the phone screen's images (PhoneScreenImages.cpp).
void addAnimations() {
    // The plate behind that animation while a phone is being prepared: a pale disc.
    add("vyn_live_connecting_bg", QSize(96, 96), [](QPainter& p, QSizeF s) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(240, 248, 255));
        p.drawEllipse(QRectF(QPointF(0, 0), s));
    });
    for (int i = 257; i <= 392; ++i) {
        const qreal phase = (i - 257) / 136.0;
        add(QString("Loading_00%1").arg(i), QSize(32, 32), spinner(phase, QColor(237, 237, 237), kBlue, .14));
        add(QString("Loading_connecting_00%1").arg(i), QSize(32, 32),
            spinner(phase, QColor(212, 238, 255), kPressBlue, .14));
    }
    // Wi-Fi arcs that appear one by one and fade back.
    for (int i = 1; i <= 28; ++i) {
        add(QString("first_launch_img_wifi_%1").arg(i, 2, 10, QChar('0')), QSize(120, 90),
            [i](QPainter& p, QSizeF s) {
                p.scale(s.width() / 120, s.height() / 90);
                const int lit = (i - 1) / 7;  // 0..3 arcs lit
                p.setPen(Qt::NoPen);
                p.setBrush(kBlue);
                p.drawEllipse(QPointF(60, 78), 6, 6);
                for (int a = 1; a <= 3; ++a) {
                    p.setPen(inkPen(a <= lit ? kBlue : QColor(213, 213, 213), 7));
                    const qreal r = 18.0 * a;
                    p.drawArc(QRectF(60 - r, 78 - r, 2 * r, 2 * r), 45 * 16, 90 * 16);
                }
            });
    }
    // Splash: a phone outline with a pulse that widens.
    for (int i = 0; i <= 22; ++i) {
        add(QString("Splash_VGA_%1").arg(i, 2, 10, QChar('0')), QSize(160, 120), [i](QPainter& p, QSizeF s) {
            p.scale(s.width() / 160, s.height() / 120);
            p.fillRect(QRectF(0, 0, 160, 120), QColor(250, 250, 250));
            p.setPen(inkPen(kPressBlue, 4));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(62, 22, 36, 76), 6, 6);
            QColor pulse = kBlue;
            pulse.setAlphaF(1.0 - i / 23.0);
            p.setPen(inkPen(pulse, 3));
            const qreal r = 40 + i * 1.5;
            p.drawEllipse(QPointF(80, 60), r, r);
        });
    }
    // Two arrows chasing each other, a quarter turn per frame.
    for (int i = 0; i <= 3; ++i) {
        add(QString("launch_sync_%1").arg(i, 2, 10, QChar('0')), QSize(48, 48), [i](QPainter& p, QSizeF s) {
            p.scale(s.width(), s.height());
            p.translate(.5, .5), p.rotate(90 * i), p.translate(-.5, -.5);
            p.setPen(inkPen(kBlue, .08));
            p.drawArc(QRectF(.2, .2, .6, .6), 10 * 16, 150 * 16);
            p.drawArc(QRectF(.2, .2, .6, .6), 190 * 16, 150 * 16);
            arrowHead(p, QPointF(.8, .46), 90, .12);
            arrowHead(p, QPointF(.2, .54), 270, .12);
        });
    }
    // A down arrow that bounces.
    for (int i = 0; i <= 16; ++i) {
        add(QString("arrow_%1").arg(i, 2, 10, QChar('0')), QSize(32, 32), [i](QPainter& p, QSizeF s) {
            p.scale(s.width(), s.height());
            const qreal dy = 0.12 * std::sin(i / 17.0 * 2 * M_PI);
            p.setPen(inkPen(kBlue, .1));
            line(p, .5, .2 + dy, .5, .72 + dy);
            arrowHead(p, QPointF(.5, .74 + dy), 90, .22);
        });
    }
}

// --- first-launch page ------------------------------------------------------------------------

void addFirstLaunch() {
    // Device rows: a phone or a tablet on a plate; the recent device's on a blue plate.
    add("device_list_ic_mobile", QSize(32, 32), icon("phone", kLooks.at("nor")));
    add("device_list_ic_tablet", QSize(32, 32), icon("tablet", kLooks.at("nor")));
    add("device_list_ic_mobile_recent", QSize(32, 32), icon("phone", kLooks.at("press")));
    add("device_list_ic_tablet_recent", QSize(32, 32), icon("tablet", kLooks.at("press")));
    // The guide list's disclosure button: open (folded, points down) and close (points up).
    add("btn_contents_open", QSize(20, 20), icon("chevron_down", kLooks.at("over")));
    add("btn_contents_close", QSize(20, 20), icon("chevron_up", kLooks.at("over")));
    // The start page's cross-fade: a phone and a computer, apart (outside) and linked (inside).
    for (const bool linked : {false, true}) {
        add(linked ? "first_launch_img_inside" : "first_launch_img_outside", QSize(120, 90),
            [linked](QPainter& p, QSizeF s) {
                p.scale(s.width() / 120, s.height() / 90);
                p.setPen(inkPen(kPressBlue, 3));
                p.setBrush(kWhite);
                p.drawRoundedRect(QRectF(8, 20, 62, 42), 4, 4);  // screen
                p.drawLine(QPointF(30, 72), QPointF(48, 72));    // stand
                p.drawRoundedRect(QRectF(linked ? 78 : 90, 28, 24, 44), 4, 4);
                if (linked) {
                    p.setPen(inkPen(kBlue, 3));
                    p.drawLine(QPointF(70, 50), QPointF(78, 50));
                }
            });
    }
}

// --- phone events -----------------------------------------------------------------------------

void addPhoneEvents() {
    // Notification icons by kind: a missed call, a message, an alarm, the product's own notices,
    // a shared video, the clock app, and the stand-in for an app without an icon.
    const std::vector<std::pair<QString, QString>> icons = {{"notification_icon_misscall", "call"},
                                                            {"notification_icon_message", "reply"},
                                                            {"noti_icon_alarm", "pin"},
                                                            {"bubble_icon_received", "folder"},
                                                            {"list_icon_video", "play"},
                                                            {"app_favorite_icon_clock", "pin"},
                                                            {"noti_icon_default_image", "dots"}};
    for (const auto& [name, glyph] : icons) {
        add(name, QSize(32, 32), icon(glyph, kLooks.at("nor")));
    }
    // The bubble's "block this app" button: normal, under the pointer, pressed.
    iconFamily("ic_block_notification", "block", QSize(16, 16),
               {{"", "nor"}, {"_over", "over"}, {"_press", "press"}});
    // The call window's caller without a picture and the music panel's track without album art.
    add("bubble_popup_image_default", QSize(48, 48), icon("call", kLooks.at("nor")));
    add("music_album_image_default", QSize(64, 64), icon("play", kLooks.at("nor")));
    // The battery popover's gauge: empty ("01") to full ("_08"), and the charging bolt.
    for (int step = 1; step <= 8; ++step) {
        const QString name = step == 1 ? QString("bubble_popup_ic_battery01")
                                       : QString("bubble_popup_ic_battery_%1").arg(step, 2, 10, QChar('0'));
        add(name, QSize(28, 14), [step](QPainter& p, QSizeF s) {
            p.scale(s.width() / 28, s.height() / 14);
            p.setPen(inkPen(kInk, 1.2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(1, 1, 23, 12), 2, 2);
            p.fillRect(QRectF(24.5, 4.5, 2, 5), kInk);
            const qreal level = (step - 1) / 7.0;
            p.fillRect(QRectF(3, 3, 19 * level, 8), step <= 2 ? QColor(219, 48, 48) : QColor(75, 174, 80));
        });
    }
    add("bubble_popup_ic_battery_charging", QSize(14, 14), [](QPainter& p, QSizeF s) {
        p.scale(s.width() / 14, s.height() / 14);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(248, 158, 0));
        p.drawPolygon(QPolygonF({{8, 1}, {3, 8}, {7, 8}, {6, 13}, {11, 6}, {7, 6}}));
    });
}

// --- settings -----------------------------------------------------------------------------------

void addSettings() {
    // The resolution slider's knob: a white disc with a blue ring, on the upright grey bar.
    add("resolution_handle", QSize(17, 17), [](QPainter& p, QSizeF s) {
        p.scale(s.width() / 17, s.height() / 17);
        p.setPen(QPen(kBlue, 2));
        p.setBrush(kWhite);
        p.drawEllipse(QPointF(8.5, 8.5), 7, 7);
    });
}

// --- keyboard and mouse sharing -----------------------------------------------------------------

// The sharing indicator's pictures: a desktop screen and a phone beside it, the phone on the side
// the pointer crossed to, and the device the pointer is on drawn in blue with the pointer on it.
// "toast_image_2_<side>": on the phone; "toast_image_3_<side>": back on the desktop (side 1: the
// phone on the left when on the phone, on the right when back; 2: the other way round, as the
// indicator names them); "toast_image_1" and "toast_default": the mode is on, nothing crossed yet.
void addKeyboardMouse() {
    enum class On { None, Phone, Desktop };
    auto picture = [](bool phoneLeft, On on) {
        return [phoneLeft, on](QPainter& p, QSizeF s) {
            p.scale(s.width() / 96, s.height() / 56);
            const QRectF screen(phoneLeft ? 34 : 6, 8, 56, 36);
            const QRectF phone(phoneLeft ? 6 : 72, 10, 18, 34);
            auto device = [&](const QRectF& r, bool active, qreal radius) {
                p.setPen(inkPen(active ? kBlue : kInk, 2));
                p.setBrush(active ? kLightBlue : kWhite);
                p.drawRoundedRect(r, radius, radius);
            };
            device(screen, on == On::Desktop, 3);
            p.setPen(inkPen(on == On::Desktop ? kBlue : kInk, 2));
            p.drawLine(QPointF(screen.center().x(), screen.bottom()), QPointF(screen.center().x(), 50));
            p.drawLine(QPointF(screen.center().x() - 10, 50), QPointF(screen.center().x() + 10, 50));
            device(phone, on == On::Phone, 3);
            // The way across: a dashed line between the two.
            QPen dash = inkPen(kDisabledInk, 1.5);
            dash.setStyle(Qt::DashLine);
            p.setPen(dash);
            const qreal from = phoneLeft ? phone.right() + 2 : screen.right() + 2;
            const qreal to = phoneLeft ? screen.left() - 2 : phone.left() - 2;
            p.drawLine(QPointF(from, 27), QPointF(to, 27));
            if (on == On::None) {
                return;
            }
            // The pointer, an arrow tip up and to the left, on the active device.
            const QPointF tip = (on == On::Phone ? phone : screen).center() - QPointF(3, 5);
            p.setPen(inkPen(kPressBlue, 1));
            p.setBrush(kPressBlue);
            p.drawPolygon(QPolygonF({tip, tip + QPointF(0, 12), tip + QPointF(3, 9), tip + QPointF(6, 14),
                                     tip + QPointF(8, 13), tip + QPointF(5, 8), tip + QPointF(9, 8)}));
        };
    };
    add("toast_image_1", QSize(96, 56), picture(false, On::None));
    add("toast_default", QSize(96, 56), picture(false, On::None));
    add("toast_image_2_1", QSize(96, 56), picture(true, On::Phone));
    add("toast_image_2_2", QSize(96, 56), picture(false, On::Phone));
    add("toast_image_3_1", QSize(96, 56), picture(false, On::Desktop));
    add("toast_image_3_2", QSize(96, 56), picture(true, On::Desktop));
}

bool writeAll(const QString& folder, const QString& qrcPath) {
    QDir().mkpath(folder);
    QFile qrc(qrcPath);
    if (!qrc.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(qrcPath));
        return false;
    }
    QTextStream list(&qrc);
    // Two painters of one name would leave it to the resource compiler which picture a program
    // shows (and a 2x picture of the other one): a name is painted once.
    QSet<QString> written;
    const auto claim = [&written](const QString& file) {
        if (written.contains(file)) {
            std::fprintf(stderr, "%s is painted twice\n", qPrintable(file));
            return false;
        }
        written.insert(file);
        return true;
    };
    list << "<RCC>\n  <qresource prefix=\"/bundle/images\">\n";
    for (const Generated& g : gImages) {
        for (int scale : {1, 2}) {
            QImage image(g.size * scale, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            {
                QPainter painter(&image);
                painter.setRenderHint(QPainter::Antialiasing);
                g.paint(painter, QSizeF(image.size()));
            }
            // A name that already ends in ".png" keeps it; others get it added.
            QString file = g.name.endsWith(".png") ? g.name.chopped(4) : g.name;
            file += scale == 2 ? "@2x.png" : ".png";
            const QString path = folder + '/' + file;
            if (!claim(file)) {
                return false;
            }
            if (!image.save(path, "PNG")) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                return false;
            }
            list << "    <file alias=\"" << file << "\">"
                 << QDir(QFileInfo(qrcPath).absolutePath()).relativeFilePath(path) << "</file>\n";
        }
    }
    imagegen::RasterImages rasters;
    imagegen::addPhoneScreenImages(rasters);
    imagegen::addTrayIcons(rasters);
    for (const imagegen::RasterImage& raster : rasters) {
        const QString path = folder + '/' + raster.file;
        if (!claim(raster.file)) {
            return false;
        }
        if (!raster.image.save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return false;
        }
        list << "    <file alias=\"" << raster.file << "\">"
             << QDir(QFileInfo(qrcPath).absolutePath()).relativeFilePath(path) << "</file>\n";
    }
    list << "  </qresource>\n</RCC>\n";
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <output folder> <qrc file>\n       %s --app-icons <hicolor folder>\n",
                     argv[0], argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (QString::fromLocal8Bit(argv[1]) == "--app-icons") {
        // The launcher's icon in the icon theme's sizes: <folder>/<n>x<n>/apps/torvane-vyn.png.
        imagegen::RasterImages icons;
        imagegen::addAppIcons(icons);
        for (const auto& icon : icons) {
            const QString path = QString::fromLocal8Bit(argv[2]) + "/" + icon.file;
            if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !icon.image.save(path)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                return 1;
            }
        }
        return 0;
    }
    addButtons();
    addToggles();
    addSkins();
    addAnimations();
    addFirstLaunch();
    addPhoneEvents();
    addSettings();
    addKeyboardMouse();
    return writeAll(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2])) ? 0 : 1;
}
