#pragma once

#include "bmp.h"
#include "geometry.h"
#include "surface.h"

#include <memory>

namespace forms {

// A picture built into the program. A large one is decoded into a surface
// only when something asks for its pixels: a window draws it straight from
// the file's rows, so at start nothing waits for a decoded copy, and mostly
// none is ever made. A small one, drawn hundreds of times over, is decoded at
// once, since converting its short rows at every draw costs more.
class StoredPicture {
public:
    explicit StoredPicture(BmpRows rows);

    int width() const { return m_rows.width(); }
    int height() const { return m_rows.height(); }
    std::shared_ptr<Surface> const& pixels();
    // Copies it with its top-left corner at (x, y), only inside `clip`.
    void draw(Surface& target, int x, int y, Rect clip) const;

private:
    BmpRows m_rows;
    std::shared_ptr<Surface> m_pixels;
};

}
