// The device skins resource "SkinProfile" and the choice of a skin for a phone.
//
// The resource is one XML document read into nested dictionaries: an element becomes a
// dictionary under its name in its parent, its attributes become text entries, a repeated
// sibling turns the entry into a list (document order), and an element's trimmed character data
// is stored under the element's own name when it ends (replacing an attribute of that name).
// Readers treat a single element where a list is expected as a list of one.
#pragma once

#include <QByteArray>
#include <QSizeF>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

#include "screenshare/PTLWindowHost.h"

namespace skinprofile {

// The dictionaries of a document; nothing when it does not parse (logged).
std::optional<QVariantMap> readXmlDictionary(const QByteArray& xml);

// A value that may be one dictionary or a list of them, as a list.
QVariantList asList(const QVariant& value);
// The value at a dotted key path ("Image.Image"); invalid when any step is missing.
QVariant valueForKeyPath(const QVariantMap& map, const QString& path);

// The skin named `name` under "Skins.Model" / each group's "Skin"; a later group's skin of the
// same name replaces an earlier one. Nothing when no skin has that name.
std::optional<QVariantMap> findSkin(const QVariantMap& root, const QString& name);

// What the layout reads of one skin.
struct SkinGeometry {
    QString image;                // "Image.Image"
    int left = 0, top = 0, right = 0, bottom = 0;  // "LCD" margins, skin-image pixels
    QSizeF designSize;            // view size at which the layout ratios are 1
    QSizeF minSize, maxSize;
    double viewRatio = 1.0;
};
SkinGeometry geometryOf(const QVariantMap& skin);

// The bundle's "SkinProfile" document, read whole (nothing when missing or malformed).
std::optional<QVariantMap> loadBundleSkinProfile();

// The skin model for a connection record: tablets by orientation and screen ratio, phones by
// their keys; empty when no model fits (or no record).
QString skinModelName(const std::optional<PTLConnectionInfo>& info);
QString tabletModelNameByScreenRatio(const PTLConnectionInfo& info);

}  // namespace skinprofile

// Phone-app versions compared numerically component by component ("4.1.1.10" > "4.1.1.2");
// a missing component counts as 0, a non-numeric one compares as text. Answers -1, 0 or 1.
int compareAppVersions(const QString& a, const QString& b);
