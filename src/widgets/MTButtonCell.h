// Image-button cells: the look of a button by a type number and the visual state.
//
// Visual states shared by every image button: 0 normal, 1 over (pointer inside), 2 pressed,
// 3 selected (set by the owner), 4 disabled. Setting a cell's state stores the number and
// nothing else; the control repaints. Image names are "<base>_<word>" (or "<base><suffix>") and
// are looked up in the bundle; a name without an image draws nothing, titles still draw.
#pragma once

#include <QStringList>

#include "widgets/ButtonCell.h"

enum MTButtonState : int {
    MTButtonStateNormal = 0,
    MTButtonStateOver = 1,
    MTButtonStatePressed = 2,
    MTButtonStateSelected = 3,
    MTButtonStateDisabled = 4,
};

class MTButtonCell : public ButtonCell {
public:
    int buttonState() const { return buttonState_; }
    void setButtonState(int state) { buttonState_ = state; }

    // Runs when a cell is made for a control that an interface would create.
    virtual void setup() {}

    // The full image name for the current type and state ("" when there is none).
    virtual QString imageFileNameWithState() const { return {}; }
    // Every image name this cell class can ask for, over all types and states (for the check
    // that every name resolves).
    virtual QStringList allImageNames() const { return {}; }

private:
    int buttonState_ = 0;
};

// Same behaviour as MTButtonCell, a class of its own for DownUpButton.
class DownUpButtonCell : public MTButtonCell {};

// Icon cells: the image of imageFileNameWithState over the whole cell. Each class names its
// images by a static rule of (type, state) that the instance methods and the listing share.
class MTIconButtonCell : public MTButtonCell {
public:
    void drawInteriorWithFrame(QPainter& painter, const QRectF& frame) override;
    QStringList allImageNames() const override;
    QString imageFormatWithType() const { return baseName(type()); }
    QString imageFileNameWithState() const override { return imageName(type(), buttonState()); }

protected:
    virtual QPainter::CompositionMode compositing() const { return QPainter::CompositionMode_SourceOver; }
    virtual int type() const = 0;
    virtual QString baseName(int type) const = 0;
    virtual QString imageName(int type, int state) const = 0;
};

class MTFunctionButtonCell : public MTIconButtonCell {
public:
    int functionType() const { return functionType_; }
    void setFunctionType(int type) { functionType_ = type; }

protected:
    int type() const override { return functionType_; }
    QString baseName(int type) const override;
    QString imageName(int type, int state) const override;

private:
    int functionType_ = 0;
};

class MTControlButtonCell : public MTIconButtonCell {
public:
    int controlType() const { return controlType_; }
    void setControlType(int type) { controlType_ = type; }

protected:
    QPainter::CompositionMode compositing() const override { return QPainter::CompositionMode_SourceAtop; }
    int type() const override { return controlType_; }
    QString baseName(int type) const override;
    QString imageName(int type, int state) const override;

private:
    int controlType_ = 0;
};

class MTToolbarButtonCell : public MTIconButtonCell {
public:
    int toolBarType() const { return toolBarType_; }
    void setToolBarType(int type) { toolBarType_ = type; }

protected:
    QPainter::CompositionMode compositing() const override { return QPainter::CompositionMode_SourceAtop; }
    int type() const override { return toolBarType_; }
    QString baseName(int type) const override;
    QString imageName(int type, int state) const override;

private:
    int toolBarType_ = 0;
};

class MTDashBoardButtonCell : public MTIconButtonCell {
public:
    int dashBoardType() const { return dashBoardType_; }
    void setDashBoardType(int type) { dashBoardType_ = type; }
    bool isLoaded() const { return isLoaded_; }
    void setIsLoaded(bool loaded) { isLoaded_ = loaded; }
    QStringList allImageNames() const override;
    void drawInteriorWithFrame(QPainter& painter, const QRectF& frame) override;

protected:
    int type() const override { return dashBoardType_; }
    QString baseName(int type) const override;
    QString imageName(int type, int state) const override;
    QString imageName(int type, int state, bool loaded) const;

private:
    int dashBoardType_ = 0;
    bool isLoaded_ = false;
};

// Title tabs (type 0), bordered text buttons (type 1) and drop-down fields (type 2).
class MTSettingButtonCell : public MTButtonCell {
public:
    int settingButtonType() const { return settingButtonType_; }
    void setSettingButtonType(int type) { settingButtonType_ = type; }
    QString imageNameWitdhType() const;
    const QString& stringState() const { return stringState_; }
    bool needBgColor() const { return needBgColor_; }
    std::optional<QColor> settingTitleColor() const { return titleColor_; }
    std::optional<QColor> borderColor() const { return borderColor_; }
    std::optional<QColor> bgColor() const { return bgColor_; }

    // The cursor, state word and colours for the current type and state.
    void updateView();
    void drawInteriorWithFrame(QPainter& painter, const QRectF& frame) override;
    QStringList allImageNames() const override;

    // The title drawn over the cell's background and image, shared with SettingDashTitleButtonCell.
    static void drawSettingTitle(QPainter& painter, const QRectF& frame, const QString& title,
                                 const std::optional<QColor>& colour, bool alwaysTruncated,
                                 double rightMargin);

private:
    int settingButtonType_ = 0;
    QString stringState_;
    QString imgName_;
    std::optional<QColor> titleColor_;
    std::optional<QColor> bgColor_;
    std::optional<QColor> borderColor_;
    bool needBgColor_ = false;
};

class SettingDashTitleButtonCell : public MTButtonCell {
public:
    const QString& imgBG() const { return imgBG_; }
    std::optional<QColor> textColor() const { return textColor_; }
    void updateState();
    void drawInteriorWithFrame(QPainter& painter, const QRectF& frame) override;
    QStringList allImageNames() const override { return {"dash_title_btn_press", "dash_title_btn_selected"}; }

private:
    QString imgBG_;
    std::optional<QColor> textColor_;
};

// A small "clear" icon with a text to its right.
class MTClearButtonCell : public MTButtonCell {
public:
    QString imageFileNameWithState() const override;  // also sets the title colour
    std::optional<QColor> clearTitleColor() const { return titleColor_; }
    void drawInteriorWithFrame(QPainter& painter, const QRectF& frame) override;
    QStringList allImageNames() const override;

private:
    mutable std::optional<QColor> titleColor_;
};

// A text button on a three-part rounded skin: blue, or white-silver for type 1.
class MTRoundRectButtonCell : public MTButtonCell {
public:
    int roundRectType() const { return roundRectType_; }
    void setRoundRectType(int type);
    void setup() override;
    QString imageFileNameWithPosition(int position) const;
    void drawBezelWithFrame(QPainter& painter, const QRectF& frame) override;
    void drawInteriorWithFrame(QPainter& painter, const QRectF& frame) override;
    QStringList allImageNames() const override;

private:
    int roundRectType_ = 0;
};

// A flat rounded text button (a cell, despite its name).
class MTGradientRectButton : public MTButtonCell {
public:
    int gradientRectType() const { return gradientRectType_; }
    void setGradientRectType(int type) { gradientRectType_ = type; }
    // Border, background and title colours by state; also sets the cursor.
    void computeColours(QColor& border, QColor& background, QColor& title);
    void drawInteriorWithFrame(QPainter& painter, const QRectF& frame) override;

private:
    int gradientRectType_ = 0;
};

// Sister of MTGradientRectButton without the border line (hotspot popup buttons).
class CustomHotspotButtonCell : public MTButtonCell {
public:
    int gradientRectType() const { return gradientRectType_; }
    void setGradientRectType(int type) { gradientRectType_ = type; }
    void drawInteriorWithFrame(QPainter& painter, const QRectF& frame) override;

private:
    int gradientRectType_ = 0;
};

// A flat text button of a drop-down list, coloured by state.
class DropBoxButtonCell : public MTButtonCell {
public:
    void updateViews();
    QColor bgColor() const { return bgColor_; }
    QColor dropTitleColor() const { return titleColor_; }
    void drawInteriorWithFrame(QPainter& painter, const QRectF& frame) override;

private:
    QColor bgColor_ = QColor(250, 250, 250);
    QColor titleColor_ = QColor(0, 0, 0);
};
