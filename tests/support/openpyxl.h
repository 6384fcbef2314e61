// xlsx output is read back by Python's openpyxl, which the Windows build's tests (run under Wine)
// cannot start; scripts/compare-windows compares that build's xlsx cells with openpyxl instead.
#pragma once

#include <gtest/gtest.h>

#ifdef _WIN32
#define VANTOREL_NEEDS_OPENPYXL() \
    GTEST_SKIP() << "openpyxl cannot be started from this Windows test; scripts/compare-windows checks xlsx cells"
#else
#define VANTOREL_NEEDS_OPENPYXL() static_cast<void>(0)
#endif
