/*
 * Colour packs a stored colour into 32 bits: red in the low byte, green next, blue third, or, with
 * the top bit set, a system-colour index in the low byte. rgb and system are the only ways to
 * build a value other than the default, which is black. Rgb is the plain triple that a Colour
 * resolves to, and the system_colours constants are the indices that system() takes.
 */
#pragma once

#include <cstdint>

namespace forms {

// Compared member by member.
struct Rgb {
    std::uint8_t r { 0 };
    std::uint8_t g { 0 };
    std::uint8_t b { 0 };
    constexpr bool operator==(Rgb const&) const = default;
};

// A stored colour: red, green and blue, or with the top bit set the index of a
// system colour, drawn in the user's current colour scheme.
class Colour {
public:
    constexpr Colour() = default;
    static constexpr Colour rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b)
    {
        // Example: rgb(255, 128, 0) packs to 0x000080FF.
        return Colour(std::uint32_t(r) | std::uint32_t(g) << 8 | std::uint32_t(b) << 16);
    }
    // system(5) gives 0x80000005. The index is not masked here; system_index reads back only its
    // low byte.
    static constexpr Colour system(std::uint32_t index) { return Colour(system_bit | index); }

    constexpr bool is_system() const { return (m_value & system_bit) != 0; }
    constexpr std::uint32_t system_index() const { return m_value & 0xff; }
    // Reads the low three bytes whatever the top bit says, so it means a colour only when
    // is_system() is false.
    constexpr Rgb as_rgb() const { return { std::uint8_t(m_value), std::uint8_t(m_value >> 8), std::uint8_t(m_value >> 16) }; }
    constexpr std::uint32_t value() const { return m_value; }
    constexpr bool operator==(Colour const&) const = default;

private:
    static constexpr std::uint32_t system_bit = 0x80000000u;
    constexpr explicit Colour(std::uint32_t value)
        : m_value(value)
    {
    }
    // Zero reads as black through as_rgb and is not a system colour.
    std::uint32_t m_value { 0 };
};

// Indices into the system colour table.
namespace system_colours {
inline constexpr std::uint32_t scroll_bar = 0;
inline constexpr std::uint32_t desktop = 1;
inline constexpr std::uint32_t active_caption = 2;
inline constexpr std::uint32_t inactive_caption = 3;
inline constexpr std::uint32_t menu = 4;
inline constexpr std::uint32_t window = 5;
inline constexpr std::uint32_t window_frame = 6;
inline constexpr std::uint32_t menu_text = 7;
inline constexpr std::uint32_t window_text = 8;
inline constexpr std::uint32_t caption_text = 9;
inline constexpr std::uint32_t active_border = 10;
inline constexpr std::uint32_t inactive_border = 11;
inline constexpr std::uint32_t application_workspace = 12;
inline constexpr std::uint32_t highlight = 13;
inline constexpr std::uint32_t highlight_text = 14;
inline constexpr std::uint32_t button_face = 15;
inline constexpr std::uint32_t button_shadow = 16;
inline constexpr std::uint32_t grey_text = 17;
inline constexpr std::uint32_t button_text = 18;
inline constexpr std::uint32_t inactive_caption_text = 19;
inline constexpr std::uint32_t button_highlight = 20;
inline constexpr std::uint32_t dark_shadow_3d = 21;
inline constexpr std::uint32_t light_3d = 22;
inline constexpr std::uint32_t tooltip_text = 23;
inline constexpr std::uint32_t tooltip_ground = 24;
// There is no constant for index 25 in this list.
inline constexpr std::uint32_t hot_tracked_item = 26;
inline constexpr std::uint32_t gradient_active_caption = 27;
inline constexpr std::uint32_t gradient_inactive_caption = 28;
inline constexpr std::uint32_t menu_highlight = 29;
inline constexpr std::uint32_t menu_bar = 30;
}

}
