// Cameras: aspect adaptation, focal length and view angle, framing of objects and boxes, panning,
// eye matrices, records, and flights driven by a tick source the test ticks by hand.
#include "SceneTestSupport.h"

#include "foundation/ChangeMonitor.h"
#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/Streams.h"
#include "render/RenderServices.h"
#include "scene/Cameras.h"
#include "scene/GeometryObjects.h"
#include "scene/Scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

using namespace foundation;
using namespace scene;

// Ticks only when the test says so.
class TManualTicks : public ITickSource {
public:
    std::function<void()> Tick;
    int Starts = 0, Stops = 0;
    std::uintptr_t Running = 0;
    std::uintptr_t Start(int, std::function<void()> tick) override {
        ++Starts;
        Tick = std::move(tick);
        Running = static_cast<std::uintptr_t>(Starts);
        return Running;
    }
    void Stop(std::uintptr_t id) override {
        ++Stops;
        if (id == Running) Running = 0;
    }
    // One tick of the running timer; false when none runs.
    bool Fire() {
        if (!Running) return false;
        Tick();
        return true;
    }
};

std::vector<std::uint8_t>& Commits() {
    static std::vector<std::uint8_t> codes;
    return codes;
}

class Cameras : public ::testing::Test {
protected:
    TManualTicks ticks;
    scenetest::TCountingJournal journal;

    void SetUp() override {
        scenetest::RegisterTestClasses();
        render::ResetRenderServices();
        ResetSceneServices();
        SetTickSource(&ticks);
        Commits().clear();
        SetCommitStepRoutine([](std::uint8_t code) { Commits().push_back(code); });
    }
    void TearDown() override {
        ResetSceneServices();
        render::ResetRenderServices();
    }
};

TEST_F(Cameras, AspectAdaptation) {
    TOwned<TCommonCamera> camera{TBaseObject::New<TCommonCamera>(nullptr)};
    camera->SetPerspective(true);
    struct TCase {
        bool AspectMode;
        int Width, Height;
        double Right, Top;
    };
    const TCase cases[] = {
        {false, 200, 100, 0.2, 0.1}, // wider: the horizontal extent grows
        {false, 100, 200, 0.1, 0.2}, // taller: the vertical extent grows
        {true, 200, 100, 0.1, 0.05}, // aspect mode: the view is cropped instead
        {true, 100, 200, 0.05, 0.1}, {false, 100, 100, 0.1, 0.1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.AspectMode << " " << c.Width << "x" << c.Height);
        camera->SetAspectMode(c.AspectMode);
        double f[6];
        camera->GetFrustum(c.Width, c.Height, f);
        EXPECT_NEAR(f[fiRight], c.Right, 1e-12);
        EXPECT_NEAR(f[fiLeft], -c.Right, 1e-12);
        EXPECT_NEAR(f[fiTop], c.Top, 1e-12);
        EXPECT_NEAR(f[fiBottom], -c.Top, 1e-12);
    }
    // Zoom divides the four extents; without aspect adaptation the viewport does not count.
    camera->SetAspectMode(false);
    camera->SetZoom(2);
    camera->AspectAdaptation = false;
    double f[6];
    camera->GetFrustum(300, 100, f);
    EXPECT_NEAR(f[fiRight], 0.05, 1e-12);
    EXPECT_NEAR(f[fiNear], 0.1, 1e-12);
    // A perspective camera always adapts.
    TOwned<TPerspectiveCamera> fixed{TBaseObject::New<TPerspectiveCamera>(nullptr)};
    fixed->GetFrustum(200, 100, f);
    EXPECT_NEAR(f[fiRight], 0.2, 1e-12);
}

TEST_F(Cameras, FocalLengthAndViewAngle) {
    TOwned<TCommonCamera> camera{TBaseObject::New<TCommonCamera>(nullptr)};
    camera->SetPerspective(true);
    EXPECT_NEAR(camera->GetViewAngle(), 90, 1e-9);
    EXPECT_NEAR(camera->GetFocalLength(), 35, 1e-9);
    camera->SetFocalLength(20);
    EXPECT_NEAR(camera->GetFocalLength(), 50, 1e-9);
    camera->SetFocalLength(1000);
    EXPECT_NEAR(camera->GetFocalLength(), 400, 1e-9);
    camera->SetViewAngle(60);
    EXPECT_NEAR(camera->GetViewAngle(), 60, 1e-9);

    // Zooming by focal length moves the camera so that the view at the old extent stays.
    camera->SetFocalLength(50);
    camera->Position->SetPoint({0, 0, 10});
    camera->ZoomByFocalLength(100);
    EXPECT_NEAR(camera->GetFocalLength(), 100, 1e-9);
    EXPECT_NEAR(camera->Position->GetValue().z, 10 + (2.0 - 1.0), 1e-9);

    // Parallel mode: nothing changes, focal length 0, view angle 180.
    camera->SetPerspective(false);
    const double right = camera->Frustum[fiRight];
    const TVec3d position = camera->Position->GetValue();
    camera->SetFocalLength(20);
    camera->ZoomByFocalLength(300);
    camera->SetViewAngle(30);
    EXPECT_EQ(camera->Frustum[fiRight], right);
    EXPECT_TRUE(Vec3dEquals(camera->Position->GetValue(), position));
    EXPECT_EQ(camera->GetFocalLength(), 0);
    EXPECT_EQ(camera->GetViewAngle(), 180);
    EXPECT_EQ(camera->GetNearDistance(), 0);
}

TEST_F(Cameras, EmptyFramingChangesNothing) {
    TOwned<TCommonCamera> camera{TBaseObject::CreateWithID<TCommonCamera>(nullptr, 600)};
    TOwned<TBaseSceneObject> empty{TBaseObject::CreateWithID<TBaseSceneObject>(nullptr, 601)};
    TOwned<TParallelCamera> parallel{TBaseObject::CreateWithID<TParallelCamera>(nullptr, 602)};
    camera->MaskFlags(0);
    parallel->MaskFlags(0);
    ScopedJournal scoped(&journal);
    const TMat4d before = camera->Local;
    camera->FitToObjects(empty.get(), nullptr, nullptr, nullptr);
    parallel->FitBox(EmptyBox3d);
    EXPECT_TRUE(journal.Changed.empty());
    EXPECT_TRUE(Mat4dEquals(camera->Local, before));
    EXPECT_EQ(camera->Zoom, 1);
    EXPECT_EQ(parallel->Zoom, 1);
    EXPECT_EQ(parallel->Frustum[fiRight], 0);
}

TEST_F(Cameras, FitToObjectsFramesTheBox) {
    TOwned<TBaseSceneObject> root{TBaseObject::New<TBaseSceneObject>(nullptr)};
    auto* box = root->Children()->AddNew<TCube>();
    box->SetEdge(0, 2);
    box->SetEdge(1, 1);
    box->SetEdge(2, 1);
    box->Position->SetPoint({1, 0, 0});
    TOwned<TCommonCamera> camera{TBaseObject::New<TCommonCamera>(nullptr)};
    camera->Position->SetPoint({0, 0, 10});
    // Parallel: the larger extent fills the view, centred on the box.
    TVec3d centre;
    const render::TRect wide{0, 0, 400, 100};
    camera->FitToObjects(box, nullptr, &wide, &centre);
    EXPECT_NEAR(centre.x, 1, 1e-6);
    EXPECT_NEAR(camera->Position->GetValue().x, 1, 1e-6);
    EXPECT_NEAR(camera->Position->GetValue().z, 0.5, 1e-6);
    // 2 / width 2 first; in the wide view the height then decides: 2 / 1.
    EXPECT_NEAR(camera->Zoom, 2.0, 1e-6);
    const render::TRect tall{0, 0, 100, 400};
    camera->FitToObjects(box, nullptr, &tall, nullptr);
    EXPECT_NEAR(camera->Zoom, 1.0, 1e-6);
    EXPECT_NEAR(camera->Frustum[fiFar], 2.00001, 1e-6);
    EXPECT_EQ(camera->Frustum[fiNear], 0);
    // Perspective: the camera stands back so that the box fills the frustum at the near distance.
    TOwned<TCommonCamera> lens{TBaseObject::New<TCommonCamera>(nullptr)};
    lens->SetPerspective(true);
    lens->Position->SetPoint({0, 0, 10});
    lens->FitToObjects(box, nullptr, nullptr, nullptr);
    EXPECT_NEAR(lens->Zoom, 1, 1e-12);
    EXPECT_NEAR(lens->Position->GetValue().x, 1, 1e-6);
    EXPECT_NEAR(lens->Frustum[fiFar], 2 + 0.1 + 0.00001, 1e-6);
    // The position 0.1 x 2 / 0.2 in front of the box, the eye the near distance behind it.
    EXPECT_NEAR(lens->Position->GetValue().z, 0.5 + 1.0, 1e-6);
    EXPECT_NEAR(lens->GetEyeMatrix()[3].z, 0.5 + 1.0 + 0.1, 1e-6);
    // A second object gives the depth range.
    auto* deep = root->Children()->AddNew<TCube>();
    deep->SetEdge(2, 4);
    lens->FitToObjects(box, deep, nullptr, nullptr);
    EXPECT_NEAR(lens->Frustum[fiFar], 8 + 0.1 + 0.00001, 1e-6);
}

TEST_F(Cameras, FitBoxOfAParallelCamera) {
    TOwned<TParallelCamera> camera{TBaseObject::New<TParallelCamera>(nullptr)};
    camera->FitBox({{-1, -2, -3}, {3, 2, 1}});
    EXPECT_NEAR(camera->Zoom, 0.5, 1e-12);
    EXPECT_NEAR(camera->Frustum[fiFar], 4.00001, 1e-12);
    EXPECT_TRUE(Vec3dEquals(camera->Position->GetValue(), {1, 0, 1}));
}

TEST_F(Cameras, PanMovesAcrossTheViewOnly) {
    TOwned<TCommonCamera> camera{TBaseObject::New<TCommonCamera>(nullptr)};
    camera->Position->SetPoint({1, 2, 3});
    camera->Pan({0, 0, 5}); // along the view axis
    EXPECT_TRUE(Vec3dEquals(camera->Position->GetValue(), {1, 2, 3}));
    camera->Pan({1, -1, 7});
    EXPECT_TRUE(Vec3dEquals(camera->Position->GetValue(), {0, 3, 3}));
    camera->CenterOn({1, -1, 0});
    EXPECT_TRUE(Vec3dEquals(camera->Position->GetValue(), {1, 2, 3}));
}

TEST_F(Cameras, EyeMatricesAndProjectionRecords) {
    TOwned<TCommonCamera> camera{TBaseObject::CreateWithID<TCommonCamera>(nullptr, 700)};
    camera->SetPerspective(true);
    camera->Position->SetPoint({0, 0, 5});
    camera->YAxis->SetPoint({0, 1, 0});
    camera->ZAxis->SetPoint({1, 0, 0}); // looks along -X
    const TMat4d eye = camera->GetEyeMatrix();
    EXPECT_NEAR(eye[3].x, 0.1, 1e-12); // behind the position along the camera's own Z
    EXPECT_NEAR(eye[3].z, 5, 1e-12);
    EXPECT_TRUE(Mat4dEquals(Mat4dMultiply(eye, camera->GetInverseEyeMatrix()), IdentityMat4d));
    camera->SetEyeOffset(false);
    EXPECT_TRUE(Mat4dEquals(camera->GetEyeMatrix(), camera->AbsoluteMatrix()));
    camera->SetEyeOffset(true);

    camera->SetZoom(3);
    camera->SetFrustum(-1, 1, -0.5, 0.5, 0.2, 50);
    camera->SetAspectMode(true);
    camera->AspectAdaptation = false;
    TMemoryStream part;
    SaveClusterFile(part, camera.get(), ckProgramData, ctProject, ccStored, true);
    TOwned<TCommonCamera> back{TBaseObject::CreateWithID<TCommonCamera>(nullptr, 701)};
    part.SetPosition(0);
    ASSERT_EQ(LoadClusterFile(part, back.get(), ckProgramData, ctProject), clrOK);
    EXPECT_TRUE(back->Perspective);
    EXPECT_FALSE(back->AspectAdaptation);
    EXPECT_TRUE(back->AspectMode);
    EXPECT_EQ(back->Zoom, 3);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(back->Frustum[i], camera->Frustum[i]);
    EXPECT_TRUE(Mat4dEquals(back->Local, camera->Local));
}

TEST_F(Cameras, FlightIsOneUndoStepOfTheJournal) {
    // The project's journal: the flight's ticks report the camera once, its end closes the step.
    SetCommitStepRoutine(nullptr);
    TOwned<TScene> scene{TBaseObject::CreateWithID<TScene>(nullptr, 900)};
    auto* camera = scene->Root->Children()->AddNew<TCommonCamera>();
    camera->SetPerspective(true);
    camera->Position->SetPoint({0, 1, 5});
    TOwned<TChangeMonitor> monitor{TBaseObject::New<TChangeMonitor>(nullptr)};
    monitor->Root = scene.get();
    ScopedJournal scoped(monitor.get());
    monitor->CommitStep(1);
    const int before = monitor->Count;
    camera->FlightCamera()->Position->SetPoint({3, 2, 4});
    camera->StartFlight(nullptr);
    int n = 0;
    while (ticks.Fire())
        ++n;
    EXPECT_EQ(n, 25);
    EXPECT_EQ(monitor->Count, before + 1);
    EXPECT_TRUE(Vec3dEquals(camera->Position->GetValue(), {3, 2, 4}));
    // Undo puts the camera back where the flight began.
    ASSERT_TRUE(monitor->Undo());
    auto* restored = dynamic_cast<TCommonCamera*>(scene->Root->ChildList->SceneItem(0));
    ASSERT_NE(restored, nullptr);
    EXPECT_TRUE(Vec3dEquals(restored->Position->GetValue(), {0, 1, 5}));
    // Stopping without a flight leaves the journal alone.
    restored->StopFlight(true);
    EXPECT_EQ(monitor->Count, before + 1);
}

class Flights : public Cameras {
protected:
    TOwned<TCommonCamera> camera;
    void SetUp() override {
        Cameras::SetUp();
        camera.reset(TBaseObject::New<TCommonCamera>(nullptr));
        camera->SetPerspective(true);
        camera->Position->SetPoint({0, 1, 5});
    }
    // Places the flight camera and runs the flight by hand; answers the ticks it took.
    int Fly(const TVec3d* pivot) {
        camera->StartFlight(pivot);
        EXPECT_TRUE(render::SomethingMoving);
        int n = 0;
        while (ticks.Fire() && n < 100) {
            ++n;
            if (n < 25) {
                EXPECT_TRUE(Commits().empty());
            }
        }
        return n;
    }
    void ExpectAtTarget() {
        TCommonAnimateCamera* target = camera->FlightCamera();
        EXPECT_TRUE(Mat4dEquals(camera->AbsoluteMatrix(), target->AbsoluteMatrix()));
        EXPECT_EQ(camera->Zoom, target->Zoom);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(camera->Frustum[i], target->Frustum[i]);
        EXPECT_FALSE(camera->Flying());
        EXPECT_FALSE(render::SomethingMoving);
        EXPECT_EQ(Commits(), (std::vector<std::uint8_t>{cmSetView}));
    }
};

TEST_F(Flights, StraightFlightOf25Ticks) {
    TCommonAnimateCamera* target = camera->FlightCamera();
    target->Position->SetPoint({2, 1, 4});
    target->SetZoom(2);
    target->SetFocalLength(100);
    camera->StartFlight(nullptr);
    EXPECT_FALSE(camera->OrbitFlight);
    // Halfway it moves along the straight line and has not arrived yet.
    for (int i = 0; i < 5; ++i)
        ticks.Fire();
    const TVec3d p = camera->Position->GetValue();
    EXPECT_NEAR(p.y, 1, 1e-12);
    EXPECT_NEAR(p.x, 2 * (1 - std::pow(0.8, 5)), 1e-9);
    EXPECT_GT(camera->Zoom, 1);
    EXPECT_LT(camera->Zoom, 2);
    int n = 5;
    while (ticks.Fire())
        ++n;
    EXPECT_EQ(n, 25);
    ExpectAtTarget();
    EXPECT_EQ(ticks.Starts, 1);
    EXPECT_EQ(ticks.Stops, 1);
}

TEST_F(Flights, OrbitFlightOf25Ticks) {
    TCommonAnimateCamera* target = camera->FlightCamera();
    // Seen from the side: the axes differ, so the camera orbits about the room's middle.
    target->Position->SetPoint({5, 1, 0});
    target->ZAxis->SetPoint({1, 0, 0});
    SetRoomLayoutBounds([](TBox3d& box) {
        box = {{-1, 0, -1}, {1, 2, 1}};
        return true;
    });
    camera->StartFlight(nullptr);
    EXPECT_TRUE(camera->OrbitFlight);
    EXPECT_TRUE(Vec3dEquals(camera->FlightPivot, {0, 1, 0}));
    EXPECT_NEAR(camera->TargetDistance, 5, 1e-12);
    int n = 0;
    double nearest = 1e9, farthest = 0;
    while (ticks.Fire()) {
        ++n;
        const TMat4d& m = camera->AbsoluteMatrix();
        const double r = Vec3dDistance(TVec3d{m[3].x, m[3].y, m[3].z}, TVec3d{0, 1, 0});
        nearest = std::min(nearest, r);
        farthest = std::max(farthest, r);
    }
    EXPECT_EQ(n, 25);
    // The camera went round the pivot, not through it.
    EXPECT_GT(nearest, 4.0);
    EXPECT_LT(farthest, 6.0);
    ExpectAtTarget();
}

TEST_F(Flights, OrbitWithoutLayoutTurnsAboutTheMidpoint) {
    TCommonAnimateCamera* target = camera->FlightCamera();
    target->Position->SetPoint({4, 1, 1});
    target->ZAxis->SetPoint({1, 0, 0});
    camera->StartFlight(nullptr);
    EXPECT_TRUE(Vec3dEquals(camera->FlightPivot, {2, 1, 3}));
    camera->StopFlight(false);
    Commits().clear();
    const TVec3d given{0, 0, 0};
    EXPECT_EQ(Fly(&given), 25);
    EXPECT_TRUE(Vec3dEquals(camera->FlightPivot, given));
    ExpectAtTarget();
}

TEST_F(Flights, StopWithoutFlightCommitsNothing) {
    camera->StopFlight(true);
    camera->StopFlight(false);
    EXPECT_TRUE(Commits().empty());
    EXPECT_EQ(ticks.Stops, 0);
    // Without a flight camera a start does nothing.
    camera->StartFlight(nullptr);
    EXPECT_FALSE(camera->Flying());
    EXPECT_FALSE(render::SomethingMoving);
}

TEST_F(Flights, AbortedFlightStaysWhereItWas) {
    camera->FlightCamera()->Position->SetPoint({3, 1, 5});
    camera->StartFlight(nullptr);
    ticks.Fire();
    ticks.Fire();
    const TVec3d p = camera->Position->GetValue();
    camera->StopFlight(false);
    EXPECT_TRUE(Vec3dEquals(camera->Position->GetValue(), p));
    EXPECT_FALSE(render::SomethingMoving);
    EXPECT_EQ(Commits(), (std::vector<std::uint8_t>{cmSetView}));
    // A camera freed while it flies stops its timer.
    camera->StartFlight(nullptr);
    camera.reset();
    EXPECT_EQ(ticks.Running, 0u);
    EXPECT_FALSE(render::SomethingMoving);
}

} // namespace
