#pragma once

// The text port on Qt: label and button captions in one face, drawn into the
// runtime's surfaces, and the system colours from the application's palette.
// Nothing here touches a window.

#include "forms/host.h"

#include <QFont>

#include <optional>

namespace forms::qt {

// The face every text is drawn in, from fonts-liberation2, found among the
// desktop's fonts by its family so that text looks the same on every machine.
inline constexpr char const* text_font_family = "Liberation Sans";

class QtText : public TextPort {
public:
    Rgb system_colour(std::uint32_t index) const override;
    void draw_text(Surface& target, Rect box, std::string_view text, Rgb colour, Alignment alignment) override;
    int text_line_height() const override;

    // The one font every text is drawn in.
    QFont const& text_font() const;
    // Whether the desktop has that face; text is drawn in the desktop's
    // default face otherwise, whose lines may no longer fit the label boxes.
    bool font_found() const;

private:
    mutable std::optional<QFont> m_font;
    mutable bool m_font_found { false };
};

}
