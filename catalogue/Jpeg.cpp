// JPEG coding of previews through libjpeg-turbo. libjpeg reports fatal errors through a callback
// that must not return: it jumps back to the set-up point, where only plain data is alive.
#include "catalogue/PreviewGen.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace catalogue {

namespace {
struct TJpegError {
    jpeg_error_mgr Manager;
    std::jmp_buf Jump;
};

void OnJpegError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<TJpegError*>(info->err)->Jump, 1);
}

void OnJpegMessage(j_common_ptr, int) {}

// Decodes into a caller-made buffer: answers false on any error. Only plain data lives between the
// setjmp and a jump back to it.
bool ReadHeader(jpeg_decompress_struct* info, const std::uint8_t* data, std::size_t size) {
    jpeg_mem_src(info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK) return false;
    info->out_color_space = JCS_RGB;
    return true;
}

// Pixel counts that a preview never exceeds (a header announcing more is refused before any memory
// is taken for it).
constexpr unsigned MaxJpegSide = 16384;
constexpr unsigned long long MaxJpegPixels = 64ull * 1024 * 1024;
} // namespace

QImage DecodeJpeg(const std::uint8_t* data, std::size_t size) {
    if (!data || size < 4) return {};
    jpeg_decompress_struct info;
    TJpegError error;
    info.err = jpeg_std_error(&error.Manager);
    error.Manager.error_exit = OnJpegError;
    error.Manager.emit_message = OnJpegMessage;
    QImage* image = new QImage();
    if (setjmp(error.Jump)) {
        jpeg_destroy_decompress(&info);
        delete image;
        return {};
    }
    jpeg_create_decompress(&info);
    if (!ReadHeader(&info, data, size) || info.image_width == 0 || info.image_height == 0 ||
        info.image_width > MaxJpegSide || info.image_height > MaxJpegSide ||
        static_cast<unsigned long long>(info.image_width) * info.image_height > MaxJpegPixels) {
        jpeg_destroy_decompress(&info);
        delete image;
        return {};
    }
    jpeg_start_decompress(&info);
    *image = QImage(static_cast<int>(info.output_width), static_cast<int>(info.output_height),
                    QImage::Format_RGB888);
    if (image->isNull() || info.output_components != 3) {
        jpeg_destroy_decompress(&info);
        delete image;
        return {};
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image->scanLine(static_cast<int>(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    QImage result = std::move(*image);
    delete image;
    return result;
}

std::vector<std::uint8_t> EncodeJpeg(const QImage& source, int quality) {
    if (source.isNull()) return {};
    // 32-bit pictures go in as they lie in memory (B, G, R, X on this byte order): no copy. They are
    // read through a view of the caller's pixels, not a copy of the image: a copy of a QImage that a
    // painter draws on is a deep one (a whole page's pixels).
    const bool direct = Q_BYTE_ORDER == Q_LITTLE_ENDIAN &&
                        (source.format() == QImage::Format_RGB32 || source.format() == QImage::Format_ARGB32);
    QImage* rgb = direct ? new QImage(source.constBits(), source.width(), source.height(),
                                      source.bytesPerLine(), source.format())
                         : new QImage(source.convertToFormat(QImage::Format_RGB888));
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    jpeg_compress_struct info;
    TJpegError error;
    info.err = jpeg_std_error(&error.Manager);
    error.Manager.error_exit = OnJpegError;
    error.Manager.emit_message = OnJpegMessage;
    if (setjmp(error.Jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        delete rgb;
        return {};
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &length);
    info.image_width = static_cast<JDIMENSION>(rgb->width());
    info.image_height = static_cast<JDIMENSION>(rgb->height());
    info.input_components = direct ? 4 : 3;
    info.in_color_space = direct ? JCS_EXT_BGRX : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    for (int i = 0; i < info.num_components; ++i) {
        info.comp_info[i].h_samp_factor = 1;
        info.comp_info[i].v_samp_factor = 1;
    }
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb->constScanLine(static_cast<int>(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<std::uint8_t> bytes(buffer, buffer + length);
    std::free(buffer);
    delete rgb;
    return bytes;
}

} // namespace catalogue
