#include "screenshare/PTLWindowHost.h"

#include "screenshare/PTLUtil.h"

namespace {
PTLWindowHost gNone;
PTLWindowHost* gServices = &gNone;
}  // namespace

PTLWindowHost& ptlWindowHost() { return *gServices; }

void setPTLWindowHost(PTLWindowHost* services) { gServices = services ? services : &gNone; }

void PTLWindowHost::setIsVynShowing(bool on) { PTLUtil::sharedInstance().setIsVynShowing(on); }
void PTLWindowHost::enableScreenSaver() { PTLUtil::sharedInstance().enableScreenSaver(); }
void PTLWindowHost::disableScreenSaver() { PTLUtil::sharedInstance().disableScreenSaver(); }
void PTLWindowHost::setIsMinimized(bool on) { PTLUtil::sharedInstance().setIsMinimized(on); }
bool PTLWindowHost::isMinimized() { return PTLUtil::sharedInstance().isMinimized(); }
void PTLWindowHost::setIsEnteringFullScreen(bool on) { PTLUtil::sharedInstance().setIsEnteringFullScreen(on); }
bool PTLWindowHost::isEnteringFullScreen() { return PTLUtil::sharedInstance().isEnteringFullScreen(); }
void PTLWindowHost::setConnectionStatus(int status) { PTLUtil::sharedInstance().setConnectionStatus(status); }
void PTLWindowHost::changeModeToOpenGL() { PTLUtil::sharedInstance().changeModeToOpenGL(); }
