/*
 * Holds one object of each Qt port and hands the Host base the address of each in the constructor.
 * The runtime reaches the ports through Host, while three of them are also exposed under their Qt
 * types.
 */
#pragma once

// The whole Qt host: one of each port, handed out to the runtime.

#include "qt_application.h"
#include "qt_clipboard.h"
#include "qt_printer.h"
#include "qt_save_dialog.h"
#include "qt_text.h"
#include "qt_windows.h"

namespace forms::qt {

class QtHost : public Host {
public:
    QtHost()
    {
        set_windows(&m_windows);
        set_text(&m_text);
        set_clipboard(&m_clipboard);
        set_save_dialog(&m_save_dialog);
        set_printers(&m_printer);
        set_application(&m_application);
    }
    // Copying is deleted because the base was given addresses of this object's own members.
    QtHost(QtHost const&) = delete;
    QtHost& operator=(QtHost const&) = delete;

    QtText& qt_text() { return m_text; }
    QtClipboard& qt_clipboard() { return m_clipboard; }
    QtApplication& qt_application() { return m_application; }

private:
    QtWindows m_windows;
    QtText m_text;
    QtClipboard m_clipboard;
    // This is declared after m_windows, so the windows port it takes is constructed first.
    QtSaveDialog m_save_dialog { m_windows };
    QtPrinter m_printer;
    QtApplication m_application;
};

}
