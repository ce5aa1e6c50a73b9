// The application's colour palette: fixed RGB colours by name, and the blue family of the
// skins with a caller-given alpha.
#pragma once

#include <QColor>

// Components are n / 255 in double precision.
class DefineRGBColor {
public:
    static QColor getColorWithRGB_22_107_151() { return rgb(22, 107, 151); }
    static QColor getColorWithRGB_213_213_213() { return rgb(213, 213, 213); }
    static QColor getColorWithRGB_0_0_0() { return rgb(0, 0, 0); }
    static QColor getColorWithRGB_250_250_250() { return rgb(250, 250, 250); }
    static QColor getColorWithRGB_247_247_247() { return rgb(247, 247, 247); }
    static QColor getColorWithRGB_22_110_155() { return rgb(22, 110, 155); }
    static QColor getColorWithRGB_237_237_237() { return rgb(237, 237, 237); }
    static QColor getColorWithRGB_22_75_102() {
        return rgb(0, 0, 0);
    }  // opaque black: the name is historical
    static QColor getColorWithRGB_68_68_68() { return rgb(68, 68, 68); }
    static QColor getColorWithRGB_22_107_152() { return rgb(22, 107, 152); }
    static QColor getColorWithRGB_210_203_203() { return rgb(210, 203, 203); }
    static QColor getColorWithRGB_255_255_255() { return rgb(255, 255, 255); }
    static QColor getColorWithRGB_59_160_191() { return rgb(59, 160, 191); }
    static QColor getColorWithRGB_200_200_200() { return rgb(200, 200, 200); }
    static QColor getColorWithRGB_73_220_209() { return rgb(73, 220, 209); }
    static QColor getColorWithRGB_10_103_138() { return rgb(10, 103, 138); }
    static QColor getColorWithRGB_237_255_254() { return rgb(237, 255, 254); }
    static QColor getColorWithRGB_212_238_255() { return rgb(212, 238, 255); }
    static QColor getColorWithRGB_113_113_113() { return rgb(113, 113, 113); }
    static QColor getColorWithRGB_22_105_151() { return rgb(22, 105, 151); }
    static QColor getColorWithRGB_220_220_220() { return rgb(220, 220, 220); }
    static QColor getColorWithRGB_9_154_242() { return rgb(9, 154, 242); }
    static QColor getColorWithRGB_225_225_225() { return rgb(225, 225, 225); }
    static QColor getColorWithRGB_195_195_195() { return rgb(195, 195, 195); }
    static QColor getColorWithRGB_44_163_225() { return rgb(44, 163, 225); }

private:
    static QColor rgb(int r, int g, int b) { return QColor::fromRgbF(r / 255.0, g / 255.0, b / 255.0, 1.0); }
};

// The blue family; components are the single-precision n / 255 widened to double.
class GTColor {
public:
    static QColor normalBlueColor(double alpha) { return rgb(44, 163, 225, alpha); }
    static QColor overBlueColor(double alpha) { return rgb(33, 163, 225, alpha); }
    static QColor pressBlueColor(double alpha) { return rgb(22, 107, 151, alpha); }
    static QColor hoverGTTalbeRowColor(double alpha) { return rgb(237, 255, 254, alpha); }
    static QColor pressGTTableRowColor(double alpha) { return rgb(212, 238, 255, alpha); }
    static QColor fontColorPhoneScreenAfterLoaded(double alpha) { return rgb(22, 107, 151, alpha); }
    static QColor backgroundColorView(double alpha) { return rgb(250, 250, 250, alpha); }

private:
    static QColor rgb(int r, int g, int b, double alpha) {
        return QColor::fromRgbF(double(float(r) / 255.0f), double(float(g) / 255.0f),
                                double(float(b) / 255.0f), alpha);
    }
};
