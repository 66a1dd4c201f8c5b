#pragma once
// The render-pass record that travels down every scene walk (Render, RenderPlain, DrawSelf and
// DrawSelfPlain receive it), and its second-pass list: transparent elements queued during the main
// walk and drawn afterwards in the order they were queued.
#include "foundation/BaseLists.h"
#include "foundation/VectorTypes.h"

#include <cstdint>

namespace scene {
class TScene;
class TCommonCamera;
} // namespace scene

namespace render {

class TRenderContext;
class TSecondPassList;
struct TRenderPass;

// Caller flag bits that InitRenderPass turns into the record's bytes.
inline constexpr std::uint32_t rpFlagBit0 = 1;
inline constexpr std::uint32_t rpFlagBit1 = 2;
inline constexpr std::uint32_t rpFlagBit3 = 8;
inline constexpr std::uint32_t rpShadowCube = 16;
inline constexpr std::uint32_t rpFlagBit9 = 512;
inline constexpr std::uint32_t rpFlagBit10 = 1024;

struct TRenderPass {
    std::int32_t PassLevel = 0; // 0 the main walk, 1 the second pass
    scene::TCommonCamera* Camera = nullptr;
    scene::TScene* Scene = nullptr;
    TRenderContext* Context = nullptr;
    std::uint32_t RenderFlags = 0; // the render flag word at the start of the frame
    bool FlagBit0 = false;
    bool FlagBit1 = false;
    bool InMirror = false;
    bool ReflectionsSuspended = false;
    bool FlagBit9 = false; // read by live print images
    bool FlagBit3 = false; // read by the plain pass of mesh objects
    bool ShadowCubePass = false;
    std::uint8_t SurfaceBytes[3] = {0, 0, 0}; // left to tile surfaces
    // Left to tile surfaces: the clip window that leaves its stencil mark for its surface to clear.
    const void* LastClipWindow = nullptr;
    bool FlagBit10 = false;
    std::int32_t MirrorDepth = 0;
    // The light source record (light position, pass matrix, floor height).
    foundation::TVec3d LightPosition{0, 0, 0};
    foundation::TMat4d PassMatrix = foundation::IdentityMat4d;
    double FloorHeight = 0.0;
    TSecondPassList* SecondPass = nullptr; // owned by the record
};

// A routine of the second pass with its object: Routine(Self, pass, argument).
struct TSecondPassRoutine {
    void (*Routine)(void* self, TRenderPass& pass, std::uint8_t argument) = nullptr;
    void* Self = nullptr;
};

class TSecondPassElement : public foundation::TSimpleObject {
public:
    foundation::TMat4d ModelView = foundation::IdentityMat4d;
    TSecondPassRoutine Draw;
    std::uint8_t Argument = 0;
    foundation::TVec3s Light{0, 0, 0};

    void Assign(foundation::TBaseObject* source) override;
};

class TSecondPassList : public foundation::TSimpleOwnList {
public:
    TSecondPassElement* Element(int index) const { return static_cast<TSecondPassElement*>(Items[index]); }
    // Replaces the content by copies of another list's elements.
    void CopyElementsFrom(const TSecondPassList& other);
};

// Fills the record for a frame (every other field at its initial value) and makes its list. The
// caller flags set the flag bytes; the render flags come from the context, reflections are
// suspended while something moves and mirrors are disabled during movement.
void InitRenderPass(TRenderPass& pass, scene::TScene* scene, TRenderContext* context, std::uint32_t flags);
void FreeRenderPass(TRenderPass& pass);
// A copy of the record with a list of its own holding copies of the queued elements.
void SaveRenderPass(const TRenderPass& pass, TRenderPass& copy);
// Copies the copy back but keeps the record's own list, refilled with copies of the copy's elements.
void RestoreRenderPass(const TRenderPass& copy, TRenderPass& pass);
// Appends an element with the context's current model-view matrix and light position.
void QueueSecondPass(TSecondPassList* list, TRenderPass& pass, std::uint8_t argument,
                     TSecondPassRoutine routine);
// Draws the queued elements in queue order, each with its model-view matrix and light; restores the
// model-view matrix.
void DrawSecondPass(TSecondPassList* list, TRenderPass& pass);

} // namespace render
