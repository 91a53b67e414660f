/*
 * Decodes the stored rows into a shared surface the first time pixels() is called, which the
 * constructor does at once for pictures of at most 4096 pixels. draw blits that surface when it
 * exists, and otherwise reads only the visible span of each row.
 */
#include "stored_picture.h"

#include <cstdint>

namespace forms {

StoredPicture::StoredPicture(BmpRows rows)
    : m_rows(rows)
{
    constexpr std::int64_t decoded_at_once = 64 * 64;
    if (std::int64_t(width()) * height() <= decoded_at_once)
        pixels();
}

std::shared_ptr<Surface> const& StoredPicture::pixels()
{
    if (!m_pixels)
        m_pixels = std::make_shared<Surface>(m_rows.decode());
    return m_pixels;
}

void StoredPicture::draw(Surface& target, int x, int y, Rect clip) const
{
    if (m_pixels) {
        target.blit(*m_pixels, x, y, clip);
        return;
    }
    Rect const area = Rect { x, y, width(), height() }.intersected(clip).intersected(target.rect());
    if (area.is_empty())
        return;
    for (int ty = area.y; ty < area.bottom(); ++ty)
        m_rows.read(ty - y, area.x - x, area.width, target.row(ty) + area.x * 3);
}

}
