#pragma once
// Named device resources: everything the graphics device holds (textures, shaders, vertex buffers,
// depth-stencil surfaces, fonts) is a TRes that makes its device object on first use, drops it when
// the device is lost and stays alive so that it can be made again. Resources live in five lists
// owned by the resource manager; each list is the factory of its resources (a back end derives the
// lists and gives the concrete classes) and the place where resource files are looked up.
//
// A resource is never journalled. Everything here runs on the UI thread.
#include "foundation/BaseLists.h"
#include "foundation/ClusteredIO.h"
#include "foundation/Matrices.h"
#include "foundation/Streams.h"
#include "render/RenderTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace render {

class TRenderContext;
class TShader;
class TShadersList;
class TVertexBuffer;
struct TRenderPass;

// ---------------------------------------------------------------------------------------------
// The resource base

class TRes : public foundation::TBaseObject, public foundation::INamedObject {
public:
    std::string Name;
    bool Created = false;      // the device object exists
    bool FreedByList = false;  // the owning list is freeing the resource
    bool CreateFailed = false; // making the device object failed; not tried again until released
    // The device object: whatever the back end keeps for the resource.
    std::shared_ptr<void> DeviceObject;
    // The name came from a loaded file (a project, material or model file): files are only looked
    // up for it inside the allowed folders (see TResourcesList::FindResourceFile).
    bool NameFromFile = false;

    void InitTracking(foundation::TObject* owner) override;
    // Drops the device object and leaves the owning list unless that list frees the resource.
    void Destroy() override;
    std::string GetName() override { return Name; }

    // Makes the device object; false when that fails.
    virtual bool CreateDeviceObject() = 0;
    virtual void DestroyDeviceObject() = 0;
    // Called after the device object was released (a lost device): drops what was built for it.
    virtual void DeviceObjectReleased() {}
    // What UseResource calls: binds shaders and vertex buffers; nothing for other resources.
    virtual void Use(TRenderContext* context) { (void)context; }

    // Makes the device object unless it exists or failed before.
    void EnsureCreated();
    // Destroys the device object when it exists and forgets an earlier failure.
    void ReleaseDeviceObject();
    // Marks the device object as present when the back end attached one itself.
    void MarkCreated() { Created = true; }
};

// The list base of the render layer; never journalled.
class TCommonList : public foundation::TBaseList {
public:
    void InitTracking(foundation::TObject* owner) override;
};

// An owning list of resources with the folders its resource files are looked up in.
class TResourcesList : public TCommonList {
public:
    TResourcesList() { OwnsItems = true; }

    std::string BaseFolder;
    // Entries relative to BaseFolder; an entry with the subfolder mark is searched with its
    // subfolders (depth first).
    struct TFolder {
        std::string Path;
        bool WithSubfolders = false;
    };
    std::vector<TFolder> Folders;

    void BeforeFree(foundation::TObject* item) override;

    // The index of the last resource of that name, or -1.
    int IndexOfName(const std::string& name) const;
    TRes* GetResource(int index) const { return static_cast<TRes*>(Items[index]); }
    // Every resource's ReleaseDeviceObject.
    void ReleaseDeviceObjects();
    // The bytes of the resource file called `name` into `stream` (replacing its content); false
    // when nothing was found. Looked up, first hit wins: an absolute name as it stands (a drive
    // name that does not exist, or one that may not be followed, as its bare file name); BaseFolder
    // alone when Folders is empty, else each entry of Folders under BaseFolder; last the program's
    // resource whose name is `name` without its extension in upper case.
    //
    // A name from a loaded file (nameFromFile) only leads to files inside the library and project
    // folders (foundation::FileResourceRoots) or the program folder, through the confined-path
    // rules: a relative name with ".." is refused, an absolute name outside those folders becomes
    // its bare file name. Refusals are logged. A name given by code is followed as it stands.
    bool FindResourceFile(const std::string& name, foundation::TMemoryStream& stream,
                          bool nameFromFile = false);

    // Makes a resource of class T named `name` under this list and appends it.
    template <class T>
    T* AddResource(const std::string& name) {
        T* res = foundation::TBaseObject::New<T>(this);
        res->Name = name;
        Add(res);
        return res;
    }
};

// The program's resource whose name is `name` without folder and extension in upper case, found
// through the "Resources" directory of the virtual file system.
bool FindProgramResourceFile(const std::string& name, foundation::TMemoryStream& stream);

// ---------------------------------------------------------------------------------------------
// Textures

inline constexpr std::uint32_t tagTextureMipFilter = 0x101A05;
inline constexpr std::uint32_t tagTextureMinFilter = 0x101A06;
inline constexpr std::uint32_t tagTextureMagFilter = 0x101A07;
inline constexpr std::uint32_t tagTextureStage = 0x101A08;
inline constexpr std::uint32_t tagTextureFormat = 0x101A09;
inline constexpr std::uint32_t tagTextureWidth = 0x101A01;
inline constexpr std::uint32_t tagTextureHeight = 0x101A02;
inline constexpr std::uint32_t tagTextureImage = 0x101A03;
inline constexpr std::uint32_t tagTextureImageBlob = 0x101A0A;
inline constexpr std::uint32_t tagTextureDepth = 0x101A04;

class TTexture : public TRes, public foundation::IClusteredIO {
public:
    std::uint8_t Pool = 0;      // 0 the device's default memory, 1 system memory (not stored)
    std::int32_t MipLevels = 0; // 0 the full chain, 1 a single level
    std::uint8_t MipFilter = 2, MinFilter = 2, MagFilter = 2; // 2 = linear
    std::int32_t Stage = 0;                                   // the stage it was last bound to
    std::uint8_t Format = fmtA8R8G8B8;
    // Taken anew (ContentChanged) whenever what the device holds of the texture may change: its
    // device object made, the texture set as a target to draw into, copied into or filled. What is
    // drawn from the texture is up to date while the stamp it was drawn at stays.
    std::uint64_t ContentStamp = 0;

    void ContentChanged();
    void Write(foundation::TClusterWriteContext& context) override;
    int ReadRecord(foundation::TClusterReadContext& context) override;
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext& context, std::uint32_t role,
                                         const std::string& className, const std::string& objectName,
                                         std::uint32_t id) override;
    // Called by the context right after the texture was bound; nothing here.
    virtual void ApplySamplerStates(TRenderContext* context) { (void)context; }
    virtual void SaveToFile(const std::string& fileName) = 0;
    // Nothing here; a cube texture fills itself with a filter of that kernel.
    virtual void SetFilterKernel(int kernel) { (void)kernel; }

    // Stores the stage, makes the device object and binds the texture there (a texture that failed
    // leaves the stage without a texture).
    void BindToStage(TRenderContext* context, int stage, TShader* shader);
    void Bind(TRenderContext* context);
    void Unbind(TRenderContext* context);
    void SetFormat(std::uint8_t format);
    void SetMipLevels(std::int32_t count);

protected:
    // The records of this class (a subclass writes its own first, then calls this).
    void WriteTextureRecords(foundation::TClusterWriteContext& context);
};

// The texture of every stage that has none of its own: nothing on the device.
class TNoTexture : public TTexture {
public:
    bool CreateDeviceObject() override { return true; }
    void DestroyDeviceObject() override {}
    void SaveToFile(const std::string&) override {}
};

// Whether bytes hold an image the texture decoder reads: JPEG, PNG, BMP and GIF by their
// signatures, TGA (which has none) by a ".tga" name.
bool IsDecodableImage(const std::vector<std::uint8_t>& bytes, const std::string& name);

// A 2D texture read from an image file.
class T2DTexture : public TTexture {
public:
    std::unique_ptr<foundation::TMemoryStream> ImageStream; // the image file's bytes as on disk
    std::int32_t Width = 0, Height = 0;

    void Write(foundation::TClusterWriteContext& context) override;
    int ReadRecord(foundation::TClusterReadContext& context) override;
    // Loads the image again unless it failed before.
    virtual void Reload();

    foundation::TMemoryStream* GetImageStream();
    // The image bytes: the stream, filled through the owning list's FindResourceFile when empty;
    // an image that cannot be found or decoded sets CreateFailed (and leaves the stream empty).
    foundation::TMemoryStream* LoadImage();
    void SetWidth(std::int32_t width);
    void SetHeight(std::int32_t height);

private:
    void KeepImageBytes(std::vector<std::uint8_t> bytes);
};

// A texture with a size of its own (render targets, volumes, cubes).
class TSizedTexture : public TTexture {
public:
    std::int32_t Width = 0, Height = 0;

    void Write(foundation::TClusterWriteContext& context) override;
    int ReadRecord(foundation::TClusterReadContext& context) override;
    // A different value releases the device object.
    void SetWidth(std::int32_t width);
    void SetHeight(std::int32_t height);
    // Grows each dimension only upwards.
    void EnsureSize(std::int32_t width, std::int32_t height);
};

class TRenderTarget2DTexture : public TSizedTexture {
public:
    virtual bool ReadToBitmap(TBitmap& bitmap) = 0;
    virtual void SaveImage(const std::string& fileName) = 0;
    virtual void FillFloat(float value) = 0;
    virtual void FillColor(std::uint32_t colour) = 0;
};

class T3DTexture : public TSizedTexture {
public:
    std::int32_t Depth = 0;

    void Write(foundation::TClusterWriteContext& context) override;
    int ReadRecord(foundation::TClusterReadContext& context) override;
    void SetDepth(std::int32_t depth);

    virtual void FillColor(int slice, std::uint32_t colour) = 0;
    virtual void FillFloat(int slice, float value) = 0;
    virtual void SaveImage(const std::string& fileName) = 0;
    virtual bool Lock() = 0;
    virtual void Unlock() = 0;
    virtual void* TexelOffset(int x, int y) = 0;
};

class TRenderTarget3DTexture : public T3DTexture {};

class TRenderTarget;

// Cube faces follow the order +X, -X, +Y, -Y, +Z, -Z.
class TCubeTexture : public TSizedTexture {
public:
    // Makes the holder hold the surface of one face; false when the face cannot be given.
    virtual bool GetFaceSurface(int face, TRenderTarget& target) = 0;
};

// ---------------------------------------------------------------------------------------------
// Surfaces and targets

class TRenderSurface : public TRes {
public:
    std::int32_t Width = 0, Height = 0;
    // Set: the surface matches the back buffer's multisampling.
    std::uint8_t Option = 0;

    // Grows each dimension only upwards and sets the option; every change releases the device
    // object.
    void EnsureSize(std::int32_t width, std::int32_t height, std::uint8_t option);
};

class TDepthStencilSurface : public TRenderSurface {};

// A holder of one device surface, used to save and restore render targets and depth-stencil
// surfaces.
class TRenderTarget : public foundation::TSimpleObject {
public:
    std::shared_ptr<void> Surface;
    // Drops the surface.
    virtual void Release() { Surface.reset(); }
};

// ---------------------------------------------------------------------------------------------
// The lists

class TTexturesList : public TResourcesList {
public:
    int MaxTextureStages() const { return 8; }
    virtual TTexture* CreateTexture(const std::string& name) = 0;
    virtual T3DTexture* Create3DTexture(const std::string& name, int width, int height, int depth,
                                        std::uint8_t format) = 0;
    // Without mipMaps the target has a single level.
    virtual TRenderTarget2DTexture* CreateRenderTarget(const std::string& name, int width, int height,
                                                       std::uint8_t format, bool mipMaps) = 0;
    virtual TRenderTarget3DTexture* CreateRenderTarget3D(const std::string& name, int width, int height,
                                                         int depth, std::uint8_t format) = 0;
    virtual TCubeTexture* CreateCubeTexture(const std::string& name, int width, int height,
                                            std::uint8_t format) = 0;
    // Writes every created texture to prefix + name + ".jpg" (a debugging aid).
    virtual void SaveAll(const std::string& prefix);

    TTexture* FindTexture(const std::string& name) const;
    // FindTexture, else CreateTexture.
    TTexture* GetTexture(const std::string& name);
};

class TBuffersList : public TResourcesList {
public:
    virtual TVertexBuffer* CreateBuffer() = 0;
};

class TSurfacesList : public TResourcesList {
public:
    virtual TDepthStencilSurface* CreateDepthStencil(const std::string& name, int width, int height,
                                                     std::uint8_t option) = 0;
};

// A 2D font resource: its name, height in points and style bits.
// A font of the render layer: its name is the face name; Style bit 0 bold, bit 1 italic; Height in
// pixels.
class T2DFont : public TRes {
public:
    std::int32_t Height = 0;
    std::uint32_t Style = 0;

    // A text at the screen pixel of a world position.
    virtual void DrawAt(TRenderContext* context, const std::string& text, const foundation::TVec3d& position,
                        std::uint32_t format, std::uint32_t colour) {
        (void)context, (void)text, (void)position, (void)format, (void)colour;
    }
    // A text in a rectangle given as a box in scene units (its x and y), drawn with the font's
    // height times scale.
    virtual void DrawInRect(TRenderContext* context, const std::string& text, const foundation::TBox3d& box,
                            std::uint32_t format, std::uint32_t colour, double scale = 1.0) {
        (void)context, (void)text, (void)box, (void)format, (void)colour, (void)scale;
    }
    // Width and height in millimetres of the text laid out in maxWidth millimetres (ScreenDpiX).
    virtual void MeasureText(const std::string& text, std::uint32_t format, double maxWidth,
                             foundation::TVec3d& size) {
        (void)text, (void)format, (void)maxWidth;
        size = {0, 0, 0};
    }
    // A text at a screen point (pixels of the viewport, y downwards; the point taken to whole
    // pixels) along a screen direction (TextRotation), aligned to the point: horizontal -1 left,
    // 0 centre, 1 right; vertical -1 top, 0 centre, 1 bottom (of the turned text). The font's
    // height is taken times scale.
    virtual void DrawRotatedText(TRenderContext* context, const std::string& text,
                                 const foundation::TVec3d& point, const foundation::TVec3d& direction,
                                 int horizontal, int vertical, std::uint32_t colour, double scale = 1.0) {
        (void)context, (void)text, (void)point, (void)direction, (void)horizontal, (void)vertical,
            (void)colour, (void)scale;
    }
};

// How a text along a screen direction (dx, dy) (y downwards) is turned: the rows (M11, M12) and
// (M21, M22) of a row-vector matrix, so that the text's x axis maps to (M11, M12) and its y axis
// (downwards in the text) to (M21, M22). The text runs along the direction when it points right
// and against it when it points left, so that it never reads upside down; straight down for
// dx = 0 and dy > 0, straight up for dx = 0 otherwise. The direction is taken to unit length
// ((1, 0) when it has none).
struct TTextRotation {
    double M11 = 1, M12 = 0, M21 = 0, M22 = 1;
};
TTextRotation TextRotation(double dx, double dy);

class TFontsList : public TResourcesList {
public:
    virtual T2DFont* CreateFont(const std::string& name, int height, std::uint32_t style) = 0;
    // The last font whose height, style and name all match, else CreateFont.
    T2DFont* GetFont(const std::string& name, int height, std::uint32_t style);
};

// ---------------------------------------------------------------------------------------------
// The resource manager

class TResourceManager : public foundation::TBaseObject {
public:
    TTexturesList* Textures = nullptr;
    TShadersList* Shaders = nullptr;
    TBuffersList* Buffers = nullptr;
    TFontsList* Fonts = nullptr;
    TSurfacesList* Surfaces = nullptr;

    struct TListClasses {
        const foundation::TBaseClass* Textures;
        const foundation::TBaseClass* Shaders;
        const foundation::TBaseClass* Buffers;
        const foundation::TBaseClass* Fonts;
        const foundation::TBaseClass* Surfaces;
    };

    // Makes a manager with one list of each class: the textures list receives "no texture" and
    // the shaders list "no shader".
    static TResourceManager* Make(foundation::TObject* owner, const TListClasses& classes);

    void InitTracking(foundation::TObject* owner) override;
    void Destroy() override;
    // Textures, Shaders, Buffers, Surfaces, Fonts in this order.
    void ReleaseDeviceObjects();
};

// ---------------------------------------------------------------------------------------------
// Cube faces and the cube shadow filter

// The transposed view matrix of one cube face (0..5; any other value gives the -Z face).
void MakeCubeFaceMatrix(int face, foundation::TMat4s& matrix);

// The full-screen quad the filter draws: made, drawn and released by the mesh layer. The filter
// starts with the mesh layer's own routines (a TMeshData quad, render/MeshData.cpp); tests may put
// others in their place (with none, nothing is drawn).
struct TQuadMeshRoutines {
    foundation::TBaseObject* (*Make)(foundation::TObject* owner) = nullptr;
    void (*Draw)(foundation::TBaseObject* quad, TRenderPass& pass) = nullptr;
    void (*ReleaseDeviceObjects)(foundation::TBaseObject* quad) = nullptr;
};
void SetQuadMeshRoutines(const TQuadMeshRoutines& routines);
const TQuadMeshRoutines& QuadMeshRoutines();
// The mesh layer's routines.
foundation::TBaseObject* MakeQuadMesh(foundation::TObject* owner);
void DrawQuadMesh(foundation::TBaseObject* quad, TRenderPass& pass);
void ReleaseQuadMesh(foundation::TBaseObject* quad);
inline constexpr TQuadMeshRoutines MeshQuadRoutines{&MakeQuadMesh, &DrawQuadMesh, &ReleaseQuadMesh};

// Filters a shadow cube map with a box kernel on the current context.
class TTextureFilterer : public foundation::TBaseObject {
public:
    foundation::TBaseObject* Quad = nullptr; // owned
    TCubeTexture* WorkCube = nullptr;        // belongs to the textures list
    TShader* Shader = nullptr;               // belongs to the shaders list

    void InitTracking(foundation::TObject* owner) override;
    void Destroy() override;
    // Replaces the faces of `cube` by their values filtered with a box of kernel + 1/2 texels, the
    // angle that 2 kernel + 1 texels span on a cube of twice the size (nothing while it has no
    // device object).
    void FilterCube(int kernel, TCubeTexture* cube);
    void ReleaseDeviceObjects();
};

} // namespace render
