// The general settings page: the mirrored-screen resolution, keeping the screen on, the folder for
// received files and captured images, the keyboard/mouse shortcuts, the call volume booster,
// continued video play, the Command position as Control, and where the phone's sound plays. The
// page handles only the audio path itself: a button opens a small list of the two places, the
// choice is stored in "AUDIO_PATH_CHANGE_TO_DEVICE", announced by a notification of that name and,
// when the phone supports it, sent to the phone on the main channel. The other controls' actions
// belong to the window that hosts the page.
//
// Threads: the main thread.
#pragma once

#include <QPointer>
#include <QStandardItemModel>
#include <QWidget>

#include "foundation/Settings.h"
#include "settings/SettingTitleView.h"
#include "settings/SettingsServices.h"
#include "widgets/MTButton.h"
#include "widgets/MTCheckBox.h"
#include "widgets/MTTabelView.h"
#include "widgets/TLTextView.h"

class STGeneralView : public QWidget, public ExtendedTableViewDelegate {
    Q_OBJECT
public:
    static constexpr const char* kAudioPathChangeToDevice = "AUDIO_PATH_CHANGE_TO_DEVICE";

    STGeneralView(Settings& settings, SettingsServices& services, QWidget* parent = nullptr);
    ~STGeneralView() override;

    // Re-reads what the phone supports of the audio path and shows the stored choice.
    void updateAudioPath();
    // Dims the rows that need screen sharing when the phone cannot share its screen.
    void updateViewsWhenNotSupportPTL(bool notSupported);

    void selectPathClick();
    void showDropListPath(bool show);
    void closeDropListWindow();
    void tableViewDidClickedRow(MTTabelView* table, int row) override;

    bool isShowDropPathList() const { return isShowDropPathList_; }
    QWidget* dropPathListWindow() const { return dropPathListWindow_; }
    MTTabelView* dropListPathTable() const { return dropListPathTable_; }
    const QStringList& listPathConect() const { return listPathConect_; }

    // The rows' controls (the host gives them their actions).
    QLabel* resolutionText() const { return resolutionText_; }
    MTTextField* mirroredScreenResolutionText() const { return mirroredScreenResolutionText_; }
    MTButton* changeMirroredResolutionButton() const { return changeMirroredResolutionButton_; }
    MTCheckBox* disableScreenSaverCheckBox() const { return disableScreenSaverCheckBox_; }
    MTTextField* disableScreenSaverText() const { return disableScreenSaverText_; }
    MTTextField* capturedImagePath() const { return capturedImagePath_; }
    MTButton* changeCapturedImagePath() const { return changeCapturedImagePath_; }
    MTButton* setKeyboardAndMuouseShortcutButton() const { return setKeyboardAndMuouseShortcutButton_; }
    MTCheckBox* volumeBoosterDuringCheckBox() const { return volumeBoosterDuringCheckBox_; }
    MTTextField* volumeBoosterText() const { return volumeBoosterText_; }
    MTCheckBox* continuePlayVideoCheckBox() const { return continuePlayVideoCheckBox_; }
    MTTextField* continueToPlayingVideoText() const { return continueToPlayingVideoText_; }
    MTCheckBox* keyBoardShortCutsEnableCheckBox() const { return keyBoardShortCutsEnableCheckBox_; }
    MTTextField* keyBoardShortCutsEnableFieldText() const { return keyBoardShortCutsEnableFieldText_; }
    MTButton* audioPathSelectButton() const { return audioPathSelectButton_; }
    MTTextField* audioPathText() const { return audioPathText_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Settings& settings_;
    SettingsServices& services_;
    QLabel* resolutionText_;
    MTTextField* mirroredScreenResolutionText_;
    MTButton* changeMirroredResolutionButton_;
    MTCheckBox* disableScreenSaverCheckBox_;
    MTTextField* disableScreenSaverText_;
    MTTextField* capturedImagePath_;
    MTButton* changeCapturedImagePath_;
    MTTextField* keyboardMouseText_;
    MTButton* setKeyboardAndMuouseShortcutButton_;
    MTCheckBox* volumeBoosterDuringCheckBox_;
    MTTextField* volumeBoosterText_;
    MTCheckBox* continuePlayVideoCheckBox_;
    MTTextField* continueToPlayingVideoText_;
    MTCheckBox* keyBoardShortCutsEnableCheckBox_;
    MTTextField* keyBoardShortCutsEnableFieldText_;
    MTButton* audioPathSelectButton_;
    MTTextField* audioPathText_;

    QStringList listPathConect_;
    QStandardItemModel pathModel_;
    QPointer<QWidget> dropPathListWindow_;
    MTTabelView* dropListPathTable_ = nullptr;
    bool isShowDropPathList_ = true;
};
