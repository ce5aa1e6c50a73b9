#include "widgets/WidgetImageNames.h"

#include <QRegularExpression>

#include "widgets/AnimationViews.h"
#include "widgets/MTButtonCell.h"
#include "widgets/MTCheckBox.h"
#include "widgets/MTSwitchNames.h"

QStringList widgetKitImageNames() {
    QStringList names;
    const MTFunctionButtonCell function;
    const MTControlButtonCell control;
    const MTToolbarButtonCell toolbar;
    const MTDashBoardButtonCell dashboard;
    const MTSettingButtonCell setting;
    const SettingDashTitleButtonCell title;
    const MTClearButtonCell clear;
    const MTRoundRectButtonCell roundRect;
    for (const MTButtonCell* cell : std::initializer_list<const MTButtonCell*>{
             &function, &control, &toolbar, &dashboard, &setting, &title, &clear, &roundRect}) {
        names << cell->allImageNames();
    }
    names << MTCheckBoxCell::allImageNames();
    for (int state = 0; state <= 2; ++state) {
        const auto [off, on] = MTRadioButtonCell::radioImageSetWithState(state);
        names << off << on;
    }
    names << "setting_radio_on.png"
          << "setting_radio_off.png";
    names << kSwitchImageNames;
    names << "bubble_popup_bg_06"
          << "bubble_popup_bg_07"
          << "bubble_popup_bg_10";
    names << "btn_bg_press_01.png"
          << "btn_bg_press_02.png";
    names << CyclingImageView::cyclingNames("vyn_live_connecting_")
          << CyclingImageView::cyclingNames("Loading_00")
          << CyclingImageView::cyclingNames("Loading_connecting_00");
    names.removeDuplicates();
    return names;
}

QStringList expandImageNameLine(const QString& raw) {
    const QString line = raw.trimmed();
    if (line.isEmpty() || line.startsWith('#')) {
        return {};
    }
    const QStringList parts = line.split(QRegularExpression(QStringLiteral("\\s+")));
    if (parts.size() != 3) {
        return {line};
    }
    QStringList names;
    const QByteArray pattern = parts[0].toUtf8();
    const int first = parts[1].toInt();
    const int last = parts[2].toInt();
    for (int n = first; n <= last; ++n) {
        names << QString::asprintf(pattern.constData(), n);
    }
    return names;
}
