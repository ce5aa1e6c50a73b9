#include "widgets/MTButtonCell.h"

#include <QPainterPath>
#include <cmath>

#include "widgets/DefineRGBColor.h"
#include "widgets/SkinImage.h"

namespace {

// Types are listed up to this number when every image name is gathered.
constexpr int kMaxListedType = 32;

QString wordOf(const char* const* words, int count, int state) {
    return state >= 0 && state < count ? QString::fromLatin1(words[state]) : QString();
}

QRectF insetBox(const QRectF& f) {
    return QRectF(f.x() + 2, f.y() + 2, f.width() - 3, f.height() - 3);
}

// The measured text size centred in the frame, origin rounded down.
QRectF centredText(const QRectF& frame, const QSizeF& size) {
    return QRectF(std::floor(frame.x() + (frame.width() - size.width()) / 2),
                  std::floor(frame.y() + (frame.height() - size.height()) / 2), size.width(), size.height());
}

// Word-wrapping centred title at its measured size centred in the frame.
void drawWrappedTitle(QPainter& painter, const QRectF& frame, const QString& title, const QFont& font,
                      const QColor& colour) {
    if (title.isEmpty()) {
        return;
    }
    const QSizeF size = ButtonCell::measure(title, font);
    painter.save();
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(centredText(frame, size), Qt::AlignCenter | Qt::TextWordWrap, title);
    painter.restore();
}

}  // namespace

// --- icon cells ----------------------------------------------------------------------------

void MTIconButtonCell::drawInteriorWithFrame(QPainter& painter, const QRectF& frame) {
    drawImage(painter, QRectF(0, 0, frame.width(), frame.height()),
              imageFor(painter, imageFileNameWithState()), compositing());
}

QStringList MTIconButtonCell::allImageNames() const {
    QStringList names;
    for (int type = 0; type <= kMaxListedType; ++type) {
        for (int state = 0; state <= 4; ++state) {
            const QString name = imageName(type, state);
            if (!name.isEmpty() && !names.contains(name)) {
                names.append(name);
            }
        }
    }
    return names;
}

QString MTFunctionButtonCell::baseName(int type) const {
    static const char* const kBases[] = {"ptl_hotspot", "list_icon_close"};
    return wordOf(kBases, 2, type);
}

QString MTFunctionButtonCell::imageName(int type, int state) const {
    static const char* const kWords[] = {"nor", "over", "press", "activate", "nor"};
    const QString base = baseName(type);
    const QString word = wordOf(kWords, 5, state);
    return base.isEmpty() || word.isEmpty() ? QString() : base + '_' + word;
}

QString MTControlButtonCell::baseName(int type) const {
    static const char* const kBases[] = {"ptl_opentool", "ptl_opentool",  "ptl_minimize",  "ptl_maximize",
                                         "ptl_close",    "win_btn_close", "ptl_text_input"};
    return wordOf(kBases, 7, type);
}

QString MTControlButtonCell::imageName(int type, int state) const {
    static const char* const kWords[] = {"nor", "over", "press"};
    const QString base = baseName(type);
    const QString word = wordOf(kWords, 3, state);
    if (base.isEmpty() || word.isEmpty()) {
        return {};
    }
    return base + '_' + word + (type == 1 ? QStringLiteral("_up") : QString());
}

QString MTToolbarButtonCell::baseName(int type) const {
    static const char* const kBases[] = {
        "skin_icon_kms",     "skin_icon_alwayson", "skin_icon_rotate_le", "skin_icon_rotate_ri",
        "skin_icon_capture", "skin_icon_folder",   "skin_icon_sendurl",   "skin_icon_symmetric_screen"};
    return wordOf(kBases, 8, type);
}

QString MTToolbarButtonCell::imageName(int type, int state) const {
    static const char* const kSuffixes[] = {"", "_over", "_press", "_sel", "_disable"};
    const QString base = baseName(type);
    if (base.isEmpty() || state < 0 || state > 4) {
        return {};
    }
    return base + QLatin1String(kSuffixes[state]);
}

QString MTDashBoardButtonCell::baseName(int type) const {
    static const char* const kBases[] = {"dash_btn_more",
                                         "dash_btn_minimize",
                                         "dash_btn_close",
                                         "noti_icon_close",
                                         "noti_icon_minimize",
                                         "ptl_quick_btn",
                                         "ptl_quick_r_btn",
                                         "app_bar_icon_phone_mirroring",
                                         "app_bar_icon_tablet_mirroring",
                                         "dash_btn_edit",
                                         "dashboard_tips_icon_close",
                                         "music_btn_close",
                                         "music_icon_prev",
                                         "music_icon_play",
                                         "music_icon_pause",
                                         "music_icon_next",
                                         "music_icon_volume",
                                         "call_icon_back",
                                         "Dashboard_noti_call",
                                         "dashboard_noti_reply",
                                         "call_icon_back",
                                         "call_icon_close",
                                         "dashboard_expand_down",
                                         "dashboard_expand_up"};
    return wordOf(kBases, 24, type);
}

QString MTDashBoardButtonCell::imageName(int type, int state, bool loaded) const {
    static const char* const kSuffixes[] = {"_nor", "_over", "_press", "_sel", "_disable"};
    const QString base = baseName(type);
    if (base.isEmpty() || state < 0 || state > 4) {
        return {};
    }
    if (state == 0 && loaded && (type == 7 || type == 8)) {
        return base + QStringLiteral("_after_loaded");
    }
    return base + QLatin1String(kSuffixes[state]);
}

QString MTDashBoardButtonCell::imageName(int type, int state) const {
    return imageName(type, state, isLoaded_);
}

QStringList MTDashBoardButtonCell::allImageNames() const {
    QStringList names = MTIconButtonCell::allImageNames();
    for (int type : {7, 8}) {
        names.append(imageName(type, 0, true));
        names.append(imageName(type, 0, false));
    }
    names.removeDuplicates();
    return names;
}

void MTDashBoardButtonCell::drawInteriorWithFrame(QPainter& painter, const QRectF& frame) {
    MTIconButtonCell::drawInteriorWithFrame(painter, frame);
    if (title().isEmpty()) {
        return;
    }
    if (dashBoardType_ == 7 || dashBoardType_ == 8) {
        const QColor colour = isLoaded_ ? GTColor::fontColorPhoneScreenAfterLoaded(1.0) : QColor(Qt::white);
        const QRectF rect(39, std::floor(frame.y() + frame.height() / 2 - 13), 32, 26);
        painter.save();
        painter.setFont(systemFont(10));
        painter.setPen(colour);
        painter.drawText(rect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, title());
        painter.restore();
        return;
    }
    QFont font = systemFont(11);
    if (measure(title(), font).width() > frame.width()) {
        font = systemFont(9);
    }
    drawWrappedTitle(painter, frame, title(), font, Qt::white);
}

// --- setting buttons -----------------------------------------------------------------------

QString MTSettingButtonCell::imageNameWitdhType() const {
    switch (settingButtonType_) {
        case 0:
            return QStringLiteral("dash_title_btn");
        case 2:
            return QStringLiteral("dropdown_bg");
        default:
            return {};
    }
}

void MTSettingButtonCell::updateView() {
    const int state = buttonState();
    const int type = settingButtonType_;
    setControlCursor((state == 1 || state == 2) && type != 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    const QColor gray(Qt::gray);
    const QColor blue = DefineRGBColor::getColorWithRGB_44_163_225();
    auto set = [this](const QString& word, std::optional<QColor> title, std::optional<QColor> border,
                      std::optional<QColor> background) {
        stringState_ = word;
        titleColor_ = title;
        if (border) {
            borderColor_ = border;
        }
        needBgColor_ = background.has_value();
        if (background) {
            bgColor_ = background;
        }
    };
    if (type == 2 || (type == 0 && state == 3)) {
        switch (state) {
            case 0:
                set("nor", DefineRGBColor::getColorWithRGB_22_75_102(), std::nullopt, std::nullopt);
                break;
            case 1:
            case 2:
                set("over", DefineRGBColor::getColorWithRGB_68_68_68(), std::nullopt, std::nullopt);
                break;
            case 3:
                set("press", DefineRGBColor::getColorWithRGB_247_247_247(), std::nullopt, std::nullopt);
                break;
            case 4:
                set("nor", gray, std::nullopt, std::nullopt);
                break;
            default:
                break;
        }
    } else if (type == 1) {
        const QColor silver = DefineRGBColor::getColorWithRGB_195_195_195();
        switch (state) {
            case 0:
                set("", DefineRGBColor::getColorWithRGB_0_0_0(), silver, std::nullopt);
                break;
            case 1:
                set("", blue, blue, std::nullopt);
                break;
            case 2: {
                QColor background = blue;
                background.setAlphaF(0.8);
                set("", QColor(Qt::white), blue, background);
                break;
            }
            case 3:
                set("press", DefineRGBColor::getColorWithRGB_247_247_247(), std::nullopt, std::nullopt);
                break;
            case 4:
                set("", gray, silver, std::nullopt);
                break;
            default:
                break;
        }
    }
}

void MTSettingButtonCell::drawSettingTitle(QPainter& painter, const QRectF& frame, const QString& title,
                                           const std::optional<QColor>& colour, bool alwaysTruncated,
                                           double rightMargin) {
    if (title.isEmpty()) {
        return;
    }
    const QFont font = systemFont(13);
    const QColor ink = colour.value_or(QColor(Qt::black));
    const QSizeF size = measure(title, font);
    if (!alwaysTruncated && size.width() <= frame.width() - 4) {
        drawText(painter, centredText(frame, size), title, font, ink, Qt::AlignLeft | Qt::AlignTop, false);
        return;
    }
    const QRectF rect(10, std::floor(frame.y() + frame.height() / 4), frame.width() - rightMargin,
                      frame.height());
    drawText(painter, rect, title, font, ink, Qt::AlignLeft | Qt::AlignTop, true);
}

void MTSettingButtonCell::drawInteriorWithFrame(QPainter& painter, const QRectF& frame) {
    updateView();
    const QRectF box = insetBox(frame);
    if (borderColor_) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(*borderColor_, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box, 2, 2);
        painter.restore();
    }
    if (needBgColor_ && bgColor_) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(box, 2, 2);
        painter.fillPath(path, *bgColor_);
        painter.restore();
    }
    if (!stringState_.isEmpty()) {
        imgName_ = imageNameWitdhType() + '_' + stringState_;
        const QImage start = imageFor(painter, imgName_ + QStringLiteral("_01"));
        const QImage centre = imageFor(painter, imgName_ + QStringLiteral("_02"));
        const QImage end = imageFor(painter, imgName_ + QStringLiteral("_03"));
        if (settingButtonType_ == 0) {
            drawImage(painter, frame, centre);
        } else if (settingButtonType_ == 2) {
            SkinImage::drawThreePartImage(painter, frame, start, centre, end, false);
        }
    }
    const bool dropDown = settingButtonType_ == 2;
    drawSettingTitle(painter, frame, title(), titleColor_, dropDown, dropDown ? 30 : 10);
    setControlToolTip(title());
}

QStringList MTSettingButtonCell::allImageNames() const {
    QStringList names;
    for (const char* part : {"_01", "_02", "_03"}) {
        names << QStringLiteral("dash_title_btn_press") + part;
        for (const char* word : {"nor", "over", "press"}) {
            names << QStringLiteral("dropdown_bg_") + word + part;
        }
    }
    return names;
}

void SettingDashTitleButtonCell::updateState() {
    switch (buttonState()) {
        case 0:
            imgBG_.clear();
            textColor_ = DefineRGBColor::getColorWithRGB_113_113_113();
            break;
        case 1:
            imgBG_.clear();
            textColor_ = DefineRGBColor::getColorWithRGB_44_163_225();
            break;
        case 2:
            imgBG_ = QStringLiteral("dash_title_btn_press");
            textColor_ = DefineRGBColor::getColorWithRGB_22_107_151();
            break;
        case 3:
            imgBG_ = QStringLiteral("dash_title_btn_selected");
            textColor_ = DefineRGBColor::getColorWithRGB_44_163_225();
            break;
        default:
            break;
    }
}

void SettingDashTitleButtonCell::drawInteriorWithFrame(QPainter& painter, const QRectF& frame) {
    updateState();
    if (!imgBG_.isEmpty()) {
        const QImage image = imageFor(painter, imgBG_);
        const QSizeF size = SkinImage::pointSize(image);
        // Centred horizontally, bottom edge on the cell's bottom.
        drawImage(painter,
                  QRectF(frame.x() + frame.width() / 2 - size.width() / 2, frame.bottom() - size.height(),
                         size.width(), size.height()),
                  image);
    }
    MTSettingButtonCell::drawSettingTitle(painter, frame, title(), textColor_, false, 10);
    setControlToolTip(title());
}

// --- clear, round-rect, gradient, hotspot and drop-box cells -------------------------------

QString MTClearButtonCell::imageFileNameWithState() const {
    static const char* const kWords[] = {"nor", "over", "press"};
    switch (buttonState()) {
        case 0:
            titleColor_ = QColor::fromRgbF(0.0978, 0.4756, 0.6711);
            break;
        case 1:
            titleColor_ = QColor::fromRgbF(0.3244, 0.9778, 0.9244);
            break;
        case 2:
            titleColor_ = QColor::fromRgbF(0.0444, 0.4578, 0.6133);
            break;
        default:
            return {};
    }
    return QStringLiteral("sub_title_icon_clear_") + QLatin1String(kWords[buttonState()]);
}

QStringList MTClearButtonCell::allImageNames() const {
    return {"sub_title_icon_clear_nor", "sub_title_icon_clear_over", "sub_title_icon_clear_press"};
}

void MTClearButtonCell::drawInteriorWithFrame(QPainter& painter, const QRectF& frame) {
    const double middle = frame.y() + frame.height() / 2;
    drawImage(painter, QRectF(0, middle - 8, 13, 15), imageFor(painter, imageFileNameWithState()),
              QPainter::CompositionMode_SourceAtop);
    if (title().isEmpty()) {
        return;
    }
    const QFont font = systemFont(12);
    const QSizeF size = measure(title(), font);
    drawText(painter, QRectF(18, std::floor(middle - size.height() / 2), size.width(), size.height()),
             title(), font, titleColor_.value_or(QColor(Qt::black)), Qt::AlignLeft | Qt::AlignTop, false);
}

void MTRoundRectButtonCell::setRoundRectType(int type) {
    roundRectType_ = type;
    setup();
}

void MTRoundRectButtonCell::setup() {
    setTitleColor(roundRectType_ == 1 ? QColor(Qt::black) : QColor(Qt::white));
}

QString MTRoundRectButtonCell::imageFileNameWithPosition(int position) const {
    static const char* const kLetters[] = {"n", "o", "p", "", "d"};
    const int state = buttonState();
    if (state < 0 || state > 4 || state == 3) {
        return {};
    }
    return QString::asprintf("btn_%s_%s_%02d", roundRectType_ == 1 ? "whitesilver" : "blue", kLetters[state],
                             position);
}

QStringList MTRoundRectButtonCell::allImageNames() const {
    QStringList names;
    for (const char* colour : {"whitesilver", "blue"}) {
        for (const char* letter : {"n", "o", "p", "d"}) {
            for (int position = 1; position <= 3; ++position) {
                names << QString::asprintf("btn_%s_%s_%02d", colour, letter, position);
            }
        }
    }
    return names;
}

void MTRoundRectButtonCell::drawBezelWithFrame(QPainter& painter, const QRectF& frame) {
    const double w = frame.width();
    const double h = frame.height();
    const auto mode = QPainter::CompositionMode_SourceAtop;
    drawImage(painter, QRectF(0, 0, 5, h), imageFor(painter, imageFileNameWithPosition(1)), mode);
    drawImage(painter, QRectF(5, 0, w - 10, h), imageFor(painter, imageFileNameWithPosition(2)), mode);
    drawImage(painter, QRectF(w - 5, 0, 5, h), imageFor(painter, imageFileNameWithPosition(3)), mode);
}

void MTRoundRectButtonCell::drawInteriorWithFrame(QPainter& painter, const QRectF& frame) {
    drawText(painter, frame, title(), systemFont(13), titleColor().value_or(QColor(Qt::white)),
             Qt::AlignCenter, true);
}

void MTGradientRectButton::computeColours(QColor& border, QColor& background, QColor& title) {
    const int state = buttonState();
    setControlCursor(state == 1 || state == 2 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    switch (state) {
        case 1:
            border = GTColor::overBlueColor(0.8);
            background = GTColor::overBlueColor(0.8);
            title = Qt::white;
            break;
        case 2:
            border = GTColor::pressBlueColor(1.0);
            background = GTColor::pressBlueColor(1.0);
            title = Qt::white;
            break;
        case 4:
            border = Qt::gray;
            background = Qt::transparent;
            title = Qt::gray;
            break;
        default:
            border = GTColor::normalBlueColor(0.3);
            background = Qt::transparent;
            title = GTColor::normalBlueColor(1.0);
            break;
    }
}

void MTGradientRectButton::drawInteriorWithFrame(QPainter& painter, const QRectF& frame) {
    QColor border;
    QColor background;
    QColor ink;
    computeColours(border, background, ink);
    setTitleColor(ink);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(insetBox(frame), 2, 2);
    painter.setPen(QPen(border, 1));
    painter.drawPath(path);
    painter.fillPath(path, background);
    painter.restore();
    drawWrappedTitle(painter, frame, title(), systemFont(14), ink);
}

void CustomHotspotButtonCell::drawInteriorWithFrame(QPainter& painter, const QRectF& frame) {
    const int state = buttonState();
    QColor background = Qt::transparent;
    if (state == 2) {
        background = GTColor::pressBlueColor(1.0);
    } else if (state == 1) {
        background = GTColor::overBlueColor(0.8);
    }
    const QColor ink = state == 1 || state == 2 ? QColor(Qt::white) : QColor(Qt::black);
    setTitleColor(ink);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(insetBox(frame), 2, 2);
    painter.fillPath(path, background);
    painter.restore();
    drawWrappedTitle(painter, frame, title(), systemFont(14), ink);
}

void DropBoxButtonCell::updateViews() {
    switch (buttonState()) {
        case 0:
            bgColor_ = QColor::fromRgbF(250 / 255.0, 250 / 255.0, 250 / 255.0);
            titleColor_ = DefineRGBColor::getColorWithRGB_0_0_0();
            break;
        case 1:
            bgColor_ = QColor::fromRgbF(229 / 255.0, 229 / 255.0, 229 / 255.0);
            titleColor_ = DefineRGBColor::getColorWithRGB_22_75_102();
            break;
        case 2:
            bgColor_ = QColor::fromRgbF(85 / 255.0, 180 / 255.0, 230 / 255.0);
            titleColor_ = DefineRGBColor::getColorWithRGB_250_250_250();
            break;
        case 4:
            bgColor_ = QColor::fromRgbF(250 / 255.0, 250 / 255.0, 250 / 255.0);
            titleColor_ = DefineRGBColor::getColorWithRGB_200_200_200();
            break;
        default:
            break;  // selected and unknown states keep the previous drawing's colours
    }
}

void DropBoxButtonCell::drawInteriorWithFrame(QPainter& painter, const QRectF& frame) {
    updateViews();
    if (QWidget* view = controlView()) {
        painter.fillRect(view->rect(), bgColor_);
    } else {
        painter.fillRect(frame, bgColor_);
    }
    if (!title().isEmpty()) {
        const QRectF rect(13, std::floor(frame.y() + frame.height() / 2 - 25.0 / 3), frame.width() - 26, 25);
        drawText(painter, rect, title(), systemFont(12), titleColor_, Qt::AlignLeft | Qt::AlignTop, true);
    }
    setControlToolTip(title());
}
