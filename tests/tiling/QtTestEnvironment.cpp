// The QApplication that widget tests need, made once for the whole test run.
#include "common/QtTestEnvironment.h"

VALTIRO_QT_TEST_ENVIRONMENT("tiling_tests")
