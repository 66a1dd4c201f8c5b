/*
 * Replaces the device side of the render layer with classes that write text to a shared log and
 * keep just enough state to answer questions. The factory makes the context and the five lists,
 * the lists make the resources, and setting a shader on the context binds it, which sends its
 * uniforms through the shader list into the same log. Matrices are really computed, whereas
 * surfaces are plain strings that name them. The log, its switch, the shader declarations and the
 * count of live objects are shared by the whole program, so TFakeRenderSetup resets the first
 * three between tests.
 */
#pragma once
// A recording back end of the render layer for tests: a context, the five resource lists, textures,
// surfaces, fonts and a shader whose uniforms the test declares. Nothing reaches a graphics device;
// while recording, every back-end call appends one line to FakeLog() ("SetTexture(0,name)"), so
// that a test can check the sequence of calls an operation makes. Header-only: the scene tests use
// it as well.
//
//   render::fake::InstallFakeBackEnd();            // library type 0 = the fake factory
//   render::CreateRenderEngine(0, render::Make2DRender<render::fake::TFake2DRender>, nullptr);
//   auto* manager = render::RenderEngine->Managers->AddManager();
//   auto* context = static_cast<render::fake::TFakeContext*>(manager->Factory->CreateContext({}));
#include "render/ContextMatrices.h"
#include "render/RenderContext.h"
#include "render/Resources.h"
#include "render/Shaders.h"

#include "foundation/Exceptions.h"

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace render::fake {

// --- the log

inline std::vector<std::string>& FakeLog() {
    // A static inside an inline function is one object for the whole program, so tests and library
    // code in different source files write to the same log.
    static std::vector<std::string> log;
    return log;
}
// Returned by reference so that a test can switch recording off and on by assignment. While it is
// off, lines are dropped, not kept for later.
inline bool& FakeRecording() {
    static bool recording = true;
    return recording;
}
// The caller has built the text before the switch is looked at; setters called very often
// therefore check the switch themselves.
inline void Note(const std::string& line) {
    if (FakeRecording()) FakeLog().push_back(line);
}
// Null resources appear as "nil", so callers may log a pointer without checking it.
inline std::string NameOf(const TRes* res) {
    return res ? res->Name : std::string("nil");
}
// Six significant digits without trailing zeros: 1.0 gives "1", 0.2f gives "0.2" and 1234567 gives
// "1.23457e+06". Expected log lines must be written in this form.
inline std::string Num(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// A device object of the fake: the resource's name and a serial number, so that swaps show.
struct TFakeDeviceObject {
    std::string Label;
};
// The serial runs on across all names and is never reset, so tests should compare labels and not
// expect a given number. Creating "a" twice in a row may give "a#1" and then "a#2". The shared
// pointer to void still destroys the object by its real type.
inline std::shared_ptr<void> MakeDeviceObject(const std::string& label) {
    static int serial = 0;
    return std::make_shared<TFakeDeviceObject>(TFakeDeviceObject{label + "#" + std::to_string(++serial)});
}
// The cast holds only for objects from MakeDeviceObject; a resource without a device object gives
// "none".
inline std::string DeviceLabel(const std::shared_ptr<void>& object) {
    return object ? static_cast<TFakeDeviceObject*>(object.get())->Label : std::string("none");
}

// How many device objects exist now (created minus destroyed) across the fake's resources.
inline int& LiveDeviceObjects() {
    // Not reset by TFakeRenderSetup, so a test that looks for leaks should compare the count
    // before and after.
    static int live = 0;
    return live;
}

// Common device-object behaviour of the fake resources.
template <class Base>
class TFakeRes : public Base {
public:
    // Set by a test to make the next creation fail.
    bool FailCreate = false;
    // Counts calls, so a failed creation is included in CreateCount.
    int CreateCount = 0, DestroyCount = 0;

    // The attempt is counted and logged before it can fail, so the log shows failed creations too.
    // FailCreate is looked at first, which means CanCreate and the image loading in it are then
    // left out.
    bool CreateDeviceObject() override {
        ++CreateCount;
        Note("Create(" + this->Name + ")");
        if (FailCreate || !CanCreate()) return false;
        this->DeviceObject = MakeDeviceObject(this->Name);
        ++LiveDeviceObjects();
        return true;
    }
    // Lowers the live count on each call, so the count balances only if this runs once per
    // successful creation.
    void DestroyDeviceObject() override {
        ++DestroyCount;
        Note("Destroy(" + this->Name + ")");
        this->DeviceObject.reset();
        --LiveDeviceObjects();
    }

protected:
    // Hook for resources with a condition of their own; the texture below needs an image.
    virtual bool CanCreate() { return true; }
};

// --- textures

class TFakeTexture : public TFakeRes<T2DTexture> {
public:
    // Logs the request; no file is written.
    void SaveToFile(const std::string& fileName) override {
        Note("SaveToFile(" + Name + "," + fileName + ")");
    }

protected:
    // Loading comes first because it may fill the stream or set the failure flag tested next. A
    // missing or empty stream refuses the creation.
    bool CanCreate() override {
        LoadImage();
        return !CreateFailed && ImageStream && ImageStream->Size() > 0;
    }
};

class TFakeRenderTarget : public TFakeRes<TRenderTarget2DTexture> {
public:
    void SaveToFile(const std::string&) override {}
    // Gives the bitmap the target's size and reports success without writing pixels, so tests can
    // check sizes but not content.
    bool ReadToBitmap(TBitmap& bitmap) override {
        bitmap.SetSize(Width, Height);
        return true;
    }
    void SaveImage(const std::string&) override {}
    void FillFloat(float value) override { Note("FillFloat(" + Name + "," + Num(value) + ")"); }
    // The colour is logged in decimal: 0xFF000000 appears as 4278190080.
    void FillColor(std::uint32_t colour) override {
        Note("FillColor(" + Name + "," + std::to_string(colour) + ")");
    }
};

// Serves both as plain volume texture and as volume render target. Its fills are not logged.
class TFake3DTexture : public TFakeRes<TRenderTarget3DTexture> {
public:
    void SaveToFile(const std::string&) override {}
    void FillColor(int, std::uint32_t) override {}
    void FillFloat(int, float) override {}
    void SaveImage(const std::string&) override {}
    // Locking succeeds once the texture is created, but there is no texel memory behind it:
    // TexelOffset gives null.
    bool Lock() override { return Created; }
    void Unlock() override {}
    void* TexelOffset(int, int) override { return nullptr; }
};

class TFakeCubeTexture : public TFakeRes<TCubeTexture> {
public:
    void SaveToFile(const std::string&) override {}
    // Creates the texture on demand. On failure the target is left untouched; on success its
    // surface is a string such as "sky.face3", the form SetRenderTargetSurface expects.
    bool GetFaceSurface(int face, TRenderTarget& target) override {
        EnsureCreated();
        if (!Created) return false;
        target.Surface = std::make_shared<std::string>(Name + ".face" + std::to_string(face));
        return true;
    }
};

class TFakeDepthStencil : public TFakeRes<TDepthStencilSurface> {};

class TFakeFont : public TFakeRes<T2DFont> {
public:
    // The log has the font's height and the x and y of point and direction; z and the last
    // parameter are left out.
    void DrawRotatedText(TRenderContext*, const std::string& text, const foundation::TVec3d& point,
                         const foundation::TVec3d& direction, int horizontal, int vertical,
                         std::uint32_t colour, double = 1.0) override {
        Note("DrawRotatedText(" + Name + "," + std::to_string(Height) + "," + text + "," + Num(point.x) +
             "," + Num(point.y) + "," + Num(direction.x) + "," + Num(direction.y) + "," +
             std::to_string(horizontal) + "," + std::to_string(vertical) + "," + std::to_string(colour) +
             ")");
    }
};

// --- shaders

// The uniforms a fake shader of a given source name declares: (name, class) per constant of the
// vertex part and of the pixel part.
struct TFakeDeclarations {
    // The position in each list is the constant's index within that part, so the order matters.
    // The class pointers are not owned.
    std::vector<std::pair<std::string, const foundation::TBaseClass*>> Vertex, Pixel;
};
// Keyed by shader name and to be filled before the shader is created, because CreateShader copies
// the entry. Later changes do not reach existing shaders.
inline std::map<std::string, TFakeDeclarations>& FakeShaderDeclarations() {
    static std::map<std::string, TFakeDeclarations> declarations;
    return declarations;
}
// Keeps the two parts apart in one number: vertex constants count from 0, pixel constants from
// 100. A vertex part must therefore stay below 100 entries.
inline constexpr int PixelIndexBase = 100;

class TFakeShader : public TFakeRes<THLShader> {
public:
    TFakeDeclarations Declarations;
    int BindCount = 0;

    // The bind is logged even if creation fails, but then no parameters are sent and the result is
    // false. Otherwise Bound is set before the parameters go out, so the Set lines follow the Bind
    // line.
    bool Bind(TRenderContext* context) override {
        ++BindCount;
        EnsureCreated();
        Note("Bind(" + Name + ")");
        if (!Created) return false;
        Bound = true;
        ApplyParameters(context);
        return true;
    }
    void Unbind(TRenderContext*) override {
        Note("Unbind(" + Name + ")");
        Bound = false;
    }
    // A name declared in both parts gives one variable, with the class from the vertex part, since
    // that part is read first.
    void EnumerateUniforms(TShaderParameters* parameters) override {
        for (const auto* part : {&Declarations.Vertex, &Declarations.Pixel})
            for (const auto& [name, cls] : *part)
                if (!parameters->FindVariable(name)) parameters->GetVariable(name, *cls);
    }
    // The constant index of a name: vertex part first, then pixel part (from PixelIndexBase).
    int Locate(const std::string& name, int& second) const {
        second = -1;
        int vertex = -1, pixel = -1;
        for (std::size_t i = 0; i < Declarations.Vertex.size(); ++i)
            if (Declarations.Vertex[i].first == name) vertex = static_cast<int>(i);
        for (std::size_t i = 0; i < Declarations.Pixel.size(); ++i)
            if (Declarations.Pixel[i].first == name) pixel = PixelIndexBase + static_cast<int>(i);
        // A name in both parts returns its vertex index and puts the pixel index in second. With
        // vertex {A, B} and pixel {B}, B gives 1 and 100, A gives 0 and -1, and an unknown name
        // gives -1 twice.
        if (vertex >= 0) {
            second = pixel;
            return vertex;
        }
        return pixel;
    }
    // The reverse of Locate, for the log: 101 is the second pixel constant. An index outside both
    // parts shows as "?" and the number instead of reading past the end.
    std::string ConstantName(int index) const {
        if (index >= PixelIndexBase && index - PixelIndexBase < static_cast<int>(Declarations.Pixel.size()))
            return Declarations.Pixel[static_cast<std::size_t>(index - PixelIndexBase)].first;
        if (index >= 0 && index < static_cast<int>(Declarations.Vertex.size()))
            return Declarations.Vertex[static_cast<std::size_t>(index)].first;
        return "?" + std::to_string(index);
    }
};

// The second index is reset before the type is tested, so a shader of another class gives -1 for
// both.
inline int FakeUniformLocator(TShader* shader, const std::string& name, int& second) {
    second = -1;
    if (auto* s = dynamic_cast<TFakeShader*>(shader)) return s->Locate(name, second);
    return -1;
}

// --- lists

class TFakeTexturesList : public TTexturesList {
public:
    TTexture* CreateTexture(const std::string& name) override {
        Note("CreateTexture(" + name + ")");
        return AddResource<TFakeTexture>(name);
    }
    // Not logged, unlike the render target below.
    T3DTexture* Create3DTexture(const std::string& name, int width, int height, int depth,
                                std::uint8_t format) override {
        auto* t = AddResource<TFake3DTexture>(name);
        t->Width = width, t->Height = height, t->Depth = depth, t->Format = format;
        return t;
    }
    TRenderTarget2DTexture* CreateRenderTarget(const std::string& name, int width, int height,
                                               std::uint8_t format, bool mipMaps) override {
        Note("CreateRenderTarget(" + name + "," + std::to_string(width) + "x" + std::to_string(height) + ")");
        auto* t = AddResource<TFakeRenderTarget>(name);
        t->Width = width, t->Height = height, t->Format = format;
        // Without mip maps the texture has one level; with them MipLevels keeps the value it was
        // created with.
        if (!mipMaps) t->MipLevels = 1;
        return t;
    }
    TRenderTarget3DTexture* CreateRenderTarget3D(const std::string& name, int width, int height, int depth,
                                                 std::uint8_t format) override {
        auto* t = AddResource<TFake3DTexture>(name);
        t->Width = width, t->Height = height, t->Depth = depth, t->Format = format;
        return t;
    }
    TCubeTexture* CreateCubeTexture(const std::string& name, int width, int height,
                                    std::uint8_t format) override {
        Note("CreateCubeTexture(" + name + "," + std::to_string(width) + "x" + std::to_string(height) + ")");
        auto* t = AddResource<TFakeCubeTexture>(name);
        t->Width = width, t->Height = height, t->Format = format;
        return t;
    }
};

// Creates shaders with the uniforms a test declared for their name, and turns each uniform sent to
// them into one log line.
class TFakeShadersList : public TShadersList {
public:
    // Counts uniform values sent, also while recording is off.
    int SetCalls = 0;

    TShader* CreateShader(const std::string& name, const std::string& macros) override {
        Note("CreateShader(" + name + "," + macros + ")");
        auto* s = AddResource<TFakeShader>(name);
        s->Macros = macros;
        // Looked up by name alone, so variants with different macros share the same uniforms. A
        // name without an entry makes a shader that declares none.
        auto it = FakeShaderDeclarations().find(name);
        if (it != FakeShaderDeclarations().end()) s->Declarations = it->second;
        return s;
    }
    // The setters below all end here. A line reads like "Set(wall.g_RefLevel=0.2)"; for a shader
    // of another class the raw index appears in place of the constant's name.
    void Sent(TShader* shader, int index, const std::string& value) {
        ++SetCalls;
        // Leaves before the text is put together, which keeps long runs without recording cheap.
        if (!FakeRecording()) return;
        auto* s = dynamic_cast<TFakeShader*>(shader);
        Note("Set(" + NameOf(shader) + "." + (s ? s->ConstantName(index) : std::to_string(index)) + "=" +
             value + ")");
    }
    void SetBool(TRenderContext*, TShader* shader, bool value, int index) override {
        Sent(shader, index, value ? "true" : "false");
    }
    void SetInt(TRenderContext*, TShader* shader, std::int32_t value, int index) override {
        Sent(shader, index, std::to_string(value));
    }
    // Writes "stage2" and not "2", so a sampler can be told from an integer in the log.
    void SetSampler(TRenderContext*, TShader* shader, std::int32_t stage, int index) override {
        Sent(shader, index, "stage" + std::to_string(stage));
    }
    // The argument would be formatted before Sent could refuse it, so the switch is checked here
    // as well. The vector setters do the same.
    void SetFloat(TRenderContext*, TShader* shader, float value, int index) override {
        Sent(shader, index, FakeRecording() ? Num(value) : std::string());
    }
    void SetVec2(TRenderContext*, TShader* shader, const foundation::TVec2s& v, int index) override {
        Sent(shader, index, FakeRecording() ? Num(v.x) + "," + Num(v.y) : std::string());
    }
    void SetVec3(TRenderContext*, TShader* shader, const foundation::TVec3s& v, int index) override {
        Sent(shader, index, FakeRecording() ? Num(v.x) + "," + Num(v.y) + "," + Num(v.z) : std::string());
    }
    void SetVec4(TRenderContext*, TShader* shader, const foundation::TVec4s& v, int index) override {
        Sent(shader, index,
             FakeRecording() ? Num(v.x) + "," + Num(v.y) + "," + Num(v.z) + "," + Num(v.w) : std::string());
    }
    // Only the kind is logged, so the values of a 3 x 3 matrix cannot be checked through the log.
    void SetMat3(TRenderContext*, TShader* shader, const foundation::TMat3s&, int index) override {
        Sent(shader, index, "mat3");
    }
    // Rows are separated by semicolons and entries by commas: the identity gives
    // "1,0,0,0;0,1,0,0;0,0,1,0;0,0,0,1".
    void SetMat4(TRenderContext*, TShader* shader, const foundation::TMat4s& m, int index) override {
        std::string text;
        if (FakeRecording())
            for (int i = 0; i < 4; ++i)
                text +=
                    (i ? ";" : "") + Num(m[i].x) + "," + Num(m[i].y) + "," + Num(m[i].z) + "," + Num(m[i].w);
        Sent(shader, index, text);
    }
    // For arrays the log has the type and the count, for example "bool[3]"; the elements are not
    // read, so the pointer may be null here.
    void SetBoolArray(TRenderContext*, TShader* shader, int count, const bool*, int index) override {
        Sent(shader, index, "bool[" + std::to_string(count) + "]");
    }
    void SetIntArray(TRenderContext*, TShader* shader, int count, const std::int32_t*, int index) override {
        Sent(shader, index, "int[" + std::to_string(count) + "]");
    }
    void SetFloatArray(TRenderContext*, TShader* shader, int count, const float*, int index) override {
        Sent(shader, index, "float[" + std::to_string(count) + "]");
    }
    void SetVec4Array(TRenderContext*, TShader* shader, int count, const foundation::TVec4s*,
                      int index) override {
        Sent(shader, index, "vec4[" + std::to_string(count) + "]");
    }
    void SetMat4Array(TRenderContext*, TShader* shader, int count, const foundation::TMat4s*,
                      int index) override {
        Sent(shader, index, "mat4[" + std::to_string(count) + "]");
    }
};

class TFakeBuffersList : public TBuffersList {
public:
    // There are no vertex buffers in this back end; code run on it has to accept null.
    TVertexBuffer* CreateBuffer() override { return nullptr; }
};

class TFakeSurfacesList : public TSurfacesList {
public:
    // Width, height and option are stored for the test to read; the option is not in the log line.
    TDepthStencilSurface* CreateDepthStencil(const std::string& name, int width, int height,
                                             std::uint8_t option) override {
        Note("CreateDepthStencil(" + name + "," + std::to_string(width) + "x" + std::to_string(height) + ")");
        auto* s = AddResource<TFakeDepthStencil>(name);
        s->Width = width, s->Height = height, s->Option = option;
        return s;
    }
};

class TFakeFontsList : public TFontsList {
public:
    T2DFont* CreateFont(const std::string& name, int height, std::uint32_t style) override {
        auto* f = AddResource<TFakeFont>(name);
        f->Height = height, f->Style = style;
        return f;
    }
};

// --- 2D renderer

class TFake2DRender : public T2DRender {
public:
    using T2DRender::T2DRender;
    // The three overrides log without calling the base class, so nothing of the overlay is drawn.
    void BeginDraw() override { Note("Overlay.BeginDraw"); }
    void EndDraw() override { Note("Overlay.EndDraw"); }
    void DrawOverlayImage() override { Note("Overlay.DrawOverlayImage"); }
};

// --- the context

class TFakeContext : public TRenderContext {
public:
    using TRenderContext::TRenderContext;

    // Real matrix stacks, so the getters return properly computed values and tests can check
    // transforms without a device.
    TContextMatrices Matrices;
    // Tests clear this to run code as on a device without picking.
    bool Picking = true;
    // Set by a test to act as a lost device: Present then returns false and IsDeviceLost true.
    bool DeviceLost = false;
    // The names of the current colour and depth targets; switching targets changes these strings
    // and nothing else.
    std::string CurrentTarget = "backbuffer", CurrentDepth = "backbuffer-depth";
    TTexture* Textures[8] = {};
    TShader* Shader = nullptr;
    int CullMode = 2;
    // Kept so that the matching getters return what was set last, which callers need to save and
    // restore a state.
    bool DepthTest = true, DepthWrite = true, AlphaBlend = false;
    int StencilRef = 0;
    // Pushes minus pops: back at 0 when they were balanced, below 0 after one pop too many.
    int StateDepth = 0;
    foundation::TVec4d ClipPlanes[6] = {};

    void UpdateTransforms() override { Matrices.UpdateTransforms(*this); }
    bool NothingDrawn(int, std::uint32_t) override { return true; }
    void ReleaseFrameResources() override { Note("ReleaseFrameResources"); }
    int GetMaxStreams() override { return 16; }
    // Logged before the base class runs, so the overlay's BeginDraw comes after this line.
    // EndScene keeps the same order.
    int BeginScene() override {
        Note("BeginScene");
        return TRenderContext::BeginScene();
    }
    void EndScene(bool noWait) override {
        Note(std::string("EndScene(") + (noWait ? "true" : "false") + ")");
        TRenderContext::EndScene(noWait);
    }
    // Only the depth is counted. The state values are not saved, so a pop does not bring back an
    // earlier depth test, cull mode or blend setting.
    void PushState() override {
        ++StateDepth;
        Note("PushState");
    }
    void PopState() override {
        --StateDepth;
        Note("PopState");
    }
    void Idle() override { Note("Idle"); }
    void Clear(std::uint32_t flags, std::uint32_t colour, double depth, std::uint32_t stencil) override {
        Note("Clear(" + std::to_string(flags) + "," + std::to_string(colour) + "," + Num(depth) + "," +
             std::to_string(stencil) + ")");
    }
    bool Present() override {
        // The base class draws the overlay image, which must be logged before the Present line.
        TRenderContext::Present();
        Note("Present");
        return !DeviceLost;
    }
    bool IsDeviceLost() override { return DeviceLost; }
    void SetLighting(bool on) override { Note(std::string("SetLighting(") + (on ? "true" : "false") + ")"); }
    void SetLightEnabled(int light, bool on) override {
        Note("SetLightEnabled(" + std::to_string(light) + "," + (on ? "true" : "false") + ")");
    }
    void SetSpecularEnabled(bool) override {}
    void SetLight(int light, const foundation::TVec3s& p) override {
        Note("SetLight(" + std::to_string(light) + "," + Num(p.x) + "," + Num(p.y) + "," + Num(p.z) + ")");
    }
    void SetTextureFactor(std::uint32_t colour) override {
        Note("SetTextureFactor(" + std::to_string(colour) + ")");
    }
    void SetDepthTest(bool on) override {
        DepthTest = on;
        Note(std::string("SetDepthTest(") + (on ? "true" : "false") + ")");
    }
    bool GetDepthTest() override { return DepthTest; }
    void SetDepthFunc(int) override {}
    void SetDepthWrite(bool on) override {
        DepthWrite = on;
        Note(std::string("SetDepthWrite(") + (on ? "true" : "false") + ")");
    }
    bool GetDepthWrite() override { return DepthWrite; }
    void SetDepthBias(std::uint32_t) override {}
    void SetSlopeScaleDepthBias(std::uint32_t) override {}
    void SetClipPlaneEnabled(int plane, bool on) override {
        Note("SetClipPlaneEnabled(" + std::to_string(plane) + "," + (on ? "true" : "false") + ")");
    }
    void SetClipPlane(int plane, const foundation::TVec4d& value) override {
        // A plane outside 0 to 5 is logged but not stored, and GetClipPlane gives four zeros for
        // it.
        if (plane >= 0 && plane < 6) ClipPlanes[plane] = value;
        Note("SetClipPlane(" + std::to_string(plane) + "," + Num(value.x) + "," + Num(value.y) + "," +
             Num(value.z) + "," + Num(value.w) + ")");
    }
    void GetClipPlane(int plane, foundation::TVec4d& value) override {
        value = plane >= 0 && plane < 6 ? ClipPlanes[plane] : foundation::TVec4d{0, 0, 0, 0};
    }
    void SetDither(bool) override {}
    void SetStencilEnabled(bool on) override {
        Note(std::string("SetStencilEnabled(") + (on ? "true" : "false") + ")");
    }
    void SetStencilOps(int fail, int depthFail, int pass) override {
        Note("SetStencilOps(" + std::to_string(fail) + "," + std::to_string(depthFail) + "," +
             std::to_string(pass) + ")");
    }
    void SetStencilFunc(int comparison) override {
        Note("SetStencilFunc(" + std::to_string(comparison) + ")");
    }
    int GetStencilRef() override { return StencilRef; }
    void SetStencilRef(int value) override {
        StencilRef = value;
        Note("SetStencilRef(" + std::to_string(value) + ")");
    }
    void SetStencilMasks(std::uint32_t, std::uint32_t) override {}
    void SetCullMode(int mode) override {
        CullMode = mode;
        Note("SetCullMode(" + std::to_string(mode) + ")");
    }
    void SetColorVertex(bool) override {}
    void SetColorWriteEnable(std::int32_t mask) override {
        Note("SetColorWriteEnable(" + std::to_string(mask) + ")");
    }
    void SetMaterial(const TDeviceMaterial&) override { Note("SetMaterial"); }
    void SetAlphaBlend(bool on) override {
        AlphaBlend = on;
        Note(std::string("SetAlphaBlend(") + (on ? "true" : "false") + ")");
    }
    void SetBlendFactors(int, int) override {}
    bool GetAlphaBlend() override { return AlphaBlend; }
    void FillDepthFar() override { Note("FillDepthFar"); }
    // Returns the shader that was set before, so that the caller can put it back. Without a shader
    // list the current shader stays.
    TShader* UseDepthOnlyShader() override {
        TShader* previous = Shader;
        if (ShaderResources) SetShader(ShaderResources->GetShader("VSOnly.SH", ""));
        return previous;
    }
    void UseResource(TRes* resource) override {
        if (resource) resource->Use(this);
    }
    void SetFillMode(int mode) override { Note("SetFillMode(" + std::to_string(mode) + ")"); }
    void SetTexture(int stage, TTexture* texture) override {
        // There are eight stages; a stage outside 0 to 7 appears in the log but is not remembered.
        if (stage >= 0 && stage < 8) Textures[stage] = texture;
        Note("SetTexture(" + std::to_string(stage) + "," + NameOf(texture) + ")");
    }
    void SetShader(TShader* shader) override {
        // Setting the current shader again neither logs nor binds, so its parameters are not sent
        // a second time.
        if (shader == Shader) return;
        // Stored before binding, so that code run by Bind already sees the new shader as the
        // current one. Null clears the shader and binds nothing.
        Shader = shader;
        Note("SetShader(" + NameOf(shader) + ")");
        if (shader) shader->Bind(this);
    }
    TShader* GetShader() override { return Shader; }
    void DrawDebugCube() override { Note("DrawDebugCube"); }
    void DrawSprite(const foundation::TVec3s&, TTexture* texture) override {
        Note("DrawSprite(" + NameOf(texture) + ")");
    }
    // Widened to double, so both setters feed the same stacks; the log line tells which of them
    // was called.
    void SetMatrixOfTypeSingle(int type, const foundation::TMat4s& matrix) override {
        Note("SetMatrixOfTypeSingle(" + std::to_string(type) + ")");
        Matrices.Set(*this, type, foundation::Mat4sToMat4d(matrix));
    }
    void SetMatrixOfType(int type, const foundation::TMat4d& matrix) override {
        Note("SetMatrixOfType(" + std::to_string(type) + ")");
        Matrices.Set(*this, type, matrix);
    }
    void GetMatrixOfType(int type, foundation::TMat4d& matrix) override { Matrices.Get(type, matrix); }
    void SetIdentityMatrix(int type) override {
        Note("SetIdentityMatrix(" + std::to_string(type) + ")");
        Matrices.Set(*this, type, foundation::IdentityMat4d);
    }
    void GetWorldViewProjection(foundation::TMat4s& matrix) override {
        Matrices.WorldViewProjection(*this, matrix);
    }
    void GetWorldView(foundation::TMat4s& matrix) override { Matrices.WorldView(*this, matrix); }
    void GetProjection(foundation::TMat4s& matrix) override {
        matrix = foundation::Mat4dToMat4s(Matrices.Projection.Top());
    }
    void GetNormalMatrix(foundation::TMat3s& matrix) override { Matrices.NormalMatrix(matrix); }
    // The stage is ignored: the first texture matrix is returned for each of them.
    void GetTextureMatrix(int, foundation::TMat4s& matrix) override {
        matrix = foundation::Mat4dToMat4s(Matrices.Texture[0]);
    }
    void PushMatrix(int type) override {
        Note("PushMatrix(" + std::to_string(type) + ")");
        Matrices.Push(*this, type);
    }
    void PopMatrix(int type) override {
        Note("PopMatrix(" + std::to_string(type) + ")");
        Matrices.Pop(*this, type);
    }
    // Not logged, unlike the set, push and pop calls around it.
    void MultMatrix(int type, const foundation::TMat4d& matrix) override {
        Matrices.Mult(*this, type, matrix);
    }
    // The Parallel flag has to change along with the matrix, as IsParallel answers from it. The
    // two other projection setters keep the same rule.
    void SetPerspectiveOffCenter(double l, double r, double b, double t, double n, double f) override {
        TRenderContext::SetPerspectiveOffCenter(l, r, b, t, n, f);
        Matrices.Parallel = false;
        Matrices.Set(*this, mtProjection, MakePerspectiveOffCenterRH(l, r, b, t, n, f));
    }
    void SetOrthoOffCenter(double l, double r, double b, double t, double n, double f) override {
        Note("SetOrthoOffCenter(" + Num(l) + "," + Num(r) + "," + Num(b) + "," + Num(t) + "," + Num(n) + "," +
             Num(f) + ")");
        Matrices.Parallel = true;
        Matrices.Set(*this, mtProjection, MakeOrthoOffCenterRH(l, r, b, t, n, f));
    }
    void SetPerspectiveFov(double fov, double aspect, double n, double f) override {
        Matrices.Parallel = false;
        Matrices.Set(*this, mtProjection, MakePerspectiveFovRH(fov, aspect, n, f));
    }
    // The base class works out the size first and the log shows its result, such as
    // "SetViewportRect(640x480)". The return value is false whatever happened.
    bool SetViewportRect(const TRect& rect, bool grow, float minZ, float maxZ) override {
        TRenderContext::SetViewportRect(rect, grow, minZ, maxZ);
        Note("SetViewportRect(" + std::to_string(Width) + "x" + std::to_string(Height) + ")");
        return false;
    }
    void GetDeviceViewport(TViewport& viewport) override { viewport = {X, Y, Width, Height, MinZ, MaxZ}; }
    void LookAt(double ex, double ey, double ez, double tx, double ty, double tz, double ux, double uy,
                double uz) override {
        Matrices.Set(*this, mtModelView, MakeLookAtRH({ex, ey, ez}, {tx, ty, tz}, {ux, uy, uz}));
    }
    void CreateRenderTarget(int width, int height, TRenderTarget& target) override {
        target.Surface =
            std::make_shared<std::string>("target" + std::to_string(width) + "x" + std::to_string(height));
    }
    // Hands out a copy of the current name. A caller can keep it, draw elsewhere and pass it to
    // SetRenderTargetSurface to get the same target back.
    bool GetRenderTarget(int index, TRenderTarget& target) override {
        Note("GetRenderTarget(" + std::to_string(index) + ")");
        target.Surface = std::make_shared<std::string>(CurrentTarget);
        return true;
    }
    // A null texture means going back to the back buffer.
    void SetRenderTargetTexture(int index, TTexture* texture) override {
        Note("SetRenderTargetTexture(" + std::to_string(index) + "," + NameOf(texture) + ")");
        CurrentTarget = texture ? texture->Name : "backbuffer";
    }
    void SetRenderTargetVolumeSlice(int, T3DTexture* texture, int slice) override {
        CurrentTarget = NameOf(texture) + ".slice" + std::to_string(slice);
    }
    void SetRenderTargetSurface(int index, TRenderTarget& target) override {
        // The cast is valid only for surfaces made by this back end, which are strings. An empty
        // target means the back buffer.
        std::string name = target.Surface ? *static_cast<std::string*>(target.Surface.get()) : "backbuffer";
        Note("SetRenderTargetSurface(" + std::to_string(index) + "," + name + ")");
        CurrentTarget = name;
    }
    void GetDepthStencil(TRenderTarget& target) override {
        Note("GetDepthStencil");
        target.Surface = std::make_shared<std::string>(CurrentDepth);
    }
    void SetDepthStencil(TRenderSurface* surface) override {
        Note("SetDepthStencil(" + NameOf(surface) + ")");
        // For depth, null means no depth buffer at all, not the back buffer's as with colour
        // targets.
        CurrentDepth = surface ? surface->Name : "none";
    }
    void SetDepthStencilSurface(TRenderTarget& target) override {
        std::string name = target.Surface ? *static_cast<std::string*>(target.Surface.get()) : "none";
        Note("SetDepthStencilSurface(" + name + ")");
        CurrentDepth = name;
    }
    TDepthStencilSurface* CreateDepthStencil(const std::string& name, int width, int height,
                                             std::uint8_t option) override {
        // Gives null when no manager has set a surface list, for example after one was freed.
        return SurfaceResources ? SurfaceResources->CreateDepthStencil(name, width, height, option) : nullptr;
    }
    void SetPointSize(float) override {}
    void ShowPickBuffer() override {}
    bool SupportsPicking() override { return Picking; }
    int RegisterPickObject(foundation::TObject* object, bool reuse, void* data) override {
        // With reuse, the pointer is not an object but carries an index registered earlier: a
        // pointer value of 5 gives pick colour 5, and the list does not grow.
        if (reuse) {
            PickColour = static_cast<int>(reinterpret_cast<std::intptr_t>(object));
            return PickColour;
        }
        PickColour = PickObjects->AddWithData(object, data);
        return PickColour;
    }
    void SetPickColor(int index) override { PickColour = index; }
    // -1 stands for no pick colour, also as the start value in TDrawnLines.
    void ResetPickColor() override { PickColour = -1; }
    int GetPickCount() override { return PickObjects->Count - 1; }
    void PickObjectsAt(int, int, int, foundation::TBaseList*) override {}
    void PickObjectsInRect(const TRect&, foundation::TBaseList*) override {}
    // The depth of the far plane, as if nothing had been drawn at that pixel.
    double GetZValue(int, int) override { return 1.0; }
    // Every DrawLines call: its points, colour, width and mode, and the pick colour then.
    struct TDrawnLines {
        std::vector<foundation::TVec3s> Points;
        std::uint32_t Colour = 0;
        float Width = 0;
        int Mode = 0;
        int PickColour = -1;
    };
    // Grows until the test empties it; clearing the log does not touch it.
    std::vector<TDrawnLines> DrawnLines;
    void DrawLines(const foundation::TVec3s* points, int count, std::uint32_t colour, float width,
                   int mode) override {
        Note("DrawLines(" + std::to_string(count) + "," + std::to_string(mode) + ")");
        // The points are copied, because the caller's array need not outlive the call. A null
        // array gives an entry without points, although the log line still shows the count asked
        // for.
        if (FakeRecording())
            DrawnLines.push_back({std::vector<foundation::TVec3s>(points, points + (points ? count : 0)),
                                  colour, width, mode, PickColour});
    }
    bool IsParallel() override { return Matrices.Parallel; }
    void* GetDC() override { return nullptr; }
    void ReleaseDC(void*) override {}
    void CopySurface(TTexture*, TTexture*) override {}
    // Sizes the bitmap to the viewport and leaves its content alone.
    void ReadBuffer(int, TBitmap& bitmap) override {
        bitmap.SetSize(static_cast<int>(Width), static_cast<int>(Height));
    }
    void ReadRenderTarget(int, TBitmap&) override {}
    void ReadRenderTargetAt(int, TBitmap&, int, int) override {}
    void ReadTextureToBitmap(TTexture*, TBitmap&) override {}
    void CopyRenderTargets(TTexture*, TTexture*) override {}
    void SaveRenderTargetToFile(int, const std::string&) override {}
    void ComputeNormalMap(foundation::TStream&, std::uint32_t, float, foundation::TStream&) override {}
    // Lets a test see that drawing was tried without a shader: the context throws here while none
    // is set.
    void CheckShadersBound() override {
        if (!Shader) throw foundation::Exception("null vertex shader");
    }
};

// --- the factory

class TFakeFactory : public TRenderContextFactory {
public:
    // Takes the device type and the back buffer size from the configuration. Adding the context to
    // the manager is what raises the manager's Count; making it current is left to the caller.
    TRenderContext* CreateContext(const TDeviceConfig& config) override {
        auto* context = new TFakeContext(Manager, ImmediateRenderClass, OverlayRenderClass);
        context->DeviceType = config.DeviceType;
        context->BackBufferWidth = config.Width;
        context->BackBufferHeight = config.Height;
        Manager->Add(context);
        return context;
    }
    // The classes are given by position: textures, shaders, buffers, fonts, surfaces. Swapping two
    // would put a class in the wrong list.
    TResourceManager* CreateResourceManager() override {
        return TResourceManager::Make(
            Manager, {&foundation::ClassOf<TFakeTexturesList>(), &foundation::ClassOf<TFakeShadersList>(),
                      &foundation::ClassOf<TFakeBuffersList>(), &foundation::ClassOf<TFakeFontsList>(),
                      &foundation::ClassOf<TFakeSurfacesList>()});
    }
    // The locator is process-wide, so shaders of any manager then look up their constants through
    // the fake.
    void GetUniformLocator() override { UniformLocator = &FakeUniformLocator; }
    bool RecreateContext(TRenderContext* context) override {
        // Logged first, so this line comes before whatever the base class does with the context.
        Note("RecreateContext");
        return TRenderContextFactory::RecreateContext(context);
    }
};

// To be called before CreateRenderEngine, which gets its factory from what is installed here.
inline void InstallFakeBackEnd() {
    SetRenderLibraryFactory(&MakeRenderContextFactory<TFakeFactory>);
}

// An engine with one manager and one fake context, made current; everything freed at the end.
struct TFakeRenderSetup {
    // Neither pointer is owned; both objects go when the engine is freed.
    TContextManager* Manager = nullptr;
    TFakeContext* Context = nullptr;

    TFakeRenderSetup() {
        InstallFakeBackEnd();
        // An engine that already exists would make the creation below do nothing, and the test
        // would run on the old one.
        FreeRenderEngine();
        // Only the overlay renderer writes to the log; the immediate one is the plain base class.
        CreateRenderEngine(0, &Make2DRender<TFake2DRender>, &Make2DRender<T2DRender>);
        Manager = RenderEngine->Managers->AddManager();
        TDeviceConfig config;
        config.Width = 640;
        config.Height = 480;
        Context = static_cast<TFakeContext*>(Manager->Factory->CreateContext(config));
        Context->SetViewportRect({0, 0, 640, 480}, false, 0, 1);
        CurrentContext = Context;
        // Cleared last, so that a test's log starts without the lines written while setting up,
        // such as the one for the viewport.
        FakeLog().clear();
        FakeRecording() = true;
    }
    ~TFakeRenderSetup() {
        // Cleared before the engine frees the context, so that the global pointer does not outlive
        // it.
        CurrentContext = nullptr;
        FreeRenderEngine();
        // After the engine is gone, because freeing its resources may write lines as well.
        // Recording is switched on again in case the test left it off.
        FakeLog().clear();
        FakeRecording() = true;
        // Declarations of one test would otherwise give uniforms to shaders of the same name in
        // the next.
        FakeShaderDeclarations().clear();
    }
    // Not to be copied: the copy's destructor would free the shared engine while the other object
    // still points into it.
    TFakeRenderSetup(const TFakeRenderSetup&) = delete;
    TFakeRenderSetup& operator=(const TFakeRenderSetup&) = delete;
};

} // namespace render::fake
