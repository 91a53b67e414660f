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
    FcPattern* pattern = FcPatternBuild(nullptr, FC_FAMILY, FcTypeString, family, FC_WEIGHT, FcTypeInteger,
        FC_WEIGHT_REGULAR, FC_SLANT, FcTypeInteger, FC_SLANT_ROMAN, FC_WIDTH, FcTypeInteger, FC_WIDTH_NORMAL, nullptr);
    FcObjectSet* wanted = FcObjectSetBuild(FC_FILE, nullptr);
    FcFontSet* fonts = pattern && wanted ? FcFontList(nullptr, pattern, wanted) : nullptr;
    bool const found = fonts && fonts->nfont > 0;
    if (fonts)
        FcFontSetDestroy(fonts);
    if (wanted)
        FcObjectSetDestroy(wanted);
    if (pattern)
        FcPatternDestroy(pattern);
    return found;
}

}

Rgb QtText::system_colour(std::uint32_t index) const
{
    QPalette const palette = QApplication::palette();
    auto role = [&](QPalette::ColorRole r) { return rgb_from(palette.color(QPalette::Active, r)); };
    switch (index) {
    case 0: // scroll bar
    case 15: // button face
    case 10: // active border
    case 11: // inactive border
        return role(QPalette::Button);
    case 1: // desktop
    case 12: // application workspace
    case 16: // button shadow
        return role(QPalette::Mid);
    case 2: // active caption
    case 13: // highlight
    case 27: // gradient active caption
    case 29: // menu highlight
        return role(QPalette::Highlight);
    case 3: // inactive caption
    case 28: // gradient inactive caption
        return role(QPalette::Midlight);
    case 4: // menu
    case 30: // menu bar
        return role(QPalette::Window);
    case 5: // window
        return role(QPalette::Base);
    case 6: // window frame
    case 21: // 3D dark shadow
        return role(QPalette::Shadow);
    case 7: // menu text
    case 8: // window text
        return role(QPalette::WindowText);
    case 9: // caption text
    case 14: // highlighted text
        return role(QPalette::HighlightedText);
    case 17: // grey text
        return rgb_from(palette.color(QPalette::Disabled, QPalette::Text));
    case 18: // button text
        return role(QPalette::ButtonText);
    case 19: // inactive caption text
        return role(QPalette::Text);
    case 20: // button highlight
        return role(QPalette::Light);
    case 22: // 3D light
        return role(QPalette::Midlight);
    case 23: // tooltip text
        return role(QPalette::ToolTipText);
    case 24: // tooltip ground
        return role(QPalette::ToolTipBase);
    case 26: // hot-tracked item
        return role(QPalette::Link);
    default:
        return role(QPalette::Window);
    }
}

int QtText::text_line_height() const
{
    return QFontMetrics(text_font()).height();
}

QFont const& QtText::text_font() const
{
    if (!m_font) {
        m_font_found = desktop_has_family(text_font_family);
        // Without the face the text still shows, in the desktop's own.
        QFont font = m_font_found ? QFont(QString::fromLatin1(text_font_family))
                                  : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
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

bool QtText::font_found() const
{
    text_font();
    return m_font_found;
}

void QtText::draw_text(Surface& target, Rect box, std::string_view text, Rgb colour, Alignment alignment)
{
    Rect const clip = box.intersected(target.rect());
    if (clip.is_empty() || text.empty())
        return;
    QImage image = wrap_surface(target);
    QPainter painter(&image);
    painter.setClipRect(to_qrect(clip));
    painter.setFont(text_font());
    painter.setPen(QColor(colour.r, colour.g, colour.b));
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
