// A camera flight on the shell's own tick source: a Qt timer of the UI thread's event loop.
#include "render/RenderServices.h"
#include "scene/Cameras.h"
#include "scene/Registration.h"
#include "scene/SceneServices.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <gtest/gtest.h>

namespace {

using namespace foundation;
using namespace scene;

TEST(FlightTimer, QtTimerFliesToTheTarget) {
    RegisterSceneClasses();
    ResetSceneServices();
    render::ResetRenderServices();
    static int argc = 1;
    static char name[] = "scene_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
    int commits = 0;
    static int* counter = nullptr;
    counter = &commits;
    SetCommitStepRoutine([](std::uint8_t code) { *counter += code == foundation::cmSetView; });

    TOwned<TCommonCamera> camera{TBaseObject::New<TCommonCamera>(nullptr)};
    camera->FlightCamera()->Position->SetPoint({1, 2, 3});
    camera->StartFlight(nullptr);
    EXPECT_TRUE(camera->Flying());
    QElapsedTimer clock;
    clock.start();
    while (camera->Flying() && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_FALSE(camera->Flying());
    EXPECT_TRUE(Vec3dEquals(camera->Position->GetValue(), {1, 2, 3}));
    EXPECT_EQ(commits, 1);
    // The stopped timer is deleted by the event loop.
    QCoreApplication::processEvents();
    ResetSceneServices();
}

} // namespace
