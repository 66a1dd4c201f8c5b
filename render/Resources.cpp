#include "render/Resources.h"

#include "render/RenderContext.h"
#include "render/RenderPass.h"
#include "render/RenderServices.h"
#include "render/Shaders.h"

#include "foundation/Clusters.h"
#include "foundation/ConfinedPath.h"
#include "foundation/FileResource.h"
#include "foundation/JournalHooks.h"
#include "foundation/LogSink.h"
#include "foundation/OsPath.h"
#include "foundation/ValueCodec.h"
#include "foundation/VirtualFS.h"
#include "platform/ProgramFolder.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace render {

using namespace foundation;
namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// TRes

void TRes::InitTracking(TObject* owner) {
    TBaseObject::InitTracking(owner);
    Tracked = false;
}

void TRes::Destroy() {
    ReleaseDeviceObject();
    if (!FreedByList)
        if (TBaseList* list = Owner ? Owner->AsBaseList() : nullptr) list->Extract(this);
    TBaseObject::Destroy();
}

void TRes::EnsureCreated() {
    if (Created || CreateFailed) return;
    Created = CreateDeviceObject();
    if (!Created) CreateFailed = true;
}

void TRes::ReleaseDeviceObject() {
    if (Created) {
        DestroyDeviceObject();
        Created = false;
        DeviceObjectReleased();
    }
    CreateFailed = false;
}

void TCommonList::InitTracking(TObject* owner) {
    TBaseList::InitTracking(owner);
    Tracked = false;
}

// ---------------------------------------------------------------------------------------------
// TResourcesList

void TResourcesList::BeforeFree(TObject* item) {
    if (auto* res = dynamic_cast<TRes*>(item)) res->FreedByList = true;
    TCommonList::BeforeFree(item);
}

int TResourcesList::IndexOfName(const std::string& name) const {
    for (int i = Count - 1; i >= 0; --i)
        if (auto* res = dynamic_cast<TRes*>(Items[i]); res && res->Name == name) return i;
    return -1;
}

void TResourcesList::ReleaseDeviceObjects() {
    for (int i = 0; i < Count; ++i)
        if (auto* res = dynamic_cast<TRes*>(Items[i])) res->ReleaseDeviceObject();
}

namespace {

bool IsFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool LoadFile(const fs::path& path, TMemoryStream& stream) {
    try {
        stream.LoadFromFile(path);
        stream.SetPosition(0);
        return true;
    } catch (const std::exception& e) {
        FoundationLog(LogCategoryError,
                      "Resource file cannot be read: " + path.string() + " (" + e.what() + ")", true);
        return false;
    }
}

void LogRefusal(const std::string& name, const std::string& why) {
    FoundationLog(LogCategoryError,
                  "Resource file name from a loaded file not followed (" + why + "): " + name, true);
}

// The file part of a name with either separator.
std::string BareFileName(const std::string& name) {
    std::size_t cut = name.find_last_of("\\/:");
    return cut == std::string::npos ? name : name.substr(cut + 1);
}

// Whether a name is absolute: a drive name, or a root.
bool IsAbsoluteName(const std::string& name) {
    return name.find(':') != std::string::npos || (!name.empty() && (name[0] == '/' || name[0] == '\\'));
}

// Whether an existing file lies inside one of the folders a name from a file may reach.
bool InsideAllowedFolders(const fs::path& file) {
    std::vector<fs::path> roots = FileResourceRoots();
    roots.push_back(platform::ProgramFolder());
    std::error_code ec;
    fs::path real = fs::weakly_canonical(file, ec);
    if (ec) return false;
    for (const fs::path& root : roots) {
        if (root.empty()) continue;
        fs::path realRoot = fs::weakly_canonical(root, ec);
        if (ec) continue;
        fs::path rel = real.lexically_relative(realRoot);
        if (rel.empty() || *rel.begin() == "..") continue;
        // The path below the root must not pass through a link (ConfinePath's rule).
        if (ConfinePath(realRoot, rel.generic_string())) return true;
    }
    return false;
}

// The file `name` directly in `folder`, or, with subfolders, anywhere below it (depth first). A
// link to a folder is never followed: a link loop would recurse forever.
bool SearchFolder(const fs::path& folder, const std::string& name, bool confined, bool subfolders,
                  fs::path& hit) {
    std::optional<fs::path> candidate;
    if (confined)
        candidate = ConfinePath(folder, name);
    else
        candidate = ResolvePathCI(folder, name);
    if (candidate && IsFile(*candidate)) {
        hit = *candidate;
        return true;
    }
    if (!subfolders) return false;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    if (ec) return false;
    std::vector<fs::path> children;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::directory_entry& entry = *it;
        std::error_code e2;
        if (entry.is_symlink(e2)) continue;
        if (entry.is_directory(e2)) children.push_back(entry.path());
    }
    std::sort(children.begin(), children.end());
    for (const fs::path& child : children)
        if (SearchFolder(child, name, confined, true, hit)) return true;
    return false;
}

std::string UpperResourceName(const std::string& name) {
    std::string base = BareFileName(name);
    std::size_t dot = base.find_last_of('.');
    if (dot != std::string::npos) base.erase(dot);
    for (char& c : base)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return base;
}

} // namespace

bool FindProgramResourceFile(const std::string& name, TMemoryStream& stream) {
    std::string upper = UpperResourceName(name);
    if (upper.empty()) return false;
    TVirtualFile* file = nullptr;
    if (!ResourcesDirectory()->FindFileDeep(upper, file) || !file) return false;
    TMemoryStream content;
    file->SaveToStream(content);
    std::vector<std::uint8_t> bytes = content.Bytes();
    stream.Assign(std::move(bytes));
    stream.SetPosition(0);
    return true;
}

bool TResourcesList::FindResourceFile(const std::string& name, TMemoryStream& stream, bool nameFromFile) {
    if (name.empty()) return false;
    std::string lookup = name;
    // 1. An absolute name.
    if (IsAbsoluteName(name)) {
        bool drive = name.find(':') != std::string::npos;
        if (!drive) {
            fs::path path = FormatPathToOs(name);
            if (IsFile(path)) {
                if (!nameFromFile || InsideAllowedFolders(path)) return LoadFile(path, stream);
                LogRefusal(name, "outside the program's and the project's folders");
            }
        }
        lookup = BareFileName(name);
        if (lookup.empty()) return false;
    } else if (nameFromFile) {
        std::string error;
        if (!IsConfinedRelativePath(lookup, &error)) {
            LogRefusal(name, error.empty() ? "not a confined relative path" : error);
            return false;
        }
    }
    // 2. and 3. The folders.
    fs::path base = FormatPathToOs(BaseFolder);
    fs::path hit;
    if (Folders.empty()) {
        if (!BaseFolder.empty() && SearchFolder(base, lookup, nameFromFile, false, hit))
            return LoadFile(hit, stream);
    } else {
        for (const TFolder& folder : Folders) {
            fs::path dir = folder.Path.empty() ? base : ResolvePathCI(base, folder.Path);
            if (dir.empty()) continue;
            if (SearchFolder(dir, lookup, nameFromFile, folder.WithSubfolders, hit))
                return LoadFile(hit, stream);
        }
    }
    // 4. The program's resources.
    return FindProgramResourceFile(lookup, stream);
}

// ---------------------------------------------------------------------------------------------
// Textures

void TTexture::WriteTextureRecords(TClusterWriteContext& context) {
    WriteObjectIDRecord(context, this);
    TClusterWriter& w = *context.Writer;
    w.WriteByte(tagTextureMipFilter, MipFilter);
    w.WriteByte(tagTextureMinFilter, MinFilter);
    w.WriteByte(tagTextureMagFilter, MagFilter);
    w.WriteInteger(tagTextureStage, Stage);
    w.WriteByte(tagTextureFormat, Format);
}

void TTexture::Write(TClusterWriteContext& context) {
    if (WritesOwnRecords(context, this)) WriteTextureRecords(context);
    EndObjectWrite(context, this);
}

int TTexture::ReadRecord(TClusterReadContext& context) {
    if (ReadObjectIDRecord(context, this)) return rrHandled;
    TClusterReader& r = *context.Reader;
    switch (r.Tag()) {
    case tagTextureMipFilter: MipFilter = r.GetByte(); return rrHandled;
    case tagTextureMinFilter: MinFilter = r.GetByte(); return rrHandled;
    case tagTextureMagFilter: MagFilter = r.GetByte(); return rrHandled;
    case tagTextureStage: Stage = r.GetInteger(); return rrHandled;
    case tagTextureFormat: Format = r.GetByte(); return rrHandled;
    }
    return rrNotMine;
}

TChildAnswer TTexture::CreateChild(TClusterReadContext&, std::uint32_t, const std::string&,
                                   const std::string&, std::uint32_t) {
    return nullptr;
}

void TTexture::BindToStage(TRenderContext* context, int stage, TShader*) {
    Stage = stage;
    EnsureCreated();
    if (!context) return;
    if (Created) {
        context->SetTexture(stage, this);
        ApplySamplerStates(context);
    } else {
        context->SetTexture(stage, nullptr);
    }
}

void TTexture::Bind(TRenderContext* context) {
    BindToStage(context, Stage, nullptr);
}

void TTexture::Unbind(TRenderContext* context) {
    if (context) context->SetTexture(Stage, nullptr);
}

void TTexture::ContentChanged() {
    static std::uint64_t lastStamp = 0;
    ContentStamp = ++lastStamp;
}

void TTexture::SetFormat(std::uint8_t format) {
    if (format == Format) return;
    ReleaseDeviceObject();
    Format = format;
}

void TTexture::SetMipLevels(std::int32_t count) {
    if (count == MipLevels) return;
    ReleaseDeviceObject();
    MipLevels = count;
}

bool IsDecodableImage(const std::vector<std::uint8_t>& b, const std::string& name) {
    auto starts = [&](std::initializer_list<std::uint8_t> sig) {
        if (b.size() < sig.size()) return false;
        return std::equal(sig.begin(), sig.end(), b.begin());
    };
    if (starts({0xFF, 0xD8, 0xFF})) return true;                            // JPEG
    if (starts({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return true; // PNG
    if (starts({'B', 'M'}) && b.size() >= 26) return true;                  // BMP
    if (starts({'G', 'I', 'F', '8'}) && b.size() >= 6) return true;         // GIF87a / GIF89a
    std::string lower = BareFileName(name);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return b.size() >= 18 && lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".tga") == 0;
}

TMemoryStream* T2DTexture::GetImageStream() {
    if (!ImageStream) ImageStream = std::make_unique<TMemoryStream>();
    return ImageStream.get();
}

void T2DTexture::KeepImageBytes(std::vector<std::uint8_t> bytes) {
    if (bytes.empty() || IsDecodableImage(bytes, Name)) {
        GetImageStream()->Assign(std::move(bytes));
        ImageStream->SetPosition(0);
    } else {
        GetImageStream()->Clear();
        CreateFailed = true;
    }
}

TMemoryStream* T2DTexture::LoadImage() {
    TMemoryStream* stream = GetImageStream();
    if (stream->Size() == 0) {
        auto* list = dynamic_cast<TResourcesList*>(Owner);
        TMemoryStream found;
        if (list && list->FindResourceFile(Name, found, NameFromFile)) {
            KeepImageBytes(found.Bytes());
        } else {
            CreateFailed = true;
        }
    }
    stream->SetPosition(0);
    return stream;
}

void T2DTexture::Reload() {
    if (!CreateFailed) LoadImage();
}

void T2DTexture::SetWidth(std::int32_t width) {
    if (width == Width) return;
    JournalChanged(this);
    Width = width;
}

void T2DTexture::SetHeight(std::int32_t height) {
    if (height == Height) return;
    JournalChanged(this);
    Height = height;
}

void T2DTexture::Write(TClusterWriteContext& context) {
    if (WritesOwnRecords(context, this)) {
        TClusterWriter& w = *context.Writer;
        w.WriteInteger(tagTextureWidth, Width);
        w.WriteInteger(tagTextureHeight, Height);
        if (ImageStream && ImageStream->Size() > 0)
            w.WriteBuffer(tagTextureImage, ImageStream->Memory(),
                          static_cast<std::size_t>(ImageStream->Size()));
        WriteTextureRecords(context);
    }
    EndObjectWrite(context, this);
}

int T2DTexture::ReadRecord(TClusterReadContext& context) {
    TClusterReader& r = *context.Reader;
    switch (r.Tag()) {
    case tagTextureWidth: Width = r.GetInteger(); return rrHandled;
    case tagTextureHeight: Height = r.GetInteger(); return rrHandled;
    case tagTextureImage: KeepImageBytes(r.ReadBytes()); return rrHandled;
    case tagTextureImageBlob: {
        std::vector<std::uint8_t> raw = r.ReadBytes();
        std::string plain =
            DecodeValue(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
        KeepImageBytes(std::vector<std::uint8_t>(plain.begin(), plain.end()));
        return rrHandled;
    }
    }
    return TTexture::ReadRecord(context);
}

void TSizedTexture::SetWidth(std::int32_t width) {
    if (width == Width) return;
    ReleaseDeviceObject();
    Width = width;
}

void TSizedTexture::SetHeight(std::int32_t height) {
    if (height == Height) return;
    ReleaseDeviceObject();
    Height = height;
}

void TSizedTexture::EnsureSize(std::int32_t width, std::int32_t height) {
    if (width > Width) SetWidth(width);
    if (height > Height) SetHeight(height);
}

void TSizedTexture::Write(TClusterWriteContext& context) {
    if (WritesOwnRecords(context, this)) {
        context.Writer->WriteInteger(tagTextureWidth, Width);
        context.Writer->WriteInteger(tagTextureHeight, Height);
        WriteTextureRecords(context);
    }
    EndObjectWrite(context, this);
}

int TSizedTexture::ReadRecord(TClusterReadContext& context) {
    TClusterReader& r = *context.Reader;
    switch (r.Tag()) {
    case tagTextureWidth: SetWidth(r.GetInteger()); return rrHandled;
    case tagTextureHeight: SetHeight(r.GetInteger()); return rrHandled;
    }
    return TTexture::ReadRecord(context);
}

void T3DTexture::SetDepth(std::int32_t depth) {
    if (depth == Depth) return;
    ReleaseDeviceObject();
    Depth = depth;
}

void T3DTexture::Write(TClusterWriteContext& context) {
    if (WritesOwnRecords(context, this)) {
        context.Writer->WriteInteger(tagTextureDepth, Depth);
        context.Writer->WriteInteger(tagTextureWidth, Width);
        context.Writer->WriteInteger(tagTextureHeight, Height);
        WriteTextureRecords(context);
    }
    EndObjectWrite(context, this);
}

int T3DTexture::ReadRecord(TClusterReadContext& context) {
    if (context.Reader->Tag() == tagTextureDepth) {
        SetDepth(context.Reader->GetInteger());
        return rrHandled;
    }
    return TSizedTexture::ReadRecord(context);
}

void TRenderSurface::EnsureSize(std::int32_t width, std::int32_t height, std::uint8_t option) {
    bool changed = false;
    if (width > Width) Width = width, changed = true;
    if (height > Height) Height = height, changed = true;
    if (option != Option) Option = option, changed = true;
    if (changed) ReleaseDeviceObject();
}

// ---------------------------------------------------------------------------------------------
// Lists

void TTexturesList::SaveAll(const std::string& prefix) {
    for (int i = 0; i < Count; ++i)
        if (auto* t = dynamic_cast<TTexture*>(Items[i]); t && t->Created)
            t->SaveToFile(prefix + t->Name + ".jpg");
}

TTexture* TTexturesList::FindTexture(const std::string& name) const {
    int i = IndexOfName(name);
    return i >= 0 ? dynamic_cast<TTexture*>(Items[i]) : nullptr;
}

TTexture* TTexturesList::GetTexture(const std::string& name) {
    if (TTexture* t = FindTexture(name)) return t;
    return CreateTexture(name);
}

T2DFont* TFontsList::GetFont(const std::string& name, int height, std::uint32_t style) {
    for (int i = Count - 1; i >= 0; --i)
        if (auto* f = dynamic_cast<T2DFont*>(Items[i]);
            f && f->Height == height && f->Style == style && f->Name == name)
            return f;
    return CreateFont(name, height, style);
}

TTextRotation TextRotation(double dx, double dy) {
    const double length = std::sqrt(dx * dx + dy * dy);
    if (!(length > 0) || !std::isfinite(length)) return {};
    dx /= length, dy /= length;
    if (dx > 0) return {dx, dy, -dy, dx};
    if (dx < 0) return {-dx, -dy, dy, -dx};
    if (dy > 0) return {0, 1, -1, 0};
    return {0, -1, 1, 0};
}

// ---------------------------------------------------------------------------------------------
// The resource manager

void TResourceManager::InitTracking(TObject* owner) {
    TBaseObject::InitTracking(owner);
    Tracked = false;
}

TResourceManager* TResourceManager::Make(TObject* owner, const TListClasses& classes) {
    TResourceManager* m = TBaseObject::New<TResourceManager>(owner);
    try {
        m->Textures = dynamic_cast<TTexturesList*>(classes.Textures->Create(m));
        m->Shaders = dynamic_cast<TShadersList*>(classes.Shaders->Create(m));
        m->Buffers = dynamic_cast<TBuffersList*>(classes.Buffers->Create(m));
        m->Fonts = dynamic_cast<TFontsList*>(classes.Fonts->Create(m));
        m->Surfaces = dynamic_cast<TSurfacesList*>(classes.Surfaces->Create(m));
        if (!m->Textures || !m->Shaders || !m->Buffers || !m->Fonts || !m->Surfaces)
            throw Exception("Resource list of the wrong class");
        m->Textures->AddResource<TNoTexture>("no texture");
        m->Shaders->AddResource<TNoShader>("no shader");
    } catch (...) {
        FreeObject(m);
        throw;
    }
    return m;
}

void TResourceManager::Destroy() {
    FreeAndNil(Fonts);
    FreeAndNil(Surfaces);
    FreeAndNil(Buffers);
    FreeAndNil(Shaders);
    FreeAndNil(Textures);
    TBaseObject::Destroy();
}

void TResourceManager::ReleaseDeviceObjects() {
    if (Textures) Textures->ReleaseDeviceObjects();
    if (Shaders) Shaders->ReleaseDeviceObjects();
    if (Buffers) Buffers->ReleaseDeviceObjects();
    if (Surfaces) Surfaces->ReleaseDeviceObjects();
    if (Fonts) Fonts->ReleaseDeviceObjects();
}

// ---------------------------------------------------------------------------------------------
// Cube faces and the filter

void MakeCubeFaceMatrix(int face, TMat4s& m) {
    static const float rows[6][4][4] = {
        {{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}},
        {{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 0, 1}},
        {{1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}},
        {{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {0, 0, 0, 1}},
        {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}},
        {{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}},
    };
    int f = face >= 0 && face < 5 ? face : 5;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            m[j][i] = rows[f][i][j];
}

namespace {
TQuadMeshRoutines quadRoutines = MeshQuadRoutines;
}

void SetQuadMeshRoutines(const TQuadMeshRoutines& routines) {
    quadRoutines = routines;
}

const TQuadMeshRoutines& QuadMeshRoutines() {
    return quadRoutines;
}

void TTextureFilterer::InitTracking(TObject* owner) {
    TBaseObject::InitTracking(owner);
    Tracked = false;
}

void TTextureFilterer::Destroy() {
    ReleaseDeviceObjects();
    FreeAndNil(Quad);
    TBaseObject::Destroy();
}

void TTextureFilterer::ReleaseDeviceObjects() {
    if (Quad && quadRoutines.ReleaseDeviceObjects) quadRoutines.ReleaseDeviceObjects(Quad);
    if (WorkCube && TextureResources && TextureResources->IndexOf(WorkCube) >= 0)
        WorkCube->ReleaseDeviceObject();
}

namespace {

// The taps of the filter along one axis: first the weight of the filtered texel itself (in y),
// then each pair of taps mirrored about it as (distance in texel steps, weight); the weights sum
// to 1. The box of kernel + 1/2 texels centres on the texel; it covers a part of the farthest ones
// it reaches. Two neighbours on one side are read as one tap through the cube's linear filtering,
// the tap falling between them by their weights.
std::vector<TVec4s> CubeFilterTaps(int kernel) {
    const double reach = (2.0 * kernel + 1.0) / 4.0; // half the box
    auto covered = [reach](int t) { return std::clamp(std::min(t + 0.5, reach) - (t - 0.5), 0.0, 1.0); };
    const double total = 2.0 * reach;
    std::vector<TVec4s> taps{{0, static_cast<float>(std::min(1.0, total) / total), 0, 0}};
    for (int t = 1; covered(t) > 0; t += 2) {
        const double near = covered(t), far = covered(t + 1);
        taps.push_back(
            {static_cast<float>(t + far / (near + far)), static_cast<float>((near + far) / total), 0, 0});
    }
    return taps;
}

// The filter source: the program resource, or with file overrides on, "cubeshadowfilter.sh" in
// the program folder; every "KERNEL" replaced by the kernel and every "TAPS" by the number of its
// taps (`CubeFilterTaps`), in decimal.
std::string CubeFilterSource(int kernel) {
    std::string text;
    fs::path file = platform::ProgramFolder() / "cubeshadowfilter.sh";
    TMemoryStream stream;
    if (ShaderFileOverrides && IsFile(file) && LoadFile(file, stream)) {
        text.assign(stream.Bytes().begin(), stream.Bytes().end());
    } else if (FindProgramResourceFile("CUBESHADOWFILTER", stream)) {
        text.assign(stream.Bytes().begin(), stream.Bytes().end());
    }
    const std::pair<std::string, std::string> keys[] = {
        {"KERNEL", std::to_string(kernel)}, {"TAPS", std::to_string(CubeFilterTaps(kernel).size())}};
    for (const auto& [key, value] : keys)
        for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
            text.replace(at, key.size(), value);
    return text;
}

// Registers (or refills) the memory file "CubeFilter" under Resources\SHADERS.
void RegisterCubeFilterSource(const std::string& text) {
    TVirtualDirectory* shaders = nullptr;
    TVirtualDirectory* resources = ResourcesDirectory();
    if (!resources->GetSubdirectories()->FindDirectory("SHADERS", shaders))
        shaders = resources->GetSubdirectories()->AddDirectory<TResourcesDirectory>("SHADERS");
    if (!shaders) return;
    TVirtualFile* file = nullptr;
    if (!shaders->FindFile("CubeFilter", file)) file = shaders->AddFile<TMemoryFile>("CubeFilter");
    if (auto* memory = dynamic_cast<TMemoryFile*>(file)) {
        TMemoryStream* s = memory->GetStream();
        s->Assign(std::vector<std::uint8_t>(text.begin(), text.end()));
        s->SetPosition(0);
    }
}

} // namespace

void TTextureFilterer::FilterCube(int kernel, TCubeTexture* source) {
    TRenderContext* context = CurrentContext;
    if (!source || !source->Created || !context || !ShaderResources || !TextureResources) return;
    // 1. The shader.
    std::string macros = "KERNEL=" + std::to_string(kernel) + ";";
    Shader = ShaderResources->FindShader("CubeFilter", macros);
    if (!Shader) {
        RegisterCubeFilterSource(CubeFilterSource(kernel));
        Shader = ShaderResources->CreateShader("CubeFilter", macros);
    }
    // 2. The quad.
    if (!Quad && quadRoutines.Make) Quad = quadRoutines.Make(this);
    // 3. Keep the targets.
    TRenderTarget* colour = TBaseObject::New<TRenderTarget>(nullptr);
    TRenderTarget* depth = TBaseObject::New<TRenderTarget>(nullptr);
    TRenderPass pass;
    bool stateSaved = false, passMade = false;
    TRect savedRect = context->ViewportRect;
    float savedMinZ = context->MinZ, savedMaxZ = context->MaxZ;
    TMat4d savedCamera = context->CameraMatrix;
    auto restore = [&] {
        if (stateSaved) {
            // Through the context, so that it no longer takes the filter for its current shader:
            // a later draw that restores "the shader that was current" must not bind it again.
            context->SetShader(nullptr);
            context->PopMatrix(mtProjection);
            context->PopMatrix(mtModelView);
            context->PopState();
        }
        if (passMade) FreeRenderPass(pass);
        context->SetRenderTargetSurface(0, *colour);
        context->SetDepthStencilSurface(*depth);
        context->SetCameraMatrix(savedCamera);
        context->SetViewportRect(savedRect, false, savedMinZ, savedMaxZ);
        colour->Release();
        depth->Release();
        FreeObject(colour);
        FreeObject(depth);
    };
    try {
        context->GetRenderTarget(0, *colour);
        context->GetDepthStencil(*depth);
        context->SetDepthStencil(nullptr);
        // 4. The work cube.
        if (WorkCube && TextureResources->IndexOf(WorkCube) < 0) WorkCube = nullptr;
        if (!WorkCube) {
            WorkCube = TextureResources->CreateCubeTexture("CubeFilterWork", source->Width, source->Height,
                                                           source->Format);
        } else {
            WorkCube->SetWidth(source->Width);
            WorkCube->SetHeight(source->Height);
        }
        // The work cube holds the rows' means between the two halves of the filter: one level
        // like the source's.
        if (WorkCube) WorkCube->SetMipLevels(source->MipLevels);
        // 5. The pass record.
        InitRenderPass(pass, ProjectScene, context, 0);
        passMade = true;
        pass.FlagBit9 = true;
        // 6. The state.
        context->PushState();
        context->PushMatrix(mtModelView);
        context->PushMatrix(mtProjection);
        stateSaved = true;
        context->Idle();
        context->SetCullMode(0);
        context->SetDepthTest(false);
        context->SetColorWriteEnable(-1);
        context->SetLighting(false);
        context->SetStencilEnabled(false);
        context->SetAlphaBlend(false);
        context->SetClipPlaneEnabled(0, false);
        context->SetOrthoOffCenter(-1, 1, -1, 1, 0, 1);
        context->SetIdentityMatrix(mtModelView);
        context->SetShader(Shader);
        // A uniform may be declared by both stages: each has its own location.
        auto locate = [&](const char* name, int& other) {
            other = -1;
            return UniformLocator ? UniformLocator(Shader, name, other) : -1;
        };
        int faceMatrix2, axis2, taps2;
        const int faceMatrix = locate("g_FaceMatrix", faceMatrix2);
        const int axis = locate("axis", axis2);
        const int taps = locate("taps", taps2);
        context->SetCameraMatrix(IdentityMat4d);
        // 7. The box is separable: the rows of every face into the work cube, then the columns of
        // the work cube back into the source's faces.
        const float step = source->Width > 0 ? 1.0f / static_cast<float>(source->Width) : 0.0f;
        const std::vector<TVec4s> weights = CubeFilterTaps(kernel);
        auto filterFaces = [&](TCubeTexture* from, TCubeTexture* into, const TVec2s& along) {
            for (int i : {axis, axis2})
                if (i >= 0) ShaderResources->SetVec2(context, Shader, along, i);
            for (int i : {taps, taps2})
                if (i >= 0)
                    ShaderResources->SetVec4Array(context, Shader, static_cast<int>(weights.size()),
                                                  weights.data(), i);
            from->BindToStage(context, 0, Shader);
            for (int face = 0; face < 6; ++face) {
                if (faceMatrix >= 0) {
                    TMat4s m;
                    MakeCubeFaceMatrix(face, m);
                    m = Mat4sTranspose(m);
                    ShaderResources->SetMat4(context, Shader, m, faceMatrix);
                    if (faceMatrix2 >= 0) ShaderResources->SetMat4(context, Shader, m, faceMatrix2);
                }
                TRenderTarget faceTarget;
                if (into->GetFaceSurface(face, faceTarget)) {
                    context->SetRenderTargetSurface(0, faceTarget);
                    context->BeginScene();
                    if (Quad && quadRoutines.Draw) quadRoutines.Draw(Quad, pass);
                    context->EndScene(true);
                }
            }
            from->Unbind(context);
        };
        if (WorkCube) {
            filterFaces(source, WorkCube, {step, 0});
            if (WorkCube->Created) filterFaces(WorkCube, source, {0, step});
        }
    } catch (...) {
        restore();
        throw;
    }
    // 8. Restore.
    restore();
}

} // namespace render
