/*
 * Reads the text of shaders, keeps the values of their uniforms and sends these, together with the
 * textures of the stages, to the device. A shader's text is split into a vertex and a pixel part;
 * its uniforms are enumerated into a temporary list, from which the context builds the lasting
 * parameter list. A uniform looks up its handle by name on first use, keeps it, and passes its
 * value to the shaders list that serves as sender. The stage state binds textures and sends their
 * samplers and matrices through the same uniforms. Kept handles must be reset when a name changes
 * or before the variables serve another shader.
 */
#include "render/Shaders.h"

#include "render/RenderContext.h"
#include "render/RenderServices.h"

#include "foundation/JournalHooks.h"
#include "foundation/Matrices.h"

#include <cstring>

namespace render {

using namespace foundation;

// ---------------------------------------------------------------------------------------------
// Shaders

void THLShader::Destroy() {
    // The parameter list was made with this shader as its owner, so it goes while the shader is
    // still whole, before the base class tears the rest down.
    DropParameters();
    TShader::Destroy();
}

// Leaves Parameters null, which is the sign for ApplyParameters to build the list again on its
// next call.
void THLShader::DropParameters() {
    FreeAndNil(Parameters);
}

// Cuts at the first "---" and drops the mark itself: "vs---ps" has the cut at 2, so the vertex
// part is "vs" and the pixel part, from position 5, is "ps". Without a mark the whole text is the
// vertex part and the pixel part is emptied, so nothing of an earlier load stays behind.
void THLShader::SplitSource(const std::string& text, std::string& vertex, std::string& pixel) {
    std::size_t cut = text.find("---");
    if (cut == std::string::npos) {
        vertex = text;
        pixel.clear();
    } else {
        vertex = text.substr(0, cut);
        pixel = text.substr(cut + 3);
    }
}

void THLShader::LoadSource() {
    // An earlier failure stands until ReleaseDeviceObject clears the flag; until then neither the
    // lookup is repeated nor the sources touched.
    if (CreateFailed) return;
    auto* list = dynamic_cast<TResourcesList*>(Owner);
    TMemoryStream stream;
    bool found = false;
    if (list && ShaderFileOverrides) {
        // The last argument says that the name comes from code, so it is followed as it stands.
        // This lookup needs both a resources list as owner and the override switch; otherwise the
        // branch below is taken.
        found = list->FindResourceFile(Name, stream, false);
    } else {
        // Only the program's own resources: a stray file of an older install in the program
        // folder must not replace our sources.
        found = FindProgramResourceFile(Name, stream);
    }
    // The old sources are cleared along with setting the flag, so that a failed load cannot be
    // taken for the text of the one before.
    if (!found) {
        CreateFailed = true;
        VertexSource.clear();
        PixelSource.clear();
        return;
    }
    std::string text(stream.Bytes().begin(), stream.Bytes().end());
    SplitSource(text, VertexSource, PixelSource);
}

// Rebuilds the parameter list in two steps: EnumerateUniforms fills a temporary list, and the
// context makes the lasting one from it. An existing list is emptied rather than replaced, so
// pointers to the list object stay valid while pointers to its variables do not. Without a context
// the list ends up empty.
void THLShader::BuildParameters(TRenderContext* context) {
    if (!Parameters) {
        Parameters = TBaseObject::New<TShaderParameters>(this);
    } else {
        Parameters->Clear();
    }
    // The temporary list has no owner that would free it, hence the FreeObject on both the normal
    // and the exception path.
    TShaderParameters* declared = TBaseObject::New<TShaderParameters>(nullptr);
    try {
        EnumerateUniforms(declared);
        if (context) context->BuildShaderParameters(declared, Parameters);
    } catch (...) {
        FreeObject(declared);
        throw;
    }
    FreeObject(declared);
}

void THLShader::ApplyParameters(TRenderContext* context) {
    // Tests for a missing list, not for an empty one: a list built without a context stays empty
    // here until DropParameters or another BuildParameters.
    if (!Parameters) BuildParameters(context);
    Parameters->Apply(context, this);
}

// Searches from the end, so the latest of several equal entries wins. Macros are compared as plain
// text: the same macros in a different order count as a different shader.
TShader* TShadersList::FindShader(const std::string& name, const std::string& macros) const {
    for (int i = Count - 1; i >= 0; --i)
        if (auto* s = dynamic_cast<TShader*>(Items[i]); s && s->Name == name && s->Macros == macros) return s;
    return nullptr;
}

TShader* TShadersList::GetShader(const std::string& name, const std::string& macros) {
    if (TShader* s = FindShader(name, macros)) return s;
    return CreateShader(name, macros);
}

std::string MacroText(const TKeyValueList& macros) {
    return macros.ToText();
}

// ---------------------------------------------------------------------------------------------
// Uniform variables

void TUniformVariable::InitTracking(TObject* owner) {
    TBaseObject::InitTracking(owner);
    // Must follow the base call, so that whatever the base sets up for tracking, the uniform ends
    // up untracked.
    Tracked = false;
}

// A uniform of another kind still gives its name, but its value is left out, because CopyValue
// checks the kind. The handles are dropped since they were found for the old name.
void TUniformVariable::Assign(TBaseObject* source) {
    if (auto* other = dynamic_cast<TUniformVariable*>(source)) {
        Name = other->Name;
        CopyValue(other);
        ResetHandles();
    }
    TBaseObject::Assign(source);
}

void TUniformVariable::SetName(const std::string& name) {
    if (name == Name) return;
    // Reported while the old name is still held; after the assignment the previous name would be
    // gone.
    JournalChanged(this);
    Name = name;
    ResetHandles();
}

// The list that owns the shader sends its values, and it is noted in the shader's OwnerList. A
// shader with another owner falls back to the global ShaderResources and its OwnerList is left
// alone. The shader must not be null.
TShadersList* TUniformVariable::FindSender(TShader* shader) {
    if (auto* list = dynamic_cast<TShadersList*>(shader->Owner)) {
        shader->OwnerList = list;
        return list;
    }
    return ShaderResources;
}

void TUniformVariable::ResolveAndApply(TRenderContext* context, TShader* shader) {
    // -1 means not looked up yet. The locator returns the first handle and may fill in a second
    // one, which is cleared beforehand so that no old value survives. A handle of 0 or more is
    // reused without another look at the shader, so ResetHandles has to come before use with a
    // different shader.
    if (Handle == -1) {
        SecondHandle = -1;
        Handle = UniformLocator ? UniformLocator(shader, Name, SecondHandle) : -1;
    }
    // Reached by a name the locator did not find and also when no locator is installed. The Failed
    // mark makes Unapply return at once.
    if (Handle < 0) {
        Failed = true;
        return;
    }
    Send(context, shader);
}

// Repeats the lookup because it may run before the uniform was ever applied. A uniform found in
// two places is reset in both.
void TUniformVariable::Unapply(TRenderContext* context, TShader* shader) {
    if (Failed || !shader) return;
    if (Handle == -1) {
        SecondHandle = -1;
        Handle = UniformLocator ? UniformLocator(shader, Name, SecondHandle) : -1;
    }
    if (Handle < 0) {
        Failed = true;
        return;
    }
    ResetValue(context, shader, Handle);
    if (SecondHandle >= 0) ResetValue(context, shader, SecondHandle);
}

namespace {

// Whether a new value equals the held one, as each kind of value compares (the vectors of four
// bit for bit).
bool SameValue(std::int32_t a, std::int32_t b) {
    return a == b;
}
// Under this comparison 0.0 and -0.0 are equal, while a NaN differs even from itself, so setting
// NaN again counts as a change.
bool SameValue(float a, float b) {
    return a == b;
}
bool SameValue(bool a, bool b) {
    return a == b;
}
bool SameValue(const TVec2s& a, const TVec2s& b) {
    return a.x == b.x && a.y == b.y;
}
bool SameValue(const TVec3s& a, const TVec3s& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}
// Comparing bits turns the float rules round: 0.0 and -0.0 differ here, and a NaN with the same
// bits is equal.
bool SameValue(const TVec4s& a, const TVec4s& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}
bool SameValue(const TMat3s& a, const TMat3s& b) {
    return Mat3sEquals(a, b);
}
bool SameValue(const TMat4s& a, const TMat4s& b) {
    return Mat4sEquals(a, b);
}

// Takes the value of a uniform of the same kind (nothing for others).
template <class T>
const T* CopySameKind(T& target, const TUniformVariable* source) {
    // The cast also accepts classes derived from T. The value is written without JournalChanged,
    // unlike in ChangeValue; a null result tells the caller that nothing was copied.
    const auto* same = dynamic_cast<const T*>(source);
    if (same) target.Value = same->Value;
    return same;
}

// Sets a uniform's value through the journal; whether it changed.
template <class T, class V>
bool ChangeValue(T& target, const V& value) {
    // An equal value leaves before the journal call, so setting the same value repeatedly adds no
    // journal work. For a real change the journal is told first, while Target still holds the old
    // value.
    if (SameValue(value, target.Value)) return false;
    JournalChanged(&target);
    target.Value = value;
    return true;
}

} // namespace

void TIntegerUniformVariable::SetValue(TRenderContext* context, TShader* shader, int index) {
    Sender(shader)->SetInt(context, shader, Value, index);
}
void TIntegerUniformVariable::CopyValue(const TUniformVariable* source) {
    CopySameKind(*this, source);
}
void TIntegerUniformVariable::SetInteger(std::int32_t value) {
    ChangeValue(*this, value);
}

void TSamplerUniformVariable::SetValue(TRenderContext* context, TShader* shader, int index) {
    // The integer value is a stage number here (TTexModuleState::Create stores it), hence
    // SetSampler instead of SetInt.
    Sender(shader)->SetSampler(context, shader, Value, index);
}

void TFloatUniformVariable::SetValue(TRenderContext* context, TShader* shader, int index) {
    Sender(shader)->SetFloat(context, shader, Value, index);
}
void TFloatUniformVariable::CopyValue(const TUniformVariable* source) {
    CopySameKind(*this, source);
}
void TFloatUniformVariable::SetFloat(float value) {
    ChangeValue(*this, value);
}

void TBooleanUniformVariable::SetValue(TRenderContext* context, TShader* shader, int index) {
    Sender(shader)->SetBool(context, shader, Value, index);
}
void TBooleanUniformVariable::CopyValue(const TUniformVariable* source) {
    CopySameKind(*this, source);
}
void TBooleanUniformVariable::SetBoolean(bool value) {
    ChangeValue(*this, value);
}

void TVec2UniformVariable::SetValue(TRenderContext* context, TShader* shader, int index) {
    Sender(shader)->SetVec2(context, shader, Value, index);
}
void TVec2UniformVariable::CopyValue(const TUniformVariable* source) {
    CopySameKind(*this, source);
}
void TVec2UniformVariable::SetVec2(const TVec2s& value) {
    ChangeValue(*this, value);
}

void TVec3UniformVariable::SetValue(TRenderContext* context, TShader* shader, int index) {
    Sender(shader)->SetVec3(context, shader, Value, index);
}
void TVec3UniformVariable::CopyValue(const TUniformVariable* source) {
    CopySameKind(*this, source);
}
void TVec3UniformVariable::SetVec3(const TVec3s& value) {
    ChangeValue(*this, value);
}

void TVec4UniformVariable::SetValue(TRenderContext* context, TShader* shader, int index) {
    Sender(shader)->SetVec4(context, shader, Value, index);
}
void TVec4UniformVariable::CopyValue(const TUniformVariable* source) {
    CopySameKind(*this, source);
}
void TVec4UniformVariable::SetVec4(const TVec4s& value) {
    ChangeValue(*this, value);
}

void TMat3UniformVariable::SetValue(TRenderContext* context, TShader* shader, int index) {
    Sender(shader)->SetMat3(context, shader, Value, index);
}
void TMat3UniformVariable::CopyValue(const TUniformVariable* source) {
    CopySameKind(*this, source);
}
void TMat3UniformVariable::SetMat3(const TMat3s& value) {
    ChangeValue(*this, value);
}

void TMat4UniformVariable::SetValue(TRenderContext* context, TShader* shader, int index) {
    Sender(shader)->SetMat4(context, shader, Value, index);
}
void TMat4UniformVariable::CopyValue(const TUniformVariable* source) {
    // The identity flag belongs to the value and has to travel with it: TTexModuleState skips
    // matrices by the flag without looking at the numbers.
    if (const auto* same = CopySameKind(*this, source)) IsIdentity = same->IsIdentity;
}
void TMat4UniformVariable::SetMat4(const TMat4s& value) {
    // The flag is worked out again just when the value was replaced; a matrix that Mat4sEquals
    // takes as equal leaves both as they were.
    if (ChangeValue(*this, value)) IsIdentity = Mat4sIsIdentity(Value);
}
// Goes through the journal without comparing first, so it reports a change even when the matrix is
// already the identity.
void TMat4UniformVariable::SetIdentity() {
    JournalChanged(this);
    Value = IdentityMat4s;
    IsIdentity = true;
}

// --- context uniforms

void TWorldViewProjMatrixUniformVariable::SetValue(TRenderContext* context, TShader* shader, int index) {
    TMat4s m;
    context->GetWorldViewProjection(m);
    Sender(shader)->SetMat4(context, shader, m, index);
}
void TViewMatrixUniformVariable::SetValue(TRenderContext* context, TShader* shader, int index) {
    TMat4s m;
    context->GetWorldView(m);
    Sender(shader)->SetMat4(context, shader, m, index);
}
void TNormalMatrixUniformVariable::SetValue(TRenderContext* context, TShader* shader, int index) {
    TMat3s m;
    context->GetNormalMatrix(m);
    Sender(shader)->SetMat3(context, shader, m, index);
}
void TCameraMatrixUniformVariable::SetValue(TRenderContext* context, TShader* shader, int index) {
    Sender(shader)->SetMat4(context, shader, context->CameraMatrixS, index);
}
void TInvCameraMatrixUniformVariable::SetValue(TRenderContext* context, TShader* shader, int index) {
    // The inverse of the camera matrix is not computed here; the context's view matrix is sent in
    // its place.
    Sender(shader)->SetMat4(context, shader, context->ViewMatrixS, index);
}
void TLightPosUniformVariable::SetValue(TRenderContext* context, TShader* shader, int index) {
    Sender(shader)->SetVec3(context, shader, context->LightPosition, index);
}
void TLightAttenuatorUniformVariable::SetValue(TRenderContext* context, TShader* shader, int index) {
    Sender(shader)->SetVec4(context, shader, context->LightAttenuator, index);
}
void TDefLightPosUniformVariable::SetValue(TRenderContext* context, TShader* shader, int index) {
    // Comes from the scene-wide light position, not from the context's LightPosition as in
    // TLightPosUniformVariable, and is narrowed to floats for the shader.
    TVec3s p{static_cast<float>(SceneLightPosition.x), static_cast<float>(SceneLightPosition.y),
             static_cast<float>(SceneLightPosition.z)};
    Sender(shader)->SetVec3(context, shader, p, index);
}
void TLightTransformUniformVariable::SetValue(TRenderContext* context, TShader* shader, int index) {
    Sender(shader)->SetMat4(context, shader, context->LightTransform, index);
}
void TWorldMatrixUniformVariable::SetValue(TRenderContext* context, TShader* shader, int index) {
    Sender(shader)->SetMat4(context, shader, context->GetWorldMatrix(), index);
}
void TInvViewportUniformVariable::SetValue(TRenderContext* context, TShader* shader, int index) {
    Sender(shader)->SetVec2(context, shader, context->GetInvViewport(), index);
}
void TReflectionEnabledUniformVariable::SetValue(TRenderContext* context, TShader* shader, int index) {
    // The switch goes out as a number through SetFloat, not through SetBool, so the shader sees 0
    // for off.
    Sender(shader)->SetFloat(context, shader, static_cast<float>(context->ReflectionEnabled), index);
}
void TReflectionLevelUniformVariable::SetValue(TRenderContext* context, TShader* shader, int index) {
    Sender(shader)->SetFloat(context, shader, context->RefLevel, index);
}
void TSomeDebugVariable::SetValue(TRenderContext* context, TShader* shader, int index) {
    Sender(shader)->SetVec4(context, shader, context->DebugValues, index);
}
void TTexture0UniformVariable::SetValue(TRenderContext* context, TShader* shader, int index) {
    TMat4s m;
    context->GetTextureMatrix(0, m);
    Sender(shader)->SetMat4(context, shader, m, index);
}

// ---------------------------------------------------------------------------------------------
// Parameter lists

TUniformVariable* TShaderParameters::FindVariable(const std::string& name) const {
    for (int i = Count - 1; i >= 0; --i)
        if (Variable(i)->Name == name) return Variable(i);
    return nullptr;
}

// A variable already present is returned whatever its class, since cls matters just for making a
// new one; callers that need a certain class must check the result. A class that does not make
// uniforms raises an exception, after the object made for the test is freed.
TUniformVariable* TShaderParameters::GetVariable(const std::string& name, const TBaseClass& cls) {
    if (TUniformVariable* v = FindVariable(name)) return v;
    TBaseObject* made = cls.Create(this);
    auto* v = dynamic_cast<TUniformVariable*>(made);
    if (!v) {
        FreeObject(made);
        throw Exception("Not a uniform variable class: " + cls.ClassName());
    }
    v->Name = name;
    Add(v);
    return v;
}

// Takes out one variable, the last of that name. An earlier one with the same name stays and is
// what FindVariable returns afterwards. An unknown name changes nothing.
void TShaderParameters::RemoveVariable(const std::string& name) {
    for (int i = Count - 1; i >= 0; --i)
        if (Variable(i)->Name == name) {
            Delete(i);
            return;
        }
}

void TShaderParameters::Unapply(TRenderContext* context, TShader* shader) {
    if (!shader) return;
    for (int i = 0; i < Count; ++i)
        Variable(i)->Unapply(context, shader);
}

// Makes the next use look the names up again, as is needed once the variables are to work with
// another shader.
void TShaderParameters::ResetHandles() {
    for (int i = 0; i < Count; ++i)
        Variable(i)->ResetHandles();
}

// ---------------------------------------------------------------------------------------------
// Texture stages

void TTexModuleState::InitTracking(TObject* owner) {
    TBaseObject::InitTracking(owner);
    Tracked = false;
}

// Null while there is no textures list; the stages then hold null, which Apply and Unapply skip.
TTexture* TTexModuleState::NoTexture() {
    return TextureResources ? TextureResources->FindTexture("no texture") : nullptr;
}

// Sets up every stage up to the capacity at once, although Count decides how many are in use. The
// textures list should already hold "no texture" by then, as the stages take it as their starting
// texture.
void TTexModuleState::Create(TObject* owner) {
    TBaseObject::Create(owner);
    Capacity = TextureResources ? TextureResources->MaxTextureStages() : 8;
    TTexture* none = NoTexture();
    Stages.resize(static_cast<std::size_t>(Capacity));
    for (int i = 0; i < Capacity; ++i) {
        TStage& s = Stages[static_cast<std::size_t>(i)];
        s.Sampler = TBaseObject::New<TSamplerUniformVariable>(this);
        // The sampler of stage i carries the value i, and its matrix uniform is named to match:
        // stage 3 gets 3 and "g_TextureMatrix3".
        s.Sampler->Value = i;
        s.Texture = none;
        s.Matrix = TBaseObject::New<TMat4UniformVariable>(this);
        s.Matrix->Name = "g_TextureMatrix" + std::to_string(i);
    }
}

void TTexModuleState::Destroy() {
    // Samplers and matrices were made by this object and are freed here; the textures are merely
    // referred to and stay with their list.
    for (TStage& s : Stages) {
        FreeAndNil(s.Sampler);
        FreeAndNil(s.Matrix);
    }
    Stages.clear();
    TBaseObject::Destroy();
}

// Binds the textures of the stages in use. Samplers and matrices need a shader that is bound, so
// without one the textures are the whole work.
void TTexModuleState::Apply(TRenderContext* context, TShader* shader) {
    bool withShader = shader && shader->Bound;
    for (int i = 0; i < Count && i < Capacity; ++i) {
        TStage& s = Stages[static_cast<std::size_t>(i)];
        if (!withShader) {
            if (s.Texture) s.Texture->BindToStage(context, i, shader);
            continue;
        }
        if (s.Texture) s.Texture->BindToStage(context, i, shader);
        s.Sampler->Apply(context, shader);
        // An identity matrix is not sent, which relies on Unapply having put the shader's uniform
        // back after an earlier use. For stage 2 the context receives the matrix under mtTexture0
        // + 2 before the uniform is applied.
        if (!s.Matrix->IsIdentity) {
            context->SetMatrixOfTypeSingle(mtTexture0 + i, s.Matrix->Value);
            s.Matrix->Apply(context, shader);
        }
    }
}

// Undoes Apply for the same stages, judging by the current Count and identity flags. It therefore
// has to run before Reset, which sets Count to 0 and would leave the textures bound and the
// matrices in place.
void TTexModuleState::Unapply(TRenderContext* context, TShader* shader) {
    for (int i = 0; i < Count && i < Capacity; ++i) {
        TStage& s = Stages[static_cast<std::size_t>(i)];
        if (s.Texture) s.Texture->Unbind(context);
        if (!s.Matrix->IsIdentity) {
            context->SetMatrixOfType(mtTexture0 + i, IdentityMat4d);
            if (shader) s.Matrix->Unapply(context, shader);
        }
    }
}

// Returns the stages in use to "no texture" and the identity; the sampler names are kept. Count is
// cleared last because the loop depends on it.
void TTexModuleState::Reset() {
    TTexture* none = NoTexture();
    for (int i = 0; i < Count && i < Capacity; ++i) {
        TStage& s = Stages[static_cast<std::size_t>(i)];
        s.Texture = none;
        s.Sampler->ResetHandles();
        s.Matrix->SetIdentity();
        s.Matrix->ResetHandles();
    }
    Count = 0;
}

// Covers the unused stages too, so that a stage taken into use later does not start with a handle
// from another shader.
void TTexModuleState::ResetHandles() {
    for (TStage& s : Stages) {
        s.Sampler->ResetHandles();
        s.Matrix->ResetHandles();
    }
}

// Searches the stages in use, and the first sampler of that name wins; an unknown name is ignored.
// The texture is not bound until the next Apply, and a null one makes Apply skip binding for that
// stage.
void TTexModuleState::SetStageTexture(const std::string& samplerName, TTexture* texture) {
    for (int i = 0; i < Count && i < Capacity; ++i) {
        TStage& s = Stages[static_cast<std::size_t>(i)];
        if (s.Sampler->Name == samplerName) {
            s.Texture = texture;
            return;
        }
    }
}

} // namespace render
