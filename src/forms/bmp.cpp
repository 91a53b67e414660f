/*
 * Reads and writes uncompressed 24-bit Windows bitmaps and reads the first image of an icon file.
 * open_bmp checks the file header and info header and returns a BmpRows view over the caller's
 * bytes, so those bytes must outlive it. decode then reads each row into a Surface through
 * swap_red_blue, which uses an SSSE3 shuffle when the processor has it and a byte loop for the
 * rest. encode_bmp sizes a zeroed buffer once, then writes the headers and bottom-up rows through
 * Writer. decode_ico checks the directory and its first entry before reading the bitmap inside it
 * the same way.
 */
#include "bmp.h"

#include <cstddef>
#include <optional>

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#endif

namespace forms {

namespace {

constexpr std::size_t file_header_size = 14;
constexpr std::size_t info_header_size = 40;
constexpr std::size_t icon_dir_size = 6;
constexpr std::size_t icon_entry_size = 16;
constexpr std::uint32_t bi_rgb = 0;
// 3780 is 96 divided by 0.0254 metres per inch (about 3779.5), rounded.
constexpr std::int32_t pixels_per_metre = 3780; // 96 dpi

// Far beyond any picture this program keeps, and small enough that no size
// computed from it overflows.
constexpr std::int64_t max_dimension = 1 << 16;
// The largest size an icon entry's one-byte width or height can state, since 0 there means 256.
constexpr std::int64_t max_icon_dimension = 256;

// Every rejection in this file returns this one error, so a caller cannot tell which check failed.
RuntimeError invalid_picture() { return { errors::invalid_picture, "Invalid picture" }; }

// Little-endian, low byte first: bytes 0x42 0x4D read as 0x4D42. The caller must already know both
// bytes are inside `bytes`.
std::uint16_t u16(StoredBytes bytes, std::size_t at) { return std::uint16_t(bytes[at] | bytes[at + 1] << 8); }

std::uint32_t u32(StoredBytes bytes, std::size_t at)
{
    // Same little-endian order over four bytes; bounds are the caller's to check.
    return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16
        | std::uint32_t(bytes[at + 3]) << 24;
}

// True when `count` bytes from `at` lie inside `bytes`.
bool holds(StoredBytes bytes, std::uint64_t at, std::uint64_t count)
{
    // `at` is compared first so that `size - at` cannot wrap, and `at + count` is never formed, so
    // huge values cannot overflow. Example: size 10, at 8, count 3 gives 3 > 2, false.
    return at <= bytes.size() && count <= bytes.size() - at;
}

// Width and height are kept in 64 bits so that negating a top-down height of INT32_MIN and later
// products cannot overflow.
struct InfoHeader {
    std::uint32_t size { 0 };
    std::int64_t width { 0 };
    std::int64_t height { 0 };
    std::uint16_t planes { 0 };
    std::uint16_t bit_count { 0 };
    std::uint32_t compression { 0 };
    std::uint32_t colours_used { 0 };
};

// The info header at `at`, of the 40-byte form or one of its longer successors.
std::optional<InfoHeader> read_info_header(StoredBytes bytes, std::size_t at)
{
    // The fixed 40 bytes are checked first, then the size the header declares; a longer header
    // passes, and only its first 40 bytes are read.
    if (!holds(bytes, at, info_header_size))
        return std::nullopt;
    InfoHeader header;
    header.size = u32(bytes, at);
    if (header.size < info_header_size || !holds(bytes, at, header.size))
        return std::nullopt;
    // Read as signed 32-bit values; a negative height marks top-down rows.
    header.width = std::int32_t(u32(bytes, at + 4));
    header.height = std::int32_t(u32(bytes, at + 8));
    header.planes = u16(bytes, at + 12);
    header.bit_count = u16(bytes, at + 14);
    header.compression = u32(bytes, at + 16);
    // Offsets 20 to 31 (image size and resolution) are not read.
    header.colours_used = u32(bytes, at + 32);
    return header;
}

// Three bytes a pixel, rounded up to a multiple of four: width 5 gives 15, then 18 & ~3 = 16.
std::size_t row_stride(std::int64_t width) { return (std::size_t(width) * 3 + 3) & ~std::size_t(3); }

#if defined(__x86_64__) || defined(__i386__)
// Five pixels at a time with one byte shuffle. The sixteenth byte of each
// store is the next pixel's, unswapped, until the next store or the caller's
// tail puts it right; no store reaches past `size`. Returns the bytes done.
__attribute__((target("ssse3"))) std::size_t swap_red_blue_ssse3(std::uint8_t const* source, std::uint8_t* target, std::size_t size)
{
    // Reverses each 3-byte group of the first five pixels and leaves byte 15 where it is.
    __m128i const order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    std::size_t at = 0;
    // Fifteen pixels an iteration; `at + 46 <= size` keeps the third load and store, which cover
    // bytes at+30 to at+45, inside `size`.
    for (; at + 46 <= size; at += 45) {
        __m128i const first = _mm_loadu_si128(reinterpret_cast<__m128i const*>(source + at));
        __m128i const second = _mm_loadu_si128(reinterpret_cast<__m128i const*>(source + at + 15));
        __m128i const third = _mm_loadu_si128(reinterpret_cast<__m128i const*>(source + at + 30));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + at), _mm_shuffle_epi8(first, order));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + at + 15), _mm_shuffle_epi8(second, order));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + at + 30), _mm_shuffle_epi8(third, order));
    }
    // A 16-byte load needs 16 bytes left, so up to five pixels stay for the scalar tail. Example:
    // size 48 leaves the first loop at 45, skips this one, and the tail swaps bytes 45 to 47.
    for (; at + 16 <= size; at += 15) {
        __m128i const pixels = _mm_loadu_si128(reinterpret_cast<__m128i const*>(source + at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + at), _mm_shuffle_epi8(pixels, order));
    }
    return at;
}

// The CPU query runs once; the function-local static holds its answer for every later row.
bool has_ssse3()
{
    static bool const has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    return has;
}
#endif

// One row from red-green-blue to blue-green-red, or back: the same swap.
void swap_red_blue(std::uint8_t const* source, std::uint8_t* target, std::size_t size)
{
    // Stays 0 where there is no SSSE3, so the byte loop below does the whole row. `size` is a
    // multiple of three at every call here.
    std::size_t at = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (has_ssse3())
        at = swap_red_blue_ssse3(source, target, size);
#endif
    for (; at < size; at += 3) {
        target[at] = source[at + 2];
        target[at + 1] = source[at + 1];
        target[at + 2] = source[at];
    }
}

// Little-endian fields written in place, into a buffer sized beforehand.
class Writer {
public:
    // Nothing is bounds-checked: the caller sizes the buffer for every field written.
    explicit Writer(std::uint8_t* at)
        : m_at(at)
    {
    }

    std::uint8_t* at() const { return m_at; }
    void skip(std::size_t count) { m_at += count; }
    void put8(std::uint8_t value) { *m_at++ = value; }
    void put16(std::uint32_t value)
    {
        put8(std::uint8_t(value));
        put8(std::uint8_t(value >> 8));
    }
    void put32(std::uint32_t value)
    {
        // Low half first, keeping the little-endian order.
        put16(value & 0xffff);
        put16(value >> 16);
    }

private:
    std::uint8_t* m_at;
};

// Fields in the order read_info_header reads them back: size, width, height, planes, bit count,
// compression, image size, two resolutions, two colour counts. A positive height marks bottom-up
// rows.
void put_info_header(Writer& out, int width, int height, std::uint32_t image_size, std::int32_t ppm)
{
    out.put32(info_header_size);
    out.put32(std::uint32_t(width));
    out.put32(std::uint32_t(height));
    out.put16(1);  // planes
    out.put16(24); // bits a pixel
    out.put32(bi_rgb);
    out.put32(image_size);
    out.put32(std::uint32_t(ppm));
    out.put32(std::uint32_t(ppm));
    out.put32(0); // colours used
    out.put32(0); // colours important
}

// Bottom-up rows of blue-green-red pixels, padded to four bytes. The padding
// is left as it is: the buffer comes zeroed.
void put_pixels(Writer& out, Surface const& pixels)
{
    std::size_t const stride = row_stride(pixels.width());
    // Starts at the surface's last row, which a bottom-up file stores first.
    for (int y = pixels.height() - 1; y >= 0; --y) {
        swap_red_blue(pixels.row(y), out.at(), std::size_t(pixels.width()) * 3);
        // swap_red_blue writes at out.at() without moving the writer, so the stride moves past the
        // pixels and their padding together.
        out.skip(stride);
    }
}

}

// Rows of blue-green-red pixels from `at`, padded to four bytes; the last row
// may lack its padding.
std::optional<BmpRows> rows_at(StoredBytes bytes, std::size_t at, int width, int height, bool top_down)
{
    std::size_t stride = row_stride(width);
    // Every row but the last counts its full stride: width 5, height 2 needs 16 + 15 = 31 bytes.
    // Both callers pass a height of at least 1.
    std::uint64_t needed = std::uint64_t(stride) * std::uint64_t(height - 1) + std::uint64_t(width) * 3;
    if (!holds(bytes, at, needed))
        return std::nullopt;
    return BmpRows(bytes, at, stride, width, height, top_down);
}

void BmpRows::read(int y, int x, int count, std::uint8_t* target) const
{
    // A bottom-up file stores row y from the top as row height - 1 - y.
    std::size_t const row = std::size_t(m_top_down ? y : m_height - 1 - y);
    swap_red_blue(m_bytes.data() + m_first + m_stride * row + std::size_t(x) * 3, target, std::size_t(count) * 3);
}

Surface BmpRows::decode() const
{
    // Each row is written straight into the surface, three bytes a pixel.
    Surface surface(m_width, m_height);
    for (int y = 0; y < m_height; ++y)
        read(y, 0, m_width, surface.row(y));
    return surface;
}

ErrorOr<BmpRows> open_bmp(StoredBytes bytes)
{
    // The 14-byte file header must be there and start with "BM".
    if (!holds(bytes, 0, file_header_size) || bytes[0] != 'B' || bytes[1] != 'M')
        return invalid_picture();
    // Bytes 10 to 13 of the file header hold where the pixel rows start.
    std::uint32_t pixel_offset = u32(bytes, 10);
    auto header = read_info_header(bytes, file_header_size);
    if (!header || header->planes != 1 || header->bit_count != 24 || header->compression != bi_rgb)
        return invalid_picture();
    // Height's sign chooses row order; its size is the magnitude.
    std::int64_t height = header->height < 0 ? -header->height : header->height;
    if (header->width < 1 || header->width > max_dimension || height < 1 || height > max_dimension)
        return invalid_picture();
    // The pixels may not overlap the two headers.
    if (pixel_offset < file_header_size + header->size)
        return invalid_picture();
    // The dimension check above keeps both values within int.
    auto rows = rows_at(bytes, pixel_offset, int(header->width), int(height), header->height < 0);
    if (!rows)
        return invalid_picture();
    return *rows;
}

ErrorOr<Surface> decode_bmp(StoredBytes bytes)
{
    TRY_ASSIGN(auto rows, open_bmp(bytes));
    return rows.decode();
}

std::vector<std::uint8_t> encode_bmp(Surface const& pixels)
{
    // Stride times height: a 28 by 16 picture has stride 84 and 1344 bytes of pixels, 1398 with
    // the 54 header bytes.
    std::uint32_t image_size = std::uint32_t(row_stride(pixels.width()) * std::size_t(pixels.height()));
    std::uint32_t offset = file_header_size + info_header_size;
    // The vector is zero-filled, which gives the row padding and the reserved field their zeros.
    std::vector<std::uint8_t> bytes(offset + image_size);
    Writer out(bytes.data());
    out.put8('B');
    out.put8('M');
    out.put32(offset + image_size);
    out.put32(0); // reserved
    out.put32(offset);
    put_info_header(out, pixels.width(), pixels.height(), image_size, pixels_per_metre);
    put_pixels(out, pixels);
    return bytes;
}

ErrorOr<Surface> decode_ico(StoredBytes bytes)
{
    // A 6-byte directory and at least one 16-byte entry; only the first entry is read.
    if (!holds(bytes, 0, icon_dir_size + icon_entry_size))
        return invalid_picture();
    // Reserved word 0, type 1, and a non-zero image count.
    if (u16(bytes, 0) != 0 || u16(bytes, 2) != 1 || u16(bytes, 4) == 0)
        return invalid_picture();
    std::size_t const entry = icon_dir_size;
    // Byte value 0 stands for 256, as in icon entries.
    std::int64_t entry_width = bytes[entry] == 0 ? 256 : bytes[entry];
    std::int64_t entry_height = bytes[entry + 1] == 0 ? 256 : bytes[entry + 1];
    std::uint32_t image_size = u32(bytes, entry + 8);
    std::uint32_t image_offset = u32(bytes, entry + 12);
    // The entry's stated image must lie within the file before it is cut out.
    if (!holds(bytes, image_offset, image_size))
        return invalid_picture();
    StoredBytes image = bytes.subspan(image_offset, image_size);

    // The height counts the colour rows and the mask rows together.
    auto header = read_info_header(image, 0);
    if (!header || header->planes != 1 || header->bit_count != 24 || header->compression != bi_rgb)
        return invalid_picture();
    std::int64_t width = header->width;
    std::int64_t height = header->height / 2;
    // `header->height != height * 2` rejects an odd stored height, which halving would hide.
    if (width < 1 || width > max_icon_dimension || height < 1 || height > max_icon_dimension
        || header->height != height * 2 || width != entry_width || height != entry_height
        || header->colours_used > 256)
        return invalid_picture();

    // Palette entries, four bytes each, lie between the header and the pixels and are skipped.
    std::uint64_t pixel_offset = std::uint64_t(header->size) + std::uint64_t(header->colours_used) * 4;
    std::uint64_t colour_size = std::uint64_t(row_stride(width)) * std::uint64_t(height);
    // One bit a pixel, rows padded to 32 bits: width 16 gives 4 bytes a row, 64 bytes for 16 rows,
    // after 768 colour bytes.
    std::uint64_t mask_size = std::uint64_t((width + 31) / 32 * 4) * std::uint64_t(height);
    if (!holds(image, pixel_offset, colour_size + mask_size))
        return invalid_picture();
    // Icon bitmaps here are read bottom-up only.
    auto rows = rows_at(image, std::size_t(pixel_offset), int(width), int(height), false);
    if (!rows)
        return invalid_picture();
    return rows->decode();
}

}
