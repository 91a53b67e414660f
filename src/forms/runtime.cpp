/*
 * Runs the forms runtime as one process-wide object. Each host event goes through dispatch, which
 * runs the handler and turns an unhandled run-time error into a message box and an exit with
 * status 1. When the outermost handler has returned, dispatch composes and presents the dirty
 * areas of every loaded window. The list of loaded windows decides when the program ends, since
 * unloading the last one ends it with status 0. An end request that arrives during a handler waits
 * until no handler is under way, and tests can inject failures per operation and reset everything
 * between runs.
 */
#include "runtime.h"
#include "form.h"
#include "gdi.h"
#include "host.h"
#include "printer.h"

#include <algorithm>
#include <utility>

namespace forms {

Runtime& Runtime::the()
{
    static Runtime runtime;
    return runtime;
}

Runtime::~Runtime() = default;

Host& Runtime::host() const
{
    // Without a host set, every call goes to a default Host that lives as long as the process.
    static Host headless;
    return m_host ? *m_host : headless;
}

std::string describe(RuntimeError const& error)
{
    return "Run-time error '" + std::to_string(error.number) + "':\n\n" + error.description;
}

void Runtime::dispatch(std::function<void()> const& handler)
{
    if (m_finished)
        return;
    // Dispatch can nest; the depth counts the calls under way, so only the outermost one flushes
    // or acts on a deferred end.
    ++m_dispatch_depth;
    try {
        handler();
    } catch (RaisedError const& raised) {
        // Nothing in the system handles a run-time error: report it and end.
        host().application().message_box("Zorvane", describe(raised.error()));
        end(1);
    }
    --m_dispatch_depth;
    if (m_dispatch_depth == 0 && !m_finished)
        flush();
    // The flag is cleared before end_requested runs, so a deferred request is acted on once.
    if (m_dispatch_depth == 0 && std::exchange(m_end_requested, false))
        end_requested();
}

void Runtime::flush()
{
    for (auto* form : m_loaded) {
        if (form->dirty().is_empty())
            continue;
        // compose_dirty clears the area, so the next flush presents only what changed after this
        // one.
        Rect area = form->compose_dirty();
        host().windows().present(*form, area);
    }
}

void Runtime::mouse_press(Form& form, int x, int y)
{
    if (form.is_loaded())
        form.mouse_down(x, y);
}

void Runtime::mouse_release(Form& form, int x, int y)
{
    dispatch([&] {
        if (!form.is_loaded())
            return;
        if (auto* control = form.mouse_up(x, y))
            form.raise_click(*control);
    });
}

void Runtime::mouse_click(Form& form, int x, int y)
{
    dispatch([&] {
        if (!form.is_loaded())
            return;
        // Unlike a press and release pair, a click from the host is hit-tested at one point only.
        if (auto* control = form.hit_test(x, y))
            form.raise_click(*control);
    });
}

void Runtime::menu_click(Form& form, std::string_view entry)
{
    dispatch([&] {
        if (form.is_loaded())
            form.raise_click(entry);
    });
}

void Runtime::button_activated(Form& form, std::string_view control)
{
    // Handled as a click raised by name, the same path a menu entry takes.
    menu_click(form, control);
}

void Runtime::window_activated(Form& form, bool active)
{
    dispatch([&] {
        if (form.is_loaded())
            form.set_active(active);
    });
}

void Runtime::close_requested(Form& form)
{
    dispatch([&] { must(form.Unload()); });
}

void Runtime::end_requested()
{
    if (m_finished)
        return;
    if (m_dispatch_depth > 0) {
        m_end_requested = true;
        return;
    }
    // With no window loaded there is nothing to close, so the program ends at once with status 0.
    if (m_loaded.empty()) {
        end(0);
        return;
    }
    // The first window loaded is the one the program started with; it stays
    // loaded as long as the program runs.
    close_requested(*m_loaded.front());
}

void Runtime::report(RuntimeError const& error)
{
    host().application().message_box("Zorvane", describe(error));
}

void Runtime::window_loaded(Form& form)
{
    if (std::find(m_loaded.begin(), m_loaded.end(), &form) == m_loaded.end())
        m_loaded.push_back(&form);
}

void Runtime::window_unloaded(Form& form)
{
    auto it = std::find(m_loaded.begin(), m_loaded.end(), &form);
    if (it == m_loaded.end())
        return;
    m_loaded.erase(it);
    // Unloading the last window ends the program, unless it has ended already.
    if (m_loaded.empty() && !m_finished)
        end(0);
}

void Runtime::forget(Form& form)
{
    // Unlike window_unloaded, this never ends the program, even when the list becomes empty.
    std::erase(m_loaded, &form);
}

void Runtime::end(int status)
{
    m_finished = true;
    m_exit_status = status;
    host().application().quit(status);
}

void Runtime::fail_operation(FaultPoint operation, int after)
{
    m_faults.push_back({ operation, after });
}

ErrorOr<void> Runtime::check(FaultPoint operation)
{
    // The first fault for the operation counts down: with after 2 the operation passes twice and
    // fails on the third check, and then that fault is removed.
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        if (it->operation != operation)
            continue;
        if (it->after > 0) {
            --it->after;
            return {};
        }
        m_faults.erase(it);
        return RuntimeError { errors::out_of_memory, "Out of memory" };
    }
    return {};
}

PrinterObject& Runtime::printer()
{
    if (!m_printer)
        m_printer = std::make_unique<PrinterObject>();
    return *m_printer;
}

void Runtime::add_instance(InstanceSlot& slot)
{
    m_instances.push_back(&slot);
}

void Runtime::remove_instance(InstanceSlot& slot)
{
    std::erase(m_instances, &slot);
}

void Runtime::reset()
{
    for (auto* slot : m_instances)
        slot->reset();
    m_loaded.clear();
    m_handles.clear();
    m_faults.clear();
    m_finished = false;
    m_exit_status = 0;
    m_dispatch_depth = 0;
    m_end_requested = false;
    m_printer.reset();
    // The display palette is process-wide state of the graphics calls, so it is set back to true
    // colour here as well.
    set_display_palette(std::nullopt);
}

}
