// The phone hotspot's windows, shown for Wi-Fi connections:
//
//   MTHotspotPopUpWindowController   asks whether to enable (state 0) or disable (state 3) the
//                                    phone's hotspot; OK does it, Cancel and the close icon close
//   EnableAndDisableHotspotCompletePopupWindowController   says the hotspot was enabled or disabled
//   CustomHotspotSubView             the question's grey panel
//
// The question derives from the popup base, not from the quit confirmation, whose OK ends the
// application. Texts are keys that are their own fallback. Main thread only.
#pragma once

#include <QLabel>
#include <QWidget>

#include "widgets/MLPopupWindowController.h"
#include "widgets/MTButton.h"
#include "widgets/MTCheckBox.h"

class InstanceHotspotManager;

// A panel drawn in opaque grey (213, 213, 213) over its normal drawing.
class CustomHotspotSubView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    static QColor panelColour() { return QColor(213, 213, 213); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

class MTHotspotPopUpWindowController : public MLPopupWindowController {
    Q_OBJECT
public:
    // `manager` null: the process-wide one.
    explicit MTHotspotPopUpWindowController(InstanceHotspotManager* manager = nullptr);

    // One instance made on first use; the dashboard and the main window make their own instead.
    static MTHotspotPopUpWindowController* sharedInstance();

    QLabel* titleText() const { return titleText_; }
    QLabel* hotspotNotice() const { return hotspotNotice_; }
    MTButton* okBtn() const { return okBtn_; }
    MTButton* cancelBtn() const { return cancelBtn_; }
    MTCheckBox* doNotShowBtn() const { return doNotShowBtn_; }
    MTButton* closeButton() const { return closeButton_; }
    CustomHotspotSubView* SubViewHotspotWindow() const { return subView_; }

    // Disables the hotspot when it is on, enables it when it is off, then closes.
    void didClickOkButton();
    void didClickCancelButton();
    void windowWillCloseByCloseButton();
    void closePopup() override;

protected:
    void windowDidLoad() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void updateTexts();

    InstanceHotspotManager& manager_;
    CustomHotspotSubView* subView_;
    QLabel* titleText_;
    QLabel* hotspotNotice_;
    MTButton* okBtn_;
    MTButton* cancelBtn_;
    MTCheckBox* doNotShowBtn_;
    QLabel* doNotShowLabel_;
    MTButton* closeButton_;
};

class EnableAndDisableHotspotCompletePopupWindowController : public MLPopupWindowController {
    Q_OBJECT
public:
    explicit EnableAndDisableHotspotCompletePopupWindowController(InstanceHotspotManager* manager = nullptr);

    QLabel* enableInfo() const { return enableInfo_; }
    MTButton* Okbutton() const { return okButton_; }
    MTButton* cancelButton() const { return cancelButton_; }
    MTButton* closeButton() const { return closeButton_; }

protected:
    void windowDidLoad() override;

private:
    InstanceHotspotManager& manager_;
    QLabel* enableInfo_;
    MTButton* okButton_;
    MTButton* cancelButton_;
    MTButton* closeButton_;
};
