#include "screenshare/ResolutionWindowController.h"

#include <QGridLayout>

#include "foundation/Localized.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Settings.h"
#include "widgets/MTButton.h"

namespace {

const QString kPositionSlider = QStringLiteral("PositionSlider");

// Fills the "%@" places of a string-table format in order.
QString filled(QString format, const QStringList& values) {
    for (const QString& v : values) {
        const int at = int(format.indexOf(QStringLiteral("%@")));
        if (at < 0) {
            break;
        }
        format.replace(at, 2, v);
    }
    return format;
}

}  // namespace

ResolutionWindowController::ResolutionWindowController(Settings& settings, QWidget* parent,
                                                       ResolutionSlider* slider)
    : QDialog(parent), settings_(settings) {
    setObjectName(QStringLiteral("ResolutionWindowController"));
    setWindowModality(Qt::WindowModal);
    thirdResolution_ = new QLabel(QStringLiteral("1080 x 1920"), this);
    secondResolution_ = new QLabel(QStringLiteral("720 x 1280"), this);
    firstResolution_ = new QLabel(this);
    titleResolution_ = new QLabel(this);
    highResolution_ = new QLabel(this);
    lowResolution_ = new QLabel(this);
    btnCancel_ = new QPushButton(this);
    btnApply_ = new QPushButton(this);
    btnClose_ = new MTButton(this);
    sliderResolution_ = slider ? slider : new ResolutionSlider(this);
    sliderResolution_->setParent(this);
    sliderResolution_->setObjectName(QStringLiteral("sliderResolution"));
    sliderResolution_->setOrientation(Qt::Vertical);
    sliderResolution_->setRange(1, 3);
    sliderResolution_->setPageStep(1);
    // Tall enough for the drawn bar (84 points) and the knob at either end.
    sliderResolution_->setFixedSize(24, 100);
    btnCancel_->setObjectName(QStringLiteral("btnCancel"));
    btnApply_->setObjectName(QStringLiteral("btnApply"));
    btnClose_->setObjectName(QStringLiteral("btnClose"));
    btnApply_->setAutoDefault(false);
    btnCancel_->setAutoDefault(false);

    // Upright: the high end above, step 3 at the top of the slider, step 1 at its foot.
    auto* grid = new QGridLayout(this);
    grid->addWidget(titleResolution_, 0, 0, 1, 2);
    grid->addWidget(btnClose_, 0, 2, Qt::AlignRight);
    grid->addWidget(highResolution_, 1, 1);
    grid->addWidget(sliderResolution_, 2, 0, 3, 1, Qt::AlignHCenter);
    grid->addWidget(thirdResolution_, 2, 1, Qt::AlignTop);
    grid->addWidget(secondResolution_, 3, 1, Qt::AlignVCenter);
    grid->addWidget(firstResolution_, 4, 1, Qt::AlignBottom);
    grid->addWidget(lowResolution_, 5, 1);
    grid->addWidget(btnCancel_, 6, 1, Qt::AlignRight);
    grid->addWidget(btnApply_, 6, 2);

    // What loading the window does once.
    QPalette pal = palette();
    pal.setColor(QPalette::Window,
                 QColor::fromRgbF(0.9803921568627451f, 0.9803921568627451f, 0.9803921568627451f));
    setPalette(pal);
    setAutoFillBackground(true);
    auto cell = std::make_unique<MTDashBoardButtonCell>();
    cell->setDashBoardType(3);
    btnClose_->setCell(std::move(cell));
    btnClose_->setFixedSize(16, 16);
    titleResolution_->setText(localized("TLK_MIRRORED_SCREEN_RESOLUTION"));
    highResolution_->setText(localized("TLK_HIGH_QUALITY"));
    lowResolution_->setText(localized("TLK_LOW_QUALITY"));
    btnApply_->setText(localized("TLK_APPLY_RESOLUTION"));
    btnCancel_->setText(localized("TLK_CANCEL"));
    firstResolution_->setText(
        filled(localized("TLK_RECOMMEND_RESOLUTION"), {QStringLiteral("960"), QStringLiteral("540")}));
    btnApply_->setEnabled(false);

    connect(sliderResolution_, &QSlider::valueChanged, this,
            &ResolutionWindowController::didChangeResolution);
    connect(btnApply_, &QPushButton::clicked, this, &ResolutionWindowController::didClickBtnApply);
    connect(btnCancel_, &QPushButton::clicked, this, &ResolutionWindowController::didClickBtnCancel);
    connect(btnClose_, &MTButton::clicked, this, &ResolutionWindowController::didClickBtnClose);
    prepare();
}

QLabel* ResolutionWindowController::stepLabel(int step) const {
    switch (step) {
        case 1:
            return firstResolution_;
        case 2:
            return secondResolution_;
        case 3:
            return thirdResolution_;
        default:
            return nullptr;
    }
}

void ResolutionWindowController::highlight(int step) {
    if (!stepLabel(step)) {
        return;
    }
    for (int s = 1; s <= 3; ++s) {
        QLabel* label = stepLabel(s);
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, s == step
                                               ? palette().color(QPalette::Active, QPalette::ButtonText)
                                               : palette().color(QPalette::Disabled, QPalette::ButtonText));
        label->setPalette(pal);
    }
}

void ResolutionWindowController::prepare() {
    p_ = settings_.contains(kPositionSlider) ? settings_.value(kPositionSlider).toInt() : 1;
    highlight(p_);
    const QSignalBlocker quiet(sliderResolution_);
    sliderResolution_->setValue(p_);
}

void ResolutionWindowController::showWindow() {
    prepare();
    show();
    raise();
    activateWindow();
}

int ResolutionWindowController::runModal() {
    prepare();
    return exec();
}

void ResolutionWindowController::didChangeResolution() {
    const int v = sliderResolution_->value();
    highlight(v);
    if (!btnApply_->isEnabled() && v != p_) {
        btnApply_->setEnabled(true);
    } else if (btnApply_->isEnabled() && v == p_) {
        btnApply_->setEnabled(false);
    }
}

void ResolutionWindowController::didClickBtnApply() {
    const int v = sliderResolution_->value();
    if (v >= 1 && v <= 3) {
        settings_.setValue(kPositionSlider, QString::number(v));
    }
    NotificationCenter::defaultCenter().post(QStringLiteral("CHANGE_RESOLUTION_TEXT"));
    accept();
}

void ResolutionWindowController::didClickBtnClose() {
    reject();
}

void ResolutionWindowController::didClickBtnCancel() {
    // Ends the modal run as Close does: a run left going would keep the settings window blocked
    // behind a closed window.
    reject();
}
