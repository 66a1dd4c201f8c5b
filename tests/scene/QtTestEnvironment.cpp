// The QApplication that the property panel's widgets need, made once for the whole test run.
#include "common/QtTestEnvironment.h"

VALTIRO_QT_TEST_ENVIRONMENT("scene_tests")
