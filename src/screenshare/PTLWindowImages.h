// The images the phone-screen window draws, by name, and the one look-up it draws them through.
// They are painted at build time with the application's other images (tools/imagegen) and
// compiled in under the bundle's image folder; `allNames` lists every one so a test can check
// that each resolves.
#pragma once

#include <QImage>
#include <QStringList>

namespace ptlimages {

inline constexpr const char* kLoadingLogo = "vyn_loading_logo";
inline constexpr const char* kConnectingFramePattern = "vyn_live_connecting_%03d";  // 000 to 104
inline constexpr const char* kPhoneInUseLogo = "LoomWire";
inline constexpr const char* kTipsIcon = "dashboard_tips_icon";
inline constexpr const char* kFileIcon = "file_transfer_initial_icon";
inline constexpr const char* kFileBadge = "file_transfer_initial_badge";

QImage named(const QString& name);
QImage named(const char* name);
QImage connectingFrame(int index);
QStringList allNames();

}  // namespace ptlimages
