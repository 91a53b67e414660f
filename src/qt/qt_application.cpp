#include "qt_application.h"

#include "forms/runtime.h"
#include "qt_convert.h"
#include "qt_host.h"
#include "qt_startup.h"

#include "forms/file_descriptor.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibrary>
#include <QMessageBox>
#include <QMessageLogger>
#include <QPluginLoader>
#include <QScreen>
#include <QSocketNotifier>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <unistd.h>
#include <vector>

namespace forms::qt {

namespace {

std::optional<std::string> refusal;

void say(std::string const& reason)
{
    std::fputs(startup_line(reason).c_str(), stderr);
}

// While the application object is made, the toolkit's messages are held back:
// when it finds no platform it can start, it writes several lines and aborts,
// and the user gets one line and status 1 instead. Once it has started, what
// was held is written as usual.
class HeldMessages {
public:
    HeldMessages()
    {
        s_held = this;
        m_previous = qInstallMessageHandler(&HeldMessages::hold);
    }
    ~HeldMessages()
    {
        qInstallMessageHandler(m_previous);
        s_held = nullptr;
        for (auto const& message : m_messages) {
            QMessageLogger logger(nullptr, 0, nullptr, message.category.c_str());
            QByteArray const text = message.text.toLocal8Bit();
            switch (message.type) {
            case QtDebugMsg:
                logger.debug("%s", text.constData());
                break;
            case QtInfoMsg:
                logger.info("%s", text.constData());
                break;
            case QtCriticalMsg:
                logger.critical("%s", text.constData());
                break;
            default:
                logger.warning("%s", text.constData());
                break;
            }
        }
    }
    HeldMessages(HeldMessages const&) = delete;
    HeldMessages& operator=(HeldMessages const&) = delete;

private:
    struct Message {
        QtMsgType type;
        std::string category;
        QString text;
    };

    static void hold(QtMsgType type, QMessageLogContext const& context, QString const& text)
    {
        HeldMessages& self = *s_held;
        std::lock_guard lock(self.m_mutex);
        if (type == QtFatalMsg) {
            std::vector<std::string> texts;
            for (auto const& message : self.m_messages)
                texts.push_back(message.text.toStdString());
            // Asked for, the toolkit's account of its plugins comes first.
            if (qEnvironmentVariableIntValue("QT_DEBUG_PLUGINS") > 0) {
                for (auto const& text : texts)
                    std::fprintf(stderr, "%s\n", text.c_str());
            }
            say(platform_failure(texts, text.toStdString()));
            // The toolkit would abort next; nothing has been made yet that needs an end.
            std::_Exit(1);
        }
        self.m_messages.push_back({ type, context.category ? context.category : "", text });
    }

    static inline HeldMessages* s_held { nullptr };
    QtMessageHandler m_previous { nullptr };
    std::mutex m_mutex;
    std::vector<Message> m_messages;
};

// Ports that do nothing, for the static destructors at exit.
class InertHost final : public Host {
public:
    InertHost()
    {
        set_windows(&m_windows);
        set_text(&m_text);
        set_clipboard(&m_clipboard);
        set_save_dialog(&m_save_dialog);
        set_printers(&m_printers);
        set_application(&m_application);
    }

private:
    WindowPort m_windows;
    TextPort m_text;
    ClipboardPort m_clipboard;
    SaveDialogPort m_save_dialog;
    PrinterPort m_printers;
    ApplicationPort m_application;
};

// The toolkit ends the process with exit(1) from inside the event loop when
// its display goes away (the X server killed, or its connection killed). The
// windows' global instances are destroyed after that, and their forms would
// hand their windows back to a toolkit half torn down: they find ports that
// do nothing instead, made then and never freed, so that no static destructor
// can have run before them. Registered after those instances were made, so it
// runs before their destructors.
void let_go_of_host_at_exit()
{
    static bool const registered = [] {
        std::atexit([] { Runtime::the().set_host(new InertHost); });
        return true;
    }();
    (void)registered;
}

// The toolkit paints nothing on an X display of fewer than 15 bits a pixel:
// it has no image format for palette (8-bit) visuals.
std::optional<std::string> undrawable_display(std::string const& display)
{
    QScreen const* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return "the platform \"" + QGuiApplication::platformName().toStdString() + "\" has no screen";
    if (QGuiApplication::platformName() != QLatin1String("xcb") || screen->depth() >= 15)
        return std::nullopt;
    std::string const depth = std::to_string(screen->depth());
    return "the X display " + display + " has " + depth + "-bit colour, which this program cannot draw on; use 16-bit colour or more";
}

// Whether the toolkit has a platform plugin for Wayland, looked for where it
// will look: QT_QPA_PLATFORM_PLUGIN_PATH, then the platforms folder of each
// library path. A plugin's keys are read from its file, without loading it.
bool wayland_plugin_found()
{
    QStringList folders;
    if (QString const own = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH"); !own.isEmpty())
        folders << own;
    for (QString const& path : QCoreApplication::libraryPaths())
        folders << path + QStringLiteral("/platforms");
    for (QString const& folder : folders) {
        QDir const dir(folder);
        for (QString const& name : dir.entryList(QDir::Files)) {
            if (!QLibrary::isLibrary(name))
                continue;
            QJsonObject const data = QPluginLoader(dir.filePath(name)).metaData();
            for (auto const& key : data.value(QStringLiteral("MetaData")).toObject().value(QStringLiteral("Keys")).toArray())
                if (key.toString().compare(QStringLiteral("wayland"), Qt::CaseInsensitive) == 0)
                    return true;
        }
    }
    return false;
}

// SIGTERM, SIGINT and SIGHUP end the program as a close of its first window
// does. The handler only writes the signal's number into a pipe; the event
// loop reads it there. A signal ignored when the program started (nohup)
// stays ignored; the actions found are put back when the loop is over.
class EndSignals {
public:
    EndSignals()
    {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        m_read = FileDescriptor(ends[0]);
        m_write = FileDescriptor(ends[1]);
        m_notifier.emplace(m_read.get(), QSocketNotifier::Read);
        QObject::connect(&*m_notifier, &QSocketNotifier::activated, [this] { on_signal(); });
        s_write_end = m_write.get();
        for (std::size_t i = 0; i < std::size(handled); ++i) {
            struct sigaction action {};
            action.sa_handler = &EndSignals::caught;
            action.sa_flags = SA_RESTART;
            sigemptyset(&action.sa_mask);
            sigaction(handled[i], nullptr, &m_previous[i]);
            if (m_previous[i].sa_handler != SIG_IGN)
                sigaction(handled[i], &action, nullptr);
        }
    }
    ~EndSignals()
    {
        if (!m_write.is_open())
            return;
        for (std::size_t i = 0; i < std::size(handled); ++i)
            sigaction(handled[i], &m_previous[i], nullptr);
        s_write_end = -1;
    }
    EndSignals(EndSignals const&) = delete;
    EndSignals& operator=(EndSignals const&) = delete;

private:
    static constexpr int handled[] = { SIGTERM, SIGINT, SIGHUP };

    static void caught(int number)
    {
        int const saved = errno;
        unsigned char const byte = static_cast<unsigned char>(number);
        if (int const end = s_write_end; end >= 0) {
            ssize_t const written = write(end, &byte, 1);
            (void)written;
        }
        errno = saved;
    }

    void on_signal()
    {
        unsigned char bytes[16];
        while (read(m_read.get(), bytes, sizeof(bytes)) > 0) { }
        // A dialog's own loop would hold the end up: each open one is
        // answered as by Escape, and the command that showed it runs to its
        // end before the window closes.
        for (int i = 0; i < 8; ++i) {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                break;
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
        }
        Runtime::the().end_requested();
    }

    static_assert(std::atomic<int>::is_always_lock_free);
    static inline std::atomic<int> s_write_end { -1 };
    FileDescriptor m_read;
    FileDescriptor m_write;
    std::optional<QSocketNotifier> m_notifier;
    struct sigaction m_previous[std::size(handled)] {};
};

}

void refuse_start(std::string reason)
{
    refusal = std::move(reason);
}

namespace {

// The box breaks its text at spaces only, so a long name without one (a deep
// path) would run off its edge. Each part wider than `width` is cut in its
// middle, keeping its start and end: a quoted name as a whole, any other
// word on its own.
QString fitted_message(QString const& text, QFontMetrics const& metrics, int width)
{
    auto const fitted = [&](QString const& part) {
        return metrics.horizontalAdvance(part) > width ? metrics.elidedText(part, Qt::ElideMiddle, width) : part;
    };
    auto const fitted_words = [&](QString const& part) {
        QStringList words = part.split(u' ');
        for (QString& word : words)
            word = fitted(word);
        return words.join(u' ');
    };
    QStringList lines = text.split(u'\n');
    for (QString& line : lines) {
        qsizetype const open = line.indexOf(u'"');
        qsizetype const close = line.lastIndexOf(u'"');
        if (open < 0 || close <= open) {
            line = fitted_words(line);
            continue;
        }
        line = fitted_words(line.left(open + 1)) + fitted(line.mid(open + 1, close - open - 1))
            + fitted_words(line.mid(close));
    }
    return lines.join(u'\n');
}

}

void QtApplication::message_box(std::string_view caption, std::string_view text)
{
    QString const whole = to_qstring(text);
    QMessageBox box(QMessageBox::Critical, to_qstring(caption), whole, QMessageBox::Ok,
        QApplication::activeWindow());
    // The box widens to half the screen, up to 500 pixels, before it wraps;
    // its icon and margins take about 80 of those.
    int width = 400;
    if (QScreen const* screen = box.screen())
        width = std::min(width, screen->availableGeometry().width() / 2 - 100);
    if (QString const shown = fitted_message(whole, QFontMetrics(box.font()), width); shown != whole) {
        box.setText(shown);
        // Nothing is lost: the whole text is a click away.
        box.setDetailedText(whole);
    }
    // Tied to the window the user was working in, so that it opens above it.
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

void QtApplication::quit(int status)
{
    m_quit_status = status;
    // Ends every running loop, nested ones (a modal dialog) included; a loop
    // started afterwards returns at once, so nothing can hold the end up.
    QCoreApplication::exit(status);
}

int run_application(std::function<void()> start)
{
    // Only the program's name: nothing the user typed reaches the toolkit.
    // The count must outlive the application object.
    static char program_name[] = "zorvane";
    static char* app_argv[] = { program_name, nullptr };
    static int app_argc;
    app_argc = 1;
    auto const environment = [](char const* name) -> char const* { return std::getenv(name); };
    std::optional<QApplication> own_app;
    if (!QCoreApplication::instance()) {
        auto const choice = choose_platform(environment, wayland_plugin_found);
        if (choice.problem) {
            say(*choice.problem);
            return 1;
        }
        if (!choice.platform.empty())
            qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(choice.platform));
        {
            HeldMessages held;
            own_app.emplace(app_argc, app_argv);
        }
        release_display_check();
    }
    if (auto problem = undrawable_display(x_display_name(environment))) {
        say(*problem);
        return 1;
    }
    QApplication::setApplicationName(QStringLiteral("zorvane"));
    QGuiApplication::setDesktopFileName(QStringLiteral("zorvane"));
    // The runtime ends the program when its last form is unloaded, not Qt.
    QGuiApplication::setQuitOnLastWindowClosed(false);

    Runtime& runtime = Runtime::the();
    int status = 0;
    {
        QtHost host;
        runtime.set_host(&host);
        let_go_of_host_at_exit();
        refusal.reset();
        EndSignals const end_signals;
        start();
        if (refusal) {
            say(*refusal);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            runtime.set_host(nullptr);
            return 1;
        }
        if (host.qt_application().quit_status())
            status = *host.qt_application().quit_status();
        else if (runtime.finished())
            status = runtime.exit_status();
        else
            status = QApplication::exec();
        if (host.qt_application().quit_status())
            status = *host.qt_application().quit_status();
        // Windows let go during the last event are still waiting to be deleted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        runtime.set_host(nullptr);
    }
    if (runtime.finished())
        status = runtime.exit_status();
    return status;
}

}
