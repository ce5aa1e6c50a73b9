// Every image name the widget kit can ask for, built by the same name rules the controls and
// cells draw with, so that a test can check each one against the bundle.
#pragma once

#include <QStringList>

QStringList widgetKitImageNames();

// Expands one line of an image-name registry ("image-names.txt" in a module's folder):
//   name                      a name as it stands
//   pattern first last        a printf pattern with one integer, for first..last
// Blank lines and lines starting with '#' give nothing.
QStringList expandImageNameLine(const QString& line);
