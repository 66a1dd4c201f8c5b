// The QApplication that the fonts and the page renderer need, made once for the whole test run.
#include "common/QtTestEnvironment.h"

VALTIRO_QT_TEST_ENVIRONMENT("print_tests")
