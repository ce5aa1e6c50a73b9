// A straight-alpha pixel canvas for the images whose exact pixels matter (cursor tips at their
// hot spots, skin holes of an exact size, plate colours the tests sample): shapes are filled by
// pixel-centre rules, without the painter's antialiasing, so every run gives the same pixels.
#pragma once

#include <QImage>
#include <QString>

#include <array>
#include <utility>
#include <vector>

namespace imagegen {

using Rgba = std::array<int, 4>;

class PixelCanvas {
public:
    PixelCanvas(int width, int height, Rgba fill = {0, 0, 0, 0});

    int width() const { return width_; }
    int height() const { return height_; }
    const Rgba& at(int x, int y) const { return pixels_[static_cast<size_t>(y * width_ + x)]; }

    // Blends c over the pixel; an opaque colour, or any colour over a clear pixel, replaces it.
    void put(int x, int y, const Rgba& c);
    void rect(int x0, int y0, int x1, int y1, const Rgba& c);
    void clear(int x0, int y0, int x1, int y1);
    void rounded(int x0, int y0, int x1, int y1, int radius, const Rgba& c);
    void disc(double cx, double cy, double radius, const Rgba& c);
    void polygon(const std::vector<std::pair<double, double>>& points, const Rgba& c);
    void line(double x0, double y0, double x1, double y1, double width, const Rgba& c);

    QImage image() const;

private:
    int width_;
    int height_;
    std::vector<Rgba> pixels_;
};

// Where the fixed-size images go: a file name (with its "@2x" where it has one) and its pixels.
struct RasterImage {
    QString file;
    QImage image;
};

using RasterImages = std::vector<RasterImage>;

// The phone-screen window's images: skins, the connecting frames, tips, cursors, the full-screen
// and tool-box buttons and the transparency drop-down.
void addPhoneScreenImages(RasterImages& out);
// The status item's four icons at 22 and 44 pixels.
void addTrayIcons(RasterImages& out);
// The launcher's icon (the status item's phone) at the icon theme's sizes, as
// "<n>x<n>/apps/torvane-vyn.png".
void addAppIcons(RasterImages& out);

}  // namespace imagegen
