// The stream's notification names and its older spellings of the application-wide centre's
// types, kept so that code written against the stream-local centre still builds.
#pragma once

#include "stream/StreamNotificationNames.h"

using StreamNotificationCenter = NotificationCenter;
using StreamNotification = Notification;
using StreamObserverSet = NotificationObserverSet;
