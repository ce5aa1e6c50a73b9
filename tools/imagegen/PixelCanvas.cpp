#include "PixelCanvas.h"

#include <algorithm>
#include <cmath>

namespace imagegen {

PixelCanvas::PixelCanvas(int width, int height, Rgba fill)
    : width_(width), height_(height), pixels_(static_cast<size_t>(width * height), fill) {}

void PixelCanvas::put(int x, int y, const Rgba& c) {
    if (x < 0 || x >= width_ || y < 0 || y >= height_) {
        return;
    }
    Rgba& p = pixels_[static_cast<size_t>(y * width_ + x)];
    const double a = c[3] / 255.0;
    if (a >= 1.0 || p[3] == 0) {
        p = c;
        return;
    }
    for (int i = 0; i < 3; ++i) {
        p[i] = static_cast<int>(c[i] * a + p[i] * (1 - a));
    }
    p[3] = std::max(p[3], c[3]);
}

void PixelCanvas::rect(int x0, int y0, int x1, int y1, const Rgba& c) {
    for (int y = std::max(0, y0); y < std::min(height_, y1); ++y) {
        for (int x = std::max(0, x0); x < std::min(width_, x1); ++x) {
            put(x, y, c);
        }
    }
}

void PixelCanvas::clear(int x0, int y0, int x1, int y1) {
    for (int y = std::max(0, y0); y < std::min(height_, y1); ++y) {
        for (int x = std::max(0, x0); x < std::min(width_, x1); ++x) {
            pixels_[static_cast<size_t>(y * width_ + x)] = {0, 0, 0, 0};
        }
    }
}

void PixelCanvas::rounded(int x0, int y0, int x1, int y1, int radius, const Rgba& c) {
    for (int y = std::max(0, y0); y < std::min(height_, y1); ++y) {
        for (int x = std::max(0, x0); x < std::min(width_, x1); ++x) {
            // The nearest point of the rectangle shrunk by the radius: inside when within reach.
            const int cx = std::min(std::max(x, x0 + radius), x1 - 1 - radius);
            const int cy = std::min(std::max(y, y0 + radius), y1 - 1 - radius);
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius) {
                put(x, y, c);
            }
        }
    }
}

void PixelCanvas::disc(double cx, double cy, double radius, const Rgba& c) {
    for (int y = static_cast<int>(cy - radius); y < static_cast<int>(cy + radius) + 1; ++y) {
        for (int x = static_cast<int>(cx - radius); x < static_cast<int>(cx + radius) + 1; ++x) {
            if (std::pow(x + 0.5 - cx, 2.0) + std::pow(y + 0.5 - cy, 2.0) <= radius * radius) {
                put(x, y, c);
            }
        }
    }
}

void PixelCanvas::polygon(const std::vector<std::pair<double, double>>& points, const Rgba& c) {
    double top = points.front().second;
    double bottom = top;
    for (const auto& point : points) {
        top = std::min(top, point.second);
        bottom = std::max(bottom, point.second);
    }
    const size_t n = points.size();
    for (int y = std::max(0, static_cast<int>(top)); y < std::min(height_, static_cast<int>(bottom) + 1);
         ++y) {
        // Even-odd fill of the pixel centres on this row.
        const double yc = y + 0.5;
        std::vector<double> xs;
        for (size_t i = 0; i < n; ++i) {
            const auto [ax, ay] = points[i];
            const auto [bx, by] = points[(i + 1) % n];
            if ((ay <= yc && yc < by) || (by <= yc && yc < ay)) {
                xs.push_back(ax + (yc - ay) * (bx - ax) / (by - ay));
            }
        }
        std::sort(xs.begin(), xs.end());
        for (size_t i = 0; i + 1 < xs.size(); i += 2) {
            const int from = static_cast<int>(std::ceil(xs[i] - 0.5));
            const int to = static_cast<int>(std::floor(xs[i + 1] - 0.5));
            for (int x = from; x <= to; ++x) {
                put(x, y, c);
            }
        }
    }
}

void PixelCanvas::line(double x0, double y0, double x1, double y1, double width, const Rgba& c) {
    const double dx = x1 - x0;
    const double dy = y1 - y0;
    double length = std::hypot(dx, dy);
    if (length == 0) {
        length = 1.0;
    }
    const double ox = -dy / length * width / 2;
    const double oy = dx / length * width / 2;
    polygon({{x0 + ox, y0 + oy}, {x1 + ox, y1 + oy}, {x1 - ox, y1 - oy}, {x0 - ox, y0 - oy}}, c);
}

QImage PixelCanvas::image() const {
    QImage out(width_, height_, QImage::Format_ARGB32);
    for (int y = 0; y < height_; ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < width_; ++x) {
            const Rgba& p = at(x, y);
            line[x] = qRgba(p[0], p[1], p[2], p[3]);
        }
    }
    return out;
}

}  // namespace imagegen
