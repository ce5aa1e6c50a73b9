#include "transfer/MTFileTransferSelectOptionPopupController.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <algorithm>
#include <utility>

#include "widgets/ConfirmationPopups.h"

namespace {

QString text(const char* key) {
    return MLPopupWindowController::localizedKey(QString::fromLatin1(key));
}

// The key of the apply-to-all line, as the string tables spell it (with its closing parenthesis).
const char* const kApplyAllKey = "TLK_POPUP_DUPLICATE_APPLY_SAME_TO)_COLLISION";

}  // namespace

SelectionOptionView::SelectionOptionView(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::StyledPanel);
    setCursor(Qt::PointingHandCursor);
}

void SelectionOptionView::click() {
    static const QString kNames[] = {
        SelectOptionNotification::OVERWRITE_ACTION, SelectOptionNotification::NOTCOPY_ACTION,
        SelectOptionNotification::CHANGENAME_ACTION, SelectOptionNotification::APPLYALL_ACTION};
    if (viewType_ >= 0 && viewType_ <= 3) {
        NotificationCenter::defaultCenter().post(kNames[viewType_]);
    }
}

void SelectionOptionView::mouseReleaseEvent(QMouseEvent* event) {
    if (rect().contains(event->position().toPoint())) {
        click();
    }
    QFrame::mouseReleaseEvent(event);
}

MTFileTransferSelectOptionPopupController::MTFileTransferSelectOptionPopupController(qint64 numberFiles,
                                                                                     const QString& nameFile)
    : MLPopupWindowController(0), numberFiles_(numberFiles), nameFile_(nameFile) {
    resize(kWidth, kHeight);
    title_ = PopupControls::plainLabel(this, "titleFileTranferSame");
    title_->setGeometry(24, 20, kWidth - 48, 40);
    auto area = [this](int type, int y, const char* name) {
        auto* view = new SelectionOptionView(this);
        view->setViewType(type);
        view->setObjectName(QString::fromLatin1(name));
        view->setGeometry(24, y, kWidth - 48, 56);
        return view;
    };
    overWrite_ = area(SelectionOptionView::Overwrite, 66, "overWrite");
    notCopy_ = area(SelectionOptionView::NotCopy, 126, "notCopy");
    changeName_ = area(SelectionOptionView::ChangeName, 186, "changeName");
    auto inside = [](SelectionOptionView* view, const char* name, int y, int h) {
        QLabel* label = PopupControls::plainLabel(view, name);
        label->setGeometry(12, y, view->width() - 24, h);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        return label;
    };
    overwriteText_ = inside(overWrite_, "overwriteText", 8, 40);
    notCopyText_ = inside(notCopy_, "notCopyText", 8, 40);
    copyAfterText_ = inside(changeName_, "copyAfterText", 4, 22);
    nameFileText_ = inside(changeName_, "nameFileText", 28, 24);
    fileName_ = PopupControls::plainLabel(this, "fileName");
    fileName_->setGeometry(24, 246, kWidth - 48, 0);
    numberFileSameView_ = new QWidget(this);
    numberFileSameView_->setObjectName(QStringLiteral("numberFileSameView"));
    numberFileSameView_->setGeometry(24, 248, kWidth - 48, 24);
    btnCheckBox_ = new MTCheckBox(numberFileSameView_);
    btnCheckBox_->setObjectName(QStringLiteral("btnCheckBox"));
    btnCheckBox_->setGeometry(0, 4, 16, 16);
    numberFileSame_ = PopupControls::plainLabel(numberFileSameView_, "numberFileSame");
    numberFileSame_->setGeometry(22, 2, numberFileSameView_->width() - 22, 20);
    footerView_ = new QWidget(this);
    footerView_->setObjectName(QStringLiteral("footerView"));
    footerView_->setGeometry(0, kHeight - 52, kWidth, 52);
    btnSkip_ = PopupControls::gradientButton(footerView_, text("TLK_SKIP"), "btnSkip");
    btnSkip_->setGeometry(kWidth - 24 - 96 - 8 - 96, 12, 96, 28);
    btnCancel_ = PopupControls::gradientButton(footerView_, text("TLK_CANCEL"), "btnCancel");
    btnCancel_->setGeometry(kWidth - 24 - 96, 12, 96, 28);
    btnClose_ = PopupControls::closeIcon(this, "btnClose");
    btnClose_->setGeometry(kWidth - 26, 6, 20, 20);
    connect(btnSkip_, &MTButton::clicked, this,
            &MTFileTransferSelectOptionPopupController::didClickSkipButton);
    connect(btnCancel_, &MTButton::clicked, this,
            &MTFileTransferSelectOptionPopupController::didClickCancelButton);
    connect(btnClose_, &MTButton::clicked, this,
            &MTFileTransferSelectOptionPopupController::didClickCloseButton);
    connect(btnCheckBox_, &MTCheckBox::clicked, this,
            &MTFileTransferSelectOptionPopupController::didClickCheckBox);

    // Set-up as the interface loads.
    btnCheckBox_->setCheckBoxState(0);
    title_->setText(text("TLK_POPUP_DUPLICATE_EXIST_SAME_FILE_NAME"));
    overwriteText_->setText(text("TLK_POPUP_DUPLICATE_OVERWRITE"));
    overwriteText_->setToolTip(overwriteText_->text());
    notCopyText_->setText(text("TLK_POPUP_DUPLICATE_NOT_COPY"));
    copyAfterText_->setText(text("TLK_POPUP_DUPLICATE_RENAME_COPY"));
    nameFileText_->setText(formatWithObjects(text("TLK_POPUP_DUPLICATE_RENAME_FILE_NAME"), {nameFile_}));
    fitFonts();
    if (numberFiles_ >= 2) {
        numberFileSame_->setText(formatWithObjects(localizedKey(QString::fromLatin1(kApplyAllKey)),
                                                   {QString::number(numberFiles_)}));
        numberFileSame_->setFont(title_->font());
    }
    layoutContent();
    if (numberFiles_ == 1) {
        numberFileSameView_->hide();
        btnCheckBox_->hide();
        // No check-box line: the window is 32 points lower, the footer 4 points above its bottom.
        resize(width(), height() - 32);
        footerView_->move(footerView_->x(), height() - footerView_->height() - 4);
    }
    setWindowModality(Qt::ApplicationModal);
}

MTFileTransferSelectOptionPopupController::~MTFileTransferSelectOptionPopupController() = default;

void MTFileTransferSelectOptionPopupController::fitFonts() {
    // From 14 points down, until the overwrite text fits the title's width; the four texts share
    // the size.
    QFont font = QGuiApplication::font();
    int size = 14;
    font.setPointSize(size);
    while (size > 6 && QFontMetrics(font).horizontalAdvance(overwriteText_->text()) > title_->width()) {
        font.setPointSize(--size);
    }
    for (QLabel* label : {overwriteText_, title_, notCopyText_, copyAfterText_}) {
        label->setFont(font);
    }
}

void MTFileTransferSelectOptionPopupController::layoutContent() {
    // The design's places are the least each part takes; a text that wraps to more lines (a
    // long file name, a translation, a larger font) pushes what follows down and the window
    // grows by as much.
    auto tall = [](QLabel* label, int least) {
        return std::max(least, label->heightForWidth(label->width()));
    };
    int y = title_->y();
    title_->resize(title_->width(), tall(title_, 40));
    y += title_->height() + 6;
    for (auto [area, text] : {std::pair{overWrite_, overwriteText_}, std::pair{notCopy_, notCopyText_}}) {
        text->resize(text->width(), tall(text, 40));
        area->setGeometry(area->x(), y, area->width(), std::max(56, text->y() + text->height() + 8));
        y += area->height() + 4;
    }
    copyAfterText_->resize(copyAfterText_->width(), tall(copyAfterText_, 22));
    nameFileText_->setGeometry(nameFileText_->x(),
                               std::max(28, copyAfterText_->y() + copyAfterText_->height() + 2),
                               nameFileText_->width(), tall(nameFileText_, 24));
    changeName_->setGeometry(changeName_->x(), y, changeName_->width(),
                             std::max(56, nameFileText_->y() + nameFileText_->height() + 4));
    y += changeName_->height() + 4;
    fileName_->move(fileName_->x(), y);
    numberFileSame_->resize(numberFileSame_->width(), tall(numberFileSame_, 20));
    numberFileSameView_->setGeometry(numberFileSameView_->x(), y + 2, numberFileSameView_->width(),
                                     std::max(24, numberFileSame_->y() + numberFileSame_->height() + 2));
    y = numberFileSameView_->geometry().bottom() + 1 + 6;
    resize(width(), std::max(kHeight, y + footerView_->height()));
    footerView_->move(footerView_->x(), height() - footerView_->height());
}

void MTFileTransferSelectOptionPopupController::windowDidLoad() {
    registerNotifications();
    fileName_->clear();
    // Centred on the first screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect g = screen->geometry();
        move(g.x() + (g.width() - width()) / 2, g.y() + (g.height() - height()) / 2);
    }
    orderFrontAsKey();
}

void MTFileTransferSelectOptionPopupController::registerNotifications() {
    QPointer<MTFileTransferSelectOptionPopupController> self(this);
    auto on = [this, self](const QString& name, void (MTFileTransferSelectOptionPopupController::*action)()) {
        observers_.add(name, [self, action](const Notification&) {
            if (self) {
                (self.data()->*action)();
            }
        });
    };
    on(SelectOptionNotification::OVERWRITE_ACTION, &MTFileTransferSelectOptionPopupController::didClickOver);
    on(SelectOptionNotification::NOTCOPY_ACTION, &MTFileTransferSelectOptionPopupController::didNotCopy);
    on(SelectOptionNotification::CHANGENAME_ACTION,
       &MTFileTransferSelectOptionPopupController::didChangeName);
    on(SelectOptionNotification::CLICKCHECKBOX,
       &MTFileTransferSelectOptionPopupController::clickTextCheckBox);
}

void MTFileTransferSelectOptionPopupController::unregisterNotifications() {
    observers_.clear();
}

void MTFileTransferSelectOptionPopupController::endWith(
    void (MTDoublicateFileTrasferDownloadPopupControllerDelegate::*choice)()) {
    if (ended_) {
        return;
    }
    ended_ = true;
    MTDoublicateFileTrasferDownloadPopupControllerDelegate* receiver = delegated_;
    closePopup();
    if (receiver) {
        (receiver->*choice)();
    }
    unregisterNotifications();
}

void MTFileTransferSelectOptionPopupController::didClickOver() {
    endWith(&MTDoublicateFileTrasferDownloadPopupControllerDelegate::replaceFile);
}

void MTFileTransferSelectOptionPopupController::didNotCopy() {
    endWith(&MTDoublicateFileTrasferDownloadPopupControllerDelegate::noCopyAFile);
}

void MTFileTransferSelectOptionPopupController::didChangeName() {
    endWith(&MTDoublicateFileTrasferDownloadPopupControllerDelegate::keepBothFile);
}

void MTFileTransferSelectOptionPopupController::didClickSkipButton() {
    endWith(&MTDoublicateFileTrasferDownloadPopupControllerDelegate::skipThisFile);
}

void MTFileTransferSelectOptionPopupController::didClickCancelButton() {
    endWith(&MTDoublicateFileTrasferDownloadPopupControllerDelegate::cancelAllFiles);
}

void MTFileTransferSelectOptionPopupController::didClickCloseButton() {
    endWith(&MTDoublicateFileTrasferDownloadPopupControllerDelegate::cancelAllFiles);
}

void MTFileTransferSelectOptionPopupController::didClickCheckBox() {
    if (ended_) {
        return;
    }
    isCheck_ = !isCheck_;
    if (delegated_) {
        delegated_->applyAllFiles();
    }
}

void MTFileTransferSelectOptionPopupController::clickTextCheckBox() {
    if (ended_) {
        return;
    }
    btnCheckBox_->setChecked(!btnCheckBox_->checked());
    didClickCheckBox();
}

void MTFileTransferSelectOptionPopupController::closeEvent(QCloseEvent* event) {
    // Closed by the window manager: as the close button.
    if (!ended_ && !isClosed()) {
        ended_ = true;
        MTDoublicateFileTrasferDownloadPopupControllerDelegate* receiver = delegated_;
        MLPopupWindowController::closeEvent(event);
        if (receiver) {
            receiver->cancelAllFiles();
        }
        unregisterNotifications();
        return;
    }
    MLPopupWindowController::closeEvent(event);
}

// ---- the asynchronous question ----

namespace {

// The receiver of one question, owned by its popup.
class DuplicateAnswer : public QObject, public MTDoublicateFileTrasferDownloadPopupControllerDelegate {
public:
    DuplicateAnswer(QObject* owner, std::function<void(TLDuplicateChoice, bool)> answer)
        : QObject(owner), answer_(std::move(answer)) {}
    void replaceFile() override { give(TLDuplicateChoice::Replace); }
    void noCopyAFile() override { give(TLDuplicateChoice::NoCopy); }
    void keepBothFile() override { give(TLDuplicateChoice::KeepBoth); }
    void applyAllFiles() override { applyToAll_ = !applyToAll_; }
    void skipThisFile() override { give(TLDuplicateChoice::Skip); }
    void cancelAllFiles() override { give(TLDuplicateChoice::CancelAll); }

private:
    void give(TLDuplicateChoice choice) {
        if (auto answer = std::exchange(answer_, nullptr)) {
            answer(choice, applyToAll_);
        }
    }
    std::function<void(TLDuplicateChoice, bool)> answer_;
    bool applyToAll_ = false;
};

}  // namespace

MTFileTransferSelectOptionPopupController* askDuplicateNameWithPopup(
    const TLDuplicateQuestion& question, std::function<void(TLDuplicateChoice, bool)> answer) {
    auto* popup = new MTFileTransferSelectOptionPopupController(question.pendingCount, question.keepBothName);
    popup->setDelegated(new DuplicateAnswer(popup, std::move(answer)));
    popup->showWindow();
    return popup;
}

void withdrawDuplicateQuestion(MTFileTransferSelectOptionPopupController* popup) {
    if (popup && !popup->isClosed()) {
        popup->setDelegated(nullptr);
        popup->closePopup();
    }
}
