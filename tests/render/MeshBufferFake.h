#pragma once
// A recording vertex buffer for the mesh tests: binds and draws append lines to the fake's log
// ("Buffer.Bind", "Draw(5,2)": kind and primitive count). Install it with TFakeMeshBuffers, which
// puts a buffers list of its own in place of the fake back end's for the lifetime of the object.
#include "FakeRender.h"

#include "render/MeshData.h"

#include "foundation/BaseClass.h"

#include <string>

namespace render::fake {

class TFakeVertexBuffer : public TFakeRes<TVertexBuffer> {
public:
    bool FailBind = false;
    int Draws = 0;

    bool Bind(TRenderContext*) override {
        EnsureCreated();
        Note("Buffer.Bind");
        if (FailBind || !Created) return false;
        UpToDate = true;
        return true;
    }
    bool Unbind(TRenderContext*) override {
        Note("Buffer.Unbind");
        return true;
    }
    void Draw(std::uint8_t kind, TRenderContext*) override {
        ++Draws;
        const std::int32_t n =
            Indexes && Indexes->Count > 0 ? Indexes->Count : (Vertices ? Vertices->Count : 0);
        Note("Draw(" + std::to_string(kind) + "," + std::to_string(PrimitiveCount(kind, n)) + ")");
    }
};

class TFakeMeshBuffersList : public TBuffersList {
public:
    TVertexBuffer* CreateBuffer() override { return AddResource<TFakeVertexBuffer>("vertex buffer"); }
};

// Replaces BufferResources by a recording list while it lives.
struct TFakeMeshBuffers {
    TBuffersList* Saved = nullptr;
    TFakeMeshBuffersList* List = nullptr;
    TFakeMeshBuffers() {
        Saved = BufferResources;
        List = foundation::TBaseObject::New<TFakeMeshBuffersList>(nullptr);
        BufferResources = List;
    }
    ~TFakeMeshBuffers() {
        BufferResources = Saved;
        foundation::FreeObject(List);
    }
    TFakeMeshBuffers(const TFakeMeshBuffers&) = delete;
    TFakeMeshBuffers& operator=(const TFakeMeshBuffers&) = delete;
};

} // namespace render::fake
