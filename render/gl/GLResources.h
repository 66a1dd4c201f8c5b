#pragma once
// The resource lists of the OpenGL back end and the resources this back end makes so far: image
// textures (decoded by Qt), 2D render targets and depth-stencil surfaces. Volumes, cube maps,
// compiled shaders and fonts come with the next steps of the back end; until then they are made
// but their device objects fail, so that callers take the paths for a missing resource.
#include "render/Resources.h"
#include "render/Shaders.h"

#include <QtGui/qopengl.h>

#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

class QImage;
class QFont;
class QPainter;

namespace render::gl {

class TGLContext;

// Puts a picture (straight ARGB) on the context's target as an alpha-blended sprite, its top-left
// corner at a screen pixel, through the 2D render target texture kept in holder (made under the name
// given, or grown, when needed).
void DrawPicture(TGLContext* c, TRenderTarget2DTexture*& holder, const std::string& name,
                 const QImage& picture, double left, double top);
// The GL texture name of a texture of this back end (0 when it has none).
GLuint TextureName(TTexture* texture);
// Which texture of the process the device object is (each one made gets the next number; 0 when
// there is none): a name GL hands out again comes with another generation.
std::uint64_t TextureGeneration(TTexture* texture);
// Decodes image bytes by their content; TGA (which has no signature) by a ".tga" name.
QImage DecodeImage(const std::uint8_t* bytes, std::size_t size, const std::string& name);
// Decodes JPEG bytes straight into 32-bit texels, B, G, R, A (alpha 255) with rows top first,
// through libjpeg-turbo. False for bytes that are no JPEG, a picture the library refuses (damaged,
// or a colour space it cannot turn into BGRA) or one above 16384 a side or 64 Mpx; the caller then
// decodes through DecodeImage.
bool DecodeJpegBGRA(const std::uint8_t* bytes, std::size_t size, std::vector<std::uint8_t>& texels,
                    int& width, int& height);
// One mip level of 32-bit texels: each texel of target (max(1, width / 2) x max(1, height / 2),
// rows packed) the rounded mean of a 2 x 2 block of source (stride bytes a row).
void HalveBGRA(const std::uint8_t* source, int width, int height, int stride, std::uint8_t* target);
// The GL target a texture of this back end binds to (GL_TEXTURE_2D when it has none).
GLenum TextureTarget(TTexture* texture);
// The GL renderbuffer of a depth-stencil surface of this back end (0 when it has none).
GLuint RenderbufferName(TRenderSurface* surface);

// GL's internal format, pixel format and type for a texture format code.
struct TGLFormat {
    GLenum Internal, Format, Type;
};
TGLFormat GLFormatOf(std::uint8_t format);

class TGL2DTexture : public T2DTexture {
public:
    bool CreateDeviceObject() override;
    void DestroyDeviceObject() override;
    void SaveToFile(const std::string& fileName) override;
    void ApplySamplerStates(TRenderContext* context) override;
};

class TGLRenderTarget2DTexture : public TRenderTarget2DTexture {
public:
    bool CreateDeviceObject() override;
    void DestroyDeviceObject() override;
    void SaveToFile(const std::string& fileName) override { SaveImage(fileName); }
    bool ReadToBitmap(TBitmap& bitmap) override;
    void SaveImage(const std::string& fileName) override;
    void FillFloat(float value) override;
    void FillColor(std::uint32_t colour) override;
};

// A volume texture; Lock reads it into memory (rows of every slice one after another, A8R8G8B8)
// and Unlock writes it back.
class TGL3DTexture : public TRenderTarget3DTexture {
public:
    bool CreateDeviceObject() override;
    void DestroyDeviceObject() override;
    void SaveToFile(const std::string&) override {}
    void FillColor(int slice, std::uint32_t colour) override;
    void FillFloat(int slice, float value) override;
    void SaveImage(const std::string&) override {}
    bool Lock() override;
    void Unlock() override;
    // The texel x of row y (row y of slice y / Height) while locked, else nil.
    void* TexelOffset(int x, int y) override;

private:
    std::vector<std::uint32_t> locked_;
    bool isLocked_ = false;
};

// A cube map whose faces serve as render targets.
class TGLCubeTexture : public TCubeTexture {
public:
    bool CreateDeviceObject() override;
    void DestroyDeviceObject() override;
    void SaveToFile(const std::string&) override {}
    bool GetFaceSurface(int face, TRenderTarget& target) override;
};

class TGLDepthStencilSurface : public TDepthStencilSurface {
public:
    bool CreateDeviceObject() override;
    void DestroyDeviceObject() override;
};

// A GLSL program compiled from the shader's source (vertex part, "---", fragment part) with its
// macros defined ("#define KEY VALUE" after the version line, SHADER_MODEL among them). Every vertex
// part gets a prologue that writes the context's clip planes into gl_ClipDistance after its main.
// Vertex inputs: location 0 position, 1 normal, 2 colour, 3 texture coordinate 0.
class TGLShader : public THLShader {
public:
    GLuint Program = 0;

    bool CreateDeviceObject() override;
    void DestroyDeviceObject() override;
    bool Bind(TRenderContext* context) override;
    void Unbind(TRenderContext* context) override;
    void EnumerateUniforms(TShaderParameters* parameters) override;

    // The location of a uniform, or -1.
    int Locate(const std::string& name) const;
    // The sources as compiled (macros and the clip prologue added; with depthFix the prologue maps
    // the model's depth 0..1 to GL's -1..1, for drivers without clip control).
    static std::string PrepareSource(const std::string& source, const std::string& macros, bool vertex,
                                     bool depthFix = false);

private:
    GLint clipLocation_ = -1;
};

// A font drawn by QPainter on the GL target: the face name, the height in pixels, weight 700 when
// bold (style bit 0) else 400, italic with style bit 1. Format flags are the text-drawing flags of
// the model: 1 centre, 2 right, 4 vertical centre, 8 bottom, 0x10 word break, 0x20 single line.
class TGL2DFont : public T2DFont {
public:
    bool CreateDeviceObject() override;
    void DestroyDeviceObject() override;
    void DrawAt(TRenderContext* context, const std::string& text, const foundation::TVec3d& position,
                std::uint32_t format, std::uint32_t colour) override;
    void DrawInRect(TRenderContext* context, const std::string& text, const foundation::TBox3d& box,
                    std::uint32_t format, std::uint32_t colour, double scale = 1.0) override;
    void MeasureText(const std::string& text, std::uint32_t format, double maxWidth,
                     foundation::TVec3d& size) override;
    // The text painted turned by TextRotation about its anchor; the anchor on the whole pixel of
    // the point.
    void DrawRotatedText(TRenderContext* context, const std::string& text, const foundation::TVec3d& point,
                         const foundation::TVec3d& direction, int horizontal, int vertical,
                         std::uint32_t colour, double scale = 1.0) override;

    void Destroy() override;

    // How many painted texts are kept as textures of their own.
    int KeptTexts() const { return static_cast<int>(kept_.size()); }

private:
    // A text painted once and kept as a texture of its own: drawn again while the same text is
    // asked for in the same font, size, colour, layout and turn, a frame paints and uploads nothing.
    struct TKeptText {
        TRenderTarget2DTexture* Texture = nullptr; // a texture of the list, named Name
        std::string Name;
        std::uint64_t Generation = 0; // of the device object the picture went into
        int Left = 0, Top = 0;        // the picture's corner from the anchor pixel
        std::size_t Texels = 0;
        std::list<std::string>::iterator Use;
    };

    // The text in the pixel rectangle, the font's height times scale (nothing when that is under a
    // pixel).
    void paint(TGLContext* context, const std::string& text, double left, double top, double right,
               double bottom, int flags, std::uint32_t colour, double scale = 1.0);
    // The kept picture of key drawn with its corner at its offset from the pixel (x, y); false when
    // none is kept or its texture is gone.
    bool drawKept(TGLContext* context, const std::string& key, int x, int y);
    // A picture of w x h painted by draw (with the font, the resource's own unless given, and the
    // colour set) put on the target with its top-left corner at the pixel (x + left, y + top), and
    // kept under key.
    void drawPainted(TGLContext* context, const std::string& key, int w, int h, int x, int y, int left,
                     int top, const std::function<void(QPainter&)>& draw, std::uint32_t colour,
                     const QFont* font = nullptr);
    void forget(std::unordered_map<std::string, TKeptText>::iterator entry);

    std::unordered_map<std::string, TKeptText> kept_;
    std::list<std::string> keptOrder_; // the most recently drawn first
    std::size_t keptTexels_ = 0;
};

// Parameters made with the two identity matrices "mWorldViewProj" and "mNormalMatrix" (a class that
// files may name; nothing of the program makes one).
class TGLShaderGlobalVariables : public TShaderParameters {
public:
    void AfterCreate() override;
};

// Registers the classes of the back end with the class registry (once).
void RegisterGLClasses();

class TGLTexturesList : public TTexturesList {
public:
    TTexture* CreateTexture(const std::string& name) override;
    T3DTexture* Create3DTexture(const std::string& name, int width, int height, int depth,
                                std::uint8_t format) override;
    TRenderTarget2DTexture* CreateRenderTarget(const std::string& name, int width, int height,
                                               std::uint8_t format, bool mipMaps) override;
    TRenderTarget3DTexture* CreateRenderTarget3D(const std::string& name, int width, int height, int depth,
                                                 std::uint8_t format) override;
    TCubeTexture* CreateCubeTexture(const std::string& name, int width, int height,
                                    std::uint8_t format) override;
};

class TGLShadersList : public TShadersList {
public:
    TShader* CreateShader(const std::string& name, const std::string& macros) override;
    void SetBool(TRenderContext*, TShader*, bool value, int index) override;
    void SetInt(TRenderContext*, TShader*, std::int32_t value, int index) override;
    void SetSampler(TRenderContext*, TShader*, std::int32_t stage, int index) override;
    void SetFloat(TRenderContext*, TShader*, float value, int index) override;
    void SetVec2(TRenderContext*, TShader*, const foundation::TVec2s& value, int index) override;
    void SetVec3(TRenderContext*, TShader*, const foundation::TVec3s& value, int index) override;
    void SetVec4(TRenderContext*, TShader*, const foundation::TVec4s& value, int index) override;
    void SetMat3(TRenderContext*, TShader*, const foundation::TMat3s& value, int index) override;
    void SetMat4(TRenderContext*, TShader*, const foundation::TMat4s& value, int index) override;
    void SetBoolArray(TRenderContext*, TShader*, int count, const bool* values, int index) override;
    void SetIntArray(TRenderContext*, TShader*, int count, const std::int32_t* values, int index) override;
    void SetFloatArray(TRenderContext*, TShader*, int count, const float* values, int index) override;
    void SetVec4Array(TRenderContext*, TShader*, int count, const foundation::TVec4s* values,
                      int index) override;
    void SetMat4Array(TRenderContext*, TShader*, int count, const foundation::TMat4s* values,
                      int index) override;
};

class TGLBuffersList : public TBuffersList {
public:
    TVertexBuffer* CreateBuffer() override;
};

class TGLSurfacesList : public TSurfacesList {
public:
    TDepthStencilSurface* CreateDepthStencil(const std::string& name, int width, int height,
                                             std::uint8_t option) override;
};

class TGLFontsList : public TFontsList {
public:
    T2DFont* CreateFont(const std::string& name, int height, std::uint32_t style) override;
};

} // namespace render::gl
