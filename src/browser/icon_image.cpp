/*
 * Turns the bytes of a site icon into a PNG small enough to store, or into a base64 text copy of
 * that PNG. The leading bytes choose the decoder, whatever type the source claims, and each
 * decoder hands back top-row-first RGBA pixels or nothing. Dimensions are checked against shared
 * limits, and an ICO file passes its entries on to the PNG or bitmap decoder. The pixels are then
 * shrunk and encoded again, so the output holds none of the input's own bytes. Failure at any
 * stage comes out as an empty optional.
 */
#include "browser/icon_image.h"

#include "browser/png.h"

#include <glib.h>
#include <jpeglib.h>
#include <webp/decode.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

namespace zuvo {

namespace {

// The longest "data:" address whose bytes are looked at.
constexpr std::size_t kIconDataLimit = 524288;
// An ICO directory entry is at most 256 pixels wide and high.
constexpr std::uint32_t kIcoSide = 256;
// Damaged entries of an ICO give way to the next; this many tries bound the work.
constexpr std::size_t kIcoTries = 8;

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);

// Takes 64-bit values so that the product can't wrap once both sides have passed. A negative int
// from a decoder converts to a huge number and is refused too.
bool within_bounds(std::uint64_t width, std::uint64_t height)
{
    return width > 0 && height > 0 && width <= kIconSourceSide && height <= kIconSourceSide
        && width * height <= kIconSourcePixels;
}

// The cast stops a byte of 0x80 or more from being sign-extended. Nothing here checks the index,
// so callers must compare against the size first.
std::uint32_t byte_at(std::string_view bytes, std::size_t at)
{
    return static_cast<unsigned char>(bytes[at]);
}

std::uint32_t le16(std::string_view bytes, std::size_t at)
{
    return byte_at(bytes, at) | byte_at(bytes, at + 1) << 8;
}

// Little-endian, low half first: the bytes 28 00 00 00 in hex give 40.
std::uint32_t le32(std::string_view bytes, std::size_t at)
{
    return le16(bytes, at) | le16(bytes, at + 2) << 16;
}

std::optional<RgbaImage> png_image_of(std::string_view bytes)
{
    // The pixel limit goes into the decoder, while the limit on each side is applied only to the
    // finished image.
    auto decoded = decode_png(bytes, kIconSourcePixels);
    if (!decoded || !within_bounds(decoded->width, decoded->height))
        return std::nullopt;
    return std::move(decoded).value();
}

struct JpegError {
    // Must stay the first member: on_jpeg_error gets a pointer to the manager and casts it back to
    // the whole struct.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Replaces libjpeg's default handler, which ends the process. It must not return, and the frame
// that called setjmp must still be active.
[[noreturn]] void on_jpeg_error(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// Drops warnings and trace messages, so a JPEG with recoverable damage still yields an image
// without output on standard error.
void on_jpeg_message(j_common_ptr, int) { }

std::optional<RgbaImage> jpeg_image_of(std::string_view bytes)
{
    // libjpeg's errors return through longjmp: what changes after setjmp lives on the heap.
    auto image = std::make_unique<RgbaImage>();
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = on_jpeg_error;
    error.manager.emit_message = on_jpeg_message;
    jpeg_create_decompress(&info);
    // Gives 0 on the first pass. An error in a later libjpeg call lands here with 1, and the
    // decoder's memory is released before giving up.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return std::nullopt;
    }
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    jpeg_read_header(&info, TRUE);
    // A progressive image may go over its pixels any number of times: only baseline ones.
    if (info.progressive_mode || !within_bounds(info.image_width, info.image_height)) {
        jpeg_destroy_decompress(&info);
        return std::nullopt;
    }
    // Has to come after jpeg_read_header, which sets the defaults, and before
    // jpeg_start_decompress, which acts on them. The alpha byte is filled with 255.
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    image->width = info.output_width;
    image->height = info.output_height;
    const std::size_t stride = std::size_t(image->width) * 4;
    image->rgba.resize(stride * image->height);
    // jpeg_read_scanlines advances output_scanline itself; that moves both the row pointer and the
    // loop.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image->rgba.data() + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return std::move(*image);
}

std::optional<RgbaImage> webp_image_of(std::string_view bytes)
{
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    int width = 0;
    int height = 0;
    // Only the header is read here, so oversized dimensions are refused before the pixel buffer is
    // allocated.
    if (!WebPGetInfo(data, bytes.size(), &width, &height) || !within_bounds(width, height))
        return std::nullopt;
    RgbaImage image;
    image.width = static_cast<std::uint32_t>(width);
    image.height = static_cast<std::uint32_t>(height);
    image.rgba.resize(std::size_t(image.width) * image.height * 4);
    if (!WebPDecodeRGBAInto(data, bytes.size(), image.rgba.data(), image.rgba.size(), int(image.width * 4)))
        return std::nullopt;
    return image;
}

// The bitmap of an ICO entry: a BITMAPINFOHEADER, a palette for 8 bits and fewer, the
// colour rows and the 1-bit transparency mask, both bottom row first.
std::optional<RgbaImage> dib_image_of(std::string_view dib)
{
    if (dib.size() < 40)
        return std::nullopt;
    const std::uint32_t header = le32(dib, 0);
    const auto width = static_cast<std::int32_t>(le32(dib, 4));
    const auto stacked = static_cast<std::int32_t>(le32(dib, 8)); // the colours and the mask
    const std::uint32_t bits = le16(dib, 14);
    const std::uint32_t compression = le32(dib, 16);
    const std::uint32_t colours_used = le32(dib, 32);
    // The stacked height counts colours and mask together, so 2 is the least that leaves one row
    // and 512 the most. Negative heights, which mark top-down bitmaps, fail the same test.
    if (header < 40 || header > dib.size() || width <= 0 || std::uint32_t(width) > kIcoSide || stacked < 2
        || std::uint32_t(stacked) > 2 * kIcoSide)
        return std::nullopt;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        return std::nullopt;
    // Uncompressed, or 32-bit with the usual masks.
    if (compression != 0 && !(compression == 3 && bits == 32))
        return std::nullopt;
    const std::uint32_t w = std::uint32_t(width);
    const std::uint32_t h = std::uint32_t(stacked) / 2;
    std::size_t at = header;
    // With a 40-byte header the three 4-byte channel masks follow it; longer headers contain them.
    // They are skipped unread.
    if (compression == 3 && header == 40)
        at += 12;
    std::uint32_t colours = 0;
    if (bits <= 8) {
        // Zero means a full palette, for example 16 colours at 4 bits.
        colours = colours_used ? colours_used : 1u << bits;
        if (colours > (1u << bits))
            return std::nullopt;
    }
    const std::size_t palette = at;
    at += std::size_t(colours) * 4;
    // Rows are padded to 4 bytes: 17 pixels at 4 bits are 68 bits, which round up to 12 bytes, and
    // the mask row takes 4.
    const std::size_t stride = (std::size_t(w) * bits + 31) / 32 * 4;
    const std::size_t mask_stride = (std::size_t(w) + 31) / 32 * 4;
    // Subtracting only after the first test keeps the unsigned difference from wrapping. Every
    // later palette and colour read relies on this check.
    if (at > dib.size() || stride * h > dib.size() - at)
        return std::nullopt;
    const std::size_t pixels = at;
    const std::size_t mask = pixels + stride * h;
    // A missing or cut-off mask is not an error; the image is then treated as opaque where the
    // mask would have decided.
    const bool has_mask = mask_stride * h <= dib.size() - mask;

    RgbaImage image;
    image.width = w;
    image.height = h;
    image.rgba.resize(std::size_t(w) * h * 4);
    bool any_alpha = false;
    for (std::uint32_t y = 0; y < h; ++y) {
        // Flips the image: output row 0 comes from the last stored row.
        const std::size_t row = pixels + stride * (h - 1 - y);
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* out = image.rgba.data() + (std::size_t(y) * w + x) * 4;
            if (bits >= 24) {
                // Pixels are stored blue, green, red, so the outer two bytes swap places.
                const std::size_t p = row + std::size_t(x) * (bits / 8);
                out[0] = std::uint8_t(byte_at(dib, p + 2));
                out[1] = std::uint8_t(byte_at(dib, p + 1));
                out[2] = std::uint8_t(byte_at(dib, p));
                out[3] = bits == 32 ? std::uint8_t(byte_at(dib, p + 3)) : 255;
                any_alpha = any_alpha || (bits == 32 && out[3] != 0);
                continue;
            }
            const std::size_t bit = std::size_t(x) * bits;
            // The leftmost pixel sits in the highest bits. At 4 bits, x = 1 starts at bit 4, so
            // the shift is 0 and the low half of the byte is taken.
            const std::uint32_t index = (byte_at(dib, row + bit / 8) >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
            // An index past a shortened palette leaves the zeros from resize, giving opaque black.
            if (index < colours) {
                const std::size_t entry = palette + std::size_t(index) * 4;
                out[0] = std::uint8_t(byte_at(dib, entry + 2));
                out[1] = std::uint8_t(byte_at(dib, entry + 1));
                out[2] = std::uint8_t(byte_at(dib, entry));
            }
            out[3] = 255;
        }
    }
    // A 32-bit image with any alpha carries its own transparency; the others take the mask's.
    if (bits == 32 && any_alpha)
        return image;
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::size_t row = mask + mask_stride * (h - 1 - y);
        for (std::uint32_t x = 0; x < w; ++x) {
            // A set bit means transparent. For x = 10 it is bit 5 of the row's second byte.
            const bool clear = has_mask && (byte_at(dib, row + x / 8) >> (7 - x % 8)) & 1;
            image.rgba[(std::size_t(y) * w + x) * 4 + 3] = clear ? 0 : 255;
        }
    }
    return image;
}

// ICO and CUR: the smallest image at least kIconSide high, else the largest; more colours first.
std::optional<RgbaImage> ico_image_of(std::string_view bytes)
{
    struct Entry {
        std::uint32_t side;
        std::uint32_t bits;
        std::string_view data;
    };
    std::vector<Entry> entries;
    // Reading the count needs 6 bytes, which icon_png has checked. The loop also stops at the end
    // of the data, so an overstated count does no harm.
    const std::size_t count = le16(bytes, 4);
    for (std::size_t i = 0; i < count && 6 + 16 * (i + 1) <= bytes.size(); ++i) {
        const std::size_t at = 6 + 16 * i;
        // A side of 256 doesn't fit in a byte and is stored as 0.
        const std::uint32_t width = byte_at(bytes, at) ? byte_at(bytes, at) : kIcoSide;
        const std::uint32_t height = byte_at(bytes, at + 1) ? byte_at(bytes, at + 1) : kIcoSide;
        const std::size_t size = le32(bytes, at + 8);
        const std::size_t offset = le32(bytes, at + 12);
        if (size == 0 || offset > bytes.size() || size > bytes.size() - offset)
            continue;
        entries.push_back({ std::max(width, height), le16(bytes, at + 6), bytes.substr(offset, size) });
    }
    // If kIconSide were 32, sides 16, 48, 256 and 24 would be tried as 48, 256, 24, 16. Full ties
    // keep their directory order.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        const bool a_large = a.side >= kIconSide;
        const bool b_large = b.side >= kIconSide;
        if (a_large != b_large)
            return a_large;
        if (a.side != b.side)
            return a_large ? a.side < b.side : a.side > b.side;
        return a.bits > b.bits;
    });
    for (std::size_t i = 0; i < entries.size() && i < kIcoTries; ++i) {
        const auto data = entries[i].data;
        auto image = data.starts_with(kPngSignature) ? png_image_of(data) : dib_image_of(data);
        if (image)
            return image;
    }
    return std::nullopt;
}

// Scaled down to fit kIconSide by averaging the pixels each one covers, weighed by their alpha.
RgbaImage fit(RgbaImage source)
{
    if (source.width <= kIconSide && source.height <= kIconSide)
        return source;
    const std::uint64_t w = source.width;
    const std::uint64_t h = source.height;
    RgbaImage out;
    // The longer side becomes kIconSide and the other is rounded in proportion, never below 1.
    // Were kIconSide 64, 200 by 100 would become 64 by 32, and 1000 by 2 would become 64 by 1.
    out.width = w >= h ? kIconSide : std::uint32_t(std::max<std::uint64_t>(1, (w * kIconSide + h / 2) / h));
    out.height = h >= w ? kIconSide : std::uint32_t(std::max<std::uint64_t>(1, (h * kIconSide + w / 2) / w));
    out.rgba.resize(std::size_t(out.width) * out.height * 4);
    for (std::uint64_t oy = 0; oy < out.height; ++oy) {
        const std::uint64_t y0 = oy * h / out.height;
        const std::uint64_t y1 = std::max(y0 + 1, (oy + 1) * h / out.height);
        for (std::uint64_t ox = 0; ox < out.width; ++ox) {
            // Neighbouring ranges meet without gap or overlap: 5 columns shrunk to 2 cover 0 to 1
            // and 2 to 4.
            const std::uint64_t x0 = ox * w / out.width;
            const std::uint64_t x1 = std::max(x0 + 1, (ox + 1) * w / out.width);
            std::uint64_t sum[4] = {};
            for (std::uint64_t y = y0; y < y1; ++y) {
                for (std::uint64_t x = x0; x < x1; ++x) {
                    const std::uint8_t* p = source.rgba.data() + (y * w + x) * 4;
                    sum[0] += std::uint64_t(p[0]) * p[3];
                    sum[1] += std::uint64_t(p[1]) * p[3];
                    sum[2] += std::uint64_t(p[2]) * p[3];
                    sum[3] += p[3];
                }
            }
            std::uint8_t* q = out.rgba.data() + (oy * out.width + ox) * 4;
            const std::uint64_t covered = (y1 - y0) * (x1 - x0);
            // Dividing by the alpha sum keeps transparent pixels from darkening edges. One opaque
            // red and one clear pixel give full red at alpha 127.
            for (int c = 0; c < 3; ++c)
                q[c] = sum[3] ? std::uint8_t(sum[c] / sum[3]) : 0;
            q[3] = std::uint8_t(sum[3] / covered);
        }
    }
    return out;
}

} // namespace

std::optional<std::string> icon_png(std::string_view bytes)
{
    std::optional<RgbaImage> image;
    if (bytes.starts_with(kPngSignature))
        image = png_image_of(bytes);
    else if (bytes.size() >= 6 && le16(bytes, 0) == 0 && (le16(bytes, 2) == 1 || le16(bytes, 2) == 2))
        image = ico_image_of(bytes);
    else if (bytes.starts_with("\xff\xd8\xff"))
        image = jpeg_image_of(bytes);
    else if (bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP")
        image = webp_image_of(bytes);
    if (!image)
        return std::nullopt;
    auto png = encode_png(fit(std::move(*image)));
    if (!png)
        return std::nullopt;
    return std::move(png).value();
}

std::optional<std::string> icon_copy(std::string_view bytes)
{
    auto png = icon_png(bytes);
    if (!png)
        return std::nullopt;
    // GLib allocates this text, so it is released with g_free once copied.
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(png->data()), png->size());
    std::string copy = std::string(kIconCopyPrefix) + encoded;
    g_free(encoded);
    return copy;
}

std::optional<std::string> icon_copy_of_data_url(std::string_view data_url)
{
    if (data_url.size() > kIconDataLimit || !data_url.starts_with("data:image/"))
        return std::nullopt;
    const auto comma = data_url.find(',');
    // Only base64 data is accepted; percent-encoded data is refused. The image subtype is ignored,
    // since icon_png goes by the bytes.
    if (comma == std::string_view::npos || !data_url.substr(0, comma).ends_with(";base64"))
        return std::nullopt;
    // g_base64_decode needs a terminated string, which a string_view doesn't promise.
    const std::string text(data_url.substr(comma + 1));
    gsize length = 0;
    guchar* raw = g_base64_decode(text.c_str(), &length);
    if (!raw)
        return std::nullopt;
    const std::string bytes(reinterpret_cast<const char*>(raw), length);
    g_free(raw);
    return icon_copy(bytes);
}

} // namespace zuvo
