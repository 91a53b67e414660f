#include "qt_print_server.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>

#include <cups/cups.h>
#include <dlfcn.h>
#include <sys/socket.h>

namespace forms::qt {

// Every call made into the library, under its own name. Each member takes its
// type from the library's header, so every use is checked against it.
#define FORMS_CUPS_CALLS(CALL) \
    CALL(cupsLastError)        \
    CALL(cupsLastErrorString)  \
    CALL(cupsServer)           \
    CALL(ippPort)              \
    CALL(cupsEncryption)       \
    CALL(httpConnect2)         \
    CALL(httpSetTimeout)       \
    CALL(httpClose)            \
    CALL(ippNewRequest)        \
    CALL(cupsDoRequest)        \
    CALL(ippDelete)

struct CupsCalls {
#define FORMS_DECLARE_CALL(name) decltype(&::name) name;
    FORMS_CUPS_CALLS(FORMS_DECLARE_CALL)
#undef FORMS_DECLARE_CALL
};

namespace {

std::optional<CupsCalls> look_up_cups_calls()
{
    // The instance that the toolkit's print support already loaded, if it has;
    // else one that it will share.
    char const* const name = "libcups.so.2";
    void* library = dlopen(name, RTLD_NOW | RTLD_NOLOAD);
    if (!library)
        library = dlopen(name, RTLD_NOW);
    if (!library)
        return std::nullopt;

    bool complete = true;
    auto find = [&](auto& call, char const* symbol) {
        call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(dlsym(library, symbol));
        complete = complete && call;
    };
    CupsCalls calls {};
#define FORMS_FIND_CALL(name) find(calls.name, #name);
    FORMS_CUPS_CALLS(FORMS_FIND_CALL)
#undef FORMS_FIND_CALL
    // Never closed: a question still under way at exit runs in it.
    if (!complete)
        return std::nullopt;
    return calls;
}

// Asks the server for its default destination on a connection of our own,
// whose every wait is bounded.
bool ask_print_server(CupsCalls const& cups, std::chrono::milliseconds bound)
{
    auto* connection = cups.httpConnect2(cups.cupsServer(), cups.ippPort(), nullptr, AF_UNSPEC,
        cups.cupsEncryption(), 1, int(bound.count()), nullptr);
    if (!connection)
        return false;
    cups.httpSetTimeout(connection, std::chrono::duration<double>(bound).count(), nullptr, nullptr);
    auto* response = cups.cupsDoRequest(connection, cups.ippNewRequest(IPP_OP_CUPS_GET_DEFAULT), "/");
    bool const answered = response != nullptr;
    if (response)
        cups.ippDelete(response);
    cups.httpClose(connection);
    return answered;
}

// Runs the event loop, user input held back, until `done` or the bound ends.
template<typename Done>
bool wait_painting(Done done, std::chrono::milliseconds bound)
{
    auto const deadline = std::chrono::steady_clock::now() + bound;
    auto over = [&] { return done() || std::chrono::steady_clock::now() >= deadline; };
    if (!QCoreApplication::instance()) {
        while (!over())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return done();
    }
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (over())
            loop.quit();
    });
    poll.start();
    if (!over())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return done();
}

}

CupsCalls const* cups_calls()
{
    static std::optional<CupsCalls> const calls = look_up_cups_calls();
    return calls ? &*calls : nullptr;
}

std::optional<RuntimeError> refused_job(CupsCalls const* cups)
{
    // The library keeps the status of the last request made on each thread.
    if (!cups || cups->cupsLastError() < IPP_STATUS_ERROR_BAD_REQUEST)
        return std::nullopt;
    RuntimeError error { errors::printer_error, "Printer error" };
    char const* reason = cups->cupsLastErrorString();
    if (reason && *reason)
        error.description += std::string(": ") + reason;
    return error;
}

bool print_server_answers(CupsCalls const* cups, std::chrono::milliseconds bound)
{
    if (!cups)
        return true;
    // The question runs on a thread of its own so that the window goes on
    // painting. The thread owns all it uses and ends by its own timeouts: it
    // may outlive a caller that stopped waiting, and the program too.
    struct Answer {
        std::atomic<bool> done { false };
        std::atomic<bool> yes { false };
    };
    auto answer = std::make_shared<Answer>();
    auto ask = [answer, calls = *cups, bound] {
        answer->yes = ask_print_server(calls, bound);
        answer->done = true;
    };
    try {
        std::thread(ask).detach();
    } catch (std::system_error const&) {
        ask();
    }
    return wait_painting([&] { return answer->done.load(); }, bound) && answer->yes;
}

}
