// The duplicate-name question: a file from the phone has a name that is taken in the destination.
// Three choice areas (overwrite, do not copy, copy under a new name), Skip and Cancel, a close
// button (which counts as Cancel) and, with more than one duplicate pending, an apply-to-all
// check box. The choices go to a receiver (`MTDoublicateFileTrasferDownloadPopupControllerDelegate`).
//
// The question never runs a loop of its own: it is an application-modal window that ends
// through one of its choices, so the sockets keep delivering while the user thinks.
// `askDuplicateNameWithPopup` turns it into the asynchronous answer the downloads wait for.
//
// Main thread only.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <functional>

#include "files/TransferServices.h"
#include "foundation/NotificationCenter.h"
#include "widgets/MLPopupWindowController.h"
#include "widgets/MTButton.h"
#include "widgets/MTCheckBox.h"

namespace SelectOptionNotification {
inline const QString OVERWRITE_ACTION = QStringLiteral("OVERWRITE_ACTION");
inline const QString NOTCOPY_ACTION = QStringLiteral("NOTCOPY_ACTION");
inline const QString CHANGENAME_ACTION = QStringLiteral("CHANGENAME_ACTION");
inline const QString APPLYALL_ACTION = QStringLiteral("APPLYALL_ACTION");
inline const QString CLICKCHECKBOX = QStringLiteral("CLICKCHECKBOX");
}  // namespace SelectOptionNotification

class MTDoublicateFileTrasferDownloadPopupControllerDelegate {
public:
    virtual ~MTDoublicateFileTrasferDownloadPopupControllerDelegate() = default;
    virtual void replaceFile() = 0;
    virtual void noCopyAFile() = 0;
    virtual void keepBothFile() = 0;
    virtual void applyAllFiles() = 0;
    virtual void skipThisFile() = 0;
    virtual void cancelAllFiles() = 0;
};

// A choice area: a click (mouse up) posts its notification.
class SelectionOptionView : public QFrame {
    Q_OBJECT
public:
    enum Type { Overwrite = 0, NotCopy = 1, ChangeName = 2, ApplyAll = 3 };
    explicit SelectionOptionView(QWidget* parent = nullptr);
    int viewType() const { return viewType_; }
    void setViewType(int type) { viewType_ = type; }
    // What a click does.
    void click();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int viewType_ = 0;
};

class MTFileTransferSelectOptionPopupController : public MLPopupWindowController {
    Q_OBJECT
public:
    static constexpr int kWidth = 440;
    static constexpr int kHeight = 330;

    MTFileTransferSelectOptionPopupController(qint64 numberFiles, const QString& nameFile);
    ~MTFileTransferSelectOptionPopupController() override;

    void setDelegated(MTDoublicateFileTrasferDownloadPopupControllerDelegate* receiver) {
        delegated_ = receiver;
    }
    qint64 numberFiles() const { return numberFiles_; }
    QString nameFile() const { return nameFile_; }
    bool isCheck() const { return isCheck_; }

    QLabel* titleFileTranferSame() const { return title_; }
    SelectionOptionView* overWrite() const { return overWrite_; }
    SelectionOptionView* notCopy() const { return notCopy_; }
    SelectionOptionView* changeName() const { return changeName_; }
    QLabel* overwriteText() const { return overwriteText_; }
    QLabel* notCopyText() const { return notCopyText_; }
    QLabel* copyAfterText() const { return copyAfterText_; }
    QLabel* nameFileText() const { return nameFileText_; }
    QWidget* numberFileSameView() const { return numberFileSameView_; }
    QLabel* numberFileSame() const { return numberFileSame_; }
    MTCheckBox* btnCheckBox() const { return btnCheckBox_; }
    MTButton* btnSkip() const { return btnSkip_; }
    MTButton* btnCancel() const { return btnCancel_; }
    MTButton* btnClose() const { return btnClose_; }
    QWidget* footerView() const { return footerView_; }

    // The actions.
    void didClickOver();
    void didNotCopy();
    void didChangeName();
    void didClickSkipButton();
    void didClickCancelButton();
    void didClickCloseButton();
    void didClickCheckBox();
    void clickTextCheckBox();

    void registerNotifications();
    void unregisterNotifications();

protected:
    void windowDidLoad() override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Ends the question: the window closes, then the receiver hears the choice.
    void endWith(void (MTDoublicateFileTrasferDownloadPopupControllerDelegate::*choice)());
    void fitFonts();
    // Places the texts and areas from the top down, each as tall as its wrapped text needs (at
    // least its design height), and sizes the window to hold them above the footer.
    void layoutContent();

    const qint64 numberFiles_;
    const QString nameFile_;
    MTDoublicateFileTrasferDownloadPopupControllerDelegate* delegated_ = nullptr;
    bool isCheck_ = false;
    bool ended_ = false;
    QLabel* title_;
    SelectionOptionView* overWrite_;
    SelectionOptionView* notCopy_;
    SelectionOptionView* changeName_;
    QLabel* overwriteText_;
    QLabel* notCopyText_;
    QLabel* copyAfterText_;
    QLabel* nameFileText_;
    QLabel* fileName_;
    QWidget* numberFileSameView_;
    QLabel* numberFileSame_;
    MTCheckBox* btnCheckBox_;
    MTButton* btnSkip_;
    MTButton* btnCancel_;
    MTButton* btnClose_;
    QWidget* footerView_;
    NotificationObserverSet observers_;
};

// Asks the question in the popup and calls `answer` once with the choice and the apply-to-all
// flag as the check box showed it. Answers the popup (so the asker can withdraw it by closing it
// with `withdrawDuplicateQuestion`).
MTFileTransferSelectOptionPopupController* askDuplicateNameWithPopup(
    const TLDuplicateQuestion& question, std::function<void(TLDuplicateChoice, bool)> answer);
// Closes the question without an answer.
void withdrawDuplicateQuestion(MTFileTransferSelectOptionPopupController* popup);
