/*
 * Implements a small set of device-context, bitmap and palette calls as objects in the runtime's
 * handle table. GetDC and GetWindowDC add window contexts that ReleaseDC removes, and
 * CreateCompatibleDC adds a memory context that DeleteDC removes. SelectObject and SelectPalette
 * swap what a context holds and return the previous handle, so the caller can put it back. BitBlt
 * resolves the source context to pixels through dc_pixels and copies them into the bitmap selected
 * in a memory context. Whether the display reports a palette depends only on the process-wide
 * palette that set_display_palette stores.
 */
#include "gdi.h"
#include "form.h"
#include "host.h"
#include "runtime.h"

#include <cstring>

namespace forms {

namespace {

// One palette for the whole process, kept in a function-local static; empty means a true-colour
// display.
std::optional<std::array<PaletteEntry, 256>>& display_palette()
{
    static std::optional<std::array<PaletteEntry, 256>> palette;
    return palette;
}

// A bitmap larger than this cannot be made, as a display driver would refuse it.
constexpr std::int64_t max_bitmap_pixels = 1 << 26;
// Each side may be at most 32768 and the area at most 2^26 pixels: 32768 by 2048 is exactly 2^26
// and passes, while 32768 by 2049 is refused.
constexpr std::int32_t max_bitmap_side = 1 << 15;

// Null when the handle is unknown or names another kind of object, because get checks the
// variant's alternative.
Form* window_form(HWND window)
{
    auto* object = handles().get<WindowObject>(window);
    return object ? object->form : nullptr;
}

// A context is made only for a handle that names a window; otherwise 0 is returned, which add
// never hands out.
HDC window_dc(HWND window, DcKind kind)
{
    if (!window_form(window))
        return 0;
    return handles().add(DcObject { kind, window, 0, 0 });
}

// What a device context shows: a bitmap, the client surface of a window, or the
// whole window as the runtime knows it. On Linux the frame and title bar belong
// to the window manager, so the whole window is the host's top-level widget:
// the menu bar with the client area below it.
Surface const* dc_pixels(DcObject const& dc, Surface& scratch)
{
    // Table handles start at 0x100, so the stock bitmap is not in the table and a memory context
    // with nothing selected yields null.
    if (dc.kind == DcKind::Memory)
        return bitmap_pixels(dc.bitmap);
    auto* form = window_form(dc.window);
    // An unloaded window has no composed surface, so its contexts show nothing.
    if (!form || !form->is_loaded())
        return nullptr;
    if (dc.kind == DcKind::Client)
        return &form->surface();
    auto& windows = Runtime::the().host().windows();
    // The caller's scratch receives the host's frame with the client surface pasted at its offset,
    // so scratch must outlive the returned pointer.
    scratch = windows.window_frame(*form);
    Rect client = windows.client_in_window(*form);
    scratch.blit(form->surface(), client.x, client.y, scratch.rect());
    return &scratch;
}

}

void set_display_palette(std::optional<std::array<PaletteEntry, 256>> system_palette)
{
    display_palette() = system_palette;
}

HDC GetDC(HWND window) { return window_dc(window, DcKind::Client); }
HDC GetWindowDC(HWND window) { return window_dc(window, DcKind::Window); }

std::int32_t ReleaseDC(HWND window, HDC dc)
{
    auto* object = handles().get<DcObject>(dc);
    // Only a window context can be released, and only with the window it was got for; memory
    // contexts go through DeleteDC.
    if (!object || object->kind == DcKind::Memory || object->window != window)
        return 0;
    handles().remove(dc);
    return 1;
}

HDC CreateCompatibleDC(HDC)
{
    // The source context is ignored; the stock handles are accepted by SelectObject and
    // SelectPalette without being in the table.
    return handles().add(DcObject { DcKind::Memory, 0, stock_bitmap, stock_palette });
}

std::int32_t DeleteDC(HDC dc)
{
    auto* object = handles().get<DcObject>(dc);
    if (!object || object->kind != DcKind::Memory)
        return 0;
    handles().remove(dc);
    return 1;
}

HBITMAP CreateCompatibleBitmap(HDC dc, std::int32_t width, std::int32_t height)
{
    if (!handles().get<DcObject>(dc))
        return 0;
    if (width <= 0 || height <= 0 || width > max_bitmap_side || height > max_bitmap_side
        || std::int64_t(width) * height > max_bitmap_pixels)
        return 0;
    return create_bitmap(std::make_shared<Surface>(width, height));
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object)
{
    auto* target = handles().get<DcObject>(dc);
    if (!target || target->kind != DcKind::Memory)
        return 0;
    // Only bitmaps are selected here; palettes go through SelectPalette.
    if (object != stock_bitmap && !handles().get<BitmapObject>(object))
        return 0;
    HGDIOBJ previous = target->bitmap;
    target->bitmap = object;
    return previous;
}

std::int32_t GetDeviceCaps(HDC dc, std::int32_t index)
{
    if (!handles().get<DcObject>(dc))
        return 0;
    // The answers depend only on whether a system palette is set, not on the context: 8 bits, the
    // palette capability and 256 entries for a palette display, otherwise 24 bits; unknown indexes
    // give 0.
    bool palette = display_palette().has_value();
    switch (index) {
    case BITSPIXEL:
        return palette ? 8 : 24;
    case RASTERCAPS:
        return RC_BITBLT | (palette ? RC_PALETTE : 0);
    case LOGPIXELSX:
    case LOGPIXELSY:
        return display_dpi;
    case SIZEPALETTE:
        return palette ? 256 : 0;
    default:
        return 0;
    }
}

std::uint32_t GetSystemPaletteEntries(HDC dc, std::uint32_t start, std::uint32_t count, PaletteEntry* entries)
{
    auto const& palette = display_palette();
    if (!handles().get<DcObject>(dc) || !palette || !entries || start >= 256)
        return 0;
    // The count is clamped to the palette's end: start 250 with count 10 copies 6 entries and
    // returns 6.
    std::uint32_t n = std::min<std::uint32_t>(count, 256 - start);
    std::memcpy(entries, palette->data() + start, n * sizeof(PaletteEntry));
    return n;
}

HPALETTE CreatePalette(LOGPALETTE const* palette)
{
    // Only version 0x300 with 1 to 256 entries is accepted; entries past palNumEntries stay zero.
    if (!palette || palette->palVersion != 0x0300 || palette->palNumEntries == 0 || palette->palNumEntries > 256)
        return 0;
    PaletteObject object;
    object.count = palette->palNumEntries;
    std::copy_n(palette->palPalEntry.begin(), palette->palNumEntries, object.entries.begin());
    return handles().add(object);
}

HPALETTE SelectPalette(HDC dc, HPALETTE palette, std::int32_t)
{
    auto* target = handles().get<DcObject>(dc);
    // Unlike SelectObject, any kind of context takes a palette, and the third argument is ignored.
    if (!target || (palette != stock_palette && !handles().get<PaletteObject>(palette)))
        return 0;
    HPALETTE previous = target->palette;
    target->palette = palette;
    return previous;
}

std::uint32_t RealizePalette(HDC dc)
{
    auto* target = handles().get<DcObject>(dc);
    if (!target)
        return 0;
    // The stock palette is not in the table, so realizing it reports 0.
    auto* palette = handles().get<PaletteObject>(target->palette);
    return palette ? palette->count : 0;
}

std::int32_t BitBlt(HDC target, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, HDC source,
    std::int32_t source_x, std::int32_t source_y, std::uint32_t operation)
{
    auto* to = handles().get<DcObject>(target);
    auto* from = handles().get<DcObject>(source);
    // Only a plain copy into a memory context is supported; a zero width or height copies nothing
    // yet returns 1.
    if (!to || !from || operation != SRCCOPY || width < 0 || height < 0)
        return 0;
    Surface scratch;
    Surface* destination = to->kind == DcKind::Memory ? bitmap_pixels(to->bitmap) : nullptr;
    Surface const* pixels = dc_pixels(*from, scratch);
    if (!destination || !pixels)
        return 0;
    // Only the part that lies inside both the source and the target is copied.
    Rect wanted = Rect { source_x, source_y, width, height }.intersected(pixels->rect());
    // Clipping the source moves the target origin by the same amount: with source_x -5, width 20
    // and x 10, wanted starts at 0 with width 15 and is placed at x 15.
    Rect placed = Rect { x + (wanted.x - source_x), y + (wanted.y - source_y), wanted.width, wanted.height }
                      .intersected(destination->rect());
    if (placed.is_empty())
        return 1;
    // Maps the clipped target back to source coordinates (15 - 10 + -5 gives 0 in that example);
    // each pixel is 3 bytes.
    int from_x = placed.x - x + source_x, from_y = placed.y - y + source_y;
    for (int row = 0; row < placed.height; ++row)
        std::memcpy(destination->row(placed.y + row) + placed.x * 3, pixels->row(from_y + row) + from_x * 3,
            std::size_t(placed.width) * 3);
    return 1;
}

}
