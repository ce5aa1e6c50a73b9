// The images of MTSwitch: its track and its two knobs.
#pragma once

#include <QStringList>

inline const QStringList kSwitchImageNames = {"switch_bg", "switch_on", "switch_off"};
