// Decoding 1,000 JPEG previews of 256 x 256 into preview bitmaps beside libjpeg-turbo alone on the
// same bytes, alternating round by round.
#include "catalogue/PreviewGen.h"
#include "catalogue/Registration.h"

#include <QColor>
#include <QImage>

#include "BenchSupport.h"

#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int Previews = 1000;
constexpr int Size = 256;

// 1,000 different pictures: gradients with a few sharp bars, as rendered tile previews look.
const std::vector<std::vector<std::uint8_t>>& Jpegs() {
    // Built on the first call and kept until exit, so both benchmarks decode the very same bytes.
    // main calls this before the benchmarks run, which keeps the drawing and encoding out of their
    // times.
    static std::vector<std::vector<std::uint8_t>> jpegs = [] {
        std::vector<std::vector<std::uint8_t>> out;
        for (int i = 0; i < Previews; ++i) {
            QImage image(Size, Size, QImage::Format_RGB888);
            // The dark bars are 4 pixels wide, one every 64 columns, and move left by one column
            // per picture: for i = 10 they cover columns 54 to 57, 118 to 121 and so on. The
            // colour channels wrap at 256, which adds further sharp edges.
            for (int y = 0; y < Size; ++y)
                for (int x = 0; x < Size; ++x)
                    image.setPixelColor(
                        x, y,
                        (x + i) % 64 < 4 ? QColor(20, 20, 20)
                                         : QColor((x * 3 + i) % 256, (y * 2 + i * 7) % 256, (x + y) % 256));
            out.push_back(catalogue::EncodeJpeg(image, 100));
        }
        return out;
    }();
    return jpegs;
}

template <class F>
void Timed(benchmark::State& state, const std::string& name, F&& body) {
    benchsupport::TimedRound(state, name, Previews, std::forward<F>(body));
}

// Through the item layer: a picture item holding the JPEG makes its preview bitmap.
class TBenchItem : public render::TItemInfo2 {
public:
    // With no source and an empty RenderPreview, this item cannot draw a picture itself; what it
    // shows has to come from the bytes put in its preview stream.
    bool HasPreviewSource() override { return false; }
    std::string GetDefaultName() override { return "bench"; }
    void RenderPreview(render::TPreviewImage&) override {}
};

void BM_PreviewBitmap(benchmark::State& state) {
    catalogue::RegisterCatalogueClasses();
    const auto& jpegs = Jpegs();
    // One item serves all the pictures, so making items is not part of the measured work.
    foundation::TOwned<TBenchItem> item(foundation::TBaseObject::New<TBenchItem>(nullptr));
    Timed(state, "TPreviewBitmap", [&] {
        for (const auto& jpeg : jpegs) {
            // The item still holds the preview of the picture before, so that one is dropped
            // before the new bytes go in.
            item->DropPreview();
            item->PreviewStream().Assign(jpeg);
            auto* bitmap = dynamic_cast<catalogue::TPreviewBitmap*>(item->EnsurePreviewBitmap());
            if (!bitmap || bitmap->Width() != Size) state.SkipWithError("decode failed");
            // constBits reads the pixels without detaching; bits() could copy a shared image and
            // add that copy to the time.
            benchmark::DoNotOptimize(bitmap->Image.constBits());
        }
    });
}

// libjpeg-turbo alone: the same bytes into one reused RGB buffer.
void BM_Libjpeg(benchmark::State& state) {
    const auto& jpegs = Jpegs();
    std::vector<std::uint8_t> pixels(Size * Size * 3);
    Timed(state, "libjpeg-turbo", [&] {
        for (const auto& jpeg : jpegs) {
            jpeg_decompress_struct info;
            jpeg_error_mgr error;
            // The error handler has to be set before jpeg_create_decompress, which may already
            // report an error through it.
            info.err = jpeg_std_error(&error);
            jpeg_create_decompress(&info);
            jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
            jpeg_read_header(&info, TRUE);
            // This must stand between these two calls: jpeg_read_header sets the default output
            // colour space, and jpeg_start_decompress fixes the one used.
            info.out_color_space = JCS_RGB;
            jpeg_start_decompress(&info);
            while (info.output_scanline < info.output_height) {
                // Rows lie without padding, 768 bytes each, so row 2 starts at byte 1536.
                // jpeg_read_scanlines advances output_scanline, and that ends the loop.
                JSAMPROW row = pixels.data() + static_cast<std::size_t>(info.output_scanline) * Size * 3;
                jpeg_read_scanlines(&info, &row, 1);
            }
            jpeg_finish_decompress(&info);
            jpeg_destroy_decompress(&info);
            benchmark::DoNotOptimize(pixels.data());
        }
    });
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Jpegs();
    benchsupport::RegisterRounds("TPreviewBitmap", BM_PreviewBitmap, "libjpeg-turbo", BM_Libjpeg);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::size_t bytes = 0;
    for (const auto& jpeg : Jpegs())
        bytes += jpeg.size();
    std::printf("\n%d previews of %d x %d, %zu JPEG bytes\n", Previews, Size, Size, bytes);
    benchsupport::PrintRoundsRatio("TPreviewBitmap", "libjpeg-turbo", "goal at most 1.2");
    return 0;
}
