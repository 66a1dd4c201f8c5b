/*
 * Passes the render layer's classes as one template argument list to the foundation's class
 * registry, guarded by a flag that lives as long as the process.
 */
#include "render/Registration.h"

#include "render/Materials.h"
#include "render/MeshData.h"
#include "render/RenderContext.h"
#include "render/Resources.h"
#include "render/Shaders.h"

#include "foundation/ClassRegistry.h"

namespace render {

// The result is kept in the registry, not returned, so code that looks classes up by name must run
// after this call.
void RegisterRenderClasses() {
    static bool registered = false;
    if (registered) return;
    // Set before the registry is called, so a nested call made during registration would already
    // return at the check above.
    registered = true;
    // The classes in their fixed order.
    foundation::RegisterBaseClasses<
        TRes, TShader, TNoShader, TTexture, TNoTexture, T2DTexture, TUniformVariable, TIntegerUniformVariable,
        TSamplerUniformVariable, TFloatUniformVariable, TBooleanUniformVariable, TVec2UniformVariable,
        TVec3UniformVariable, TVec4UniformVariable, TMat3UniformVariable, TMat3TUniformVariable,
        TMat4UniformVariable, TMat4TUniformVariable, TNormalMatrixUniformVariable,
        TWorldViewProjMatrixUniformVariable, TViewMatrixUniformVariable, TCameraMatrixUniformVariable,
        TTexture0UniformVariable, TShaderParameters, THLShader, TVertexBuffer, TTexModuleState, TTexturesList,
        TShadersList, TBuffersList, TMaterialTextureInfo, TMaterialTextures, TMaterial, TColorMaterial,
        TMaterialList, TMeshData, TMaterialMeshData, TMaterialMeshes, T2DFont, TFontsList>();
}

} // namespace render
