// The GL back end's resources beside the bare GL calls of the same work, interleaved in one run:
//  1. 500,000 vertices of seven lists uploaded by the vertex buffer beside glBufferData of the
//     same bytes (goal: ratio <= 1.3);
//  2. 100 tile pictures of 512 x 512 from JPEG made into textures beside QImage::loadFromData and
//     glTexImage2D (goal <= 1.1; ours also builds the mip chain);
//  3. PickObjectsAt with radius 5 on a 1920 x 1080 pick target beside a bare glReadPixels of the
//     11 x 11 square (goal <= 1.5).
// Each prints ours / peer. Needs an X server: xvfb-run -a env QT_QPA_PLATFORM=xcb LP_NUM_THREADS=0.
#include "render/MeshData.h"
#include "render/RenderContext.h"
#include "render/gl/GLContext.h"
#include "render/gl/GLResources.h"

#include "bench/GLBench.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QOpenGLFunctions_3_3_Core>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

using namespace render;
using namespace render::gl;
using namespace foundation;

namespace {

using Clock = std::chrono::steady_clock;
// Filled while the benchmarks run and printed by main in the order of the names. A benchmark that
// was skipped leaves no entry and so no line in the summary.
std::map<std::string, std::pair<double, double>> results; // ours, peer seconds per iteration

// Takes the summed seconds of each side and divides them by the iteration count: 0.26 s over 20
// iterations is reported as 13 ms. The library may call a benchmark several times while it looks
// for a fitting iteration count; each call overwrites the entry, so the last one stands.
void Report(benchmark::State& state, const std::string& name, double ours, double peer) {
    const double n = static_cast<double>(state.iterations());
    results[name] = {ours / n, peer / n};
    state.counters["ours_ms"] = ours / n * 1e3;
    state.counters["peer_ms"] = peer / n * 1e3;
    state.counters["ratio"] = peer > 0 ? ours / peer : 0;
}

// Tests that the variable is set, not that a server answers. On false the caller must return at
// once, before it creates a context.
bool HaveDisplay(benchmark::State& state) {
    if (std::getenv("DISPLAY")) return true;
    state.SkipWithError("no X display: run under xvfb-run with QT_QPA_PLATFORM=xcb");
    return false;
}

void BM_VertexUpload(benchmark::State& state) {
    if (!HaveDisplay(state)) return;
    TGLContext* c = benchsupport::MakeGLContext(64, 64);
    QOpenGLFunctions_3_3_Core* f = c->F;
    constexpr int n = 500000;
    auto* mesh = TBaseObject::New<TMeshData>(nullptr);
    for (int i = 0; i < n; ++i) {
        // The vertices form a grid 1,000 wide: vertex 1500 lies at x = 0.5, y = 0.001.
        const float x = static_cast<float>(i % 1000) * 0.001f, y = static_cast<float>(i / 1000) * 0.001f;
        mesh->EditVertices()->Add(TVec3s{x, y, 0});
        mesh->EditNormals()->Add(TVec3s{0, 0, 1});
        mesh->EditTexCoords()->Add(TVec3s{x, y, 0});
        mesh->EditTangents()->Add(TVec3s{1, 0, 0});
        mesh->EditBinormals()->Add(TVec3s{0, 1, 0});
        mesh->EditColors()->Add(static_cast<std::int32_t>(0xFF808080u));
        mesh->Origins->Add(TVec3s{0, 0, 0});
    }
    // The peer: the same bytes in one block, sent by glBufferData.
    std::vector<std::uint8_t> bytes;
    // The lists are joined before the timing starts, so the peer's interval holds the upload and
    // not this copying.
    for (TCustomList* l :
         std::initializer_list<TCustomList*>{mesh->Vertices, mesh->Normals, mesh->TexCoords, mesh->Tangents,
                                             mesh->Binormals, mesh->Colors, mesh->Origins})
        bytes.insert(bytes.end(), l->Data, l->Data + static_cast<std::size_t>(l->Count) * l->ItemSize);
    GLuint peer = 0;
    f->glGenBuffers(1, &peer);
    mesh->Buffer->Bind(c); // made once; every iteration sends the data again
    // The library's own time covers both sides together. The split between them comes from these
    // sums, taken from the clock readings inside the loop.
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        auto a = Clock::now();
        // The buffer is marked as changed before each Bind so that there is data to send again.
        mesh->Buffer->MarkChanged();
        mesh->Buffer->Bind(c);
        // GL may queue work and return early. Waiting here charges the upload to this side instead
        // of letting it run into the peer's interval; the peer ends with the same wait.
        f->glFinish();
        auto b = Clock::now();
        f->glBindBuffer(GL_ARRAY_BUFFER, peer);
        f->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes.size()), bytes.data(), GL_STATIC_DRAW);
        f->glBindBuffer(GL_ARRAY_BUFFER, 0);
        f->glFinish();
        auto e = Clock::now();
        ours += std::chrono::duration<double>(b - a).count();
        theirs += std::chrono::duration<double>(e - b).count();
    }
    Report(state, "500,000 vertices of seven lists", ours, theirs);
    // The GL buffer and the mesh are released while the context still exists; the engine is freed
    // last.
    f->glDeleteBuffers(1, &peer);
    FreeObject(mesh);
    CurrentContext = nullptr;
    FreeRenderEngine();
}

void BM_TilePictures(benchmark::State& state) {
    if (!HaveDisplay(state)) return;
    TGLContext* c = benchsupport::MakeGLContext(64, 64);
    QOpenGLFunctions_3_3_Core* f = c->F;
    // 100 different pictures of 512 x 512.
    std::vector<QByteArray> jpegs;
    // The hue and the square positions depend on k, so the pictures differ. Positions are taken
    // modulo 480, which keeps a 32 pixel square inside the 512: for k = 1, i = 13 the x is (481 +
    // 11) % 480 = 12.
    for (int k = 0; k < 100; ++k) {
        QImage image(512, 512, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(k * 3 % 360, 120, 200));
        QPainter p(&image);
        for (int i = 0; i < 40; ++i)
            p.fillRect((i * 37 + k * 11) % 480, (i * 53 + k * 7) % 480, 32, 32,
                       QColor::fromHsv((i * 29) % 360, 200, 150));
        // Painting has to be finished before the image is encoded.
        p.end();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPG", 90);
        jpegs.push_back(bytes);
    }
    double withMips = 0;
    std::vector<T2DTexture*> textures;
    for (int k = 0; k < 100; ++k) {
        auto* t =
            dynamic_cast<T2DTexture*>(TextureResources->CreateTexture("tile" + std::to_string(k) + ".qc3"));
        // The encoded bytes are assigned once, ahead of the timed loop.
        t->GetImageStream()->Assign(std::vector<std::uint8_t>(jpegs[static_cast<std::size_t>(k)].begin(),
                                                              jpegs[static_cast<std::size_t>(k)].end()));
        textures.push_back(t);
    }
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        auto a = Clock::now();
        for (T2DTexture* t : textures) {
            // The texture of the previous iteration is released first, so that creating it is
            // measured every time and not just once.
            t->ReleaseDeviceObject();
            t->EnsureCreated();
        }
        f->glFinish();
        auto b = Clock::now();
        std::vector<GLuint> names(100);
        f->glGenTextures(100, names.data());
        for (int k = 0; k < 100; ++k) {
            QImage image;
            image.loadFromData(jpegs[static_cast<std::size_t>(k)]);
            f->glBindTexture(GL_TEXTURE_2D, names[static_cast<std::size_t>(k)]);
            // A 32-bit QImage stores a pixel as 0xAARRGGBB, which on a little-endian machine lies
            // in memory as B, G, R, A; GL_BGRA with unsigned bytes reads it without a conversion.
            // A row of 512 pixels is 2,048 bytes and needs no padding.
            f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width(), image.height(), 0, GL_BGRA,
                            GL_UNSIGNED_BYTE, image.constBits());
        }
        f->glBindTexture(GL_TEXTURE_2D, 0);
        f->glFinish();
        auto e = Clock::now();
        f->glDeleteTextures(100, names.data());
        // The same with the mip chain that the textures carry.
        f->glGenTextures(100, names.data());
        for (int k = 0; k < 100; ++k) {
            QImage image;
            image.loadFromData(jpegs[static_cast<std::size_t>(k)]);
            f->glBindTexture(GL_TEXTURE_2D, names[static_cast<std::size_t>(k)]);
            f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width(), image.height(), 0, GL_BGRA,
                            GL_UNSIGNED_BYTE, image.constBits());
            // Builds the levels from 512 down to 1, ten in all with the base.
            f->glGenerateMipmap(GL_TEXTURE_2D);
        }
        f->glBindTexture(GL_TEXTURE_2D, 0);
        f->glFinish();
        auto g = Clock::now();
        f->glDeleteTextures(100, names.data());
        ours += std::chrono::duration<double>(b - a).count();
        theirs += std::chrono::duration<double>(e - b).count();
        withMips += std::chrono::duration<double>(g - e).count();
    }
    Report(state, "100 tile pictures of 512x512 from JPEG", ours, theirs);
    // A second entry sets the same time of ours against the peer that also builds mipmaps. It is
    // written directly because Report would replace the counters of the first comparison.
    results["100 tile pictures, peer with glGenerateMipmap"] = {
        ours / static_cast<double>(state.iterations()), withMips / static_cast<double>(state.iterations())};
    CurrentContext = nullptr;
    FreeRenderEngine();
}

void BM_Pick(benchmark::State& state) {
    if (!HaveDisplay(state)) return;
    TGLContext* c = benchsupport::MakeGLContext(1920, 1080);
    QOpenGLFunctions_3_3_Core* f = c->F;
    std::vector<std::unique_ptr<TBaseList>> objects;
    c->BeginPick();
    c->Clear(7, 0xFFFFFFFF, 1.0, 0);
    for (int i = 0; i < 10; ++i) {
        // The pick registration receives a raw pointer. Holding each list through unique_ptr keeps
        // its address fixed while the vector grows.
        objects.push_back(std::make_unique<TBaseList>());
        c->RegisterPickObject(objects.back().get(), false, nullptr);
    }
    c->EndPick();
    GLuint fbo = 0;
    f->glGenFramebuffers(1, &fbo);
    std::vector<std::uint32_t> square(11 * 11);
    double ours = 0, theirs = 0;
    int found = 0;
    for (auto _ : state) {
        auto a = Clock::now();
        // One iteration makes 100 picks, each a pixel further right, so the reported times are for
        // 100 picks.
        for (int i = 0; i < 100; ++i) {
            TBaseList result;
            c->PickObjectsAt(960 + i, 540, 5, &result);
            found += result.Count;
        }
        auto b = Clock::now();
        for (int i = 0; i < 100; ++i) {
            f->glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
            // The peer attaches the pick texture anew for each read, so this setup is part of its
            // time.
            f->glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                      TextureName(c->PickTexture), 0);
            // Radius 5 around x = 960 starts at 955. GL counts rows from the bottom: rows 535 to
            // 545 from the top are rows 534 to 544 from the bottom, and 1080 - 546 = 534.
            f->glReadPixels(955 + i, 1080 - 546, 11, 11, GL_BGRA, GL_UNSIGNED_BYTE, square.data());
        }
        auto e = Clock::now();
        ours += std::chrono::duration<double>(b - a).count();
        theirs += std::chrono::duration<double>(e - b).count();
    }
    // Uses the sum of the result counts, so the picks cannot be dropped as unused.
    benchmark::DoNotOptimize(found);
    Report(state, "PickObjectsAt radius 5 at 1920x1080 (100 picks)", ours, theirs);
    f->glDeleteFramebuffers(1, &fbo);
    CurrentContext = nullptr;
    FreeRenderEngine();
}

// The minimum times make the library run enough iterations for a steady average.
BENCHMARK(BM_VertexUpload)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TilePictures)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Pick)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The keys must match the names stored in results character for character; a name without a
    // match is printed with a goal of 0.0.
    const std::map<std::string, double> goals = {{"500,000 vertices of seven lists", 1.3},
                                                 {"100 tile pictures of 512x512 from JPEG", 1.1},
                                                 {"100 tile pictures, peer with glGenerateMipmap", 1.1},
                                                 {"PickObjectsAt radius 5 at 1920x1080 (100 picks)", 1.5}};
    std::printf("\n");
    for (const auto& [name, r] : results)
        std::printf("%s: ours %.3f ms, peer %.3f ms, ratio %.2f (goal <= %.1f)\n", name.c_str(),
                    r.first * 1e3, r.second * 1e3, r.second > 0 ? r.first / r.second : 0.0,
                    goals.count(name) ? goals.at(name) : 0.0);
    return 0;
}
