/*
 * Makes names for temporary files that record which process made them, and removes such files in a
 * folder once their maker is shown to be gone. The constructor gathers the pid, the process start
 * time, and hashes of the machine id with the host name, the boot id and the pid namespace. next()
 * puts these into a name, together with a process-wide counter and low clock bits. remove_stale
 * parses names back with maker_of to judge them, and treats a boot tag of 0 as unknown, removing
 * nothing.
 */
#include "temporary_file.h"

#include "file_descriptor.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <signal.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace forms {

namespace {

constexpr std::string_view prefix = ".zorvane-";
constexpr std::string_view suffix = ".tmp";

struct Tag {
    unsigned long long pid;
    unsigned long long started;
    std::uint64_t machine;
    std::uint64_t boot;
    std::uint64_t space;
    unsigned long long counter;
    unsigned long long clock;
};

std::string format_name(Tag const& tag)
{
    char name[160];
    // A name has at most 143 characters: 20 digits each for pid, start time and counter, three
    // 16-digit hex tags, and up to 16 hex digits of clock. The buffer therefore never truncates.
    std::snprintf(name, sizeof name, ".zorvane-%llu-%llu-%016llx-%016llx-%016llx-%llu-%06llx.tmp", tag.pid, tag.started,
        static_cast<unsigned long long>(tag.machine), static_cast<unsigned long long>(tag.boot),
        static_cast<unsigned long long>(tag.space), tag.counter, tag.clock);
    return name;
}

std::optional<std::string> read_small_file(char const* path)
{
    FileDescriptor fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (!fd.is_open())
        return std::nullopt;
    char buffer[4096];
    ssize_t length;
    do
        length = ::read(fd.get(), buffer, sizeof buffer);
    while (length < 0 && errno == EINTR);
    // A read of 0 bytes counts as failure, and only the first 4096 bytes are kept.
    if (length <= 0)
        return std::nullopt;
    return std::string(buffer, std::size_t(length));
}

// In clock ticks since boot; with the pid it names one process for good.
std::optional<unsigned long long> start_time()
{
    auto stat = read_small_file("/proc/self/stat");
    if (!stat)
        return std::nullopt;
    // The command name in parentheses may hold anything; the fields after it
    // start at the third.
    auto at = stat->rfind(')');
    if (at == std::string::npos)
        return std::nullopt;
    std::string_view rest = std::string_view(*stat).substr(at + 1);
    std::string_view field;
    // Counting from the third field, the loop stops with field holding the 22nd, the start time; a
    // line with fewer fields gives nullopt.
    for (int number = 3; number <= 22; ++number) {
        auto start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos)
            return std::nullopt;
        rest.remove_prefix(start);
        auto end = std::min(rest.find(' '), rest.size());
        field = rest.substr(0, end);
        rest.remove_prefix(end);
    }
    unsigned long long value = 0;
    auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (error != std::errc {} || end != field.data() + field.size())
        return std::nullopt;
    return value;
}

class Hash {
public:
    void mix(void const* data, std::size_t size)
    {
        for (std::size_t i = 0; i < size; ++i)
            m_value = (m_value ^ static_cast<unsigned char const*>(data)[i]) * 1099511628211ULL;
    }
    // Never 0, which stands for unknown.
    std::uint64_t value() const { return m_value | 1; }

private:
    std::uint64_t m_value { 1469598103934665603ULL };
};

// The installation's machine id with the host name, so that clones of one
// system image that share a folder still tell each other apart; 0 when there
// is no machine id.
std::uint64_t machine_tag()
{
    auto id = read_small_file("/etc/machine-id");
    if (!id)
        id = read_small_file("/var/lib/dbus/machine-id");
    char host[256] {};
    // The host name is read into at most 255 bytes of a zeroed 256-byte buffer, so it always ends
    // in a 0 byte. A missing machine id or host name gives 0, and remove_stale then never takes a
    // name for one from an earlier boot.
    if (!id || ::gethostname(host, sizeof host - 1) != 0)
        return 0;
    Hash hash;
    hash.mix(id->data(), id->size());
    hash.mix(host, std::strlen(host));
    return hash.value();
}

std::optional<std::uint64_t> boot_tag()
{
    auto boot = read_small_file("/proc/sys/kernel/random/boot_id");
    if (!boot)
        return std::nullopt;
    Hash hash;
    hash.mix(boot->data(), boot->size());
    return hash.value();
}

// The pid namespace, within which a pid of this boot means one process.
std::optional<std::uint64_t> space_tag()
{
    struct stat space {};
    if (::stat("/proc/self/ns/pid", &space) != 0)
        return std::nullopt;
    Hash hash;
    // The device and inode of the namespace link identify the namespace, so hashing both gives its
    // tag.
    hash.mix(&space.st_dev, sizeof space.st_dev);
    hash.mix(&space.st_ino, sizeof space.st_ino);
    return hash.value();
}

// Only a name exactly as format_name writes it.
std::optional<Tag> maker_of(std::string_view name)
{
    if (!name.starts_with(prefix) || !name.ends_with(suffix))
        return std::nullopt;
    std::string_view rest = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    constexpr int count = 7;
    unsigned long long fields[count] {};
    // The bases follow format_name: decimal pid, start time and counter, and hex tags and clock.
    int const bases[count] { 10, 10, 16, 16, 16, 10, 16 };
    for (int i = 0; i < count; ++i) {
        auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), fields[i], bases[i]);
        if (error != std::errc {})
            return std::nullopt;
        rest.remove_prefix(std::size_t(end - rest.data()));
        if (i < count - 1) {
            if (!rest.starts_with('-'))
                return std::nullopt;
            rest.remove_prefix(1);
        }
    }
    Tag const tag { fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6] };
    // Formatting the tag again must give back the exact name. Anything from_chars accepts but
    // format_name would not write, such as "007" for a pid of 7, or a hex tag without its 16
    // digits, is rejected.
    if (!rest.empty() || format_name(tag) != name)
        return std::nullopt;
    // kill() takes 0 and negative pids for whole groups.
    if (tag.pid == 0 || tag.pid > INT_MAX)
        return std::nullopt;
    return tag;
}

}

TemporaryNames::TemporaryNames()
    : m_pid(::getpid())
{
    auto started = start_time();
    auto boot = boot_tag();
    auto space = space_tag();
    if (started && boot && space) {
        m_started = *started;
        m_machine = machine_tag();
        m_boot = *boot;
        m_space = *space;
    }
}

std::string TemporaryNames::next()
{
    // One counter serves the whole process, so names from different objects or threads differ
    // until it wraps, even when every other field matches; the clock keeps its low 24 bits,
    // written as six hex digits.
    static std::atomic<unsigned> counter { 0 };
    auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    return format_name({ static_cast<unsigned long long>(m_pid), m_started, m_machine, m_boot, m_space,
        counter.fetch_add(1), static_cast<unsigned long long>(now) & 0xffffffULL });
}

void TemporaryNames::remove_stale(std::string const& folder) const
{
    if (m_boot == 0)
        return;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir)
        return;
    while (auto const* entry = ::readdir(dir.get())) {
        auto maker = maker_of(entry->d_name);
        if (!maker)
            continue;
        // No process of an earlier boot is alive; in this boot, the pid says.
        bool const earlier_boot = m_machine != 0 && maker->machine == m_machine && maker->boot != m_boot;
        bool const this_boot = maker->boot == m_boot && maker->space == m_space;
        if (!earlier_boot
            && (!this_boot || maker->pid == static_cast<unsigned long long>(m_pid) || ::kill(pid_t(maker->pid), 0) == 0
                || errno != ESRCH))
            continue;
        struct stat status {};
        // Only a regular file owned by the effective user is removed, examined without following a
        // link; a failed removal is ignored.
        if (::fstatat(::dirfd(dir.get()), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)
            || status.st_uid != ::geteuid())
            continue;
        (void)::unlinkat(::dirfd(dir.get()), entry->d_name, 0);
    }
}

}
