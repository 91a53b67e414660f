/*
 * Draws label and button captions and answers system colours for the runtime through QtText. The
 * one font is built lazily on the first call to text_font(), which asks fontconfig whether the
 * named family exists and falls back to the desktop's general font when it does not.
 * text_line_height, draw_text and font_found all go through text_font(), so the fontconfig check
 * runs once per QtText. draw_text paints by wrapping the runtime's Surface as a QImage, and
 * system_colour maps numbered colour indices onto roles of the application's palette.
 */
#include "qt_text.h"

#include "qt_convert.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QPalette>

#include <fontconfig/fontconfig.h>

namespace forms::qt {

namespace {

// At 11 pixels the face fits every label's text in its box, the About
// quotation on one line (179 of its 180 pixels).
constexpr int text_pixel_size = 11;

// Whether the desktop's fonts hold a regular upright face of the family.
// Asked of fontconfig, which is where the toolkit finds it too, so that no
// file is read at start.
bool desktop_has_family(char const* family)
{
    // The pattern asks for the family at regular weight, upright slant and normal width, so a
    // family that has only bold or italic faces counts as missing; the trailing null ends the
    // argument list.
    FcPattern* pattern = FcPatternBuild(nullptr, FC_FAMILY, FcTypeString, family, FC_WEIGHT, FcTypeInteger,
        FC_WEIGHT_REGULAR, FC_SLANT, FcTypeInteger, FC_SLANT_ROMAN, FC_WIDTH, FcTypeInteger, FC_WIDTH_NORMAL, nullptr);
    // Only the file property is requested, because all that is needed is whether any face matches.
    FcObjectSet* wanted = FcObjectSetBuild(FC_FILE, nullptr);
    // If either build fails, fonts stays null and the family is reported missing rather than the
    // list being asked with a null pattern.
    FcFontSet* fonts = pattern && wanted ? FcFontList(nullptr, pattern, wanted) : nullptr;
    bool const found = fonts && fonts->nfont > 0;
    // Each object is destroyed only if it was made, so a failed build above leaks nothing and
    // frees nothing twice.
    if (fonts)
        FcFontSetDestroy(fonts);
    if (wanted)
        FcObjectSetDestroy(wanted);
    if (pattern)
        FcPatternDestroy(pattern);
    return found;
}

}

// Every case reads the Active colour group except grey_text, which takes the Disabled text colour;
// any index not listed, including one out of range, falls to the window colour. Example:
// colour::button_shadow gives the palette's Mid role.
Rgb QtText::system_colour(std::uint32_t index) const
{
    namespace colour = system_colours;
    QPalette const palette = QApplication::palette();
    auto role = [&](QPalette::ColorRole r) { return rgb_from(palette.color(QPalette::Active, r)); };
    switch (index) {
    case colour::scroll_bar:
    case colour::button_face:
    case colour::active_border:
    case colour::inactive_border:
        return role(QPalette::Button);
    case colour::desktop:
    case colour::application_workspace:
    case colour::button_shadow:
        return role(QPalette::Mid);
    case colour::active_caption:
    case colour::highlight:
    case colour::gradient_active_caption:
    case colour::menu_highlight:
        return role(QPalette::Highlight);
    case colour::inactive_caption:
    case colour::gradient_inactive_caption:
        return role(QPalette::Midlight);
    case colour::menu:
    case colour::menu_bar:
        return role(QPalette::Window);
    case colour::window:
        return role(QPalette::Base);
    case colour::window_frame:
    case colour::dark_shadow_3d:
        return role(QPalette::Shadow);
    case colour::menu_text:
    case colour::window_text:
        return role(QPalette::WindowText);
    case colour::caption_text:
    case colour::highlight_text:
        return role(QPalette::HighlightedText);
    case colour::grey_text:
        return rgb_from(palette.color(QPalette::Disabled, QPalette::Text));
    case colour::button_text:
        return role(QPalette::ButtonText);
    case colour::inactive_caption_text:
        return role(QPalette::Text);
    case colour::button_highlight:
        return role(QPalette::Light);
    case colour::light_3d:
        return role(QPalette::Midlight);
    case colour::tooltip_text:
        return role(QPalette::ToolTipText);
    case colour::tooltip_ground:
        return role(QPalette::ToolTipBase);
    case colour::hot_tracked_item:
        return role(QPalette::Link);
    default:
        return role(QPalette::Window);
    }
}

// Measured with the same font draw_text uses, so the runtime's line spacing agrees with how the
// text wraps.
int QtText::text_line_height() const
{
    return QFontMetrics(text_font()).height();
}

// The first call fills m_font and m_font_found, which are mutable so that const callers can cache
// them; later calls return a reference to the same font, valid as long as this QtText.
QFont const& QtText::text_font() const
{
    if (!m_font) {
        m_font_found = desktop_has_family(text_font_family);
        // Without the face the text still shows, in the desktop's own.
        QFont font = m_font_found ? QFont(QString::fromLatin1(text_font_family))
                                  : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        // A pixel size rather than a point size, so the text height does not follow the screen's
        // dots per inch.
        font.setPixelSize(text_pixel_size);
        font.setWeight(QFont::Normal);
        font.setStyle(QFont::StyleNormal);
        // Fixed rather than taken from the desktop's font settings, so that the
        // same text gives the same pixels everywhere.
        font.setHintingPreference(QFont::PreferFullHinting);
        font.setStyleStrategy(QFont::NoAntialias);
        font.setKerning(false);
        m_font = font;
    }
    return *m_font;
}

// text_font() is called for its side effect: m_font_found is only set when the font is first
// built.
bool QtText::font_found() const
{
    text_font();
    return m_font_found;
}

void QtText::draw_text(Surface& target, Rect box, std::string_view text, Rgb colour, Alignment alignment)
{
    // A box wholly outside the surface, or empty text, returns before any image or painter is
    // made.
    Rect const clip = box.intersected(target.rect());
    if (clip.is_empty() || text.empty())
        return;
    QImage image = wrap_surface(target);
    QPainter painter(&image);
    // The clip is the box cut to the surface, while layout below uses the whole box, so a box
    // partly off the surface keeps its wrapping and alignment and only the visible part is
    // painted.
    painter.setClipRect(to_qrect(clip));
    painter.setFont(text_font());
    painter.setPen(QColor(colour.r, colour.g, colour.b));
    // Text always starts at the top of the box and wraps at word breaks; only the horizontal
    // alignment follows the argument.
    int flags = Qt::AlignTop | Qt::TextWordWrap;
    switch (alignment) {
    case Alignment::Left:
        flags |= Qt::AlignLeft;
        break;
    case Alignment::Right:
        flags |= Qt::AlignRight;
        break;
    case Alignment::Centre:
        flags |= Qt::AlignHCenter;
        break;
    }
    painter.drawText(to_qrect(box), flags, to_qstring(text));
}

}
