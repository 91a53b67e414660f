#pragma once

#include "bmp.h"
#include "colour.h"

#include <cstdint>
#include <string>
#include <vector>

namespace forms {

enum class ControlKind {
    Image,
    Label,
    CommandButton,
    CommonDialog,
};

enum class Alignment {
    Left,
    Right,
    Centre,
};

// One control of a window description. Places and sizes are in twips from the
// top-left corner of the client area.
struct ControlDesc {
    ControlKind kind { ControlKind::Image };
    std::string name;
    std::int16_t index { -1 }; // an element of a control array when >= 0
    int left { 0 };
    int top { 0 };
    int width { 0 };
    int height { 0 };
    std::string caption;
    StoredBytes picture {};
    Colour fore { Colour::system(system_colours::button_text) };
    Colour back { Colour::system(system_colours::button_face) };
    Alignment alignment { Alignment::Left };
    bool visible { true };
};

struct MenuDesc {
    std::string name;
    std::string caption; // "&" marks the access letter
    std::string shortcut; // "Ctrl+S", "F1", or empty
    bool checked { false };
    std::vector<MenuDesc> children;
};

enum class StartPosition {
    Manual,
    WindowsDefault,
};

// The stored layout of one window. Controls are in stacking order, topmost first.
struct WindowDesc {
    std::string name;
    std::string caption;
    int client_width { 0 };
    int client_height { 0 };
    Colour back { Colour::rgb(0, 0, 0) };
    StoredBytes icon {};
    StartPosition start { StartPosition::WindowsDefault };
    int left { 0 };
    int top { 0 };
    std::vector<ControlDesc> controls;
    std::vector<MenuDesc> menu;
};

// Builders for the kinds of control that the window descriptions are made of.
inline ControlDesc placed_desc(ControlKind kind, std::string name, int left, int top, int width, int height)
{
    ControlDesc desc;
    desc.kind = kind;
    desc.name = std::move(name);
    desc.left = left;
    desc.top = top;
    desc.width = width;
    desc.height = height;
    return desc;
}

inline ControlDesc image_desc(std::string name, int left, int top, int width, int height, StoredBytes picture)
{
    ControlDesc desc = placed_desc(ControlKind::Image, std::move(name), left, top, width, height);
    desc.picture = picture;
    return desc;
}

inline ControlDesc label_desc(std::string name, int left, int top, int width, int height, std::string caption,
    Colour fore, Colour back, Alignment alignment = Alignment::Left)
{
    ControlDesc desc = placed_desc(ControlKind::Label, std::move(name), left, top, width, height);
    desc.caption = std::move(caption);
    desc.fore = fore;
    desc.back = back;
    desc.alignment = alignment;
    return desc;
}

// A button is drawn on its face colour, its caption in the button-text colour.
inline ControlDesc button_desc(std::string name, int left, int top, int width, int height, std::string caption,
    Colour face)
{
    ControlDesc desc = placed_desc(ControlKind::CommandButton, std::move(name), left, top, width, height);
    desc.caption = std::move(caption);
    desc.back = face;
    desc.fore = Colour::system(system_colours::button_text);
    return desc;
}

}
