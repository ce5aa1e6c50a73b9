// The status item's icons: a rounded phone outline in the icon's colour on a clear ground; the
// message icon adds an orange dot, the error icon a red bar with a dot, the disconnected icon is
// grey with a diagonal stroke. Shapes are distance functions in unit coordinates, sampled four
// by four per pixel, so the small sizes keep smooth edges.
#include <cmath>
#include <functional>
#include <vector>

#include "PixelCanvas.h"

namespace imagegen {
namespace {

constexpr int kSuper = 4;  // samples per pixel side

struct Colour {
    int r, g, b;
};

double roundedRectDistance(double x, double y, double cx, double cy, double hw, double hh, double r) {
    const double qx = std::abs(x - cx) - (hw - r);
    const double qy = std::abs(y - cy) - (hh - r);
    return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - r;
}

double segmentDistance(double x, double y, double ax, double ay, double bx, double by) {
    const double px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
    const double t = std::max(0.0, std::min(1.0, (px * dx + py * dy) / (dx * dx + dy * dy)));
    return std::hypot(px - t * dx, py - t * dy);
}

struct Layer {
    std::function<double(double, double)> distance;  // inside where it is <= 0
    Colour colour;
};

std::vector<Layer> layersOf(const QString& kind) {
    const Colour blue{0x1F, 0x6F, 0xB2};
    const Colour grey{0x8A, 0x8F, 0x96};
    const Colour red{0xD0, 0x30, 0x30};
    const Colour orange{0xF0, 0x8C, 0x1E};
    const Colour body = kind == "disconnect" ? grey : (kind == "error" ? red : blue);
    std::vector<Layer> layers = {
        // the phone's outline: a ring 0.09 wide
        {[](double x, double y) {
             return std::abs(roundedRectDistance(x, y, 0.5, 0.5, 0.24, 0.42, 0.08)) - 0.045;
         },
         body},
        // the speaker slot
        {[](double x, double y) { return segmentDistance(x, y, 0.44, 0.18, 0.56, 0.18) - 0.025; }, body},
    };
    if (kind == "message") {
        layers.push_back({[](double x, double y) { return std::hypot(x - 0.78, y - 0.24) - 0.17; }, orange});
    } else if (kind == "error") {
        layers.push_back(
            {[](double x, double y) { return segmentDistance(x, y, 0.5, 0.34, 0.5, 0.6) - 0.05; }, red});
        layers.push_back({[](double x, double y) { return std::hypot(x - 0.5, y - 0.74) - 0.055; }, red});
    } else if (kind == "disconnect") {
        layers.push_back(
            {[](double x, double y) { return segmentDistance(x, y, 0.16, 0.88, 0.84, 0.12) - 0.045; }, grey});
    } else {
        layers.push_back({[](double x, double y) { return std::hypot(x - 0.5, y - 0.8) - 0.05; }, body});
    }
    return layers;
}

PixelCanvas render(const QString& kind, int size) {
    const std::vector<Layer> layers = layersOf(kind);
    PixelCanvas canvas(size, size);
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            double r = 0, g = 0, b = 0, covered = 0;
            for (int sy = 0; sy < kSuper; ++sy) {
                for (int sx = 0; sx < kSuper; ++sx) {
                    const double x = (px + (sx + 0.5) / kSuper) / size;
                    const double y = (py + (sy + 0.5) / kSuper) / size;
                    const Colour* colour = nullptr;
                    for (const Layer& layer : layers) {
                        if (layer.distance(x, y) <= 0) {
                            colour = &layer.colour;
                        }
                    }
                    if (colour != nullptr) {
                        r += colour->r;
                        g += colour->g;
                        b += colour->b;
                        covered += 1;
                    }
                }
            }
            if (covered > 0) {
                // Halves round to even, so the same sums always give the same channel.
                const auto mean = [covered](double sum) {
                    return static_cast<int>(std::nearbyint(sum / covered));
                };
                canvas.put(px, py,
                           {mean(r), mean(g), mean(b),
                            static_cast<int>(std::nearbyint(255 * covered / (kSuper * kSuper)))});
            }
        }
    }
    return canvas;
}

}  // namespace

void addTrayIcons(RasterImages& out) {
    for (const QString kind : {"normal", "message", "error", "disconnect"}) {
        for (const auto& [suffix, size] : {std::pair{"", 22}, std::pair{"@2x", 44}}) {
            out.push_back({QString("tray_icon_%1%2.png").arg(kind, suffix), render(kind, size).image()});
        }
    }
}

void addAppIcons(RasterImages& out) {
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        out.push_back({QString("%1x%1/apps/torvane-vyn.png").arg(size), render("normal", size).image()});
    }
}

}  // namespace imagegen
