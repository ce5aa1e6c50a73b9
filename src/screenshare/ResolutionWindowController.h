// The window in which the user picks the resolution the phone mirrors its screen at over Wi-Fi:
// a slider of three steps (1: 540 x 960, 2: 720 x 1280, 3: 1080 x 1920). The choice is kept in
// the user default "PositionSlider" ("1", "2" or "3"; absent means step 1); Apply stores it and
// posts "CHANGE_RESOLUTION_TEXT". The settings window runs it as a modal child; Apply, Close and
// Cancel each end that run. The slider stands upright, step 3 at the top; the application gives
// the window the slider that draws its bar and knob (a plain one when none is given).
//
// Threads: the main thread only.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include "widgets/MTTabelView.h"

class MTButton;
class Settings;

class ResolutionWindowController : public QDialog {
    Q_OBJECT
public:
    // The window takes `slider` (its range set to the three steps) or makes a plain one.
    explicit ResolutionWindowController(Settings& settings, QWidget* parent = nullptr,
                                        ResolutionSlider* slider = nullptr);

    QLabel* thirdResolution() const { return thirdResolution_; }
    QLabel* secondResolution() const { return secondResolution_; }
    QLabel* firstResolution() const { return firstResolution_; }
    QLabel* titleResolution() const { return titleResolution_; }
    QLabel* highResolution() const { return highResolution_; }
    QLabel* lowResolution() const { return lowResolution_; }
    QPushButton* btnCancel() const { return btnCancel_; }
    QPushButton* btnApply() const { return btnApply_; }
    MTButton* btnClose() const { return btnClose_; }
    ResolutionSlider* sliderResolution() const { return sliderResolution_; }
    int storedStep() const { return p_; }
    // The label of a step (1 to 3; nullptr otherwise).
    QLabel* stepLabel(int step) const;

    // Prepares the window from the stored step and shows it; `runModal` also runs it as a modal
    // child until Apply, Close or Cancel ends the run. Answers the dialog's result.
    void showWindow();
    int runModal();

    void didChangeResolution();
    void didClickBtnApply();
    void didClickBtnCancel();
    void didClickBtnClose();

private:
    void prepare();
    void highlight(int step);

    Settings& settings_;
    QLabel *thirdResolution_, *secondResolution_, *firstResolution_;
    QLabel *titleResolution_, *highResolution_, *lowResolution_;
    QPushButton *btnCancel_, *btnApply_;
    MTButton* btnClose_;
    ResolutionSlider* sliderResolution_;
    int p_ = 1;
};
