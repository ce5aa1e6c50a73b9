// Precompiled for every test program of several files: the common part (TvPch.h), GoogleTest,
// Qt's test helpers where the program has them, and the test path helper (tests/TvTestPath.h).
#pragma once

#include "TvPch.h"

#include <gtest/gtest.h>

#if __has_include(<QTest>)
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#endif
