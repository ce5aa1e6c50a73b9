// The phone-screen window's images, drawn from plain shapes on the pixel canvas: device skins,
// the connecting animation, the file-transfer tips, the phone pointer cursors and the small
// window images; the connecting animation, the close button, the full-screen side buttons, the
// skin's phone keys, the tool box's icons and background and the transparency drop-down are
// drawn at 1x and "@2x".
#include <QStringList>

#include <cmath>
#include <functional>
#include <map>

#include "PixelCanvas.h"

namespace imagegen {
namespace {

const Rgba kDark = {40, 42, 48, 255};
const Rgba kEdge = {90, 94, 104, 255};
const Rgba kWhite = {255, 255, 255, 255};
const Rgba kAccent = {243, 108, 63, 255};
const Rgba kBlack = {0, 0, 0, 255};
const Rgba kClear = {0, 0, 0, 0};

void save(RasterImages& out, const PixelCanvas& canvas, const QString& name) {
    out.push_back({name + ".png", canvas.image()});
}

// Skins: a frame around a transparent screen hole. The margins are the "LCD" entries of
// SkinProfile.xml (left, top, right, bottom); the hole is 16:9 (or 9:16 turned).
void skins(RasterImages& out) {
    struct Skin {
        const char* name;
        int width, height, left, top, right, bottom, corner;
    };
    const Skin all[] = {{"skin_mobile_land", 352, 212, 16, 16, 16, 16, 22},
                        {"skin_mobile", 212, 352, 16, 16, 16, 16, 22},
                        {"skin_tab_land", 368, 220, 24, 20, 24, 20, 18},
                        {"skin_tab", 220, 368, 20, 24, 20, 24, 18}};
    for (const Skin& s : all) {
        PixelCanvas c(s.width, s.height);
        c.rounded(0, 0, s.width, s.height, s.corner, kEdge);
        c.rounded(3, 3, s.width - 3, s.height - 3, s.corner - 3, kDark);
        c.clear(s.left, s.top, s.width - s.right, s.height - s.bottom);
        save(out, c, s.name);
    }
}

// 105 frames of twelve dots running round a circle, one bright dot per step (at 1x and "@2x").
void connectingFrames(RasterImages& out) {
    for (int frame = 0; frame < 105; ++frame) {
        const QString name = QString("vyn_live_connecting_%1").arg(frame, 3, 10, QChar('0'));
        for (int k : {1, 2}) {
            PixelCanvas c(96 * k, 96 * k);
            const int lead = (frame * 12) / 105;
            for (int i = 0; i < 12; ++i) {
                const double a = 2 * M_PI * i / 12 - M_PI / 2;
                const int age = ((lead - i) % 12 + 12) % 12;
                const int alpha = std::max(50, 255 - age * 20);
                c.disc(k * (48 + 34 * std::cos(a)), k * (48 + 34 * std::sin(a)), 6 * k,
                       {255, 255, 255, alpha});
            }
            save(out, c, k == 1 ? name : name + "@2x");
        }
    }
}

void tips(RasterImages& out) {
    const Rgba panel = {200, 204, 210, 255};
    for (int k = 1; k <= 5; ++k) {
        PixelCanvas c(240, 160, {60, 64, 72, 255});
        c.rounded(20, 20, 110, 140, 10, panel);  // the computer
        c.rounded(150, 40, 200, 130, 8, panel);  // the phone
        const int x = 60 + (k - 1) * 25;
        c.rounded(x, 70, x + 24, 100, 3, kAccent);  // the file on its way
        for (int i = 0; i < k; ++i) {
            c.disc(100 + i * 10, 150, 3, kWhite);
        }
        save(out, c, QString("ptl_tips_img_%1").arg(k, 2, 10, QChar('0')));
    }
    PixelCanvas c(40, 40);
    c.disc(20, 20, 18, kAccent);
    c.rect(18, 9, 22, 25, kWhite);
    c.rect(18, 28, 22, 32, kWhite);
    save(out, c, "dashboard_tips_icon");
}

using Points = std::vector<std::pair<double, double>>;

void arrow(PixelCanvas& c, double hx, double hy) {
    const Points outline = {{0, 0}, {0, 17}, {4, 13}, {7, 20}, {10, 19}, {7, 12}, {12, 12}};
    const Points inner = {{1.2, 2.8},  {1.2, 14.4}, {4.3, 11.3}, {7.6, 18.4},
                          {8.6, 18.0}, {5.4, 10.9}, {9.6, 10.9}};
    for (const auto& [shape, colour] : {std::pair{outline, kBlack}, std::pair{inner, kWhite}}) {
        Points at;
        for (const auto& [x, y] : shape) {
            at.push_back({hx + x, hy + y});
        }
        c.polygon(at, colour);
    }
}

void cross(PixelCanvas& c, double cx, double cy, const Rgba& colour = kBlack) {
    c.line(cx - 8, cy, cx + 8, cy, 3, colour);
    c.line(cx, cy - 8, cx, cy + 8, 3, colour);
}

void doubleArrow(PixelCanvas& c, double x0, double y0, double x1, double y1) {
    c.line(x0, y0, x1, y1, 3, kBlack);
    const double ends[2][4] = {{x0, y0, x1, y1}, {x1, y1, x0, y0}};
    for (const auto& e : ends) {
        const double ax = e[0], ay = e[1], bx = e[2], by = e[3];
        const double n = std::hypot(bx - ax, by - ay);
        const double ux = (bx - ax) / n, uy = (by - ay) / n;
        c.polygon({{ax, ay},
                   {ax + ux * 7 - uy * 5, ay + uy * 7 + ux * 5},
                   {ax + ux * 7 + uy * 5, ay + uy * 7 - ux * 5}},
                  kBlack);
    }
}

// Phone pointer cursors, 32 x 32. Each picture puts its tip where the hot-spot divisors of the
// cursor table point: (32 / dx, 32 / dy).
void cursors(RasterImages& out) {
    const std::vector<std::tuple<QString, double, double>> table = {
        {"pointer_arrow", 3.556, 5.333},
        {"pointer_context_menu", 6.4, 5.333},
        {"pointer_hand", 2.4615, 5.333},
        {"pointer_help", 6.4, 5.333},
        {"pointer_cell", 2, 2},
        {"pointer_text", 2, 1.8824},
        {"pointer_vertical_text", 2, 1.8824},
        {"pointer_alias", 2, 2},
        {"pointer_copy", 2.909, 2},
        {"pointer_nodrop", 2.909, 2},
        {"pointer_all_scroll", 2, 2},
        {"pointer_horizontal_double_arrow", 2, 2.133},
        {"pointer_vertical_double_arrow", 2, 2},
        {"pointer_top_right_diagonal_double_arrow", 1.7778, 1.8824},
        {"pointer_top_left_diagonal_double_arrow", 1.8824, 2},
        {"pointer_zoom_in", 2.4615, 2.4615},
        {"pointer_zoom_out", 2.4615, 2.4615},
        {"pointer_grab", 2.4615, 1.8824},
        {"pointer_grabbing", 2.909, 2},
    };
    const Rgba red = {200, 30, 30, 255};
    const Rgba green = {30, 140, 60, 255};
    for (const auto& [name, dx, dy] : table) {
        PixelCanvas c(32, 32);
        const double hx = 32 / dx, hy = 32 / dy;
        const int ix = static_cast<int>(hx), iy = static_cast<int>(hy);
        if (name == "pointer_arrow" || name == "pointer_context_menu" || name == "pointer_help") {
            arrow(c, hx, hy);
            if (name == "pointer_context_menu") {
                c.rect(ix + 12, iy + 10, ix + 22, iy + 18, kBlack);
            }
            if (name == "pointer_help") {
                c.disc(hx + 16, hy + 8, 5, kBlack);
            }
        } else if (name == "pointer_hand" || name == "pointer_grab" || name == "pointer_grabbing") {
            c.rounded(ix - 3, iy, ix + 3, iy + 14, 3, kBlack);
            c.rounded(ix - 6, iy + 9, ix + 12, iy + 22, 5, kBlack);
        } else if (name == "pointer_text") {
            c.line(hx, hy - 9, hx, hy + 9, 2, kBlack);
            c.line(hx - 4, hy - 9, hx + 4, hy - 9, 2, kBlack);
            c.line(hx - 4, hy + 9, hx + 4, hy + 9, 2, kBlack);
        } else if (name == "pointer_vertical_text") {
            c.line(hx - 9, hy, hx + 9, hy, 2, kBlack);
            c.line(hx - 9, hy - 4, hx - 9, hy + 4, 2, kBlack);
            c.line(hx + 9, hy - 4, hx + 9, hy + 4, 2, kBlack);
        } else if (name == "pointer_nodrop") {
            c.disc(hx, hy, 9, red);
            c.disc(hx, hy, 6, kWhite);
            c.line(hx - 6, hy + 6, hx + 6, hy - 6, 3, red);
        } else if (name == "pointer_copy") {
            c.disc(hx, hy, 9, green);
            cross(c, hx, hy, kWhite);
        } else if (name == "pointer_horizontal_double_arrow") {
            doubleArrow(c, hx - 12, hy, hx + 12, hy);
        } else if (name == "pointer_vertical_double_arrow") {
            doubleArrow(c, hx, hy - 12, hx, hy + 12);
        } else if (name == "pointer_top_right_diagonal_double_arrow") {
            doubleArrow(c, hx - 9, hy + 9, hx + 9, hy - 9);
        } else if (name == "pointer_top_left_diagonal_double_arrow") {
            doubleArrow(c, hx - 9, hy - 9, hx + 9, hy + 9);
        } else if (name == "pointer_zoom_in" || name == "pointer_zoom_out") {
            c.disc(hx, hy, 9, kBlack);
            c.disc(hx, hy, 7, kWhite);
            c.line(hx - 4, hy, hx + 4, hy, 2, kBlack);
            if (name == "pointer_zoom_in") {
                c.line(hx, hy - 4, hx, hy + 4, 2, kBlack);
            }
            c.line(hx + 6, hy + 6, hx + 12, hy + 12, 3, kBlack);
        } else if (name == "pointer_all_scroll") {
            doubleArrow(c, hx - 12, hy, hx + 12, hy);
            doubleArrow(c, hx, hy - 12, hx, hy + 12);
        } else {  // cell, alias
            cross(c, hx, hy);
        }
        save(out, c, name);
    }
    // Skin and control cursors, hot spot at the centre.
    for (const QString name :
         {"skin_press_cursor", "skin_over_cursor", "arrow_cursor", "moveCursor", "copyCursor"}) {
        PixelCanvas c(32, 32);
        if (name == "arrow_cursor") {
            arrow(c, 16, 16);
        } else if (name == "skin_over_cursor") {
            c.disc(16, 16, 10, kBlack);
            c.disc(16, 16, 7, kWhite);
        } else if (name == "copyCursor") {
            c.disc(16, 16, 10, green);
            cross(c, 16, 16, kWhite);
        } else if (name == "moveCursor") {
            doubleArrow(c, 4, 16, 28, 16);
            doubleArrow(c, 16, 4, 16, 28);
        } else {
            c.disc(16, 16, 8, kBlack);
        }
        save(out, c, name);
    }
    const std::vector<std::pair<QString, std::array<double, 4>>> resizes = {
        {"topRightResize", {7, 25, 25, 7}},
        {"topLeftResize", {7, 7, 25, 25}},
        {"horizontalResize", {4, 16, 28, 16}},
        {"verticalResize", {16, 4, 16, 28}}};
    for (const auto& [name, p] : resizes) {
        PixelCanvas c(32, 32);
        doubleArrow(c, p[0], p[1], p[2], p[3]);
        save(out, c, name);
    }
}

void smallImages(RasterImages& out) {
    const std::vector<std::pair<QString, Rgba>> closes = {{"ptl_close_nor", {90, 94, 104, 255}},
                                                          {"ptl_close_over", {120, 124, 134, 255}},
                                                          {"ptl_close_press", {60, 62, 70, 255}}};
    for (const auto& [name, fill] : closes) {
        for (int k : {1, 2}) {
            PixelCanvas c(24 * k, 24 * k);
            c.disc(12 * k, 12 * k, 11 * k, fill);
            c.line(7 * k, 7 * k, 17 * k, 17 * k, 2 * k, kWhite);
            c.line(7 * k, 17 * k, 17 * k, 7 * k, 2 * k, kWhite);
            save(out, c, k == 1 ? name : name + "@2x");
        }
    }
    PixelCanvas icon(80, 80);
    icon.rounded(8, 4, 64, 76, 6, {220, 224, 230, 255});
    icon.rounded(14, 10, 58, 70, 4, kWhite);
    save(out, icon, "file_transfer_initial_icon");
    PixelCanvas badge(30, 30);
    badge.disc(15, 15, 14, kAccent);
    save(out, badge, "file_transfer_initial_badge");
    PixelCanvas logo(64, 64);
    logo.rounded(4, 4, 60, 60, 12, kAccent);
    logo.rounded(22, 12, 42, 52, 4, kWhite);
    save(out, logo, "LoomWire");
    PixelCanvas loading(64, 64);
    loading.rounded(4, 4, 60, 60, 12, kDark);
    loading.rounded(22, 12, 42, 52, 4, kAccent);
    save(out, loading, "vyn_loading_logo");
}

// --- full screen, tool box and transparency drop-down (each at 1x and "@2x") ------------------

// A small symbol per button kind, drawn inside a 47 x 47 design box scaled by k.
void glyph(PixelCanvas& c, const QString& kind, int k, const Rgba& ink) {
    auto at = [k](double x, double y) { return std::pair<double, double>{x * k, y * k}; };
    auto i = [k](double v) { return static_cast<int>(v * k); };
    if (kind == "size") {
        c.rect(i(14), i(14), i(33), i(33), ink);
        c.clear(i(17), i(17), i(30), i(30));
    } else if (kind == "rotate_le") {
        c.polygon({at(30, 14), at(30, 33), at(15, 23.5)}, ink);
    } else if (kind == "rotate_ri") {
        c.polygon({at(17, 14), at(17, 33), at(32, 23.5)}, ink);
    } else if (kind == "menu") {
        for (int y : {15, 22, 29}) {
            c.rect(i(14), i(y), i(33), i(y + 3), ink);
        }
    } else if (kind == "appswitch_menu") {
        c.rect(i(13), i(17), i(28), i(32), ink);
        c.rect(i(19), i(13), i(34), i(28), ink);
    } else if (kind == "home") {
        c.polygon({at(23.5, 12), at(35, 23), at(12, 23)}, ink);
        c.rect(i(15), i(23), i(32), i(34), ink);
    } else if (kind == "back") {
        c.polygon({at(12, 23.5), at(24, 13), at(24, 34)}, ink);
        c.rect(i(22), i(20), i(35), i(27), ink);
    } else if (kind == "hide") {
        c.polygon({at(14, 17), at(33, 17), at(23.5, 31)}, ink);
    } else if (kind == "capture") {
        c.disc(23.5 * k, 23.5 * k, 10 * k, ink);
    } else if (kind == "symmetric_screen") {
        c.rect(i(11), i(15), i(22), i(32), ink);
        c.rect(i(25), i(15), i(36), i(32), ink);
    } else if (kind == "sendurl") {
        c.disc(23.5 * k, 23.5 * k, 11 * k, ink);
        c.disc(23.5 * k, 23.5 * k, 7 * k, kClear);
        c.line(i(12), i(23), i(35), i(23), std::max(1, i(2)), ink);
    } else if (kind == "hotspot") {
        c.disc(23.5 * k, 23.5 * k, 4 * k, ink);
    } else if (kind == "home_key") {
        glyph(c, "home", k, ink);
    } else if (kind == "menu_key") {
        glyph(c, "menu", k, ink);
    } else if (kind == "back_key") {
        glyph(c, "back", k, ink);
    } else if (kind == "recent_key") {
        glyph(c, "appswitch_menu", k, ink);
    }
}

void bothScales(RasterImages& out, const QString& name, int w, int h,
                const std::function<void(PixelCanvas&, int)>& draw) {
    for (int k : {1, 2}) {
        PixelCanvas c(w * k, h * k);
        draw(c, k);
        save(out, c, k == 1 ? name : name + "@2x");
    }
}

struct Plate {
    QString state;
    Rgba plate;
    Rgba ink;
};

const std::vector<Plate> kPlates = {{"nor", {60, 62, 70, 210}, kWhite},
                                    {"over", {90, 94, 104, 235}, kWhite},
                                    {"press", kAccent, kWhite},
                                    {"sel", {22, 107, 151, 255}, kWhite},
                                    {"disa", {60, 62, 70, 90}, {150, 150, 150, 255}}};

void fullScreenImages(RasterImages& out) {
    const QStringList kinds = {"size",    "rotate_le", "rotate_ri", "menu",    "appswitch_menu",
                               "home",    "back",      "hide",      "capture", "symmetric_screen",
                               "sendurl", "hotspot"};
    for (const QString& kind : kinds) {
        for (const Plate& p : kPlates) {
            bothScales(out, QString("full_%1_%2").arg(kind, p.state), 47, 47, [&](PixelCanvas& c, int k) {
                c.disc(23.5 * k, 23.5 * k, 23 * k, p.plate);
                glyph(c, kind, k, p.ink);
            });
        }
    }
    for (const QString key : {"home", "menu", "back", "recent"}) {
        for (const Plate& p : kPlates) {
            if (p.state != "nor" && p.state != "over" && p.state != "press") {
                continue;
            }
            bothScales(out, QString("bottom_btn_%1_%2").arg(key, p.state), 47, 47,
                       [&](PixelCanvas& c, int k) {
                           c.rounded(0, 0, 47 * k, 47 * k, 8 * k, p.plate);
                           glyph(c, key + "_key", k, p.ink);
                       });
        }
    }
}

void toolBoxImages(RasterImages& out) {
    const std::vector<std::pair<QString, QString>> bases = {{"top_", "size"},
                                                            {"top_disable_", "size"},
                                                            {"rotate_", "rotate_ri"},
                                                            {"rotate_land_", "rotate_le"},
                                                            {"opacity_", "capture"},
                                                            {"capture_", "capture"},
                                                            {"symmetric_screen_", "symmetric_screen"}};
    const std::vector<std::pair<QString, Rgba>> inks = {{"nor", {68, 68, 68, 255}},
                                                        {"press", kWhite},
                                                        {"", {9, 154, 242, 255}},
                                                        {"disable", {195, 195, 195, 255}}};
    // Named copies rather than structured bindings: the lambda below captures them, which clang 14
    // refuses for bindings.
    for (const auto& baseAndKind : bases) {
        const QString& base = baseAndKind.first;
        const auto& kind = baseAndKind.second;
        for (const auto& suffixAndInk : inks) {
            const QString& suffix = suffixAndInk.first;
            const Rgba& ink = suffixAndInk.second;
            bothScales(out, "popup_icon_" + base + suffix, 30, 30, [&](PixelCanvas& c, int k) {
                // 30 x 30 icons: the 47-point glyph scaled down.
                PixelCanvas g(47 * k, 47 * k);
                glyph(g, kind, k, ink);
                if (base.startsWith("opacity")) {
                    g.disc(23.5 * k, 23.5 * k, 6 * k, kClear);
                }
                for (int y = 0; y < c.height(); ++y) {
                    for (int x = 0; x < c.width(); ++x) {
                        const Rgba& p = g.at(static_cast<int>(x * 47 / 30), static_cast<int>(y * 47 / 30));
                        if (p[3] != 0) {
                            c.put(x, y, p);
                        }
                    }
                }
            });
        }
    }
    const Rgba panel = {250, 250, 250, 255};
    const Rgba edge = {200, 200, 200, 255};
    for (const auto& [part, w] : {std::pair{"01", 8}, std::pair{"02", 1}, std::pair{"03", 8}}) {
        const QString which = part;
        bothScales(out, "ptl_drop_bg_nor_" + which, w, 208, [&](PixelCanvas& c, int k) {
            c.rect(0, 0, c.width(), c.height(), panel);
            if (which == "01") {
                c.rect(0, 0, std::max(1, k), c.height(), edge);
            }
            if (which == "03") {
                c.rect(c.width() - std::max(1, k), 0, c.width(), c.height(), edge);
            }
            c.rect(0, 0, c.width(), std::max(1, k), edge);
        });
    }
    for (const auto& [part, w] : {std::pair{"04", 8}, std::pair{"05", 1}, std::pair{"06", 8}}) {
        bothScales(out, QString("ptl_drop_bg_nor_") + part, w, 8, [&](PixelCanvas& c, int k) {
            c.rect(0, 0, c.width(), c.height(), panel);
            c.rect(0, c.height() - std::max(1, k), c.width(), c.height(), edge);
        });
    }
    for (const auto& [part, w] : {std::pair{"01", 6}, std::pair{"02", 1}, std::pair{"03", 6}}) {
        bothScales(out, QString("ptl_trans_drop_bg_nor_") + part, w, 96, [](PixelCanvas& c, int) {
            c.rect(0, 0, c.width(), c.height(), {245, 245, 245, 255});
        });
    }
    const std::vector<std::pair<QString, Rgba>> bars = {{"ptl_trans_bar_", {205, 205, 205, 255}},
                                                        {"ptl_trans_bar_fill_", {44, 163, 225, 255}}};
    // Named, not bound, for the lambda below (as above).
    for (const auto& bar : bars) {
        const QString& prefix = bar.first;
        const Rgba& colour = bar.second;
        for (const auto& [part, h] : {std::pair{"01", 2}, std::pair{"02", 1}, std::pair{"03", 2}}) {
            bothScales(out, prefix + part, 4, h,
                       [&](PixelCanvas& c, int) { c.rect(0, 0, c.width(), c.height(), colour); });
        }
    }
    bothScales(out, "ptl_trans_bar_handle_nor", 17, 17, [](PixelCanvas& c, int k) {
        c.disc(8.5 * k, 8.5 * k, 8 * k, {120, 120, 120, 255});
        c.disc(8.5 * k, 8.5 * k, 7 * k, kWhite);
    });
}

}  // namespace

void addPhoneScreenImages(RasterImages& out) {
    skins(out);
    connectingFrames(out);
    tips(out);
    cursors(out);
    smallImages(out);
    fullScreenImages(out);
    toolBoxImages(out);
}

}  // namespace imagegen
