#pragma once
// The QApplication that widget and timer tests need, made once for a whole test run. A suite
// registers it once, in one of its sources:
//   VALTIRO_QT_TEST_ENVIRONMENT("ui_tests")
#include <QApplication>

#include <string>

#include <gtest/gtest.h>

namespace testsupport {

class QtTestEnvironment : public ::testing::Environment {
public:
    explicit QtTestEnvironment(const char* programName) : name(programName) {}

    void SetUp() override {
        if (QApplication::instance()) return;
        argv[0] = name.data();
        argv[1] = nullptr;
        app = new QApplication(argc, argv);
    }
    void TearDown() override {
        delete app;
        app = nullptr;
    }

private:
    std::string name;
    int argc = 1; // QApplication keeps references to argc and argv for its whole life
    char* argv[2] = {nullptr, nullptr};
    QApplication* app = nullptr;
};

} // namespace testsupport

#define VALTIRO_QT_TEST_ENVIRONMENT(programName)                                                             \
    namespace {                                                                                              \
    [[maybe_unused]] ::testing::Environment* const qtTestEnvironment =                                       \
        ::testing::AddGlobalTestEnvironment(new ::testsupport::QtTestEnvironment(programName));              \
    }
