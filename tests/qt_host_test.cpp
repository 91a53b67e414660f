/*
 * Tests the Qt host of a forms runtime with Google Test. It covers the window the host builds
 * around a form (menu bar, client canvas, mouse, keys, close box), message boxes, text drawn in
 * the fixed font, system colours, the clipboard, the save dialog and the application's event loop.
 * Most window tests install a WatchingHost, whose WatchingWindows logs every event the Qt windows
 * hand to the runtime and passes it on only when `forward` is set, so a test can check the raw
 * events and the form's click handlers separately. Each fixture resets the Runtime singleton and
 * installs its host in SetUp; TearDown drops the form, detaches the host and flushes deferred
 * deletions so no window outlives its test. Any test that reaches QCoreApplication::exit must let
 * the application's own loop run once more (settle_after_quit), or every later loop returns at
 * once.
 */
#include "forms/bmp.h"
#include "forms/form.h"
#include "qt/qt_save_dialog.h"
#include "qt/qt_host.h"
#include "forms/runtime.h"
#include "pictures/stored.h"
#include "forms/save_failure.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPalette>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

using forms::Alignment;
using forms::ControlDesc;
using forms::ControlKind;
using forms::MenuDesc;
using forms::Rect;
using forms::Rgb;
using forms::Runtime;
using forms::Surface;
using forms::WindowDesc;
using forms::qt::QtHost;

namespace {

// Builds a leaf menu entry with no children. The shortcut is key-sequence text such as "Ctrl+S",
// and `checked` sets the entry's starting check mark.
MenuDesc entry(std::string name, std::string caption, std::string shortcut = {}, bool checked = false)
{
    return { std::move(name), std::move(caption), std::move(shortcut), checked, {} };
}

// Builds a menu that opens a submenu: it has no shortcut and no check mark, and its children
// appear on the submenu in vector order.
MenuDesc submenu(std::string name, std::string caption, std::vector<MenuDesc> children)
{
    return { std::move(name), std::move(caption), {}, false, std::move(children) };
}

// Builds a label from a Rect read as twips: x and y become left and top, width and height are
// kept. At the 15 twips per pixel that test_window implies (3000 x 1500 twips give a 200 x 100
// canvas), { 0, 0, 1500, 750 } is a 100 x 50 pixel box. The label is white on navy.
ControlDesc label(std::string name, Rect twips, std::string caption)
{
    ControlDesc desc;
    desc.kind = ControlKind::Label;
    desc.name = std::move(name);
    desc.left = twips.x;
    desc.top = twips.y;
    desc.width = twips.width;
    desc.height = twips.height;
    desc.caption = std::move(caption);
    desc.fore = forms::Colour::rgb(255, 255, 255);
    desc.back = forms::Colour::rgb(0, 0, 128);
    return desc;
}

// Starts from a label, so a button takes its geometry and caption the same way. Only its kind and
// colours are then replaced with black on green.
ControlDesc button(std::string name, Rect twips, std::string caption)
{
    ControlDesc desc = label(std::move(name), twips, std::move(caption));
    desc.kind = ControlKind::CommandButton;
    desc.fore = forms::Colour::rgb(0, 0, 0);
    desc.back = forms::Colour::rgb(0, 255, 0);
    return desc;
}

// A window of 200 x 100 pixels: a label at the top left, a button below right
// of it, and the main window's kind of menu tree.
WindowDesc test_window(bool with_menu = true)
{
    WindowDesc desc;
    desc.name = "Probe";
    desc.caption = "Probe Window";
    // 3000 x 1500 twips is the 200 x 100 pixel canvas the window tests expect: 3000 / 15 = 200 and
    // 1500 / 15 = 100.
    desc.client_width = 3000;
    desc.client_height = 1500;
    desc.back = forms::Colour::rgb(40, 40, 40);
    // Command1 is pushed first, so it is controls[0], which KeysDoNothingWithoutAButton erases. In
    // pixels it spans x 100..199 and y 50..79, so (120, 60) lands on it. Label1 spans x 0..99 and
    // y 0..49, so (10, 10) and (30, 20) are on the label and (150, 20) is on the window's ground.
    desc.controls.push_back(button("Command1", { 1500, 750, 1500, 450 }, "OK"));
    desc.controls.push_back(label("Label1", { 0, 0, 1500, 750 }, "Hello there"));
    if (with_menu) {
        // blue1 starts checked, cleanup1 is a command on the bar with no submenu, and print1 has
        // no handler in ProbeForm, so triggering it adds no click.
        desc.menu = {
            submenu("file1", "&File", { entry("save1", "&Save", "Ctrl+S"), entry("print1", "&Print", "Ctrl+P"), entry("exit1", "&Exit", "Ctrl+X") }),
            submenu("bulbcolor1", "&Bulb Color", { entry("clear1", "&White", "F1"), entry("blue1", "&Blue", "F2", true), entry("red1", "&Red", "F7") }),
            entry("cleanup1", "&Clear Screen"),
            submenu("help1", "&Help", { entry("how1", "&How To Play", "Ctrl+H"), entry("about1", "&About", "Ctrl+A") }),
        };
    }
    return desc;
}

// A form that records, in order, the name of each control or menu entry whose click handler ran,
// so tests can compare what reached the form with what the windows delivered.
class ProbeForm : public forms::Form {
public:
    explicit ProbeForm(WindowDesc desc)
        : Form(std::move(desc))
    {
        // Registers handlers for these six names only. Any other entry, such as print1 or exit1,
        // has no handler and leaves `clicks` unchanged.
        for (char const* name : { "save1", "blue1", "red1", "cleanup1", "Label1", "Command1" })
            on_click(name, [this, name = std::string(name)] { clicks.push_back(name); });
    }
    std::vector<std::string> clicks;
};

// Remembers what the windows hand to the runtime, and passes it on when asked to.
class WatchingWindows : public forms::qt::QtWindows {
public:
    // Each override logs the event as text first ("press x,y", "menu name", and so on), then calls
    // the real QtWindows delivery only when `forward` is set.
    void deliver_mouse_press(forms::Form& form, int x, int y) override
    {
        events.push_back("press " + std::to_string(x) + "," + std::to_string(y));
        if (forward)
            QtWindows::deliver_mouse_press(form, x, y);
    }
    void deliver_mouse_release(forms::Form& form, int x, int y) override
    {
        events.push_back("release " + std::to_string(x) + "," + std::to_string(y));
        if (forward)
            QtWindows::deliver_mouse_release(form, x, y);
    }
    void deliver_menu_click(forms::Form& form, std::string const& name) override
    {
        events.push_back("menu " + name);
        if (forward)
            QtWindows::deliver_menu_click(form, name);
    }
    void deliver_close(forms::Form& form) override
    {
        events.push_back("close");
        if (forward)
            QtWindows::deliver_close(form);
    }
    void deliver_button(forms::Form& form, std::string const& control) override
    {
        events.push_back("button " + control);
        if (forward)
            QtWindows::deliver_button(form, control);
    }

    // Off by default: events are logged but never reach the runtime, so the form's state stays
    // unchanged. CloseBoxAsksTheRuntime relies on this, since the close is logged, yet the form
    // stays loaded.
    bool forward { false };
    std::vector<std::string> events;
};

// The Qt host with its windows watched.
class WatchingHost : public QtHost {
public:
    // `watched` is a member, so it is already constructed when the constructor body installs it as
    // the host's windows.
    WatchingHost() { set_windows(&watched); }
    WatchingWindows watched;
};

// Once QCoreApplication::exit has been called, every event loop started later
// returns at once, until the application's own loop has run again.
void settle_after_quit()
{
    // The zero-delay timer fires only once exec has started its loop, so the exit it posts makes
    // exec return at once. That lets the application's own loop run, which clears the earlier quit
    // for later loops.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QApplication::exec();
}

// Fixture for window tests. It gives each test a fresh runtime driven by a WatchingHost and at
// most one loaded ProbeForm.
class QtHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The runtime is reset before the host is installed, so nothing left by an earlier test
        // reaches this host.
        Runtime::the().reset();
        Runtime::the().set_host(&host);
    }
    void TearDown() override
    {
        // The form is destroyed while this host is still the runtime's host. Only then is the
        // runtime reset and the host detached.
        form.reset();
        Runtime::the().reset();
        Runtime::the().set_host(nullptr);
        // Windows dropped during the test go through deferred deletion. Flushing it here destroys
        // them before the next test creates its own.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // quit_status() is set once the program was asked to end, for example when closing the
        // last window unloads it. Only then must the application's loop run once to clear that
        // quit.
        if (host.qt_application().quit_status())
            settle_after_quit();
    }

    // Creates the form and runs Load inside Runtime::dispatch, then expects the watched windows to
    // have made a Qt window for it. The reference stays valid until `form` is reset.
    ProbeForm& load(WindowDesc desc = test_window())
    {
        form = std::make_unique<ProbeForm>(std::move(desc));
        Runtime::the().dispatch([this] { forms::must(form->Load()); });
        EXPECT_NE(host.watched.window_of(*form), nullptr);
        return *form;
    }

    // Its client canvas and its menu bar, found as the desktop's tools find them.
    QWidget* canvas_widget() const { return host.watched.window_of(*form)->findChild<QWidget*>(QStringLiteral("client")); }
    QMenuBar* menu_bar_widget() const { return host.watched.window_of(*form)->findChild<QMenuBar*>(); }

    // Menu actions carry their entry's name as object name, so an action is looked up by names
    // like "blue1".
    QAction* action(char const* name) const { return host.watched.window_of(*form)->findChild<QAction*>(QString::fromLatin1(name)); }

    // A press reports `which` as held and a release reports no buttons held, matching Qt's own
    // mouse events. sendEvent delivers the event synchronously, so its effects are visible on
    // return.
    void press(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButton which = Qt::LeftButton)
    {
        Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(which) : Qt::NoButton;
        QMouseEvent event(type, QPointF(at), QPointF(target->mapToGlobal(at)), which, held, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
    }

    // `text` is what the key would type; it stays empty for keys such as F10.
    void key(QWidget* target, QEvent::Type type, int which, QString text = {})
    {
        QKeyEvent event(type, which, Qt::NoModifier, text);
        QCoreApplication::sendEvent(target, &event);
    }

    WatchingHost host;
    std::unique_ptr<ProbeForm> form;
};

// Collects each action's text, mnemonic ampersands included, in menu order.
QStringList texts(QList<QAction*> const& actions)
{
    QStringList list;
    for (auto* action : actions)
        list << action->text();
    return list;
}

// The rows and columns of `surface` inside `area` holding a pixel other than `ground`.
struct Ink {
    std::vector<int> rows;
    int left { -1 };
    int right { -1 };
    bool any() const { return !rows.empty(); }
    // Runs of consecutive inked rows: one per line of text.
    int bands() const
    {
        int count = 0;
        for (std::size_t i = 0; i < rows.size(); ++i)
            count += (i == 0 || rows[i] != rows[i - 1] + 1) ? 1 : 0;
        return count;
    }
};

// Scans `area` with its right and bottom edges exclusive. A row is recorded when any pixel in it
// differs from `ground`, and the left and right bounds are the extreme inked columns over all
// rows.
Ink ink(Surface const& surface, Rect area, Rgb ground)
{
    Ink found;
    for (int y = area.y; y < area.bottom(); ++y) {
        bool row = false;
        for (int x = area.x; x < area.right(); ++x) {
            if (surface.pixel(x, y) == ground)
                continue;
            row = true;
            found.left = found.left < 0 ? x : std::min(found.left, x);
            found.right = std::max(found.right, x);
        }
        if (row)
            found.rows.push_back(y);
    }
    return found;
}

}

// The window around a form: its menu bar, its client area and its input.
using QtHostWindow = QtHostTest;

// The bar must not be a native menu bar, so it stays a widget inside the window and its height
// counts toward the window's size.
TEST_F(QtHostWindow, MenuBarFollowsTheDescription)
{
    load();
    QMenuBar* bar = menu_bar_widget();
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->isNativeMenuBar());
    EXPECT_EQ(texts(bar->actions()), (QStringList { "&File", "&Bulb Color", "&Clear Screen", "&Help" }));

    QMenu* file = bar->actions()[0]->menu();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(texts(file->actions()), (QStringList { "&Save", "&Print", "&Exit" }));
    // The description's "Ctrl+S" text becomes the key sequence Ctrl+S. The window shortcut context
    // keeps the shortcut active only while this window is active.
    EXPECT_EQ(file->actions()[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
    EXPECT_EQ(file->actions()[2]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_X));
    EXPECT_EQ(file->actions()[0]->shortcutContext(), Qt::WindowShortcut);

    QMenu* colours = bar->actions()[1]->menu();
    ASSERT_NE(colours, nullptr);
    EXPECT_EQ(texts(colours->actions()), (QStringList { "&White", "&Blue", "&Red" }));
    EXPECT_EQ(colours->actions()[0]->shortcut(), QKeySequence(Qt::Key_F1));
    EXPECT_EQ(colours->actions()[2]->shortcut(), QKeySequence(Qt::Key_F7));

    // A command on the bar itself, not a menu.
    EXPECT_EQ(bar->actions()[2]->menu(), nullptr);
    EXPECT_TRUE(bar->actions()[2]->shortcut().isEmpty());

    QMenu* help = bar->actions()[3]->menu();
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->actions()[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_H));
}

// Triggering an entry never toggles a check mark: blue1 stays checked whatever is triggered, and
// red1 is not even checkable. With `forward` off, each trigger is still logged as a menu event.
TEST_F(QtHostWindow, CheckMarkNeverMoves)
{
    load();
    QAction* blue = action("blue1");
    QAction* red = action("red1");
    ASSERT_NE(blue, nullptr);
    ASSERT_NE(red, nullptr);
    EXPECT_TRUE(blue->isChecked());
    EXPECT_FALSE(red->isCheckable());

    blue->trigger();
    EXPECT_TRUE(blue->isChecked());
    red->trigger();
    EXPECT_TRUE(blue->isChecked());
    EXPECT_FALSE(red->isChecked());
    blue->trigger();
    blue->trigger();
    EXPECT_TRUE(blue->isChecked());
    EXPECT_EQ(host.watched.events, (std::vector<std::string> { "menu blue1", "menu red1", "menu blue1", "menu blue1" }));
}

// With forwarding on, triggered entries run the form's handlers in trigger order.
TEST_F(QtHostWindow, MenuEntriesRunTheirHandlers)
{
    host.watched.forward = true;
    load();
    action("save1")->trigger();
    action("cleanup1")->trigger();
    action("blue1")->trigger();
    // An entry without a handler does nothing.
    action("print1")->trigger();
    EXPECT_EQ(form->clicks, (std::vector<std::string> { "save1", "cleanup1", "blue1" }));
}

// The client canvas is a native child widget exactly 200 x 100 pixels. The window adds only the
// menu bar's height, and the window's minimum and maximum sizes are equal.
TEST_F(QtHostWindow, ClientAreaIsExactlyTheFormsSizeBelowTheMenuBar)
{
    load();
    QWidget* window = host.watched.window_of(*form);
    QWidget* canvas = canvas_widget();
    QMenuBar* bar = menu_bar_widget();
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(window->windowTitle(), "Probe Window");
    EXPECT_EQ(canvas->objectName(), "client");
    EXPECT_TRUE(canvas->testAttribute(Qt::WA_NativeWindow));
    EXPECT_EQ(canvas->size(), QSize(200, 100));
    EXPECT_GT(bar->height(), 0);

    // client_in_window gives the canvas's place in window coordinates: below the bar, at y = bar
    // height.
    Rect client = host.watched.client_in_window(*form);
    EXPECT_EQ(client, (Rect { 0, bar->height(), 200, 100 }));
    // Not resizable.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_EQ(window->size(), QSize(200, 100 + bar->height()));

    // window_frame gives a surface of the whole window, bar included.
    Surface frame = host.watched.window_frame(*form);
    EXPECT_EQ(frame.width(), 200);
    EXPECT_EQ(frame.height(), 100 + bar->height());
}

TEST_F(QtHostWindow, WindowWithoutMenuIsAllClientArea)
{
    load(test_window(false));
    EXPECT_EQ(menu_bar_widget(), nullptr);
    EXPECT_EQ(host.watched.client_in_window(*form), (Rect { 0, 0, 200, 100 }));
    EXPECT_EQ(host.watched.window_of(*form)->size(), QSize(200, 100));
}

// The canvas is grabbed and converted to 3-byte RGB, so one surface row of 200 pixels is 600
// bytes. Each row is copied separately because the image's rows may be longer than stride(); the
// result must equal the form's surface byte for byte.
TEST_F(QtHostWindow, CanvasShowsTheSurfacePixelForPixel)
{
    load();
    ASSERT_EQ(form->surface().width(), 200);
    QImage shown = canvas_widget()->grab().toImage();
    EXPECT_EQ(shown.size(), QSize(200, 100));
    Surface pixels = forms::Surface(shown.width(), shown.height());
    QImage rgb = shown.convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < rgb.height(); ++y)
        std::copy_n(rgb.constScanLine(y), pixels.stride(), pixels.row(y));
    EXPECT_TRUE(pixels == form->surface());
}

// With a manual start position, the left and top twips become the window's position in pixels:
// 1530 / 15 = 102 and 1920 / 15 = 128. A loaded window stays hidden until show_window makes it
// visible.
TEST_F(QtHostWindow, ShowingAndPlacing)
{
    WindowDesc desc = test_window();
    desc.start = forms::StartPosition::Manual;
    desc.left = 1530;
    desc.top = 1920;
    load(desc);
    QWidget* window = host.watched.window_of(*form);
    EXPECT_FALSE(window->isVisible());
    host.watched.show_window(*form, true);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->pos(), QPoint(102, 128));
    host.watched.show_window(*form, false);
    EXPECT_FALSE(window->isVisible());
    host.watched.show_window(*form, true);
    EXPECT_TRUE(window->isVisible());
}

// The stored icon is decoded independently with decode_ico and compared pixel by pixel with the
// window icon at 32 x 32. The application's icon must be set as well.
TEST_F(QtHostWindow, IconComesFromTheDescription)
{
    auto icon = pictures::stored("icon.ico");
    Surface const drawn = forms::must(forms::decode_ico(icon));
    WindowDesc desc = test_window();
    desc.icon = icon;
    load(desc);
    QImage shown = host.watched.window_of(*form)->windowIcon().pixmap(32, 32).toImage();
    ASSERT_FALSE(shown.isNull());
    ASSERT_EQ(shown.size(), QSize(32, 32));
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            Rgb const p = drawn.pixel(x, y);
            ASSERT_EQ(shown.pixelColor(x, y), QColor(p.r, p.g, p.b)) << x << "," << y;
        }
    EXPECT_FALSE(QApplication::windowIcon().isNull());
}

// A click needs the left button pressed and released over the same control. Moves between the
// label and the ground, or a release at y 120, which is below the 100 pixel canvas, are delivered
// but click nothing.
TEST_F(QtHostWindow, ClickIsPressAndReleaseOnTheSameControl)
{
    host.watched.forward = true;
    load();
    QWidget* canvas = canvas_widget();
    // On the label.
    press(canvas, QEvent::MouseButtonPress, { 10, 10 });
    press(canvas, QEvent::MouseButtonRelease, { 30, 20 });
    // From the label to the ground of the window: no click.
    press(canvas, QEvent::MouseButtonPress, { 10, 10 });
    press(canvas, QEvent::MouseButtonRelease, { 150, 20 });
    // From the ground to the label: none either.
    press(canvas, QEvent::MouseButtonPress, { 150, 20 });
    press(canvas, QEvent::MouseButtonRelease, { 10, 10 });
    // Released outside the client area.
    press(canvas, QEvent::MouseButtonPress, { 10, 10 });
    press(canvas, QEvent::MouseButtonRelease, { 10, 120 });
    // The right button clicks nothing, and goes nowhere.
    press(canvas, QEvent::MouseButtonPress, { 10, 10 }, Qt::RightButton);
    press(canvas, QEvent::MouseButtonRelease, { 10, 10 }, Qt::RightButton);
    // A release whose press went elsewhere.
    press(canvas, QEvent::MouseButtonRelease, { 10, 10 });
    EXPECT_EQ(form->clicks, (std::vector<std::string> { "Label1" }));
    EXPECT_EQ(host.watched.events,
        (std::vector<std::string> { "press 10,10", "release 30,20", "press 10,10", "release 150,20", "press 150,20",
            "release 10,10", "press 10,10", "release 10,120", "release 10,10" }));
}

// (10, 10) is inside Label1 and (120, 60) is inside Command1, so each press-and-release pair
// clicks its own control.
TEST_F(QtHostWindow, ClicksReachTheControlsHandlers)
{
    host.watched.forward = true;
    load();
    QWidget* canvas = canvas_widget();
    press(canvas, QEvent::MouseButtonPress, { 10, 10 });
    press(canvas, QEvent::MouseButtonRelease, { 10, 10 });
    press(canvas, QEvent::MouseButtonPress, { 120, 60 });
    press(canvas, QEvent::MouseButtonRelease, { 120, 60 });
    EXPECT_EQ(form->clicks, (std::vector<std::string> { "Label1", "Command1" }));
}

// The canvas takes keyboard focus. With Command1 the only button, Space activates it on release,
// while Return and Enter act on press. That gives the three events: the Space release, the Return
// press and the Enter press. The unmatched Space release and the A key add nothing.
TEST_F(QtHostWindow, SpaceAndReturnActivateTheButton)
{
    load();
    QWidget* canvas = canvas_widget();
    EXPECT_EQ(canvas->focusPolicy(), Qt::StrongFocus);
    key(canvas, QEvent::KeyPress, Qt::Key_Space, " ");
    EXPECT_TRUE(host.watched.events.empty()) << "Space acts on release";
    key(canvas, QEvent::KeyRelease, Qt::Key_Space, " ");
    key(canvas, QEvent::KeyPress, Qt::Key_Return, "\r");
    key(canvas, QEvent::KeyRelease, Qt::Key_Return, "\r");
    key(canvas, QEvent::KeyPress, Qt::Key_Enter, "\r");
    // A release without its press (the press went to another window).
    key(canvas, QEvent::KeyRelease, Qt::Key_Space, " ");
    key(canvas, QEvent::KeyPress, Qt::Key_A, "a");
    EXPECT_EQ(host.watched.events, (std::vector<std::string> { "button Command1", "button Command1", "button Command1" }));
}

// The window is shown first. F10 on the canvas marks the bar's first menu, and F10 on the bar
// clears the mark. Neither key reaches the runtime.
TEST_F(QtHostWindow, F10TakesTheMenuBarAndGivesItBack)
{
    load();
    host.watched.show_window(*form, true);
    QWidget* canvas = canvas_widget();
    QMenuBar* bar = menu_bar_widget();
    key(canvas, QEvent::KeyPress, Qt::Key_F10);
    EXPECT_EQ(bar->activeAction(), bar->actions()[0]) << "the first menu is marked";
    key(bar, QEvent::KeyPress, Qt::Key_F10);
    EXPECT_EQ(bar->activeAction(), nullptr);
    EXPECT_TRUE(host.watched.events.empty());
}

// Erasing the first control removes Command1, leaving only the label, so Return and Space have
// nothing to activate.
TEST_F(QtHostWindow, KeysDoNothingWithoutAButton)
{
    WindowDesc desc = test_window();
    desc.controls.erase(desc.controls.begin());
    load(desc);
    QWidget* canvas = canvas_widget();
    key(canvas, QEvent::KeyPress, Qt::Key_Return, "\r");
    key(canvas, QEvent::KeyPress, Qt::Key_Space, " ");
    key(canvas, QEvent::KeyRelease, Qt::Key_Space, " ");
    EXPECT_TRUE(host.watched.events.empty());
}

// Without forwarding, the runtime never answers the close, so the close event stays refused. The
// window is kept and the form stays loaded.
TEST_F(QtHostWindow, CloseBoxAsksTheRuntime)
{
    load();
    QWidget* window = host.watched.window_of(*form);
    QCloseEvent refused;
    QCoreApplication::sendEvent(window, &refused);
    EXPECT_FALSE(refused.isAccepted());
    EXPECT_EQ(host.watched.events, (std::vector<std::string> { "close" }));
    EXPECT_EQ(host.watched.window_of(*form), window);
    EXPECT_TRUE(form->is_loaded());
}

// With forwarding, the close unloads the form. The window is hidden and detached from the form at
// once but deleted only when deferred deletions run, which the QPointer shows. Unloading the only
// form ends the program with status 0.
TEST_F(QtHostWindow, CloseBoxUnloadsTheForm)
{
    host.watched.forward = true;
    load();
    host.watched.show_window(*form, true);
    QPointer<QWidget> window = host.watched.window_of(*form);
    QCloseEvent close;
    QCoreApplication::sendEvent(window, &close);
    EXPECT_FALSE(form->is_loaded());
    EXPECT_EQ(host.watched.window_of(*form), nullptr);
    ASSERT_FALSE(window.isNull());
    EXPECT_FALSE(window->isVisible()) << "gone from the screen at once";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    // The last window went: the program ends with status 0.
    EXPECT_EQ(host.qt_application().quit_status(), 0);
}

// A message naming a long path stays inside its box: a name too wide is cut
// in its middle, start and end kept, and the whole text is in the details.
TEST_F(QtHostTest, LongNamesInAMessageAreCutInTheirMiddle)
{
    // 1900-character folder names are far wider than any box, so both must be cut, keeping their
    // starts and ends.
    std::string const deep = "/tmp/" + std::string(1900, 'a') + "/" + std::string(1900, 'b') + " c/picture.bmp";
    auto const failure = [](std::string const& path) {
        return forms::describe(forms::save_failure(path, forms::errors::path_not_found, "the folder does not exist"));
    };
    std::vector<std::pair<std::string, std::vector<char const*>>> const rows {
        { failure("/tmp/short.bmp"), {} },
        { failure(deep), { "Can't save \"/tmp/aaa", "bbb c/picture.bmp\": the folder does not exist." } },
        { "Run-time error '5':\n\n" + deep, { "/tmp/aaa", "aaa\u2026", "bbb c/picture.bmp" } },
    };
    for (auto const& [text, kept] : rows) {
        QString shown, details, too_wide;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            shown = box->text();
            details = box->detailedText();
            auto const* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            for (QString const& word : shown.split(QRegularExpression(QStringLiteral("[ \n]"))))
                if (QFontMetrics(label->font()).horizontalAdvance(word) > label->width())
                    too_wide += word.left(20) + u' ';
            box->button(QMessageBox::Ok)->click();
        });
        host.qt_application().message_box("Zorvane", text);
        EXPECT_TRUE(too_wide.isEmpty()) << too_wide.toStdString();
        // The shown text equals the message exactly only when nothing had to be cut.
        EXPECT_EQ(shown == QString::fromStdString(text), kept.empty()) << shown.toStdString();
        for (char const* part : kept)
            EXPECT_TRUE(shown.contains(QString::fromUtf8(part))) << part << " in " << shown.toStdString();
        EXPECT_EQ(details, kept.empty() ? QString() : QString::fromStdString(text));
    }
}

// Unloading drops the first window and loading again makes a new one. After deferred deletions
// run, the old window is gone, and the new window's menu actions still reach the same form's
// handlers.
TEST_F(QtHostWindow, ReloadingMakesAFreshWindow)
{
    host.watched.forward = true;
    load();
    QPointer<QWidget> first = host.watched.window_of(*form);
    Runtime::the().dispatch([this] {
        forms::must(form->Unload());
    });
    // The runtime is reset between unload and reload. LastFormUnloadedEndsWithStatusZero shows
    // that unloading the last form leaves the runtime finished.
    Runtime::the().reset();
    Runtime::the().dispatch([this] { forms::must(form->Load()); });
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    ASSERT_NE(host.watched.window_of(*form), nullptr);
    action("save1")->trigger();
    EXPECT_EQ(form->clicks, (std::vector<std::string> { "save1" }));
}

// Text in the one fixed font.
class QtHostText : public ::testing::Test {
protected:
    forms::qt::QtText host;
    Rgb ground { 0, 0, 0 };
    Rgb white { 255, 255, 255 };
};

// When the requested face is not found, the font falls back to the system's general font family.
// In either case it is 11 pixels, fully hinted and not antialiased, so every pixel is either ink
// or ground.
TEST_F(QtHostText, FontIsFixed)
{
    QFont const& font = host.text_font();
    // The face the toolkit draws in is the one asked for, not a stand-in.
    if (host.font_found())
        EXPECT_EQ(QFontInfo(font).family(), "Liberation Sans");
    else
        EXPECT_EQ(font.family(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    EXPECT_EQ(font.pixelSize(), 11);
    EXPECT_EQ(font.hintingPreference(), QFont::PreferFullHinting);
    EXPECT_TRUE(font.styleStrategy() & QFont::NoAntialias);
}

// Each caption must stay within one line spacing of the top, meaning it did not wrap, and leave at
// least the last column of its box empty.
TEST_F(QtHostText, MainWindowLabelsFitOnOneLine)
{
    int line = QFontMetrics(host.text_font()).lineSpacing();
    struct Case {
        char const* text;
        int width;
    };
    // The labels' boxes in pixels.
    for (auto [text, width] : { Case { "Choose a color:", 81 }, Case { "Clear Screen:", 81 }, Case { "Erase:", 41 } }) {
        Surface target(width, 40, ground);
        host.draw_text(target, { 0, 0, width, 40 }, text, white, Alignment::Left);
        Ink found = ink(target, target.rect(), ground);
        ASSERT_TRUE(found.any()) << text;
        EXPECT_LT(found.rows.back(), line) << text << " wrapped";
        EXPECT_LT(found.right, width - 1) << text;
    }
}

// A 30 x 12 box at (20, 10) is far too small for this text. Some ink must land inside it, and
// after the box is blanked no ink may remain anywhere else on the surface.
TEST_F(QtHostText, TextStaysInsideItsBox)
{
    Surface target(100, 60, ground);
    Rect box { 20, 10, 30, 12 };
    host.draw_text(target, box, "Unbreakablewordthatisfartoolong and more lines below", white, Alignment::Left);
    Ink inside = ink(target, box, ground);
    EXPECT_TRUE(inside.any());
    Surface outside = target;
    outside.fill(box, ground);
    EXPECT_FALSE(ink(outside, outside.rect(), ground).any());
}

// On a 200 pixel surface, "one two three" is one band of ink. At the advance of "three" plus one
// pixel, each word fits alone and no two words fit together, so it wraps into three bands within
// three line spacings.
TEST_F(QtHostText, WrapsAtWordBoundaries)
{
    QFontMetrics metrics(host.text_font());
    int line = metrics.lineSpacing();
    Surface wide(200, 60, ground);
    host.draw_text(wide, wide.rect(), "one two three", white, Alignment::Left);
    EXPECT_EQ(ink(wide, wide.rect(), ground).bands(), 1);

    // Room for "three" but never for two words.
    int width = metrics.horizontalAdvance("three") + 1;
    Surface narrow(width, 60, ground);
    host.draw_text(narrow, narrow.rect(), "one two three", white, Alignment::Left);
    Ink lines = ink(narrow, narrow.rect(), ground);
    ASSERT_EQ(lines.bands(), 3);
    EXPECT_LT(lines.rows.back(), 3 * (line + 1));
    // The middle line is the word "two", drawn as it is alone.
    Surface alone(width, line, ground);
    host.draw_text(alone, alone.rect(), "two", white, Alignment::Left);
    auto glyphs = [&](Surface const& surface, int from, int to) {
        std::vector<std::string> rows;
        for (int y = from; y <= to; ++y) {
            std::string row;
            for (int x = 0; x < surface.width(); ++x)
                row += surface.pixel(x, y) == ground ? '.' : '#';
            rows.push_back(row);
        }
        return rows;
    };
    // Repeats the band count of Ink::bands with a 1-based index to collect the rows of the second
    // band only, which is the line holding "two".
    std::vector<int> middle;
    for (std::size_t i = 1, band = 0; i <= lines.rows.size(); ++i) {
        band += (i == 1 || lines.rows[i - 1] != lines.rows[i - 2] + 1) ? 1 : 0;
        if (band == 2)
            middle.push_back(lines.rows[i - 1]);
    }
    Ink word = ink(alone, alone.rect(), ground);
    ASSERT_TRUE(word.any());
    // Both sides compare glyph rows as strings of '.' and '#'. The middle line must be
    // pixel-identical to "two" drawn on its own.
    EXPECT_EQ(glyphs(narrow, middle.front(), middle.back()), glyphs(alone, word.rows.front(), word.rows.back()));
}

// In a 120 pixel box at x 10, left-aligned ink starts within 2 pixels of x 10 and right-aligned
// ink ends within 2 of x 129, with the same ink width. Centred ink leaves margins within 3 pixels
// of each other and each over 20. Every alignment keeps the text at the top.
TEST_F(QtHostText, AlignmentPlacesEachLine)
{
    Rect box { 10, 5, 120, 20 };
    auto drawn = [&](Alignment alignment) {
        Surface target(140, 30, ground);
        host.draw_text(target, box, "Centred", white, alignment);
        return ink(target, target.rect(), ground);
    };
    Ink left = drawn(Alignment::Left);
    Ink right = drawn(Alignment::Right);
    Ink centre = drawn(Alignment::Centre);
    int width = left.right - left.left;
    EXPECT_LE(left.left - box.x, 2);
    EXPECT_LE(box.right() - 1 - right.right, 2);
    EXPECT_EQ(right.right - right.left, width);
    int before = centre.left - box.x, after = box.right() - 1 - centre.right;
    EXPECT_LE(std::abs(before - after), 3) << before << " " << after;
    EXPECT_GT(before, 20);
    // Top-aligned.
    EXPECT_LT(left.rows.front(), box.y + 4);
}

TEST(QtHostColours, SystemColoursFollowThePalette)
{
    // The application palette is changed for this test and restored at the end. QtText is created
    // after the change, and each system colour index must read its palette role. An unknown index
    // such as 200 gives the Window colour, the same as menu.
    QPalette const saved = QApplication::palette();
    QPalette scheme = saved;
    scheme.setColor(QPalette::HighlightedText, QColor(1, 2, 3));
    scheme.setColor(QPalette::ButtonText, QColor(4, 5, 6));
    scheme.setColor(QPalette::WindowText, QColor(7, 8, 9));
    scheme.setColor(QPalette::Button, QColor(10, 11, 12));
    scheme.setColor(QPalette::Window, QColor(13, 14, 15));
    scheme.setColor(QPalette::Base, QColor(16, 17, 18));
    QApplication::setPalette(scheme);
    forms::qt::QtText host;
    EXPECT_EQ(host.system_colour(forms::system_colours::highlight_text), (Rgb { 1, 2, 3 }));
    EXPECT_EQ(host.system_colour(forms::system_colours::button_text), (Rgb { 4, 5, 6 }));
    EXPECT_EQ(host.system_colour(forms::system_colours::window_text), (Rgb { 7, 8, 9 }));
    EXPECT_EQ(host.system_colour(forms::system_colours::button_face), (Rgb { 10, 11, 12 }));
    EXPECT_EQ(host.system_colour(forms::system_colours::menu), (Rgb { 13, 14, 15 }));
    EXPECT_EQ(host.system_colour(forms::system_colours::window), (Rgb { 16, 17, 18 }));
    EXPECT_EQ(host.system_colour(200), (Rgb { 13, 14, 15 }));
    QApplication::setPalette(saved);
}

// A 3 x 2 surface has 9 bytes per row. Pixel (1, 1) is left at its initial value and must come
// back unchanged too.
TEST(QtHostClipboard, ImageRoundTrip)
{
    forms::qt::QtClipboard host;
    // An odd width: rows of a surface are not padded, a QImage's are.
    Surface pixels(3, 2);
    pixels.set_pixel(0, 0, { 255, 0, 0 });
    pixels.set_pixel(1, 0, { 0, 255, 0 });
    pixels.set_pixel(2, 0, { 0, 0, 255 });
    pixels.set_pixel(0, 1, { 1, 2, 3 });
    pixels.set_pixel(2, 1, { 250, 251, 252 });
    ASSERT_FALSE(host.clipboard_set_image(pixels).is_error());
    auto back = host.clipboard_image();
    ASSERT_FALSE(back.is_error());
    ASSERT_NE(back.value(), nullptr);
    EXPECT_TRUE(*back.value() == pixels);

    // The clipboard keeps its own copy.
    pixels.set_pixel(0, 0, { 9, 9, 9 });
    EXPECT_EQ(host.clipboard_image().value()->pixel(0, 0), (Rgb { 255, 0, 0 }));

    // After clearing, and likewise when the clipboard holds only text, clipboard_image succeeds
    // with a null picture rather than an error.
    ASSERT_FALSE(host.clipboard_clear().is_error());
    auto none = host.clipboard_image();
    ASSERT_FALSE(none.is_error());
    EXPECT_EQ(none.value(), nullptr);

    // Text is not a picture.
    QGuiApplication::clipboard()->setText("words");
    EXPECT_EQ(host.clipboard_image().value(), nullptr);
    QGuiApplication::clipboard()->clear();
}

// The desktop refuses our grab, and the clipboard keeps another program's text.
class RefusedGrab : public forms::qt::QtClipboard {
public:
    bool manager { false };
    bool fetched { false };

protected:
    void put_on_clipboard(QMimeData* offer) override
    {
        // The refused offers are owned here, so they live as long as this object.
        m_refused.emplace_back(offer);
        if (fetched)
            (void)offer->formats();
    }
    bool manager_present() const override { return manager; }

private:
    std::vector<std::unique_ptr<QMimeData>> m_refused;
};

// The grab counts as failed only when no manager is present and nothing fetched the offer. The
// failure is the cant_open_clipboard error; otherwise the image reads back equal to what was set.
TEST(QtHostClipboard, ARefusedGrabFailsUnlessAManagerTookOver)
{
    QGuiApplication::clipboard()->setText("another program's");
    Surface pixels(2, 1);
    pixels.set_pixel(1, 0, { 7, 8, 9 });
    using Case = std::pair<bool, bool>; // a manager runs, our offer was fetched
    for (auto [manager, fetched] : { Case { false, false }, Case { true, false }, Case { false, true } }) {
        RefusedGrab host;
        host.manager = manager;
        host.fetched = fetched;
        auto set = host.clipboard_set_image(pixels);
        ASSERT_EQ(set.is_error(), !manager && !fetched) << "manager " << manager << ", fetched " << fetched;
        if (set.is_error())
            EXPECT_EQ(set.error().number, forms::errors::cant_open_clipboard);
        else
            EXPECT_TRUE(*host.clipboard_image().value() == pixels);
    }
    QGuiApplication::clipboard()->clear();
}

// A filter is a run of description|pattern pairs. A pattern's ';' separators become spaces, and a
// description without a bracketed pattern gets one appended. An odd trailing piece is dropped, and
// an empty pattern becomes "*". The default suffix loses one leading dot and keeps its case.
TEST(QtHostFileDialog, FilterBecomesNameFilters)
{
    using forms::qt::dialog_name_filters;
    using List = std::vector<std::string>;
    EXPECT_EQ(dialog_name_filters("Bitmap Image (*.bmp)|*.bmp"), (List { "Bitmap Image (*.bmp)" }));
    EXPECT_EQ(dialog_name_filters("Bitmap Image|*.bmp"), (List { "Bitmap Image (*.bmp)" }));
    EXPECT_EQ(dialog_name_filters("Pictures|*.bmp;*.dib|All Files (*.*)|*.*"), (List { "Pictures (*.bmp *.dib)", "All Files (*.*)" }));
    EXPECT_EQ(dialog_name_filters("Pictures (*.bmp;*.dib)|*.bmp;*.dib"), (List { "Pictures (*.bmp *.dib)" }));
    // Brackets that are not the pattern stay part of the description.
    EXPECT_EQ(dialog_name_filters("Old (Windows)|*.bmp"), (List { "Old (Windows) (*.bmp)" }));
    EXPECT_EQ(dialog_name_filters(""), List {});
    EXPECT_EQ(dialog_name_filters("Dangling"), List {});
    EXPECT_EQ(dialog_name_filters("Anything|"), (List { "Anything (*)" }));
    EXPECT_EQ(dialog_name_filters("|*.txt"), (List { "(*.txt)" }));

    EXPECT_EQ(forms::qt::dialog_default_suffix(".BMP"), "BMP");
    EXPECT_EQ(forms::qt::dialog_default_suffix("txt"), "txt");
    EXPECT_EQ(forms::qt::dialog_default_suffix(""), "");
}

namespace {

// Answers the dialog in place of a user, after noting how it was set up.
class ScriptedDialog : public forms::qt::QtSaveDialog {
public:
    using QtSaveDialog::QtSaveDialog;

    QString type_name; // empty: Cancel
    QStringList filters;
    QString suffix;
    QString directory;
    QStringList preselected;
    bool save_mode { false };
    bool qt_dialog { false };
    QWidget* parent { nullptr };

protected:
    int run_dialog(QFileDialog& dialog) override
    {
        filters = dialog.nameFilters();
        suffix = dialog.defaultSuffix();
        directory = dialog.directory().absolutePath();
        preselected = dialog.selectedFiles();
        save_mode = dialog.acceptMode() == QFileDialog::AcceptSave;
        qt_dialog = dialog.testOption(QFileDialog::DontUseNativeDialog);
        parent = dialog.parentWidget();
        if (type_name.isEmpty())
            return QDialog::Rejected;
        dialog.selectFile(type_name);
        return QDialog::Accepted;
    }
};

// ScriptedDialog is built from the watched windows. Those are constructed as part of the base
// class before `dialog`, and the constructor body installs it as the host's save dialog.
class ScriptedDialogHost : public WatchingHost {
public:
    ScriptedDialogHost() { set_save_dialog(&dialog); }
    ScriptedDialog dialog { watched };
};

}

// Each save-dialog test gets a fresh temporary folder and a loaded ProbeForm to own the dialog.
// SetUp stops at once if the folder could not be made.
class QtHostSaveDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        Runtime::the().reset();
        Runtime::the().set_host(&host);
        form = std::make_unique<ProbeForm>(test_window());
        Runtime::the().dispatch([this] { forms::must(form->Load()); });
    }
    void TearDown() override
    {
        form.reset();
        Runtime::the().reset();
        Runtime::the().set_host(nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Every request asks for the ".BMP" default extension with a single bitmap filter. `file_name`
    // is the name offered first, empty when none.
    forms::FileDialogRequest request(std::string file_name = {})
    {
        return { ".BMP", "Bitmap Image (*.bmp)|*.bmp", std::move(file_name) };
    }

    QTemporaryDir folder;
    ScriptedDialogHost host;
    std::unique_ptr<ProbeForm> form;
};

// The offered earlier.bmp sets both the starting folder and the preselected file. The dialog is
// Qt's own, in save mode, parented to the form's window. The typed name "picture" has no
// extension, so the default suffix "BMP" is added.
TEST_F(QtHostSaveDialog, SetUpFromTheRequest)
{
    std::string earlier = folder.filePath("earlier.bmp").toStdString();
    host.dialog.type_name = folder.filePath("picture");
    auto chosen = host.dialog.show_save_dialog(*form, request(earlier));
    ASSERT_FALSE(chosen.is_error());
    EXPECT_EQ(host.dialog.filters, (QStringList { "Bitmap Image (*.bmp)" }));
    EXPECT_EQ(host.dialog.suffix, "BMP");
    EXPECT_TRUE(host.dialog.save_mode);
    EXPECT_TRUE(host.dialog.qt_dialog);
    EXPECT_EQ(host.dialog.parent, host.watched.window_of(*form));
    EXPECT_EQ(host.dialog.directory, QDir(folder.path()).absolutePath());
    EXPECT_EQ(host.dialog.preselected, (QStringList { QString::fromStdString(earlier) }));
    EXPECT_EQ(chosen.value(), folder.filePath("picture.BMP").toStdString());
}

// A typed name that already has an extension keeps it, even though it is not the default.
TEST_F(QtHostSaveDialog, NameWithAnotherExtensionIsKept)
{
    host.dialog.type_name = folder.filePath("notes.txt");
    auto chosen = host.dialog.show_save_dialog(*form, request());
    ASSERT_FALSE(chosen.is_error());
    EXPECT_EQ(chosen.value(), folder.filePath("notes.txt").toStdString());
}

TEST_F(QtHostSaveDialog, NameWithDoubleQuotesIsTakenWhole)
{
    // Qt's dialog alone would read these as lists of quoted names.
    host.dialog.type_name = folder.filePath("it's \"quoted\".bmp");
    auto chosen = host.dialog.show_save_dialog(*form, request());
    ASSERT_FALSE(chosen.is_error());
    EXPECT_EQ(chosen.value(), folder.filePath("it's \"quoted\".bmp").toStdString());

    // This name has no extension, so ".BMP" is appended to it as a whole.
    host.dialog.type_name = folder.filePath("\"a\" \"b\"");
    chosen = host.dialog.show_save_dialog(*form, request());
    ASSERT_FALSE(chosen.is_error());
    EXPECT_EQ(chosen.value(), folder.filePath("\"a\" \"b\".BMP").toStdString());
}

// Cancel is not an error: the result is an empty name, whatever file was offered.
TEST_F(QtHostSaveDialog, CancelGivesAnEmptyName)
{
    auto chosen = host.dialog.show_save_dialog(*form, request(folder.filePath("earlier.bmp").toStdString()));
    ASSERT_FALSE(chosen.is_error());
    EXPECT_EQ(chosen.value(), "");
}

// Uses a plain QtHost, so the real QFileDialog runs modally. A 10 ms poll finds it once visible,
// checks that it is the active modal widget, and answers through `answer`. Accepting with
// "drawing" gives drawing.BMP, and rejecting gives an empty name. The fixture's host is put back
// at the end.
TEST_F(QtHostSaveDialog, RealDialogIsModalAndAnswersOnAccept)
{
    QtHost plain;
    Runtime::the().set_host(&plain);
    ProbeForm owner(test_window());
    Runtime::the().dispatch([&] { forms::must(owner.Load()); });
    // Answers the dialog once it is up, as a user would.
    std::function<void(QFileDialog&)> answer;
    bool seen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(widget);
            if (!dialog || !dialog->isVisible())
                continue;
            seen = true;
            EXPECT_EQ(QApplication::activeModalWidget(), dialog);
            answer(*dialog);
            return;
        }
    });
    poll.start(10);

    answer = [](QFileDialog& dialog) {
        // If Qt's own name field is found, it is filled; the dialog is accepted either way.
        if (auto* name = dialog.findChild<QLineEdit*>("fileNameEdit"))
            name->setText("drawing");
        static_cast<QDialog&>(dialog).accept();
    };
    auto chosen = plain.save_dialog().show_save_dialog(owner, request(folder.filePath("first.bmp").toStdString()));
    ASSERT_TRUE(seen);
    ASSERT_FALSE(chosen.is_error());
    EXPECT_EQ(chosen.value(), folder.filePath("drawing.BMP").toStdString());

    seen = false;
    answer = [](QFileDialog& dialog) { static_cast<QDialog&>(dialog).reject(); };
    auto cancelled = plain.save_dialog().show_save_dialog(owner, request(folder.filePath("drawing.BMP").toStdString()));
    ASSERT_TRUE(seen);
    ASSERT_FALSE(cancelled.is_error());
    EXPECT_EQ(cancelled.value(), "");
    Runtime::the().set_host(&host);
}

// The event loop and the end of the program.
class QtHostRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        Runtime::the().reset();
        // Never hang the suite: a loop that fails to end is ended with 99.
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        guard.setSingleShot(true);
        guard.start(10000);
    }
    void TearDown() override
    {
        Runtime::the().reset();
        Runtime::the().set_host(nullptr);
        // Every run ends with a quit, so the application's loop must run once more before the next
        // test.
        settle_after_quit();
    }

    int run(std::function<void()> start)
    {
        return forms::qt::run_application(std::move(start));
    }

    QTimer guard;
};

// quit(4) is called from inside a nested loop. The nested loop returns first, then the outer loop,
// and run returns 4. Afterwards the runtime has no host.
TEST_F(QtHostRun, QuitLeavesNestedLoopsWithItsStatus)
{
    bool nested_returned = false;
    int status = run([&] {
        QTimer::singleShot(0, [&] {
            // As a modal dialog runs one.
            QEventLoop nested;
            QTimer::singleShot(0, [] { Runtime::the().host().application().quit(4); });
            nested.exec();
            nested_returned = true;
        });
    });
    EXPECT_EQ(status, 4);
    EXPECT_TRUE(nested_returned);
    EXPECT_FALSE(Runtime::the().has_host());
}

TEST_F(QtHostRun, EndDuringStartNeedsNoLoop)
{
    // quit is called inside the start callback itself; the status still comes back from run.
    int status = run([] { Runtime::the().host().application().quit(3); });
    EXPECT_EQ(status, 3);
}

// SIGTERM, SIGINT and SIGHUP close the first window as its close box does,
// with status 0. A dialog open then is cancelled, and the command that showed
// it ends before the window goes.
TEST_F(QtHostRun, EndSignalsCloseTheFirstWindow)
{
    for (int number : { SIGTERM, SIGINT, SIGHUP }) {
        for (bool in_dialog : { false, true }) {
            Runtime::the().reset();
            ProbeForm probe(test_window());
            int answer = -1;
            bool loaded_after_dialog = false;
            int status = run([&] {
                Runtime::the().dispatch([&] { forms::must(probe.set_Visible(true)); });
                QTimer::singleShot(0, [&] {
                    if (!in_dialog)
                        return void(std::raise(number));
                    Runtime::the().dispatch([&] {
                        QDialog dialog;
                        QTimer::singleShot(0, [&] { std::raise(number); });
                        answer = dialog.exec();
                        loaded_after_dialog = probe.is_loaded();
                    });
                });
            });
            std::string const what = "signal " + std::to_string(number) + (in_dialog ? " in a dialog" : "");
            EXPECT_EQ(status, 0) << what;
            EXPECT_FALSE(probe.is_loaded()) << what;
            EXPECT_EQ(answer, in_dialog ? int(QDialog::Rejected) : -1) << what;
            EXPECT_EQ(loaded_after_dialog, in_dialog) << what;
            struct sigaction now {};
            sigaction(number, nullptr, &now);
            EXPECT_EQ(now.sa_handler, SIG_DFL) << what << ": its action was not put back";
            settle_after_quit();
        }
    }
}

// Unloading the only visible form ends the program with status 0 and leaves the runtime finished.
TEST_F(QtHostRun, LastFormUnloadedEndsWithStatusZero)
{
    ProbeForm probe(test_window());
    int status = run([&] {
        Runtime::the().dispatch([&] { forms::must(probe.set_Visible(true)); });
        QTimer::singleShot(0, [&] {
            Runtime::the().dispatch([&] { forms::must(probe.Unload()); });
        });
    });
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(probe.is_loaded());
    EXPECT_TRUE(Runtime::the().finished());
}
