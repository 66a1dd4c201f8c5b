// Material files from bytes, both forms (a cluster file starting with "qp3", else XML): any input
// loads or is refused with an error, never a crash, and whatever was read can be described,
// hashed and written again.
#include "render/Materials.h"
#include "render/Registration.h"
#include "tests/render/FakeRender.h"

#include "foundation/Clusters.h"
#include "foundation/Streams.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

using namespace render;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Half of the runs with a recording back end (textures and shaders are then looked up and made),
    // half without one.
    static render::fake::TFakeRenderSetup* setup = [] {
        RegisterRenderClasses();
        auto* s = new render::fake::TFakeRenderSetup;
        render::fake::FakeRecording() = false;
        return s;
    }();
    (void)setup;
    static TTexturesList* textures = TextureResources;
    static TShadersList* shaders = ShaderResources;
    const bool withBackEnd = size % 2 == 0;
    const int textureCount = textures->Count, shaderCount = shaders->Count;
    TextureResources = withBackEnd ? textures : nullptr;
    ShaderResources = withBackEnd ? shaders : nullptr;
    const std::vector<std::uint8_t> bytes(data, data + size);
    foundation::TOwned<TMaterialList> list(foundation::TBaseObject::New<TMaterialList>(nullptr));
    auto* material = static_cast<TColorMaterial*>(list->AddMaterial(nullptr));
    for (std::uint32_t flags : {0u, 1u}) {
        try {
            material->LoadFromBytes(bytes, "fuzz.qm", 0, flags);
        } catch (const std::exception&) {
            // refused: the material keeps what it had
        }
    }
    material->ComputeHash();
    volatile bool transparent = material->IsTransparent(false);
    (void)transparent;
    TPropertyWriter properties;
    material->WriteProperties(properties);
    (void)material->ShaderMacros();
    foundation::TMemoryStream out;
    foundation::SaveClusterFile(out, list.get(), 0, ctMaterial, 0, true);
    list.reset();
    // The resources this input made go again, so that the lists stay as they were.
    while (textures->Count > textureCount)
        textures->Delete(textures->Count - 1);
    while (shaders->Count > shaderCount)
        shaders->Delete(shaders->Count - 1);
    TextureResources = textures;
    ShaderResources = shaders;
    return 0;
}
