#include "safe_file.h"

#include "file_descriptor.h"
#include "save_failure.h"
#include "temporary_file.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/falloc.h>
#include <linux/fs.h>
#include <optional>
#include <signal.h>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace forms {

int FileSystemCalls::default_open(char const* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
ssize_t FileSystemCalls::default_write(int fd, void const* data, std::size_t size) { return ::write(fd, data, size); }
int FileSystemCalls::default_fsync(int fd) { return ::fsync(fd); }
int FileSystemCalls::default_close(int fd) { return ::close(fd); }
int FileSystemCalls::default_rename(char const* from, char const* to) { return ::rename(from, to); }
int FileSystemCalls::default_unlink(char const* path) { return ::unlink(path); }
int FileSystemCalls::default_reserve(int fd, off_t size)
{
    return size > 0 ? ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) : 0;
}

namespace {

std::string folder_of(std::string const& name)
{
    auto slash = name.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return name.substr(0, slash);
}

std::string in_folder(std::string const& folder, std::string_view name)
{
    if (folder == "/")
        return "/" + std::string(name);
    return folder + "/" + std::string(name);
}

// The file that the name finally stands for, links followed; it need not exist.
struct Target {
    std::string name;
    std::optional<struct stat> status;
    std::string folder {};
    // Set when a new file in its place would not be the same file.
    bool in_place { false };
};

ErrorOr<Target> resolve(std::string const& path)
{
    // The kernel's own limit on links followed in one lookup.
    constexpr int max_links = 40;
    std::string current = path;
    for (int links = 0;; ++links) {
        struct stat status {};
        if (::lstat(current.c_str(), &status) != 0) {
            if (errno == ENOENT)
                return Target { current, std::nullopt };
            return save_failure(path, reason_for(errno));
        }
        if (!S_ISLNK(status.st_mode))
            return Target { current, status };
        if (links == max_links)
            return save_failure(path, reason_for(ELOOP));

        std::string link(std::size_t(status.st_size > 0 ? status.st_size : 255) + 1, '\0');
        for (;;) {
            auto length = ::readlink(current.c_str(), link.data(), link.size());
            if (length < 0)
                return save_failure(path, reason_for(errno));
            if (std::size_t(length) < link.size()) {
                link.resize(std::size_t(length));
                break;
            }
            link.resize(link.size() * 2);
        }
        if (link.empty())
            return save_failure(path, reason_for(ENOENT));
        current = link[0] == '/' ? link : in_folder(folder_of(current), link);
    }
}

// Immutable and append-only files can't be replaced, not even by root; a file
// system without these flags simply has none set.
std::optional<std::string_view> locked_reason(std::string const& name)
{
    FileDescriptor fd(::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!fd.is_open())
        return std::nullopt;
    int flags = 0;
    if (::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) != 0)
        return std::nullopt;
    if (flags & FS_IMMUTABLE_FL)
        return "the file is immutable (locked against all changes)";
    if (flags & FS_APPEND_FL)
        return "the file is append-only (locked against being replaced)";
    return std::nullopt;
}

ErrorOr<void> check_existing(std::string const& path, Target const& target)
{
    auto mode = target.status->st_mode;
    if (S_ISDIR(mode))
        return save_failure(path, errors::file_io, "it is a folder, not a file");
    if (S_ISFIFO(mode))
        return save_failure(path, errors::file_io, "it is a named pipe (FIFO), not a file");
    if (S_ISSOCK(mode))
        return save_failure(path, errors::file_io, "it is a socket, not a file");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return save_failure(path, errors::file_io, "it is a device, not a file");
    if (!S_ISREG(mode))
        return save_failure(path, errors::file_io, "it is not a regular file");

    // Renaming over a file needs no write permission on the file itself, so
    // these tests are ours: a file nobody may write is not to be replaced.
    if ((mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return save_failure(path, errors::permission_denied, "the file is read-only");
    // Before the access test, which reports a locked file only as EPERM.
    if (auto locked = locked_reason(target.name))
        return save_failure(path, errors::permission_denied, *locked);
    if (::faccessat(AT_FDCWD, target.name.c_str(), W_OK, AT_EACCESS) != 0) {
        if (errno == EACCES)
            return save_failure(path, errors::permission_denied, "permission denied (the file may not be changed by this user)");
        return save_failure(path, reason_for(errno));
    }
    return {};
}

// Whether the folder takes a new file from this user. An existing file in a
// folder that takes none can still be written in place.
ErrorOr<bool> check_folder(std::string const& path, std::string const& folder, bool file_exists)
{
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0)
        return save_failure(path, reason_for(errno));
    if (!S_ISDIR(status.st_mode))
        return save_failure(path, errors::path_not_found, "the folder does not exist");
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        if (errno == EACCES && file_exists)
            return false;
        if (errno == EACCES)
            return save_failure(path, errors::permission_denied, "the folder can't be written to (permission denied)");
        return save_failure(path, reason_for(errno));
    }
    return true;
}

// What is known before any new file is made. Only root can give a file to
// somebody else, so a file of another owner stays where it is; that also
// covers a sticky folder, which refuses the rename exactly for files that are
// not the user's own (unless the folder is). The group and mode are tried on
// the temporary itself.
bool replacing_keeps_identity(Target const& target, bool folder_takes_new)
{
    auto const& status = *target.status;
    return folder_takes_new && status.st_nlink <= 1 && (::geteuid() == 0 || status.st_uid == ::geteuid());
}

// A write past the file-size limit raises SIGXFSZ, whose default is to kill
// the process. Blocked here for this thread only, the write fails with EFBIG
// instead; a signal raised meanwhile is taken off again so that it can't go
// off later.
class FileSizeSignalBlock {
public:
    FileSizeSignalBlock()
    {
        sigemptyset(&m_set);
        sigaddset(&m_set, SIGXFSZ);
        ::pthread_sigmask(SIG_BLOCK, &m_set, &m_previous);
        m_was_pending = is_pending();
    }
    ~FileSizeSignalBlock()
    {
        if (!m_was_pending && is_pending()) {
            struct timespec const now {};
            ::sigtimedwait(&m_set, nullptr, &now);
        }
        ::pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    FileSizeSignalBlock(FileSizeSignalBlock const&) = delete;
    FileSizeSignalBlock& operator=(FileSizeSignalBlock const&) = delete;

private:
    static bool is_pending()
    {
        sigset_t pending;
        sigemptyset(&pending);
        ::sigpending(&pending);
        return sigismember(&pending, SIGXFSZ) == 1;
    }

    sigset_t m_set;
    sigset_t m_previous;
    bool m_was_pending { false };
};

// Step one: what the name stands for, and whether it may be replaced or
// created there.
ErrorOr<Target> check_target(std::string const& path)
{
    if (path.empty())
        return save_failure(path, errors::path_not_found, "no file name was given");
    if (path.back() == '/') {
        struct stat status {};
        if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            return save_failure(path, errors::file_io, "it is a folder, not a file");
        return save_failure(path, errors::file_io, "the name ends in a slash, so it can only be a folder's");
    }

    TRY_ASSIGN(auto target, resolve(path));
    if (target.status)
        TRY(check_existing(path, target));
    target.folder = folder_of(target.name);
    TRY_ASSIGN(bool const folder_takes_new, check_folder(path, target.folder, target.status.has_value()));
    target.in_place = target.status && !replacing_keeps_identity(target, folder_takes_new);
    return target;
}

// The new file beside the target; it goes again unless it is kept.
class Temporary {
public:
    explicit Temporary(FileSystemCalls const& calls)
        : m_calls(calls)
    {
    }
    ~Temporary()
    {
        m_fd.reset();
        if (!m_name.empty())
            m_calls.unlink(m_name.c_str());
    }
    Temporary(Temporary const&) = delete;
    Temporary& operator=(Temporary const&) = delete;

    // -1 and errno when no name is free or the folder takes no new file.
    int create(std::string const& folder, TemporaryNames& names)
    {
        // A clash with a leftover or a concurrent save only costs another name.
        for (int attempt = 0; attempt < 100; ++attempt) {
            auto name = in_folder(folder, names.next());
            int fd = m_calls.open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
            if (fd >= 0) {
                m_fd = FileDescriptor(fd, m_calls.close);
                m_name = std::move(name);
                return 0;
            }
            if (errno != EEXIST && errno != EINTR)
                break;
        }
        return -1;
    }

    std::string const& name() const { return m_name; }
    FileDescriptor& fd() { return m_fd; }
    void keep() { m_name.clear(); }

private:
    FileSystemCalls const& m_calls;
    std::string m_name;
    FileDescriptor m_fd;
};

// -1 and errno on failure, with `written` telling how much went down before.
int write_all(int fd, std::span<std::uint8_t const> bytes, FileSystemCalls const& calls, std::size_t& written)
{
    written = 0;
    while (written < bytes.size()) {
        auto done = calls.write(fd, bytes.data() + written, bytes.size() - written);
        if (done < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        // A regular file that takes nothing is full.
        if (done == 0) {
            errno = ENOSPC;
            return -1;
        }
        written += std::size_t(done);
    }
    return 0;
}

int sync_file(int fd, FileSystemCalls const& calls)
{
    int synced;
    do
        synced = calls.fsync(fd);
    while (synced != 0 && errno == EINTR);
    return synced;
}

SaveReason sync_reason(int error)
{
    auto reason = reason_for(error);
    reason.text = "the data could not be written out to the device (" + reason.text + ")";
    return reason;
}

// Step two: the temporary beside the target, with the old file's owner, group
// and mode. False when the new file can't have them or the folder takes no
// new file after all; then the old one is written in place.
ErrorOr<bool> make_temporary(std::string const& path, Target const& target, Temporary& temporary)
{
    TemporaryNames names;
    // Before a killed save's leftovers can take the room this one needs.
    names.remove_stale(target.folder);
    if (temporary.create(target.folder, names) != 0) {
        if (target.status && (errno == EACCES || errno == EPERM))
            return false;
        return save_failure(path, creation_reason(errno, target.folder));
    }
    if (!target.status)
        return true;

    // The mode goes on after the owner because a change of owner clears the
    // set-id bits; a user may only pick a group of their own, and without it
    // the kernel drops the set-group-id bit. What the new file ended up with
    // is what counts.
    int const fd = temporary.fd().get();
    auto const& old = *target.status;
    (void)!::fchown(fd, ::geteuid() == 0 ? old.st_uid : uid_t(-1), old.st_gid);
    (void)!::fchmod(fd, old.st_mode & 07777);
    struct stat made {};
    if (::fstat(fd, &made) != 0)
        return save_failure(path, reason_for(errno));
    return made.st_uid == old.st_uid && made.st_gid == old.st_gid && made.st_mode == old.st_mode;
}

// Step three: the bytes in the temporary, synced to the device and closed.
ErrorOr<void> write_temporary(std::string const& path, std::span<std::uint8_t const> bytes, Temporary& temporary,
    FileSystemCalls const& calls)
{
    int const fd = temporary.fd().get();
    std::size_t written = 0;
    if (write_all(fd, bytes, calls, written) != 0)
        return save_failure(path, reason_for(errno));
    if (sync_file(fd, calls) != 0)
        return save_failure(path, sync_reason(errno));
    // The data has been synced already, so only other failures count.
    if (temporary.fd().close() != 0 && errno != EINTR)
        return save_failure(path, reason_for(errno));
    return {};
}

// Step four: the temporary takes the name, and the folder is synced so that
// the rename lasts.
ErrorOr<void> commit(std::string const& path, Target const& target, Temporary& temporary, FileSystemCalls const& calls)
{
    if (calls.rename(temporary.name().c_str(), target.name.c_str()) != 0) {
        int error = errno;
        SaveReason reason;
        if (error == EPERM || error == EACCES) {
            if (auto locked = locked_reason(target.name))
                reason = { errors::permission_denied, std::string(*locked) };
            else if (error == EPERM)
                reason = { errors::permission_denied, "the folder does not allow this file to be replaced" };
            else
                reason = creation_reason(error, target.folder);
        } else {
            reason = reason_for(error);
            reason.text = "the file could not be replaced (" + reason.text + ")";
        }
        return save_failure(path, reason);
    }
    temporary.keep();

    FileDescriptor folder(::open(target.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.is_open())
        ::fsync(folder.get());
    return {};
}

// The other way, for an existing file that a new one could not stand in for:
// its bytes are written over where they are. Nothing has changed until the
// first byte goes down; from then on a failure leaves the file part new, part
// old, and says so.
ErrorOr<void> write_in_place(std::string const& path, Target const& target, std::span<std::uint8_t const> bytes,
    FileSystemCalls const& calls)
{
    // Not blocking, should the name have become a FIFO since it was checked.
    int const opened = calls.open(target.name.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0);
    if (opened < 0)
        return save_failure(path, reason_for(errno));
    FileDescriptor fd(opened, calls.close);
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0)
        return save_failure(path, reason_for(errno));
    if (status.st_dev != target.status->st_dev || status.st_ino != target.status->st_ino)
        return save_failure(path, errors::file_io, "the file was replaced by another while it was being saved");

    // A file too large for the file-size limit or the device fails here,
    // before a byte has changed. A reservation doesn't meet the limit, so that
    // is checked apart; where the file system can't reserve, the writes
    // themselves find out.
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && bytes.size() > limit.rlim_cur)
        return save_failure(path, reason_for(EFBIG));
    int reserved;
    do
        reserved = calls.reserve(fd.get(), off_t(bytes.size()));
    while (reserved != 0 && errno == EINTR);
    if (reserved != 0 && errno != EOPNOTSUPP)
        return save_failure(path, reason_for(errno));

    std::size_t written = 0;
    if (write_all(fd.get(), bytes, calls, written) != 0)
        return save_failure(path, written > 0 ? damaged_reason(reason_for(errno)) : reason_for(errno));
    int truncated;
    do
        truncated = ::ftruncate(fd.get(), off_t(bytes.size()));
    while (truncated != 0 && errno == EINTR);
    if (truncated != 0)
        return save_failure(path, damaged_reason(reason_for(errno)));
    if (sync_file(fd.get(), calls) != 0)
        return save_failure(path, damaged_reason(sync_reason(errno)));
    if (fd.close() != 0 && errno != EINTR)
        return save_failure(path, damaged_reason(reason_for(errno)));
    return {};
}

}

ErrorOr<void> write_file_safely(std::string const& path, std::span<std::uint8_t const> bytes, FileSystemCalls const& calls)
{
    TRY_ASSIGN(auto target, check_target(path));
    FileSizeSignalBlock block;
    if (!target.in_place) {
        Temporary temporary(calls);
        TRY_ASSIGN(bool const same_file, make_temporary(path, target, temporary));
        if (same_file) {
            TRY(write_temporary(path, bytes, temporary, calls));
            return commit(path, target, temporary, calls);
        }
    }
    return write_in_place(path, target, bytes, calls);
}

}
