// Precompiled for every C++ file of a Qt target of ours with several files (tv_warnings in
// cmake/TvHelpers.cmake): the standard headers most of them use, and the Qt headers they use
// most, each only where the target's include path has its module. Parsing Qt's headers was most
// of the time of a file; compiled once per target, it is read back in a fraction of that.
// Only headers that define no macro a file could trip over: no X11, no system C headers.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#if __has_include(<QObject>)
#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <QVariantMap>
#endif
#if __has_include(<QImage>)
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#endif
#if __has_include(<QWidget>)
#include <QApplication>
#include <QLabel>
#include <QWidget>
#endif
#if __has_include(<QTcpSocket>)
#include <QHostAddress>
#include <QTcpSocket>
#endif
