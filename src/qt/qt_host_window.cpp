#include "qt_host_window.h"

#include "forms/form.h"
#include "qt_convert.h"
#include "qt_windows.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace forms::qt {

namespace {

// On a scaled screen, device pixel (X, Y) shows the surface's pixel
// (floor(X / scale), floor(Y / scale)): each pixel is a block of whole device
// pixels, never blended with its neighbours, and the pixel under the pointer
// is the one a click there reaches (see surface_point).
void paint_scaled(QPainter& painter, Surface const& surface, QRegion const& region, qreal scale)
{
    auto to_surface = [&](int device, int size) { return std::min(int(std::floor(device / scale)), size - 1); };
    QRect const device_area(0, 0, int(std::ceil(surface.width() * scale)), int(std::ceil(surface.height() * scale)));
    for (QRect const& exposed : region) {
        // Every device pixel the exposed rectangle touches; the painter clips to what needs painting.
        QRect const area = QRect(QPoint(int(std::floor(exposed.left() * scale)), int(std::floor(exposed.top() * scale))),
            QPoint(int(std::ceil((exposed.right() + 1) * scale)) - 1, int(std::ceil((exposed.bottom() + 1) * scale)) - 1))
                               .intersected(device_area);
        if (area.isEmpty())
            continue;
        QImage block(area.size(), QImage::Format_RGB888);
        std::vector<int> columns(std::size_t(area.width()));
        for (int i = 0; i < area.width(); ++i)
            columns[std::size_t(i)] = 3 * to_surface(area.x() + i, surface.width());
        for (int j = 0; j < area.height(); ++j) {
            std::uint8_t const* from = surface.row(to_surface(area.y() + j, surface.height()));
            std::uint8_t* to = block.scanLine(j);
            for (int column : columns) {
                std::memcpy(to, from + column, 3);
                to += 3;
            }
        }
        block.setDevicePixelRatio(scale);
        painter.drawImage(QPointF(area.x() / scale, area.y() / scale), block);
    }
}

}

Canvas::Canvas(HostWindow& window, int width, int height)
    : QWidget(&window)
    , m_window(window)
{
    setObjectName(QStringLiteral("client"));
    setAttribute(Qt::WA_NativeWindow);
    // Every pixel comes from the surface: no background to clear first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setFixedSize(width, height);
    setFocusPolicy(Qt::StrongFocus);
}

bool Canvas::event(QEvent* event)
{
    // The native window carries the name too, for tools that look at the X tree.
    if (event->type() == QEvent::WinIdChange && windowHandle())
        windowHandle()->setTitle(objectName());
    return QWidget::event(event);
}

void Canvas::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    Form* form = m_window.form();
    Surface const* surface = form ? &form->surface() : nullptr;
    qreal const scale = devicePixelRatioF();
    if (surface && scale != 1) {
        paint_scaled(painter, *surface, event->region(), scale);
        return;
    }
    QRect const drawn = surface ? QRect(0, 0, surface->width(), surface->height()) : QRect();
    QImage const image = surface ? view_surface(*surface) : QImage();
    for (QRect const& exposed : event->region()) {
        QRect const from_surface = exposed.intersected(drawn);
        if (!from_surface.isEmpty())
            painter.drawImage(from_surface.topLeft(), image, from_surface);
        // Anything the surface does not cover (before the first composition).
        QRegion rest = QRegion(exposed).subtracted(QRegion(from_surface));
        for (QRect const& part : rest)
            painter.fillRect(part, Qt::black);
    }
}

QPoint Canvas::surface_point(QMouseEvent const* event)
{
    // Positions come in logical pixels, a device pixel's being its own divided
    // by the scale: the pixel of the surface is its whole part.
    QPointF const at = event->position();
    return { int(std::floor(at.x())), int(std::floor(at.y())) };
}

void Canvas::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Which control is under the pointer, and whether a release makes a click
    // of the press, is the runtime's to tell.
    QPoint const at = surface_point(event);
    if (Form* form = m_window.form())
        m_window.windows().deliver_mouse_press(*form, at.x(), at.y());
}

void Canvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    QPoint const at = surface_point(event);
    if (Form* form = m_window.form())
        m_window.windows().deliver_mouse_release(*form, at.x(), at.y());
}

void Canvas::keyPressEvent(QKeyEvent* event)
{
    // Menu shortcuts (Ctrl+S, F1 to F9 and the rest) never come here: the menu
    // entries' actions take them first, as shortcuts of the whole window. Keys
    // not taken here go on to the window (F10).
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!event->isAutoRepeat())
            activate_button();
        return;
    case Qt::Key_Space:
        if (!event->isAutoRepeat())
            m_space_down = true;
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void Canvas::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        // As a push button does: Space acts on release, and only after its own press.
        if (m_space_down) {
            m_space_down = false;
            activate_button();
        }
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void Canvas::focusOutEvent(QFocusEvent* event)
{
    m_space_down = false;
    QWidget::focusOutEvent(event);
}

void Canvas::activate_button()
{
    Form* form = m_window.form();
    if (auto* button = form ? form->focus_control() : nullptr)
        m_window.windows().deliver_button(*form, button->name());
}

HostWindow::HostWindow(QtWindows& windows, Form& form)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , m_windows(windows)
    , m_form(&form)
{
    WindowDesc const& desc = form.description();
    setObjectName(QString::fromStdString(desc.name));
    setWindowTitle(QString::fromStdString(desc.caption));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The window is exactly its menu bar over the client area, and stays so.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    if (!desc.menu.empty()) {
        m_menu_bar = new QMenuBar(this);
        // In the window on every desktop, so the client area is always below it.
        m_menu_bar->setNativeMenuBar(false);
        add_entries(m_menu_bar, desc.menu);
        layout->setMenuBar(m_menu_bar);
    }

    m_canvas = new Canvas(*this, form.client_pixel_width(), form.client_pixel_height());
    layout->addWidget(m_canvas, 0, Qt::AlignLeft | Qt::AlignTop);
    setFocusProxy(m_canvas);
    m_canvas->setFocus();
    layout->activate();
}

template<typename Menu>
void HostWindow::add_entries(Menu* menu, std::vector<MenuDesc> const& entries)
{
    for (auto const& entry : entries) {
        QString const caption = QString::fromStdString(entry.caption);
        if (!entry.children.empty()) {
            QMenu* submenu = menu->addMenu(caption);
            submenu->setObjectName(QString::fromStdString(entry.name));
            add_entries(submenu, entry.children);
        } else {
            // On the bar itself, a command with no menu of its own.
            bind(menu->addAction(caption), entry);
        }
    }
}

void HostWindow::bind(QAction* action, MenuDesc const& entry)
{
    action->setObjectName(QString::fromStdString(entry.name));
    if (!entry.shortcut.empty()) {
        action->setShortcut(QKeySequence::fromString(QString::fromStdString(entry.shortcut), QKeySequence::PortableText));
        action->setShortcutContext(Qt::WindowShortcut);
    }
    if (entry.checked) {
        action->setCheckable(true);
        action->setChecked(true);
    }
    QObject::connect(action, &QAction::triggered, this, [this, action, name = entry.name] {
        // A checkable action has just toggled itself; the mark is fixed.
        if (action->isCheckable())
            action->setChecked(true);
        if (m_form)
            m_windows.deliver_menu_click(*m_form, name);
    });
}

void HostWindow::keyPressEvent(QKeyEvent* event)
{
    // F10 does what Alt pressed and released alone does: the menu bar takes
    // the keyboard with its first menu marked, or gives it back. The menu bar
    // watches this window for the events of that Alt.
    if (m_menu_bar && event->key() == Qt::Key_F10 && event->modifiers() == Qt::NoModifier) {
        if (!event->isAutoRepeat()) {
            for (auto [type, modifiers] : { std::pair { QEvent::ShortcutOverride, Qt::AltModifier },
                     std::pair { QEvent::KeyPress, Qt::AltModifier }, std::pair { QEvent::KeyRelease, Qt::NoModifier } }) {
                QKeyEvent alt(type, Qt::Key_Alt, modifiers);
                QCoreApplication::sendEvent(this, &alt);
            }
        }
        return;
    }
    QWidget::keyPressEvent(event);
}

void HostWindow::changeEvent(QEvent* event)
{
    // The focus control shows its mark only while its window is the active one.
    if (event->type() == QEvent::ActivationChange && m_form)
        m_windows.deliver_activation(*m_form, isActiveWindow());
    QWidget::changeEvent(event);
}

void HostWindow::closeEvent(QCloseEvent* event)
{
    // The runtime unloads the form and then lets the window go itself.
    event->ignore();
    if (m_form)
        m_windows.deliver_close(*m_form);
}

}
