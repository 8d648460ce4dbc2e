/*
 * Builds image files in memory for tests, as byte strings. PNG and WebP samples start from one
 * filled pixel buffer and JPEG from a single repeated row, each handed to its encoder library. ICO
 * and the bare PNG header are laid out byte by byte, because their exact fields matter; the
 * little-endian writers serve ICO, the big-endian one PNG. An ICO embeds the output of the PNG
 * sample function as one of its images. Nothing is shared between calls, so the same arguments
 * describe the same picture.
 */
#include "support/icon_samples.h"

#include "browser/png.h"

#include <glib.h>
#include <jpeglib.h>
#include <webp/encode.h>

#include <cstdio>
#include <vector>

namespace zuvo::testing {

namespace {

RgbaImage solid(std::uint32_t width, std::uint32_t height, std::uint32_t rgb)
{
    RgbaImage image;
    image.width = width;
    image.height = height;
    // Widening before the multiplication keeps the byte count from wrapping at 32 bits.
    image.rgba.resize(std::size_t(width) * height * 4);
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
        image.rgba[i] = std::uint8_t(rgb >> 16);
        image.rgba[i + 1] = std::uint8_t(rgb >> 8);
        image.rgba[i + 2] = std::uint8_t(rgb);
        image.rgba[i + 3] = 255;
    }
    return image;
}

void put16(std::string& out, std::uint32_t value)
{
    out += char(value & 0xff);
    out += char((value >> 8) & 0xff);
}

// Low half first, so 0xd010e0 is written as e0 10 d0 00: the B G R order that bitmap palettes and
// pixels need.
void put32(std::string& out, std::uint32_t value)
{
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

void put32be(std::string& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char((value >> shift) & 0xff);
}

// The bit-reversed CRC that PNG puts after each chunk, computed without a table; both the all-ones
// start and the final inversion are part of the result.
std::uint32_t crc32(std::string_view bytes)
{
    std::uint32_t crc = 0xffffffff;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k)
            crc = crc & 1 ? (crc >> 1) ^ 0xedb88320 : crc >> 1;
    }
    return ~crc;
}

// BITMAPINFOHEADER, palette, rows and mask of one ICO image.
std::string dib(std::uint32_t side, std::uint32_t bits, std::uint32_t rgb)
{
    std::string out;
    put32(out, 40);
    put32(out, side);
    // An icon's bitmap header counts the colour rows and the mask rows together, hence twice the
    // side.
    put32(out, side * 2);
    put16(out, 1);
    put16(out, bits);
    for (int i = 0; i < 6; ++i)
        put32(out, 0);
    // Rows are padded to whole 32-bit words: 16 pixels of 1 bit need 2 bytes but take (16 + 31) /
    // 32 * 4 = 4.
    const std::uint32_t stride = (side * bits + 31) / 32 * 4;
    const std::uint32_t mask_stride = (side + 31) / 32 * 4;
    if (bits == 1) {
        put32(out, 0); // index 0: black
        put32(out, rgb); // index 1: the colour, as B G R x
        // All bits set means every pixel uses palette index 1.
        for (std::uint32_t y = 0; y < side; ++y)
            out += std::string(stride, char(0xff));
        // The mask's left half is clear.
        for (std::uint32_t y = 0; y < side; ++y) {
            std::string row(mask_stride, '\0');
            // A set mask bit makes its pixel transparent, leftmost pixel in the highest bit. For
            // side 16, x runs from 0 to 7, giving ff 00 and two padding bytes.
            for (std::uint32_t x = 0; x < side / 2; ++x)
                row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
            out += row;
        }
        return out;
    }
    // Four bytes a pixel need no row padding. The opaque alpha goes in the top byte, and the zero
    // mask that follows hides nothing.
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 0; x < side; ++x)
            put32(out, 0xff000000 | rgb);
    out += std::string(std::size_t(mask_stride) * side, '\0');
    return out;
}

} // namespace

std::string sample_png(std::uint32_t width, std::uint32_t height, std::uint32_t rgb)
{
    return encode_png(solid(width, height, rgb)).value();
}

std::string sample_jpeg(std::uint32_t width, std::uint32_t height, std::uint32_t rgb, bool progressive)
{
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    // The error handler must be in place before the compressor is created, since creation itself
    // can report errors through it.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Starting from a null buffer, the library allocates the output and leaves it to the caller to
    // free.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that is set first; progressive mode comes
    // after, or the defaults would overwrite it.
    jpeg_set_defaults(&info);
    if (progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(std::size_t(width) * 3);
    for (std::uint32_t x = 0; x < width; ++x) {
        row[x * 3] = std::uint8_t(rgb >> 16);
        row[x * 3 + 1] = std::uint8_t(rgb >> 8);
        row[x * 3 + 2] = std::uint8_t(rgb);
    }
    while (info.next_scanline < info.image_height) {
        JSAMPROW line = row.data();
        // The library advances next_scanline, which ends the loop; the same row serves for the
        // whole height.
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // Only after finishing are the buffer and size complete, and destroying the compressor does
    // not free them.
    std::string out(reinterpret_cast<const char*>(buffer), size);
    free(buffer);
    return out;
}

std::string sample_webp(std::uint32_t width, std::uint32_t height, std::uint32_t rgb)
{
    const auto image = solid(width, height, rgb);
    uint8_t* output = nullptr;
    // Lossless, so decoded pixels match the colour exactly, unlike JPEG. The stride is in bytes.
    const size_t size = WebPEncodeLosslessRGBA(image.rgba.data(), int(width), int(height), int(width * 4), &output);
    std::string out(reinterpret_cast<const char*>(output), size);
    WebPFree(output);
    return out;
}

std::string sample_ico(std::uint32_t side, std::uint32_t rgb, IcoImages which)
{
    const std::uint32_t count = which == IcoImages::All ? 3 : 1;
    // The two-colour bitmap comes first so that a count of 1 selects it alone; the three arrays
    // must keep the same order.
    const std::string images[] = { dib(16, 1, rgb), dib(side, 32, rgb), sample_png(48, 48, rgb) };
    const std::uint32_t sides[] = { 16, side, 48 };
    const std::uint32_t bits[] = { 1, 32, 32 };
    std::string out;
    put16(out, 0);
    put16(out, 1);
    put16(out, count);
    // Image data begins after the 6-byte header and 16 bytes per entry: at 54 for three images.
    // The first bitmap takes 176 bytes, so the second starts at 230.
    std::uint32_t offset = 6 + 16 * count;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Width and height have one byte each, and the format writes 256 as 0.
        out += char(sides[i] >= 256 ? 0 : sides[i]);
        out += char(sides[i] >= 256 ? 0 : sides[i]);
        out += char(bits[i] == 1 ? 2 : 0);
        out += '\0';
        put16(out, 1);
        put16(out, bits[i]);
        put32(out, std::uint32_t(images[i].size()));
        put32(out, offset);
        offset += std::uint32_t(images[i].size());
    }
    for (std::uint32_t i = 0; i < count; ++i)
        out += images[i];
    return out;
}

std::string png_claiming(std::uint32_t width, std::uint32_t height)
{
    // The type is kept with the data because the CRC covers both, but not the length, which counts
    // only the 13 data bytes (4 + 4 + 5).
    std::string chunk = "IHDR";
    put32be(chunk, width);
    put32be(chunk, height);
    // The explicit length keeps the zero bytes, at which a plain C string would end.
    chunk += std::string("\x08\x06\x00\x00\x00", 5);
    std::string out("\x89PNG\r\n\x1a\n", 8);
    put32be(out, 13);
    out += chunk;
    put32be(out, crc32(chunk));
    return out;
}

std::string svg_bomb()
{
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                      "width=\"16\" height=\"16\"><defs><filter id=\"f\"><feGaussianBlur stdDeviation=\"9\"/>"
                      "</filter><g id=\"l0\"><rect width=\"16\" height=\"16\" filter=\"url(#f)\"/></g>";
    // Level 0 draws one blurred rectangle, level 1 ten, and level 9 a billion, while the text
    // grows by only ten references a level.
    for (int level = 1; level <= 9; ++level) {
        svg += "<g id=\"l" + std::to_string(level) + "\">";
        for (int i = 0; i < 10; ++i)
            svg += "<use xlink:href=\"#l" + std::to_string(level - 1) + "\"/>";
        svg += "</g>";
    }
    return svg + "</defs><use xlink:href=\"#l9\"/></svg>";
}

std::string data_url(std::string_view type, std::string_view bytes)
{
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string out = "data:" + std::string(type) + ";base64," + encoded;
    g_free(encoded);
    return out;
}

} // namespace zuvo::testing
