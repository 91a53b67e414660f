/*
 * Keeps one HostWindow per Form in a map keyed by the form's address and implements the window
 * port on it. create_window makes the window and its icon, show_window places it on first show and
 * raises it, present asks the canvas to repaint a changed area, and destroy_window drops the map
 * entry before deleting the window later. The map holds QPointers, so a window deleted elsewhere
 * reads as null rather than dangling. Each deliver_* method forwards one window event to the
 * Runtime singleton.
 */
#include "qt_windows.h"

#include "forms/bmp.h"
#include "forms/form.h"
#include "forms/runtime.h"
#include "qt_convert.h"
#include "qt_host_window.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>

#include <cmath>

namespace forms::qt {

namespace {

// The bytes are tried first with the program's own ICO decoder, then with Qt's ICO reader; empty
// or undecodable bytes give a null QIcon, which create_window skips.
QIcon icon_from(StoredBytes bytes)
{
    if (bytes.empty())
        return {};
    QImage image;
    auto decoded = decode_ico(bytes);
    if (!decoded.is_error())
        image = copy_surface(decoded.value());
    else
        image = QImage::fromData(bytes.data(), int(bytes.size()), "ICO");
    if (image.isNull())
        return {};
    return QIcon(QPixmap::fromImage(image));
}

}

QtWindows::~QtWindows()
{
    // Each remaining window is detached before it is deleted; a QPointer that is already null
    // means the window is gone and is skipped.
    for (auto& [form, window] : m_windows) {
        if (window) {
            window->detach();
            delete window.data();
        }
    }
}

HostWindow* QtWindows::find(Form const& form) const
{
    auto it = m_windows.find(&form);
    return it == m_windows.end() ? nullptr : it->second.data();
}

QWidget* QtWindows::window_of(Form const& form) const
{
    return find(form);
}

void QtWindows::create_window(Form& form)
{
    // A second call for the same form keeps the first window.
    if (find(form))
        return;
    auto* window = new HostWindow(*this, form);
    QIcon icon = icon_from(form.description().icon);
    if (!icon.isNull()) {
        window->setWindowIcon(icon);
        // The application icon is set too, so the last form created with an icon decides it.
        QApplication::setWindowIcon(icon);
    }
    m_windows[&form] = window;
}

void QtWindows::destroy_window(Form& form)
{
    auto it = m_windows.find(&form);
    if (it == m_windows.end())
        return;
    // The entry is erased before the window is touched, so find() no longer sees this form while
    // it is detached and hidden.
    QPointer<HostWindow> window = it->second;
    m_windows.erase(it);
    if (!window)
        return;
    window->detach();
    window->hide();
    // Later: this may run inside one of the window's own signals.
    window->deleteLater();
}

void QtWindows::show_window(Form& form, bool visible)
{
    auto* window = find(form);
    if (!window)
        return;
    if (!visible) {
        window->hide();
        return;
    }
    // Placement happens only on the first show: a Manual form moves to its stored position,
    // converted from twips to pixels, and other start positions are left to the window manager; a
    // later hide and show keeps wherever the window was moved.
    if (!window->placed()) {
        window->set_placed();
        WindowDesc const& desc = form.description();
        if (desc.start == StartPosition::Manual)
            window->move(twips_to_pixels(desc.left), twips_to_pixels(desc.top));
    }
    window->show();
    window->raise();
    window->activateWindow();
}

void QtWindows::present(Form& form, Rect area)
{
    auto* window = find(form);
    if (!window || area.is_empty())
        return;
    // Example at a scale of 1.5: a logical pixel covers one and a half device pixels, so the area
    // is widened by one pixel on every side to cover the shared device pixel.
    QRect changed = to_qrect(area);
    // At a fractional scale a pixel's block may reach into a device pixel
    // that the toolkit counts to its neighbour.
    if (qreal const scale = window->canvas()->devicePixelRatioF(); scale != std::floor(scale))
        changed.adjust(-1, -1, 1, 1);
    window->canvas()->update(changed);
}

Rect QtWindows::client_in_window(Form& form) const
{
    auto* window = find(form);
    if (!window)
        return WindowPort::client_in_window(form);
    // The canvas geometry is relative to its parent, so this is the client area's offset inside
    // the window, below the menu bar.
    QRect const r = window->canvas()->geometry();
    return { r.x(), r.y(), r.width(), r.height() };
}

Surface QtWindows::window_frame(Form& form) const
{
    auto* window = find(form);
    if (!window)
        return WindowPort::window_frame(form);
    // On a scaled screen the grab has the screen's pixels; the runtime's are logical.
    QImage frame = window->grab().toImage();
    // Example at a scale of 2: a 300 by 200 window grabs as 600 by 400 and is scaled back to 300
    // by 200 by sampling, without smoothing.
    if (frame.size() != window->size())
        frame = frame.scaled(window->size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return surface_from_image(frame);
}

void QtWindows::deliver_mouse_press(Form& form, int x, int y)
{
    // These hand each event on unchanged; a test can override them to record events instead.
    Runtime::the().mouse_press(form, x, y);
}

void QtWindows::deliver_mouse_release(Form& form, int x, int y)
{
    Runtime::the().mouse_release(form, x, y);
}

void QtWindows::deliver_menu_click(Form& form, std::string const& entry)
{
    Runtime::the().menu_click(form, entry);
}

void QtWindows::deliver_close(Form& form)
{
    Runtime::the().close_requested(form);
}

void QtWindows::deliver_activation(Form& form, bool active)
{
    Runtime::the().window_activated(form, active);
}

void QtWindows::deliver_button(Form& form, std::string const& control)
{
    Runtime::the().button_activated(form, control);
}

}
