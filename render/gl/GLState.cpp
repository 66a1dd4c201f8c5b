// The render state of the GL context: the tracked state and how it reaches GL (PushState and
// PopState included), the matrices and the viewport, lights and clip planes.
#include "render/gl/GLContext.h"

#include "foundation/Exceptions.h"

#include <QOpenGLFunctions_3_3_Core>

#include <cmath>
#include <cstring>

namespace render::gl {

using namespace foundation;

namespace {

// Reinterprets the 32 bits as a float without converting the number: 0x3F800000 gives 1.0f. The
// memcpy does this without breaking the aliasing rules that a pointer cast would.
float FloatBits(std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// GL's eight comparison constants are consecutive from GL_NEVER and stand in the same order as the
// values 1 to 8, so an offset is enough: 4 becomes GL_NEVER + 3, which is GL_LEQUAL. A value
// outside the range lets everything pass.
GLenum CompareOf(int d3d) {
    return d3d >= 1 && d3d <= 8 ? static_cast<GLenum>(GL_NEVER + d3d - 1) : GL_ALWAYS;
}

// Values count from 1, so 4 reads ops[3], GL_INCR, which stops at the maximum, while 7 reads
// GL_INCR_WRAP, which wraps round. A value outside 1 to 8 keeps the stencil as it is.
GLenum StencilOpOf(int d3d) {
    static const GLenum ops[] = {GL_KEEP, GL_ZERO,   GL_REPLACE,   GL_INCR,
                                 GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    return d3d >= 1 && d3d <= 8 ? ops[d3d - 1] : GL_KEEP;
}

// GL's blend constants don't follow this numbering, so each value is mapped by hand, and one that
// isn't listed blends as GL_ONE.
GLenum BlendOf(int d3d) {
    switch (d3d) {
    case 1: return GL_ZERO;
    case 2: return GL_ONE;
    case 3: return GL_SRC_COLOR;
    case 4: return GL_ONE_MINUS_SRC_COLOR;
    case 5: return GL_SRC_ALPHA;
    case 6: return GL_ONE_MINUS_SRC_ALPHA;
    case 7: return GL_DST_ALPHA;
    case 8: return GL_ONE_MINUS_DST_ALPHA;
    case 9: return GL_DST_COLOR;
    case 10: return GL_ONE_MINUS_DST_COLOR;
    case 11: return GL_SRC_ALPHA_SATURATE;
    }
    return GL_ONE;
}

// Compares bytes, not numbers: 0.0 and -0.0 in the same field make two materials different.
bool SameMaterial(const TDeviceMaterial& a, const TDeviceMaterial& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

// Fields are compared one by one, and the material by its bytes. A field added to the state has to
// be added here too, or two states that differ only in it count as equal.
bool TGLState::operator==(const TGLState& o) const {
    return Lighting == o.Lighting && Specular == o.Specular && ColorVertex == o.ColorVertex &&
           Dither == o.Dither && LightEnabled == o.LightEnabled && TextureFactor == o.TextureFactor &&
           DepthTest == o.DepthTest && DepthWrite == o.DepthWrite && DepthFunc == o.DepthFunc &&
           DepthBias == o.DepthBias && SlopeScaleDepthBias == o.SlopeScaleDepthBias &&
           ClipPlanes == o.ClipPlanes && StencilEnabled == o.StencilEnabled && StencilFail == o.StencilFail &&
           StencilDepthFail == o.StencilDepthFail && StencilPass == o.StencilPass &&
           StencilFunc == o.StencilFunc && StencilRef == o.StencilRef &&
           StencilReadMask == o.StencilReadMask && StencilWriteMask == o.StencilWriteMask &&
           CullMode == o.CullMode && ColorWriteMask == o.ColorWriteMask && AlphaBlend == o.AlphaBlend &&
           BlendSource == o.BlendSource && BlendDestination == o.BlendDestination && FillMode == o.FillMode &&
           PointSize == o.PointSize && SameMaterial(Material, o.Material);
}

// ---------------------------------------------------------------------------------------------
// State

void TGLContext::applyState(const TGLState& t, bool force) {
    // Without GL functions the state is only recorded. RestoreGLState can send it in full once
    // they are there.
    if (!F) {
        State = t;
        return;
    }
    MakeCurrent();
    // A reference to the old state, which has to stay untouched until the last line because each
    // test below compares against it. RestoreGLState passes State itself as t; force then decides
    // every test, and the assignment at the end changes nothing.
    TGLState& s = State;
    auto enable = [this](GLenum cap, bool on) { on ? F->glEnable(cap) : F->glDisable(cap); };
    if (force || t.DepthTest != s.DepthTest) enable(GL_DEPTH_TEST, t.DepthTest);
    if (force || t.DepthWrite != s.DepthWrite) F->glDepthMask(t.DepthWrite ? GL_TRUE : GL_FALSE);
    if (force || t.DepthFunc != s.DepthFunc) F->glDepthFunc(CompareOf(t.DepthFunc));
    // One GL call takes both the slope and the constant bias, so a change of either sends the two
    // together.
    if (force || t.DepthBias != s.DepthBias || t.SlopeScaleDepthBias != s.SlopeScaleDepthBias) {
        // Both values arrive as the bits of a float. Bits 0x3727C5AC are 0.00001, which becomes
        // about 168 depth units after the scaling by 2^24 below.
        float bias = FloatBits(t.DepthBias), slope = FloatBits(t.SlopeScaleDepthBias);
        enable(GL_POLYGON_OFFSET_FILL, bias != 0 || slope != 0);
        // A bias in depth units of a 24-bit buffer.
        F->glPolygonOffset(slope, bias * 16777216.0f);
    }
    // Bit i of the mask switches clip distance i, and all six are set again on any change: a mask
    // of 5 enables distances 0 and 2 and disables the other four.
    if (force || t.ClipPlanes != s.ClipPlanes)
        for (int i = 0; i < 6; ++i)
            enable(GL_CLIP_DISTANCE0 + static_cast<GLenum>(i), (t.ClipPlanes >> i) & 1);
    if (force || t.Dither != s.Dither) enable(GL_DITHER, t.Dither);
    if (force || t.StencilEnabled != s.StencilEnabled) enable(GL_STENCIL_TEST, t.StencilEnabled);
    if (force || t.StencilFail != s.StencilFail || t.StencilDepthFail != s.StencilDepthFail ||
        t.StencilPass != s.StencilPass)
        F->glStencilOp(StencilOpOf(t.StencilFail), StencilOpOf(t.StencilDepthFail),
                       StencilOpOf(t.StencilPass));
    // The reference and the read mask have no GL call of their own. They travel with the
    // comparison, so a change of any of the three sends them all.
    if (force || t.StencilFunc != s.StencilFunc || t.StencilRef != s.StencilRef ||
        t.StencilReadMask != s.StencilReadMask)
        F->glStencilFunc(CompareOf(t.StencilFunc), t.StencilRef, t.StencilReadMask);
    if (force || t.StencilWriteMask != s.StencilWriteMask) F->glStencilMask(t.StencilWriteMask);
    if (force || t.CullMode != s.CullMode) {
        // Mode 1 culls what appears clockwise, mode 2 what appears counter-clockwise.
        if (t.CullMode == 0) {
            F->glDisable(GL_CULL_FACE);
        } else {
            F->glEnable(GL_CULL_FACE);
            F->glCullFace(GL_BACK);
            // Mode 1 on an upright target gives true != false, so GL_CCW is the front and
            // clockwise faces are culled; on a flipped target it gives GL_CW. The result depends
            // on the target as well as on the state, so a change of target has to go through
            // applyFrontFace.
            F->glFrontFace((t.CullMode == 1) != FlipsY() ? GL_CCW : GL_CW);
        }
    }
    if (force || t.ColorWriteMask != s.ColorWriteMask) {
        // Bits 1, 2, 4 and 8 stand for red, green, blue and alpha: a mask of 7 writes the colour
        // and leaves the alpha alone.
        std::int32_t m = t.ColorWriteMask;
        F->glColorMask((m & 1) != 0, (m & 2) != 0, (m & 4) != 0, (m & 8) != 0);
    }
    if (force || t.AlphaBlend != s.AlphaBlend) enable(GL_BLEND, t.AlphaBlend);
    if (force || t.BlendSource != s.BlendSource || t.BlendDestination != s.BlendDestination)
        F->glBlendFunc(BlendOf(t.BlendSource), BlendOf(t.BlendDestination));
    if (force || t.FillMode != s.FillMode)
        F->glPolygonMode(GL_FRONT_AND_BACK, t.FillMode == 2 ? GL_LINE : GL_FILL);
    // GL rejects a point size of zero or less with an error, so such a size is sent as 1. State
    // still keeps the value that was asked for.
    if (force || t.PointSize != s.PointSize) F->glPointSize(t.PointSize > 0 ? t.PointSize : 1.0f);
    // Recorded last, after the comparisons. Fields with no GL call above, such as Lighting,
    // TextureFactor and Material, take effect only by being stored here.
    State = t;
}

// Saves a copy of the tracked state and makes no GL call. The matrices, the viewport and the
// render targets are held in other members and are not saved with it.
void TGLContext::PushState() {
    StateStack.push_back(State);
}

void TGLContext::PopState() {
    // A pop without a matching push does nothing.
    if (StateStack.empty()) return;
    // Taken as a copy, because a reference to the top entry would dangle after pop_back. State
    // still holds the current values, so applyState sends just what differs from the saved ones.
    TGLState saved = StateStack.back();
    StateStack.pop_back();
    applyState(saved, false);
}

// Changes one field in a copy and lets applyState find the difference. Writing to State directly
// would make old and new equal, and the GL call would be skipped. The do/while makes the macro a
// single statement.
#define VALTIRO_SET_STATE(field, value)                                                                      \
    do {                                                                                                     \
        TGLState next = State;                                                                               \
        next.field = (value);                                                                                \
        applyState(next, false);                                                                             \
    } while (0)

void TGLContext::SetLightEnabled(int light, bool on) {
    // The enabled lights are bits of a 32-bit mask, so light 3 is bit value 8; a shift by 32 or
    // more would be undefined. No GL call depends on this mask, so State is written without
    // applyState.
    if (light < 0 || light >= 32) return;
    if (on)
        State.LightEnabled |= 1u << light;
    else
        State.LightEnabled &= ~(1u << light);
}
void TGLContext::SetDepthTest(bool on) {
    VALTIRO_SET_STATE(DepthTest, on);
}
void TGLContext::SetDepthFunc(int comparison) {
    VALTIRO_SET_STATE(DepthFunc, comparison);
}
void TGLContext::SetDepthWrite(bool on) {
    VALTIRO_SET_STATE(DepthWrite, on);
}
void TGLContext::SetDepthBias(std::uint32_t value) {
    VALTIRO_SET_STATE(DepthBias, value);
}
void TGLContext::SetSlopeScaleDepthBias(std::uint32_t value) {
    VALTIRO_SET_STATE(SlopeScaleDepthBias, value);
}
void TGLContext::SetClipPlaneEnabled(int plane, bool on) {
    std::uint32_t bits = State.ClipPlanes;
    // The remainder keeps the shift defined for any argument, and the mask of 63 below drops bits
    // beyond the six planes. Plane 7 sets bit value 128, which is dropped, and plane -1 ends at
    // bit 31 and is dropped as well.
    std::uint32_t bit = 1u << (static_cast<unsigned>(plane) % 32);
    bits = on ? bits | bit : bits & ~bit;
    VALTIRO_SET_STATE(ClipPlanes, bits & 63u);
}
void TGLContext::SetDither(bool on) {
    VALTIRO_SET_STATE(Dither, on);
}
void TGLContext::SetStencilEnabled(bool on) {
    VALTIRO_SET_STATE(StencilEnabled, on);
}
void TGLContext::SetStencilOps(int fail, int depthFail, int pass) {
    // The operations are changed in one copy, so that applyState makes a single glStencilOp call
    // for the three.
    TGLState next = State;
    next.StencilFail = fail;
    next.StencilDepthFail = depthFail;
    next.StencilPass = pass;
    applyState(next, false);
}
void TGLContext::SetStencilFunc(int comparison) {
    VALTIRO_SET_STATE(StencilFunc, comparison);
}
void TGLContext::SetStencilRef(int value) {
    VALTIRO_SET_STATE(StencilRef, value);
}
void TGLContext::SetStencilMasks(std::uint32_t readMask, std::uint32_t writeMask) {
    // The two masks reach GL by different calls: the read mask with glStencilFunc, the write mask
    // with glStencilMask.
    TGLState next = State;
    next.StencilReadMask = readMask;
    next.StencilWriteMask = writeMask;
    applyState(next, false);
}
void TGLContext::SetCullMode(int mode) {
    VALTIRO_SET_STATE(CullMode, mode);
}
void TGLContext::SetColorWriteEnable(std::int32_t mask) {
    VALTIRO_SET_STATE(ColorWriteMask, mask);
}
void TGLContext::SetAlphaBlend(bool on) {
    VALTIRO_SET_STATE(AlphaBlend, on);
}
void TGLContext::SetBlendFactors(int source, int destination) {
    TGLState next = State;
    next.BlendSource = source;
    next.BlendDestination = destination;
    applyState(next, false);
}
void TGLContext::SetFillMode(int mode) {
    VALTIRO_SET_STATE(FillMode, mode);
}
void TGLContext::SetPointSize(float size) {
    VALTIRO_SET_STATE(PointSize, size);
}

#undef VALTIRO_SET_STATE

// ---------------------------------------------------------------------------------------------
// Matrices

void TGLContext::UpdateTransforms() {
    Matrices.UpdateTransforms(*this);
}
void TGLContext::SetMatrixOfTypeSingle(int type, const TMat4s& matrix) {
    // Matrices are kept in double precision. A single-precision one is widened on the way in, and
    // the getters that return TMat4s narrow it again.
    Matrices.Set(*this, type, Mat4sToMat4d(matrix));
}
void TGLContext::SetMatrixOfType(int type, const TMat4d& matrix) {
    Matrices.Set(*this, type, matrix);
}
void TGLContext::GetMatrixOfType(int type, TMat4d& matrix) {
    Matrices.Get(type, matrix);
}
void TGLContext::SetIdentityMatrix(int type) {
    // Only the model-view and projection types are accepted. The check comes first, so a refused
    // call leaves the matrices unchanged.
    if (type != mtModelView && type != mtProjection)
        throw Exception("SetIdentityMatrix for this matrix type (" + std::to_string(type) +
                        ") is not supported");
    Matrices.Set(*this, type, IdentityMat4d);
}
void TGLContext::GetWorldViewProjection(TMat4s& matrix) {
    Matrices.WorldViewProjection(*this, matrix);
}

// Brings GL back to the tracked state after other code has used the context. The calls before
// applyState reset bindings and switches that TGLState does not track.
void TGLContext::RestoreGLState() {
    if (!F) return;
    MakeCurrent();
    F->glDisable(GL_SCISSOR_TEST);
    F->glUseProgram(0);
    F->glActiveTexture(GL_TEXTURE0);
    F->glBindBuffer(GL_ARRAY_BUFFER, 0);
    F->glBindVertexArray(vao_);
    // Forced, because GL may no longer match State, and a comparison of State with itself would
    // send nothing.
    applyState(State, true);
    // applyState sets the winding only while culling is on; this call sets it in mode 0 too.
    applyFrontFace();
    BindTarget();
    applyViewport();
}

void TGLContext::GetWorldView(TMat4s& matrix) {
    Matrices.WorldView(*this, matrix);
}
void TGLContext::GetProjection(TMat4s& matrix) {
    matrix = Mat4dToMat4s(Matrices.Projection.Top());
}
void TGLContext::GetNormalMatrix(TMat3s& matrix) {
    Matrices.NormalMatrix(matrix);
}
void TGLContext::GetTextureMatrix(int, TMat4s& matrix) {
    matrix = Mat4dToMat4s(Matrices.Texture[0]);
}
void TGLContext::PushMatrix(int type) {
    if (type != mtModelView && type != mtProjection)
        throw Exception("PushMatrix for this matrix type (" + std::to_string(type) + ") is not supported");
    Matrices.Push(*this, type);
}
void TGLContext::PopMatrix(int type) {
    if (type != mtModelView && type != mtProjection)
        throw Exception("PopMatrix for this matrix type (" + std::to_string(type) + ") is not supported");
    Matrices.Pop(*this, type);
}
void TGLContext::MultMatrix(int type, const TMat4d& matrix) {
    if (type != mtModelView && type != mtProjection)
        throw Exception("MultMatrix for this matrix type (" + std::to_string(type) + ") is not supported");
    Matrices.Mult(*this, type, matrix);
}
void TGLContext::SetPerspectiveOffCenter(double l, double r, double b, double t, double n, double f) {
    Matrices.Set(*this, mtProjection, MakePerspectiveOffCenterRH(l, r, b, t, n, f));
    TRenderContext::SetPerspectiveOffCenter(l, r, b, t, n, f);
}
void TGLContext::SetOrthoOffCenter(double l, double r, double b, double t, double n, double f) {
    Matrices.Set(*this, mtProjection, MakeOrthoOffCenterRH(l, r, b, t, n, f));
}
void TGLContext::SetPerspectiveFov(double fov, double aspect, double n, double f) {
    Matrices.Set(*this, mtProjection, MakePerspectiveFovRH(fov, aspect, n, f));
}
void TGLContext::LookAt(double ex, double ey, double ez, double tx, double ty, double tz, double ux,
                        double uy, double uz) {
    Matrices.Set(*this, mtModelView, MakeLookAtRH({ex, ey, ez}, {tx, ty, tz}, {ux, uy, uz}));
}
// Clip w is x * p[0].w + y * p[1].w + z * p[2].w + p[3].w. With the first three zero it is the
// same for every point, so nothing shrinks with distance. A right-handed perspective matrix has -1
// in p[2].w and fails the test.
bool TGLContext::IsParallel() {
    const TMat4d& p = Matrices.Projection.Top();
    return p[0].w == 0 && p[1].w == 0 && p[2].w == 0;
}

// Builds the matrix in the form GL needs from the one the caller set. Element m[i] holds what
// input component i adds to the clip position, so an output component is changed by changing it in
// all four.
TMat4s TGLContext::SentWorldViewProjection() {
    TMat4s m;
    GetWorldViewProjection(m);
    // A texture target is sampled with its top row at t = 0 (Direct3D's texture coordinates): it
    // is drawn upside down in GL's terms.
    // (Compiled shaders flip in their prologue, at draw time.)
    if (FlipsY())
        for (int i = 0; i < 4; ++i)
            m[i].y = -m[i].y;
    // Checked at the ends: z = 0 becomes -w and z = w stays w. Without this step half of GL's
    // depth range would go unused and points in front of the near plane could be drawn. With
    // ClipControl set the depth stays as it is.
    if (!ClipControl) {
        // Depth 0..1 of the model into GL's -1..1: z' = 2z - w.
        for (int i = 0; i < 4; ++i)
            m[i].z = 2 * m[i].z - m[i].w;
    }
    return m;
}

bool TGLContext::SetViewportRect(const TRect& rect, bool grow, float minZ, float maxZ) {
    // The base class goes first, because the size test below reads Width and Height after it.
    TRenderContext::SetViewportRect(rect, grow, minZ, maxZ);
    bool recreated = false;
    // One side that is too small is enough: an 800 x 600 back buffer and a 1024 x 600 viewport
    // lead to Recreate. A smaller viewport does not shrink the buffer.
    if (grow && (BackBufferWidth < static_cast<int>(Width) || BackBufferHeight < static_cast<int>(Height))) {
        Recreate();
        recreated = true;
    }
    // Comes after Recreate, because the GL row of the viewport depends on the height of the
    // target. The result tells the caller whether the back buffer was made anew.
    applyViewport();
    return recreated;
}

void TGLContext::GetDeviceViewport(TViewport& viewport) {
    // The tracked values are the answer when there is no GL. Otherwise the rectangle is
    // overwritten by what GL reports, and the depth range stays the tracked one.
    viewport = {X, Y, Width, Height, MinZ, MaxZ};
    if (!F) return;
    MakeCurrent();
    GLint v[4] = {};
    F->glGetIntegerv(GL_VIEWPORT, v);
    viewport.X = static_cast<std::uint32_t>(v[0]);
    viewport.Width = static_cast<std::uint32_t>(v[2]);
    viewport.Height = static_cast<std::uint32_t>(v[3]);
    viewport.Y = static_cast<std::uint32_t>(glRowOf(v[1], v[3]));
}

// ---------------------------------------------------------------------------------------------
// Lights and clip planes

void TGLContext::SetLight(int light, const TVec3s& position) {
    if (light < 0) return;
    // The list grows on demand: setting light 3 in an empty list makes four entries.
    if (static_cast<int>(LightPositions.size()) <= light)
        LightPositions.resize(static_cast<std::size_t>(light) + 1);
    TMat4s worldView;
    GetWorldView(worldView);
    // The position is given in view space and is taken back to model space by the inverse of the
    // world-view matrix of this moment. Changing the matrix later does not update the stored
    // position, so the light has to be set again.
    TMat4d inverse = InverseOrIdentity(Mat4sToMat4d(worldView), 1e-300);
    LightPositions[static_cast<std::size_t>(light)] = Vec3sTransformByMat4d(position, inverse);
}

void TGLContext::SetClipPlane(int plane, const TVec4d& value) {
    if (plane < 0 || plane >= 6) return;
    // The plane is kept as given for GetClipPlane, before it is scaled and transformed.
    ClipPlaneValues[static_cast<std::size_t>(plane)] = value;
    TVec4s p{static_cast<float>(value.x), static_cast<float>(value.y), static_cast<float>(value.z),
             static_cast<float>(value.w)};
    // Dividing all four parts by the length of the normal keeps the plane and makes its distances
    // true lengths: (0, 2, 0, 4) becomes (0, 1, 0, 2). A zero normal is left alone to avoid a
    // division by zero.
    float len = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    if (len > 0) p = {p.x / len, p.y / len, p.z / len, p.w / len};
    // Kept in the clip space of an upright target, whatever the target is now: SendClipPlanes
    // turns them for a program whose position is turned.
    TMat4s sent = SentWorldViewProjection();
    if (FlipsY())
        for (int i = 0; i < 4; ++i)
            sent[i].y = -sent[i].y;
    TMat4d inverse = InverseOrIdentity(Mat4sToMat4d(sent), 1e-300);
    // plane x transpose(inverse): component j is the dot product of the plane with row j.
    TVec4s c{};
    // This form keeps the distance: the result dotted with a transformed point equals p dotted
    // with the point before the transform. It holds for the matrices of this call, so a plane must
    // be set again after they change.
    for (int j = 0; j < 4; ++j)
        c[j] = static_cast<float>(p.x * inverse[j].x + p.y * inverse[j].y + p.z * inverse[j].z +
                                  p.w * inverse[j].w);
    ClipPlanesClip[static_cast<std::size_t>(plane)] = c;
}

void TGLContext::GetClipPlane(int plane, TVec4d& value) {
    value = plane >= 0 && plane < 6 ? ClipPlaneValues[static_cast<std::size_t>(plane)] : TVec4d{0, 0, 0, 0};
}

void TGLContext::SendClipPlanes(GLint location, bool flippedPosition) {
    // GL gives location -1 for a uniform the program does not have.
    if (location < 0) return;
    TVec4s planes[6];
    for (int i = 0; i < 6; ++i) {
        // All six entries are sent, so a plane that is off needs a value too. (0, 0, 0, 1) gives
        // the distance w, which is positive for points in front of the camera.
        planes[i] =
            (State.ClipPlanes >> i) & 1 ? ClipPlanesClip[static_cast<std::size_t>(i)] : TVec4s{0, 0, 0, 1};
        // The planes are in the model's clip space; a position whose y was turned for the target
        // meets them with their y turned too.
        if (flippedPosition) planes[i].y = -planes[i].y;
    }
    // Reads 24 floats from the first x onwards, so TVec4s has to be four floats with no gaps.
    F->glUniform4fv(location, 6, &planes[0].x);
}

} // namespace render::gl
