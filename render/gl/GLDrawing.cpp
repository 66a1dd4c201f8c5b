// What the GL context draws itself from interleaved vertices: the debug cube, sprites and lines
// drawn as screen quads.
#include "render/gl/GLContext.h"

#include "render/gl/GLResources.h"

#include <QOpenGLFunctions_3_3_Core>

#include <cmath>
#include <cstring>
#include <vector>

namespace render::gl {

using namespace foundation;

namespace {
// One vertex of the internal drawings: position, normal, colour (A8R8G8B8), texture coordinate.
struct TFixedVertex {
    float x, y, z, nx, ny, nz;
    std::uint32_t colour;
    float u, v;
};
static_assert(sizeof(TFixedVertex) == 36);
} // namespace

void TGLContext::drawInterleaved(GLuint buffer, int count, bool normals) {
    F->glBindVertexArray(vao_);
    F->glBindBuffer(GL_ARRAY_BUFFER, buffer);
    const GLsizei stride = sizeof(TFixedVertex);
    F->glEnableVertexAttribArray(0);
    F->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
    F->glEnableVertexAttribArray(1);
    F->glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(12));
    F->glEnableVertexAttribArray(2);
    F->glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(28));
    F->glEnableVertexAttribArray(5);
    F->glVertexAttribPointer(5, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                             reinterpret_cast<const void*>(24));
    (void)normals;
    F->glDrawArrays(GL_TRIANGLES, 0, count);
    for (GLuint i : {0u, 1u, 2u, 5u})
        F->glDisableVertexAttribArray(i);
    F->glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void TGLContext::DrawDebugCube() {
    if (!F) return;
    MakeCurrent();
    if (!cubeBuffer_) {
        struct Face {
            TVec3s n, u, v;
            std::uint32_t colour;
        };
        // Each face clockwise as seen from outside (the front-face winding of the model).
        const Face faces[] = {
            {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, 0xFF0000FF},  {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}, 0xFF00FF00},
            {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}, 0xFFFF0000}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}, 0xFFFF00FF},
            {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}, 0xFFFFFF00}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}, 0xFFFFFFFF}};
        std::vector<TFixedVertex> vertices;
        for (const Face& f : faces) {
            auto corner = [&](float a, float b) {
                return TFixedVertex{f.n.x + a * f.u.x + b * f.v.x,
                                    f.n.y + a * f.u.y + b * f.v.y,
                                    f.n.z + a * f.u.z + b * f.v.z,
                                    f.n.x,
                                    f.n.y,
                                    f.n.z,
                                    f.colour,
                                    (a + 1) / 2,
                                    (1 - b) / 2};
            };
            TFixedVertex tl = corner(-1, 1), tr = corner(1, 1), br = corner(1, -1), bl = corner(-1, -1);
            for (const TFixedVertex& v : {tl, tr, br, tl, br, bl})
                vertices.push_back(v);
        }
        F->glGenBuffers(1, &cubeBuffer_);
        F->glBindBuffer(GL_ARRAY_BUFFER, cubeBuffer_);
        F->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(TFixedVertex)),
                        vertices.data(), GL_STATIC_DRAW);
        F->glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    GLint previous = 0;
    F->glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    auto* shader = dynamic_cast<TGLShader*>(CurrentShader);
    if (shader && shader->Bound && shader->Program) {
        // The bound shader draws it, with its values as they stand now.
        F->glUseProgram(shader->Program);
        if (shader->Parameters) shader->Parameters->Apply(this, shader);
        drawInterleaved(cubeBuffer_, 36, true);
    } else if (BindFixedFunction(SentWorldViewProjection())) {
        drawInterleaved(cubeBuffer_, 36, true);
    }
    F->glUseProgram(static_cast<GLuint>(previous));
    CheckGL("TGLContext.DrawDebugCube, glDrawArrays");
}

void TGLContext::DrawSprite(const TVec3s& position, TTexture* texture) {
    // The whole texture at a screen position (pixels of the viewport, the top-left corner), alpha
    // blended, in white.
    if (!F || !texture) return;
    texture->EnsureCreated();
    GLuint name = TextureName(texture);
    auto* sized = dynamic_cast<TSizedTexture*>(texture);
    auto* image = dynamic_cast<T2DTexture*>(texture);
    int w = sized ? sized->Width : image ? image->Width : 0;
    int h = sized ? sized->Height : image ? image->Height : 0;
    if (!name || texture->CreateFailed || w <= 0 || h <= 0 || Width == 0 || Height == 0) return;
    MakeCurrent();
    auto ndc = [this](float sx, float sy) {
        const float ny = 1 - (sy - static_cast<float>(Y)) / static_cast<float>(Height) * 2;
        return std::pair<float, float>{(sx - static_cast<float>(X)) / static_cast<float>(Width) * 2 - 1,
                                       FlipsY() ? -ny : ny};
    };
    float z = ClipControl ? position.z : position.z * 2 - 1;
    auto [x0, y0] = ndc(position.x, position.y);
    auto [x1, y1] = ndc(position.x + static_cast<float>(w), position.y + static_cast<float>(h));
    const std::uint32_t white = 0xFFFFFFFF;
    const TFixedVertex quad[6] = {{x0, y0, z, 0, 0, 1, white, 0, 0}, {x1, y0, z, 0, 0, 1, white, 1, 0},
                                  {x1, y1, z, 0, 0, 1, white, 1, 1}, {x0, y0, z, 0, 0, 1, white, 0, 0},
                                  {x1, y1, z, 0, 0, 1, white, 1, 1}, {x0, y1, z, 0, 0, 1, white, 0, 1}};
    if (!spriteBuffer_) F->glGenBuffers(1, &spriteBuffer_);
    F->glBindBuffer(GL_ARRAY_BUFFER, spriteBuffer_);
    F->glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STREAM_DRAW);
    PushState();
    TGLState s = State;
    s.Lighting = false;
    s.TextureFactor = 0;
    s.CullMode = 0;
    s.ClipPlanes = 0;
    s.AlphaBlend = true;
    s.BlendSource = 5;
    s.BlendDestination = 6;
    applyState(s, false);
    TTexture* stage0 = Textures[0];
    SetTexture(0, texture);
    F->glActiveTexture(GL_TEXTURE0);
    F->glBindTexture(GL_TEXTURE_2D, name);
    GLint previous = 0;
    F->glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    if (BindFixedFunction(IdentityMat4s)) drawInterleaved(spriteBuffer_, 6, false);
    F->glUseProgram(static_cast<GLuint>(previous));
    SetTexture(0, stage0);
    PopState();
    CheckGL("TGLContext.DrawSprite, glDrawArrays");
}

void TGLContext::DrawLines(const TVec3s* points, int count, std::uint32_t colour, float width, int mode) {
    // Core GL has no wide lines: each segment becomes a screen-space quad of the given width (in a
    // pick pass of the pick colour). The points come in pairs; a pair with a point that does not
    // project (behind the eye, beyond the far plane) is left out, and in a strip (mode 2) the strip
    // is broken there rather than joined to the origin of the screen.
    if (!F || !points || count <= 0) return;
    MakeCurrent();
    if (!colourProgram_) colourProgram_ = program("GLCOLOUR", colourWvpLoc_, colourClipLoc_);
    if (!colourProgram_) return;
    struct P {
        float x, y, z;
        bool ok;
    };
    std::vector<P> stored;
    for (int i = 0; i + 1 < count; i += 2) {
        TVec3s a, b;
        bool ok = WorldToScreenS(points[i], a) && WorldToScreenS(points[i + 1], b);
        stored.push_back({a.x, a.y, a.z, ok});
        stored.push_back({b.x, b.y, b.z, ok});
    }
    using V = TLineVertex;
    // Held for the batch, or drawn at once.
    if (!lineBatch_) lineVertices_.clear();
    std::vector<V>& vertices = lineVertices_;
    const std::size_t first = vertices.size();
    const float half = std::max(width, 1.0f) / 2;
    // In a pick pass lines draw in the pick colour, as meshes do.
    const std::uint32_t drawn = PickNesting > 0 ? static_cast<std::uint32_t>(PickColour) : colour;
    auto toClip = [this](float sx, float sy, float sz) {
        // Screen pixels of the viewport back to normalised device coordinates.
        float nx = (sx - static_cast<float>(X)) / static_cast<float>(Width) * 2 - 1;
        float ny = 1 - (sy - static_cast<float>(Y)) / static_cast<float>(Height) * 2;
        if (FlipsY()) ny = -ny;
        return V{nx, ny, ClipControl ? sz : sz * 2 - 1, 0};
    };
    auto segment = [&](const P& a, const P& b) {
        float dx = b.x - a.x, dy = b.y - a.y, len = std::sqrt(dx * dx + dy * dy);
        if (len == 0) return;
        float ox = -dy / len * half, oy = dx / len * half;
        V c1 = toClip(a.x + ox, a.y + oy, a.z), c2 = toClip(b.x + ox, b.y + oy, b.z),
          c3 = toClip(b.x - ox, b.y - oy, b.z), c4 = toClip(a.x - ox, a.y - oy, a.z);
        for (V v : {c1, c2, c3, c1, c3, c4}) {
            v.colour = drawn;
            vertices.push_back(v);
        }
    };
    if (mode == 2) {
        for (std::size_t i = 0; i + 1 < stored.size(); ++i)
            if (stored[i].ok && stored[i + 1].ok) segment(stored[i], stored[i + 1]);
    } else {
        for (std::size_t i = 0; i + 1 < stored.size(); i += 2)
            if (stored[i].ok) segment(stored[i], stored[i + 1]);
    }
    if (vertices.size() == first || lineBatch_) return;
    drawLineQuads(vertices);
}

void TGLContext::BeginLineBatch() {
    if (lineBatch_) return;
    lineVertices_.clear();
    lineBatch_ = true;
}

void TGLContext::EndLineBatch() {
    if (!lineBatch_) return;
    lineBatch_ = false;
    if (F && !lineVertices_.empty()) drawLineQuads(lineVertices_);
    lineVertices_.clear();
}

void TGLContext::drawLineQuads(const std::vector<TLineVertex>& vertices) {
    MakeCurrent();
    PushState();
    TGLState s = State;
    s.CullMode = 0;
    s.DepthTest = false;
    s.FillMode = 3;
    applyState(s, false);
    // The quads go into one stream buffer call after call, each where no queued draw reads, so
    // that a run of calls (the overlay's lines, a width at a time) waits on nothing; a full buffer
    // is given new storage.
    const GLsizeiptr bytes = static_cast<GLsizeiptr>(vertices.size() * sizeof(TLineVertex));
    constexpr GLsizeiptr streamSize = 1 << 20;
    if (!linesBuffer_) F->glGenBuffers(1, &linesBuffer_);
    F->glBindBuffer(GL_ARRAY_BUFFER, linesBuffer_);
    GLintptr at = 0;
    if (bytes > streamSize) {
        F->glBufferData(GL_ARRAY_BUFFER, bytes, vertices.data(), GL_STREAM_DRAW);
        linesOffset_ = 0; // the next call starts new storage
    } else {
        if (linesOffset_ == 0 || linesOffset_ + bytes > streamSize) {
            F->glBufferData(GL_ARRAY_BUFFER, streamSize, nullptr, GL_STREAM_DRAW);
            linesOffset_ = 0;
        }
        at = linesOffset_;
        void* target =
            F->glMapBufferRange(GL_ARRAY_BUFFER, at, bytes,
                                GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
        if (target) {
            std::memcpy(target, vertices.data(), static_cast<std::size_t>(bytes));
            F->glUnmapBuffer(GL_ARRAY_BUFFER);
        } else {
            F->glBufferSubData(GL_ARRAY_BUFFER, at, bytes, vertices.data());
        }
        linesOffset_ = at + bytes;
    }
    GLint previous = 0;
    F->glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    F->glUseProgram(colourProgram_);
    if (!colourUniformsSet_) {
        // Identity matrices and no clip planes: the points are in clip space already.
        TMat4s identity = IdentityMat4s;
        F->glUniformMatrix4fv(colourWvpLoc_, 1, GL_FALSE, &identity[0].x);
        TVec4s planes[6] = {};
        for (TVec4s& p : planes)
            p = {0, 0, 0, 1};
        F->glUniform4fv(colourClipLoc_, 6, &planes[0].x);
        colourUniformsSet_ = true;
    }
    F->glBindVertexArray(vao_);
    F->glEnableVertexAttribArray(0);
    F->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(at));
    F->glEnableVertexAttribArray(5);
    F->glVertexAttribPointer(5, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 16,
                             reinterpret_cast<const void*>(at + 12));
    F->glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices.size()));
    F->glDisableVertexAttribArray(0);
    F->glDisableVertexAttribArray(5);
    F->glBindBuffer(GL_ARRAY_BUFFER, 0);
    F->glUseProgram(static_cast<GLuint>(previous));
    PopState();
    CheckGL("TGLContext.DrawLines, glDrawArrays");
}

} // namespace render::gl
