#pragma once
// Shaders and their values. A shader is a resource of the shaders list keyed by (source name,
// macro text); values reach it through typed uniform variables: the context supplies the automatic
// ones (matrices, light, viewport, reflection values), the context's parameter list the values
// callers set for every shader, and each material its own (colours, levels, texture stages).
#include "render/Resources.h"

#include "foundation/KeyValueList.h"

#include <cstdint>
#include <string>

namespace render {

class TShaderParameters;

// ---------------------------------------------------------------------------------------------
// Shaders

class TShader : public TRes {
public:
    bool Bound = false; // set by a successful Bind, cleared by Unbind
    std::string Macros; // the macro text of its key
    // The list that sends values to the shader (its owner), found on first use.
    TShadersList* OwnerList = nullptr;

    // Binds the shader; false sends callers down the fixed-function path.
    virtual bool Bind(TRenderContext* context) = 0;
    virtual void Unbind(TRenderContext* context) = 0;
    // Adds to the list one uniform per constant the compiled shader declares, of the class that
    // matches its type.
    virtual void EnumerateUniforms(TShaderParameters* parameters) = 0;
    virtual void DropParameters() {}

    void Use(TRenderContext* context) override { Bind(context); }
};

// "no shader": nothing on the device; binding it answers false.
class TNoShader : public TShader {
public:
    bool CreateDeviceObject() override { return true; }
    void DestroyDeviceObject() override {}
    bool Bind(TRenderContext*) override {
        Bound = true;
        return false;
    }
    void Unbind(TRenderContext*) override { Bound = false; }
    void EnumerateUniforms(TShaderParameters*) override {}
};

// A shader compiled from a text source: the vertex part before the first "---", the pixel part
// after it.
class THLShader : public TShader {
public:
    TShaderParameters* Parameters = nullptr; // owned; built on the first successful bind
    std::string VertexSource, PixelSource;

    void Destroy() override;
    void DropParameters() override;
    // The parameters are built again at the next bind.
    void DeviceObjectReleased() override { DropParameters(); }

    // Reads the source named by Name (the program's shader resources; files and folders as well
    // when shader file overrides are on) and splits it; a missing source sets CreateFailed.
    void LoadSource();
    // The shader's own list: the context's automatic uniforms the shader declares with a
    // compatible class, and copies of the context parameters it declares with a compatible class.
    void BuildParameters(TRenderContext* context);
    // For a back end after a successful device bind: builds the parameters on the first bind and
    // applies them.
    void ApplyParameters(TRenderContext* context);

    // Splits a source text at the first "---".
    static void SplitSource(const std::string& text, std::string& vertex, std::string& pixel);
};

class TShadersList : public TResourcesList {
public:
    // A new shader of the back end's class with Name and Macros set, appended.
    virtual TShader* CreateShader(const std::string& name, const std::string& macros) = 0;
    virtual void SetBool(TRenderContext* context, TShader* shader, bool value, int index) = 0;
    virtual void SetInt(TRenderContext* context, TShader* shader, std::int32_t value, int index) = 0;
    virtual void SetSampler(TRenderContext* context, TShader* shader, std::int32_t stage, int index) = 0;
    virtual void SetFloat(TRenderContext* context, TShader* shader, float value, int index) = 0;
    virtual void SetVec2(TRenderContext* context, TShader* shader, const foundation::TVec2s& value,
                         int index) = 0;
    virtual void SetVec3(TRenderContext* context, TShader* shader, const foundation::TVec3s& value,
                         int index) = 0;
    virtual void SetVec4(TRenderContext* context, TShader* shader, const foundation::TVec4s& value,
                         int index) = 0;
    virtual void SetMat3(TRenderContext* context, TShader* shader, const foundation::TMat3s& value,
                         int index) = 0;
    virtual void SetMat4(TRenderContext* context, TShader* shader, const foundation::TMat4s& value,
                         int index) = 0;
    virtual void SetBoolArray(TRenderContext* context, TShader* shader, int count, const bool* values,
                              int index) = 0;
    virtual void SetIntArray(TRenderContext* context, TShader* shader, int count, const std::int32_t* values,
                             int index) = 0;
    virtual void SetFloatArray(TRenderContext* context, TShader* shader, int count, const float* values,
                               int index) = 0;
    virtual void SetVec4Array(TRenderContext* context, TShader* shader, int count,
                              const foundation::TVec4s* values, int index) = 0;
    virtual void SetMat4Array(TRenderContext* context, TShader* shader, int count,
                              const foundation::TMat4s* values, int index) = 0;

    // The last shader with both strings equal, or nil.
    TShader* FindShader(const std::string& name, const std::string& macros) const;
    // FindShader, else CreateShader.
    TShader* GetShader(const std::string& name, const std::string& macros);
};

// The macro text of a key-value list: "key=value;" per pair in key order.
std::string MacroText(const foundation::TKeyValueList& macros);

// ---------------------------------------------------------------------------------------------
// Uniform variables

class TUniformVariable : public foundation::TBaseObject {
public:
    std::string Name;
    std::int32_t Handle = -1;       // -1: not resolved
    std::int32_t SecondHandle = -1; // the pixel part's index when both parts declare the name
    bool Failed = false;            // not declared (or sending failed): not asked again

    void InitTracking(foundation::TObject* owner) override;
    // Copies name and value from a uniform of the same class (the handles are not copied).
    void Assign(foundation::TBaseObject* source) override;

    virtual void SetValue(TRenderContext* context, TShader* shader, int index) = 0;
    virtual void ResetValue(TRenderContext* context, TShader* shader, int index) {
        (void)context, (void)shader, (void)index;
    }
    // Copies the value of a uniform of a compatible class (nothing for others).
    virtual void CopyValue(const TUniformVariable* source) { (void)source; }

    void SetName(const std::string& name);
    void ResetHandles() {
        Handle = -1;
        SecondHandle = -1;
        Failed = false;
    }
    // Resolves the handles on first use (an undeclared name marks the uniform Failed) and sends
    // the value to the constant, and to the pixel part's when both parts declare it; a failure
    // while sending marks the uniform Failed.
    void Apply(TRenderContext* context, TShader* shader) {
        if (Failed || !shader) return;
        if (Handle < 0) {
            ResolveAndApply(context, shader);
            return;
        }
        Send(context, shader);
    }
    void Unapply(TRenderContext* context, TShader* shader);

protected:
    // The list that sends values to the shader: the shader's own list, else ShaderResources.
    static TShadersList* Sender(TShader* shader) {
        return shader->OwnerList ? shader->OwnerList : FindSender(shader);
    }
    static TShadersList* FindSender(TShader* shader);

private:
    void ResolveAndApply(TRenderContext* context, TShader* shader);
    void Send(TRenderContext* context, TShader* shader) {
        try {
            SetValue(context, shader, Handle);
            if (SecondHandle >= 0) SetValue(context, shader, SecondHandle);
        } catch (...) {
            Failed = true;
        }
    }
};

class TIntegerUniformVariable : public TUniformVariable {
public:
    std::int32_t Value = 0;
    void SetValue(TRenderContext* context, TShader* shader, int index) override;
    void CopyValue(const TUniformVariable* source) override;
    void SetInteger(std::int32_t value);
};

class TSamplerUniformVariable : public TIntegerUniformVariable {
public:
    void SetValue(TRenderContext* context, TShader* shader, int index) override;
};

class TFloatUniformVariable : public TUniformVariable {
public:
    float Value = 0.0f;
    void SetValue(TRenderContext* context, TShader* shader, int index) override;
    void CopyValue(const TUniformVariable* source) override;
    void SetFloat(float value);
};

class TBooleanUniformVariable : public TUniformVariable {
public:
    bool Value = false;
    void SetValue(TRenderContext* context, TShader* shader, int index) override;
    void CopyValue(const TUniformVariable* source) override;
    void SetBoolean(bool value);
};

class TVec2UniformVariable : public TUniformVariable {
public:
    foundation::TVec2s Value{0, 0};
    void SetValue(TRenderContext* context, TShader* shader, int index) override;
    void CopyValue(const TUniformVariable* source) override;
    void SetVec2(const foundation::TVec2s& value);
};

class TVec3UniformVariable : public TUniformVariable {
public:
    foundation::TVec3s Value{0, 0, 0};
    void SetValue(TRenderContext* context, TShader* shader, int index) override;
    void CopyValue(const TUniformVariable* source) override;
    void SetVec3(const foundation::TVec3s& value);
};

class TVec4UniformVariable : public TUniformVariable {
public:
    foundation::TVec4s Value{0, 0, 0, 0};
    void SetValue(TRenderContext* context, TShader* shader, int index) override;
    void CopyValue(const TUniformVariable* source) override;
    void SetVec4(const foundation::TVec4s& value);
};

class TMat3UniformVariable : public TUniformVariable {
public:
    foundation::TMat3s Value{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    void SetValue(TRenderContext* context, TShader* shader, int index) override;
    void CopyValue(const TUniformVariable* source) override;
    void SetMat3(const foundation::TMat3s& value);
};

class TMat3TUniformVariable : public TMat3UniformVariable {};

class TMat4UniformVariable : public TUniformVariable {
public:
    bool IsIdentity = true;
    foundation::TMat4s Value = foundation::IdentityMat4s;
    void SetValue(TRenderContext* context, TShader* shader, int index) override;
    void CopyValue(const TUniformVariable* source) override;
    void SetMat4(const foundation::TMat4s& value);
    void SetIdentity();
};

class TMat4TUniformVariable : public TMat4UniformVariable {};

// --- the uniforms the context supplies (each reads its value from the context when applied)

class TWorldViewProjMatrixUniformVariable : public TMat4UniformVariable {
public:
    void SetValue(TRenderContext* context, TShader* shader, int index) override;
};
class TViewMatrixUniformVariable : public TMat4UniformVariable {
public:
    void SetValue(TRenderContext* context, TShader* shader, int index) override;
};
class TNormalMatrixUniformVariable : public TMat3UniformVariable {
public:
    void SetValue(TRenderContext* context, TShader* shader, int index) override;
};
class TCameraMatrixUniformVariable : public TMat4UniformVariable {
public:
    void SetValue(TRenderContext* context, TShader* shader, int index) override;
};
class TInvCameraMatrixUniformVariable : public TMat4UniformVariable {
public:
    void SetValue(TRenderContext* context, TShader* shader, int index) override;
};
class TLightPosUniformVariable : public TVec3UniformVariable {
public:
    void SetValue(TRenderContext* context, TShader* shader, int index) override;
};
class TLightAttenuatorUniformVariable : public TVec4UniformVariable {
public:
    void SetValue(TRenderContext* context, TShader* shader, int index) override;
};
class TDefLightPosUniformVariable : public TVec3UniformVariable {
public:
    void SetValue(TRenderContext* context, TShader* shader, int index) override;
};
class TLightTransformUniformVariable : public TMat4UniformVariable {
public:
    void SetValue(TRenderContext* context, TShader* shader, int index) override;
};
class TWorldMatrixUniformVariable : public TMat4UniformVariable {
public:
    void SetValue(TRenderContext* context, TShader* shader, int index) override;
};
class TInvViewportUniformVariable : public TVec2UniformVariable {
public:
    void SetValue(TRenderContext* context, TShader* shader, int index) override;
};
class TReflectionEnabledUniformVariable : public TFloatUniformVariable {
public:
    void SetValue(TRenderContext* context, TShader* shader, int index) override;
};
class TReflectionLevelUniformVariable : public TFloatUniformVariable {
public:
    void SetValue(TRenderContext* context, TShader* shader, int index) override;
};
class TSomeDebugVariable : public TVec4UniformVariable {
public:
    void SetValue(TRenderContext* context, TShader* shader, int index) override;
};
class TTexture0UniformVariable : public TMat4UniformVariable {
public:
    void SetValue(TRenderContext* context, TShader* shader, int index) override;
};

// ---------------------------------------------------------------------------------------------
// Parameter lists and texture stages

// An owning list of uniforms, found by name from the end; never journalled.
class TShaderParameters : public TCommonList {
public:
    TShaderParameters() { OwnsItems = true; }

    TUniformVariable* Variable(int index) const { return static_cast<TUniformVariable*>(Items[index]); }
    TUniformVariable* FindVariable(const std::string& name) const;
    // The existing uniform of that name (whatever its class), else a new one of `cls`.
    TUniformVariable* GetVariable(const std::string& name, const foundation::TBaseClass& cls);
    template <class T>
    TUniformVariable* GetVariable(const std::string& name) {
        return GetVariable(name, foundation::ClassOf<T>());
    }
    // Frees the last uniform of that name.
    void RemoveVariable(const std::string& name);
    // Every uniform in list order; a nil shader does nothing.
    void Apply(TRenderContext* context, TShader* shader) {
        if (!shader) return;
        for (int i = 0; i < Count; ++i)
            Variable(i)->Apply(context, shader);
    }
    void Unapply(TRenderContext* context, TShader* shader);
    void ResetHandles();
};

// The texture stages of one material: per stage a sampler uniform, the bound texture and the
// texture matrix uniform "g_TextureMatrix<stage>".
class TTexModuleState : public foundation::TBaseObject {
public:
    struct TStage {
        TSamplerUniformVariable* Sampler = nullptr; // owned
        TTexture* Texture = nullptr;                // belongs to the textures list
        TMat4UniformVariable* Matrix = nullptr;     // owned
    };
    std::int32_t Count = 0;    // stages in use
    std::int32_t Capacity = 8; // the textures list's stage count
    std::vector<TStage> Stages;

    void InitTracking(foundation::TObject* owner) override;
    void Create(foundation::TObject* owner) override;
    void Destroy() override;

    void Apply(TRenderContext* context, TShader* shader);
    void Unapply(TRenderContext* context, TShader* shader);
    // Every stage in use back to "no texture", the identity and unresolved handles; Count := 0.
    void Reset();
    void ResetHandles();
    // The first stage in use whose sampler is called `samplerName` gets the texture.
    void SetStageTexture(const std::string& samplerName, TTexture* texture);

    // "no texture" of the textures list, or nil without one.
    static TTexture* NoTexture();
};

} // namespace render
