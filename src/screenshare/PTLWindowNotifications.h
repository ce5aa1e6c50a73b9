// Names and userInfo keys of the notifications that the phone-screen window and its input
// surface post and observe on the default notification centre. Each constant's value is its name.
#pragma once

#include <QString>

namespace PTLNote {
#define PTL_NOTE(name) inline const QString name = QStringLiteral(#name)
// Pointer, wheel, pinch and keys of the input surface and the window.
PTL_NOTE(TLPTLMouseMoveNotification);
PTL_NOTE(TLPTLMouseDownNotification);
PTL_NOTE(TLPTLMouseUpNotification);
PTL_NOTE(TLPTLMouseRightDownNotification);
PTL_NOTE(TLPTLMouseRightUpNotification);
PTL_NOTE(TLPTLMouseMiddleDownNotification);
PTL_NOTE(TLPTLMouseMiddleUpNotification);
PTL_NOTE(KMSMouseEventTypeScrollUp);
PTL_NOTE(KMSMouseEventTypeScrollDown);
PTL_NOTE(KMSMouseEventTypeScrollLeft);
PTL_NOTE(KMSMouseEventTypeScrollRight);
PTL_NOTE(SCROLL_UP_NEWPTL);
PTL_NOTE(SCROLL_DOWN_NEWPTL);
PTL_NOTE(SCROLL_LEFT_NEWPTL);
PTL_NOTE(SCROLL_RIGHT_NEWPTL);
PTL_NOTE(PTL_SEND_KEY_DOWN_WITH_SCANCODE);
PTL_NOTE(PTL_SEND_KEY_UP_WITH_SCANCODE);
PTL_NOTE(SendDragPullMessage);
PTL_NOTE(TLPTLMouseDragStartNotification);
PTL_NOTE(TLPTLDropDestinationDecided);
PTL_NOTE(PTL_SEND_KEY_DOWN);
PTL_NOTE(PTL_SEND_KEY_UP);
PTL_NOTE(STOP_ANIMATE);
// Observed by the input surface.
PTL_NOTE(DRAGSTART);
PTL_NOTE(UpdateMouseCursor);
PTL_NOTE(ALREADY_FILE_TRANSFERRING_POPUP);
// Window and toolbar.
PTL_NOTE(PTLSinkWantToUseNotification);
PTL_NOTE(TLPTLInvisiablePTLWindow);
PTL_NOTE(ClosePTLWindow);
PTL_NOTE(dockerIconActionStatus);
PTL_NOTE(cancelOperation);
PTL_NOTE(SendCapsLockStatus);
PTL_NOTE(PTL_AllwaysOnTop);
PTL_NOTE(UPDATE_PRESENTATIONSMODE_STATE);
PTL_NOTE(REMOVE_BLACK_SCREEN_RQ);
PTL_NOTE(CaptureSCR_Req);
PTL_NOTE(SHARED_URLS);
PTL_NOTE(TLPTLMenuButtonDownNotification);
PTL_NOTE(TLPTLMenuButtonUpNotification);
PTL_NOTE(TLPTLHomeButtonDownNotification);
PTL_NOTE(TLPTLHomeButtonUpNotification);
PTL_NOTE(TLPTLBackButtonDownNotification);
PTL_NOTE(TLPTLBackButtonUpNotification);
PTL_NOTE(MENU_BUTTON_DOWN_NEWPTL);
PTL_NOTE(MENU_BUTTON_UP_NEWPTL);
PTL_NOTE(HOME_BUTTON_DOWN_NEWPTL);
PTL_NOTE(HOME_BUTTON_UP_NEWPTL);
PTL_NOTE(BACK_BUTTON_DOWN_NEWPTL);
PTL_NOTE(BACK_BUTTON_UP_NEWPTL);
PTL_NOTE(TLPTLDeviceRotateEventNotification);
PTL_NOTE(WindowRotation_Notification);
PTL_NOTE(UpdateMenuForShortCutNotification);
// Skin view.
PTL_NOTE(Status_Notification);
PTL_NOTE(Hide_Connecting_window);
PTL_NOTE(Start_Vyn_Buffer);
PTL_NOTE(StartShowingVyn);
PTL_NOTE(smartTipForAutoStart);
PTL_NOTE(Send_Resume_Req);
PTL_NOTE(SendRTSP_PAUSE_Req);
PTL_NOTE(SendRTSP_PLAY_Req);
PTL_NOTE(sendDummyEventForResume);
#undef PTL_NOTE

inline const QString kMouseXRatioKey = QStringLiteral("TLPTLMouseXRatioKey");
inline const QString kMouseYRatioKey = QStringLiteral("TLPTLMouseYRatioKey");
}  // namespace PTLNote
