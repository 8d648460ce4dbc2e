/*
 * Converts between PNG bytes and RgbaImage through two different libpng interfaces. decode_png
 * uses the simplified png_image calls, which report failure by return value. encode_png uses the
 * row-writing calls, which report through callbacks: on_write collects the output, and
 * on_write_error records the message and jumps back into encode_png. Both functions hand failures
 * to the caller as an Error.
 */
#include "browser/png.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <limits>
#include <memory>

namespace zuvo {

namespace {

// Shared by the callbacks and encode_png: libpng carries one pointer to it for output and one for
// errors.
struct WriteState {
    std::string out;
    std::string error;
};

void on_write(png_structp png, png_bytep data, png_size_t length)
{
    auto* state = static_cast<WriteState*>(png_get_io_ptr(png));
    state->out.append(reinterpret_cast<const char*>(data), length);
}

// The output goes to a string in memory, so there is nothing to flush.
void on_flush(png_structp) { }

void on_write_error(png_structp png, png_const_charp message)
{
    auto* state = static_cast<WriteState*>(png_get_error_ptr(png));
    // The message is copied before the jump, since libpng may have built it in a buffer on the
    // stack that the jump discards. An error handler must not return to libpng.
    state->error = message ? message : "unknown error";
    png_longjmp(png, 1);
}

void on_write_warning(png_structp, png_const_charp) { }

} // namespace

Result<RgbaImage> decode_png(std::string_view bytes, std::uint64_t max_pixels)
{
    png_image image;
    // libpng wants the struct zeroed and its version set before the first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        std::string message = image.message;
        png_image_free(&image);
        return Error { message };
    }
    // Widened before multiplying: 65536 x 65536 would wrap to 0 in 32 bits and pass the limit.
    if (std::uint64_t(image.width) * image.height > max_pixels) {
        png_image_free(&image);
        return Error { "image is too large" };
    }
    // Set after the header is read, because that step fills in the file's own format, and before
    // PNG_IMAGE_SIZE, which computes the buffer from it.
    image.format = PNG_FORMAT_RGBA;
    RgbaImage decoded;
    decoded.width = image.width;
    decoded.height = image.height;
    const auto size = PNG_IMAGE_SIZE(image);
    decoded.rgba.resize(size);
    // A row stride of 0 means rows without gaps. On success this call also releases libpng's read
    // state, so no png_image_free follows.
    if (!png_image_finish_read(&image, nullptr, decoded.rgba.data(), 0, nullptr)) {
        std::string message = image.message;
        png_image_free(&image);
        return Error { message };
    }
    return decoded;
}

Result<std::string> encode_png(const RgbaImage& image)
{
    if (image.width == 0 || image.height == 0)
        return Error { "image is empty" };
    // The row loop below trusts this: a 2 x 3 image must bring exactly 24 bytes, or the row
    // pointers would run past the data.
    if (image.rgba.size() != std::size_t(image.width) * image.height * 4)
        return Error { "image data does not match its size" };
    if (image.width > PNG_UINT_31_MAX || image.height > PNG_UINT_31_MAX)
        return Error { "image is too large" };

    // On the heap: libpng's errors return through longjmp, after which locals that changed
    // since setjmp may not be read.
    auto state = std::make_unique<WriteState>();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, state.get(), on_write_error, on_write_warning);
    if (!png)
        return Error { "could not start the PNG encoder" };
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return Error { "could not start the PNG encoder" };
    }
    // Errors in the libpng calls below come back here with a non-zero value. The setjmp must come
    // before them and in this function, which is still running when the jump happens.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return Error { state->error };
    }
    png_set_write_fn(png, state.get(), on_write, on_flush);
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_write_info(png, info);
    const std::size_t stride = std::size_t(image.width) * 4;
    for (std::uint32_t y = 0; y < image.height; ++y)
        png_write_row(png, const_cast<png_bytep>(image.rgba.data() + stride * y));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::move(state->out);
}

} // namespace zuvo
