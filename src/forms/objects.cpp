/*
 * Keeps the runtime's objects in one handle table and builds bitmap objects either over ready
 * pixels or over stored pictures, whose pixels are made on first request.
 */
#include "objects.h"
#include "runtime.h"
#include "stored_picture.h"

namespace forms {

Handle HandleTable::add(Object object)
{
    // Skips 0 and any handle still in use, so a counter that wraps never returns 0 or a live
    // handle.
    while (m_next == 0 || m_objects.contains(m_next))
        ++m_next;
    Handle handle = m_next++;
    ++m_created;
    m_objects.emplace(handle, std::move(object));
    return handle;
}

bool HandleTable::remove(Handle handle)
{
    return m_objects.erase(handle) != 0;
}

HandleTable& handles()
{
    return Runtime::the().handles();
}

HBITMAP create_bitmap(std::shared_ptr<Surface> pixels)
{
    return handles().add(BitmapObject { std::move(pixels), nullptr });
}

HBITMAP create_bitmap(std::shared_ptr<StoredPicture> stored)
{
    return handles().add(BitmapObject { nullptr, std::move(stored) });
}

Surface* bitmap_pixels(HBITMAP bitmap)
{
    auto* object = handles().get<BitmapObject>(bitmap);
    if (!object)
        return nullptr;
    // Made once and then kept in the object, so later calls return the same pixels.
    if (!object->pixels && object->stored)
        object->pixels = object->stored->pixels();
    return object->pixels.get();
}

std::optional<std::pair<int, int>> bitmap_size(HBITMAP bitmap)
{
    auto const* object = handles().get<BitmapObject>(bitmap);
    if (!object)
        return std::nullopt;
    if (object->pixels)
        return std::pair { object->pixels->width(), object->pixels->height() };
    if (object->stored)
        return std::pair { object->stored->width(), object->stored->height() };
    return std::nullopt;
}

void draw_bitmap(HBITMAP bitmap, Surface& target, int x, int y, Rect clip)
{
    auto const* object = handles().get<BitmapObject>(bitmap);
    if (!object)
        return;
    // A stored picture is drawn by its own draw, even after its pixels have been made.
    if (object->stored)
        object->stored->draw(target, x, y, clip);
    else if (object->pixels)
        target.blit(*object->pixels, x, y, clip);
}

bool delete_object(HGDIOBJ object)
{
    auto& table = handles();
    // Only bitmaps and palettes can be deleted this way; contexts and windows are left in place
    // and false is returned.
    if (!table.get<BitmapObject>(object) && !table.get<PaletteObject>(object))
        return false;
    return table.remove(object);
}

}
