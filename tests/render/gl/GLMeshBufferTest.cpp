// Mesh buffers on llvmpipe: a mesh whose buffer could not be made at its first draw (no vertices
// yet, no buffers list yet) draws once it can, read back from the pixels.
#include "GLTestSupport.h"

#include "render/MeshData.h"
#include "render/gl/GLVertexBuffer.h"

namespace {

using namespace render;
using namespace render::gl;
using namespace foundation;

constexpr std::uint32_t White = 0xFFFFFFFF, Black = 0xFF000000;

using GLMeshBuffer = gltest::GLQuadsTest;

TEST_F(GLMeshBuffer, AMeshDrawsOnceItHasVerticesAndABuffer) {
    struct Case {
        const char* what;
        bool drawnEmptyFirst, withoutBuffersList;
    };
    for (const Case k : {Case{"drawn empty first", true, false},
                         Case{"made without a buffers list", false, true}, Case{"both", true, true}}) {
        SCOPED_TRACE(k.what);
        c->Clear(7, Black, 1.0, 0);
        TBuffersList* buffers = BufferResources;
        if (k.withoutBuffersList) BufferResources = nullptr;
        TMeshData* mesh = NewMesh();
        BufferResources = buffers;
        EXPECT_EQ(mesh->Buffer == nullptr, k.withoutBuffersList);
        if (k.drawnEmptyFirst) {
            EXPECT_FALSE(mesh->Draw(pass));
            if (mesh->Buffer) {
                EXPECT_FALSE(mesh->Buffer->CreateFailed);
            }
        }
        mesh->MakeQuad(); // 2 x 2 at the origin: pixels 16..47 across, 8..39 down
        EXPECT_TRUE(mesh->Draw(pass));
        TBitmap b;
        c->ReadBuffer(0, b);
        EXPECT_EQ(b.At(32, 24), White);
        EXPECT_EQ(b.At(4, 4), Black);
        // Emptied again: nothing is drawn, and the next fill draws again.
        mesh->Clear();
        EXPECT_FALSE(mesh->Draw(pass));
        c->Clear(7, Black, 1.0, 0);
        mesh->MakeQuad();
        EXPECT_TRUE(mesh->Draw(pass));
        c->ReadBuffer(0, b);
        EXPECT_EQ(b.At(32, 24), White);
    }
    EXPECT_TRUE(c->CheckGL("after the meshes"));
}

TEST_F(GLMeshBuffer, PointsMadeWithoutABuffersListGetTheirValueStream) {
    TBuffersList* buffers = BufferResources;
    BufferResources = nullptr;
    auto* points = TBaseObject::New<TVariablePointsData>(nullptr);
    meshes.push_back(points);
    BufferResources = buffers;
    points->EditVertices()->Add(TVec3s{0, 0, 0});
    points->PointValues->Add(1.0f);
    points->PointSize = 4;
    EXPECT_TRUE(points->Draw(pass));
    auto* buffer = dynamic_cast<TGLVertexBuffer*>(points->Buffer);
    ASSERT_NE(buffer, nullptr);
    EXPECT_TRUE(buffer->Declares(locExtra + 1)); // after the origins, the points' values
    TBitmap b;
    c->ReadBuffer(0, b);
    EXPECT_EQ(b.At(32, 24), White);
}

} // namespace
