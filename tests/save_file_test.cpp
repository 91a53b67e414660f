/*
 * Tests forms::write_file_safely and forms::SavePicture against a real Linux file system. Each
 * test gets its own Scratch folder. Failure rows prepare a situation there and run the save in a
 * forked child, which may run as the unprivileged user, under a file-size limit or with some
 * FileSystemCalls replaced. Sorted snapshots taken before and after then show that the failed save
 * changed nothing and left no temporary file. In-place rows check that a file with extra names, or
 * in a folder the user can't write, keeps its inode, owners and modes. Name rows check awkward
 * names and which leftover temporaries a save removes or keeps.
 */
#include "forms/bmp.h"
#include "forms/picture.h"
#include "forms/safe_file.h"
#include "forms/save_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <linux/fs.h>
#include <optional>
#include <set>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace errors = forms::errors;
using forms::ErrorOr;
using forms::FileSystemCalls;
using forms::RuntimeError;
using Bytes = std::vector<std::uint8_t>;

// The conventional "nobody" of Linux systems.
constexpr uid_t unprivileged_id = 65534;
// Bigger than the 65536-byte read buffer, so reading it back takes several reads; the file-size
// rows cut it at 0, at half (50000) and at the last byte (99999).
constexpr std::size_t payload_size = 100'000;

// Fills the buffer with a fixed sequence that depends on the seed, so files made with different
// seeds never compare equal. Because of the i / 251 term the bytes do not simply repeat every 256
// positions. With seed 1 the first bytes are 1, 8 and 15, and byte 251 is (1757 + 1 + 1) & 0xff =
// 223.
Bytes pattern(std::size_t size, unsigned seed)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = std::uint8_t((i * 7 + i / 251 + seed) & 0xff);
    return bytes;
}

// Built once, on first use, and then shared by every test. A forked child either inherits the
// finished vector or builds its own copy on first use.
Bytes const& payload()
{
    static Bytes const bytes = pattern(payload_size, 1);
    return bytes;
}

Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// O_NONBLOCK keeps an open of a FIFO from waiting for a writer. Only a failed open gives nullopt;
// a read error just ends the loop, and whatever was read so far is returned.
std::optional<Bytes> read_bytes(std::string const& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    Bytes bytes;
    std::uint8_t buffer[65536];
    for (;;) {
        auto n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        // Copies only the n bytes this read returned, so a short read at the end of the file adds
        // nothing stale from the buffer.
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return bytes;
}

void put_bytes(std::string const& path, Bytes const& bytes, mode_t mode = 0644)
{
    // The file is created 0600 and the requested mode is set afterwards with fchmod. That way the
    // umask can't clip the mode, and a mode such as 0444 or 0200 takes effect only once the bytes
    // are in. On an existing file O_TRUNC keeps its inode.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // A failed ASSERT here returns only from this helper, so callers check HasFatalFailure
    // afterwards.
    ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    ASSERT_EQ(::fchmod(fd, mode), 0);
    ::close(fd);
}

// Gives 0 when stat fails. stat follows links, so a link reports the mode of its target.
mode_t mode_of(std::string const& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return 0;
    return status.st_mode & 07777;
}

// The umask can only be read by setting it, so it is set to 0 and then put back. For example, a
// umask of 022 gives 0666 & ~022 = 0644.
mode_t new_file_mode()
{
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Lists only the folder's direct entries. Tests compare this set with the names they expect, which
// catches a temporary file left behind.
std::set<std::string> names_in(std::string const& folder)
{
    std::set<std::string> names;
    for (auto const& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Reads the inode flags, changes only the given bits and writes them back. Gives false when the
// open or either ioctl fails, and errno is left as that call set it. O_NOFOLLOW means the flags of
// a link's target are never touched, and O_NONBLOCK keeps a FIFO from blocking the open.
bool set_inode_flag(std::string const& path, int flag, bool on)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? flags | flag : flags & ~flag;
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

// Only root can hand a file to another user. When the tests run as a normal user, the unprivileged
// rows act as that user, who already owns the file.
void give_to_unprivileged(std::string const& path)
{
    if (::geteuid() == 0) {
        // lchown changes the named entry itself and does not follow a link.
        ASSERT_EQ(::lchown(path.c_str(), unprivileged_id, unprivileged_id), 0) << path;
    }
}

void make_folder(std::string const& path, mode_t mode = 0755)
{
    // The folder is made 0700 and chmod then sets the wanted mode, so the umask can't narrow modes
    // such as 0777.
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path << ": " << std::strerror(errno);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// A folder of its own for each test, removed with everything in it, locked
// files and mounts included.
class Scratch {
public:
    // mkdtemp replaces the XXXXXX in place. When it fails, m_root stays empty and valid() reports
    // false.
    Scratch()
    {
        std::string base = testing::TempDir();
        if (base.empty() || base.back() != '/')
            base += '/';
        std::string name = base + "zorvane-save-XXXXXX";
        if (::mkdtemp(name.data()))
            m_root = name;
        // Reachable by the unprivileged user of some rows.
        ::chmod(m_root.c_str(), 0755);
    }
    // Undoes whatever the tests left, in an order that lets removal succeed. Mounts are detached
    // first, last mounted first, so that the tree walk and remove_all see only the scratch file
    // system. Immutable and append-only flags are then cleared, and every folder is made 0700, so
    // that folders set to 0555 can have their entries deleted. Links are skipped so that no flag
    // or mode is changed on their targets. All errors are ignored.
    ~Scratch()
    {
        for (auto it = m_mounts.rbegin(); it != m_mounts.rend(); ++it)
            ::umount2(it->c_str(), MNT_DETACH);
        if (m_root.empty())
            return;
        std::error_code ignored;
        for (auto it = fs::recursive_directory_iterator(m_root, ignored); it != fs::recursive_directory_iterator(); it.increment(ignored)) {
            if (it->is_symlink(ignored))
                continue;
            set_inode_flag(it->path().string(), FS_IMMUTABLE_FL | FS_APPEND_FL, false);
            if (it->is_directory(ignored))
                ::chmod(it->path().c_str(), 0700);
        }
        fs::remove_all(m_root, ignored);
    }
    Scratch(Scratch const&) = delete;
    Scratch& operator=(Scratch const&) = delete;

    bool valid() const { return !m_root.empty(); }
    std::string const& root() const { return m_root; }
    // Joins with a slash without normalising: "work" becomes root + "/work", and an empty name
    // gives root + "/".
    std::string path(std::string_view name) const { return m_root + "/" + std::string(name); }

    // A tiny tmpfs, when this process may mount one.
    bool mount_small(std::string const& path, std::string_view options)
    {
        // The mount point lies inside the root, so it goes away with the rest. It is recorded only
        // after a successful mount, so the destructor detaches only real mounts. mount needs
        // privilege; without it this returns false and the row is skipped.
        if (::mkdir(path.c_str(), 0755) != 0)
            return false;
        if (::mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, std::string(options).c_str()) != 0)
            return false;
        m_mounts.push_back(path);
        return true;
    }

private:
    // Empty when mkdtemp failed; the destructor then skips removal.
    std::string m_root;
    // Kept in mount order; the destructor walks it backwards.
    std::vector<std::string> m_mounts;
};

// Everything under a folder: kinds, modes, owners, contents and link targets,
// so that a failed save can be shown to have changed nothing and left nothing.
std::string snapshot(std::string const& root, std::string const& skip, bool contents = true)
{
    // Each line gives the path relative to the root, the entry's type and mode, its owner and
    // group, and then either a link's target or a regular file's size and hash. Lines are sorted
    // so that the order of directory iteration doesn't matter. The skip subtree is left out, and
    // contents=false leaves out size and hash for rows whose bytes may legitimately change.
    std::vector<std::string> lines;
    for (auto const& entry : fs::recursive_directory_iterator(root)) {
        auto const path = entry.path().string();
        // Matching skip exactly or skip plus "/" leaves out "next" and everything under it, but
        // not a sibling such as "nextfile".
        if (!skip.empty() && (path == skip || path.starts_with(skip + "/")))
            continue;
        struct stat status {};
        // lstat describes a link itself, not its target. An entry that can't be stat'ed is left
        // out.
        if (::lstat(path.c_str(), &status) != 0)
            continue;
        std::ostringstream line;
        line << path.substr(root.size()) << " type " << (status.st_mode & S_IFMT) << " mode " << std::oct
             << (status.st_mode & 07777) << std::dec << " owner " << status.st_uid << ":" << status.st_gid;
        if (S_ISLNK(status.st_mode)) {
            line << " -> " << fs::read_symlink(path).string();
        } else if (S_ISREG(status.st_mode) && contents) {
            auto bytes = read_bytes(path).value_or(Bytes {});
            // Folds each byte into a 64-bit value by xor and then multiply, so a change to any
            // byte, or to the order of the bytes, almost surely changes the hash.
            std::uint64_t hash = 1469598103934665603ULL;
            for (auto b : bytes)
                hash = (hash ^ b) * 1099511628211ULL;
            line << " size " << bytes.size() << " hash " << std::hex << hash;
        }
        lines.push_back(line.str());
    }
    std::sort(lines.begin(), lines.end());
    std::string all;
    for (auto const& line : lines)
        all += line + "\n";
    return all;
}

// --- Running a save in a child process --------------------------------------

enum class Who {
    // Runs the save without changing user.
    Current, // whoever runs the tests
    // Rows for this user are skipped unless the tests run as root.
    Root,
    // Switches to uid and gid 65534 only when running as root; otherwise the save runs as the
    // current user.
    Unprivileged,
};

// The result of the save under test, and of a plain save made afterwards in the same child.
struct Outcome {
    // The save under test, run with the row's size limit and replaced calls.
    ErrorOr<void> attempt;
    // A second save, which shows that the same process and user can still save once the first one
    // has failed.
    ErrorOr<void> next;
};

// Encodes a result as three native int32 values (failed flag, error number, description length)
// followed by the description. A success takes 12 zero bytes. An error numbered 5 with description
// "x" takes the values 1, 5 and 1 followed by "x", 13 bytes in all.
void append_result(std::string& out, ErrorOr<void> const& result)
{
    std::int32_t fields[3] = { result.is_error() ? 1 : 0, result.is_error() ? result.error().number : 0,
        result.is_error() ? std::int32_t(result.error().description.size()) : 0 };
    out.append(reinterpret_cast<char const*>(fields), sizeof fields);
    if (result.is_error())
        out += result.error().description;
}

// Consumes one encoded result from the front of in. Gives nullopt when the data is cut short or
// the length is negative, so a child that died while writing is noticed and not misread.
std::optional<ErrorOr<void>> take_result(std::string_view& in)
{
    std::int32_t fields[3];
    if (in.size() < sizeof fields)
        return std::nullopt;
    std::memcpy(fields, in.data(), sizeof fields);
    in.remove_prefix(sizeof fields);
    if (!fields[0])
        return ErrorOr<void> {};
    if (fields[2] < 0 || in.size() < std::size_t(fields[2]))
        return std::nullopt;
    RuntimeError error { fields[1], std::string(in.substr(0, std::size_t(fields[2]))) };
    in.remove_prefix(std::size_t(fields[2]));
    return ErrorOr<void>(error);
}

bool drop_privileges()
{
    // The order matters. Supplementary groups and the group ids can only be changed while the
    // process is still root, so setresuid comes last; once it succeeds, the process can no longer
    // change its groups.
    return ::setgroups(0, nullptr) == 0 && ::setresgid(unprivileged_id, unprivileged_id, unprivileged_id) == 0
        && ::setresuid(unprivileged_id, unprivileged_id, unprivileged_id) == 0;
}

// Runs `attempt` and then `next` in a forked child, as the given user and with
// the given file-size limit on the attempt. A child also keeps a save that
// hangs (on a FIFO, say) or dies of a signal from taking the suite with it.
Outcome in_child(Who who, std::optional<rlim_t> size_limit, std::function<ErrorOr<void>()> const& attempt,
    std::function<ErrorOr<void>()> const& next)
{
    // Both results of a broken child carry number -1, which no row expects, so the calling test
    // also fails on its own checks.
    RuntimeError broken { -1, "the child process failed" };
    int pipe_fds[2];
    // O_CLOEXEC keeps the pipe's ends out of any program that the save might exec.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
        return { broken, broken };
    pid_t child = ::fork();
    if (child < 0)
        return { broken, broken };
    if (child == 0) {
        ::close(pipe_fds[0]);
        ::alarm(30);
        if (who == Who::Unprivileged && ::geteuid() == 0 && !drop_privileges())
            ::_exit(90);
        struct rlimit original {};
        ::getrlimit(RLIMIT_FSIZE, &original);
        // The limit applies only to the attempt. A write past RLIMIT_FSIZE raises SIGXFSZ, whose
        // default action ends the process, so a save that doesn't deal with that signal shows up
        // here as a death by signal.
        if (size_limit) {
            struct rlimit limited = original;
            limited.rlim_cur = *size_limit;
            if (::setrlimit(RLIMIT_FSIZE, &limited) != 0)
                ::_exit(91);
        }
        std::string out;
        append_result(out, attempt());
        // The original limit is restored before next, so the follow-up save can write the full
        // payload.
        if (size_limit && ::setrlimit(RLIMIT_FSIZE, &original) != 0)
            ::_exit(92);
        append_result(out, next());
        std::string_view rest = out;
        // Loops because a pipe write may take only part of the data.
        while (!rest.empty()) {
            auto n = ::write(pipe_fds[1], rest.data(), rest.size());
            if (n <= 0)
                ::_exit(93);
            rest.remove_prefix(std::size_t(n));
        }
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string in;
    char buffer[4096];
    for (;;) {
        auto n = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        in.append(buffer, std::size_t(n));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    // Retries only when a signal interrupted the wait.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    if (WIFSIGNALED(status)) {
        ADD_FAILURE() << "the saving child died of signal " << WTERMSIG(status) << " (" << strsignal(WTERMSIG(status)) << ")";
        return { broken, broken };
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "the saving child exited with status " << WEXITSTATUS(status);
        return { broken, broken };
    }
    // The child writes exactly two results, attempt first and then next.
    std::string_view rest = in;
    auto first = take_result(rest);
    auto second = take_result(rest);
    if (!first || !second) {
        ADD_FAILURE() << "the saving child reported nothing readable";
        return { broken, broken };
    }
    return { *first, *second };
}

// When not running as root, unprivileged rows run as the current user, who can reach the folder.
// As root, the check runs in a child as uid 65534 and needs search permission on every folder
// along the path; a private temporary directory can deny that.
bool unprivileged_can_reach(std::string const& folder)
{
    if (::geteuid() != 0)
        return true;
    auto outcome = in_child(
        Who::Unprivileged, std::nullopt,
        [&]() -> ErrorOr<void> {
            if (::access(folder.c_str(), X_OK) != 0)
                return RuntimeError { 1, "unreachable" };
            return {};
        },
        [] { return ErrorOr<void> {}; });
    return !outcome.attempt.is_error();
}

// --- The failure table -------------------------------------------------------

struct Prepared {
    // May be empty, as in the EmptyName row.
    std::string name; // handed to the save
    // An empty reason means the row runs.
    std::string skip {}; // why the row can't run here, when it can't
};

using Prepare = std::function<Prepared(Scratch&)>;

// One failure case. prepare builds it in the scratch folder, number is compared with the error's
// number, and reason must appear after the "Can't save" opening. calls and size_limit apply only
// to the attempt.
struct FailureRow {
    char const* label;
    Who who;
    Prepare prepare;
    std::int32_t number;
    char const* reason; // expected in the description, after the name
    FileSystemCalls calls {};
    std::optional<rlim_t> size_limit {};
    // Written over in place and failed part-way: only the names and modes stay.
    bool damages { false };
};

// Lets test output print a row by its label.
std::ostream& operator<<(std::ostream& out, FailureRow const& row) { return out << row.label; }

// A Prepared with no name and the reason for skipping.
Prepared skipped(std::string why) { return { {}, std::move(why) }; }

// Most rows work in the folder "work" with an old file "old.bmp" in it.
std::string work_folder(Scratch& scratch, Who who)
{
    // Uses make_folder, which asserts that the folder is new, so each prepare may call this only
    // once.
    auto folder = scratch.path("work");
    make_folder(folder);
    if (who == Who::Unprivileged)
        give_to_unprivileged(folder);
    return folder;
}

// The old file holds "the old picture". Under Who::Unprivileged both the folder and the file are
// given to uid 65534 when running as root.
std::string old_file(Scratch& scratch, Who who, mode_t mode = 0644)
{
    auto folder = work_folder(scratch, who);
    auto name = folder + "/old.bmp";
    put_bytes(name, text_bytes("the old picture"), mode);
    if (who == Who::Unprivileged)
        give_to_unprivileged(name);
    return name;
}

Prepare existing_file(mode_t mode, Who who = Who::Current)
{
    // Captures by value, because the lambda runs after this call has returned.
    return [=](Scratch& scratch) { return Prepared { old_file(scratch, who, mode) }; };
}

// "old.bmp" and "other.bmp", two names of one file.
Prepare hard_linked_file(Bytes const& old, std::string_view folder = "work")
{
    // The folder is made only if it is missing, so FullDeviceForAFileWrittenInPlace can reuse the
    // tmpfs mount point. With a second name on the file, the in-place rows expect the save to
    // write over this inode rather than replace it.
    return [=](Scratch& scratch) {
        auto name = scratch.path(folder) + "/old.bmp";
        if (!fs::is_directory(scratch.path(folder)))
            make_folder(scratch.path(folder));
        // Written with put_bytes's default mode 0644, so the folder's current user owns the file
        // and can write it.
        put_bytes(name, old);
        if (::link(name.c_str(), (scratch.path(folder) + "/other.bmp").c_str()) != 0)
            return skipped("can't make a hard link here (" + std::string(std::strerror(errno)) + ")");
        return Prepared { name };
    };
}

Prepare locked_file(int flag)
{
    // Setting these flags needs privilege and file system support; otherwise the row is skipped.
    // The Scratch destructor clears them again.
    return [=](Scratch& scratch) {
        auto name = old_file(scratch, Who::Current);
        if (!set_inode_flag(name, flag, true))
            return skipped("this file system or process can't lock files (" + std::string(std::strerror(errno)) + ")");
        return Prepared { name };
    };
}

Prepare kernel_file(char const* name)
{
    // Gives the path unchanged and only checks that /proc is there.
    return [=](Scratch&) { return ::access("/proc/version", F_OK) == 0 ? Prepared { name } : skipped("no /proc here"); };
}

// Stands in for write. It uses the file's size as fstat reports it, so once the file holds
// payload_size / 2 bytes every further call fails with ENOSPC. Starting from an empty file, a
// request for 65536 bytes writes 50000, and the next call fails.
ssize_t write_until_half_full(int fd, void const* data, std::size_t size)
{
    struct stat status {};
    ::fstat(fd, &status);
    auto room = std::int64_t(payload_size / 2) - std::int64_t(status.st_size);
    if (room <= 0) {
        errno = ENOSPC;
        return -1;
    }
    return ::write(fd, data, std::min(size, std::size_t(room)));
}

// Each row is checked by KeepsWhatWasThereAndSaysWhy: the save must fail with the row's number and
// reason and leave the scratch tree as it was.
std::vector<FailureRow> failure_rows()
{
    std::vector<FailureRow> rows;

    // Permissions and locks.
    rows.push_back({ "ReadOnlyFileAsRoot", Who::Root, existing_file(0444), errors::permission_denied, "the file is read-only" });
    rows.push_back({ "ReadOnlyFileAsUnprivileged", Who::Unprivileged, existing_file(0444, Who::Unprivileged),
        errors::permission_denied, "the file is read-only" });
    rows.push_back({ "OwnFileWithoutWriteBitsAsUnprivileged", Who::Unprivileged, existing_file(0555, Who::Unprivileged),
        errors::permission_denied, "the file is read-only" });
    // Needs root to make the file belong to root while uid 65534 tries the save.
    rows.push_back({ "SomebodyElsesFileAsUnprivileged", Who::Unprivileged,
        [](Scratch& scratch) {
            if (::geteuid() != 0)
                return skipped("needs root to give the file to somebody else");
            auto name = old_file(scratch, Who::Current, 0644);
            // The folder would let the rename through; the file's own mode must not.
            ::chmod(scratch.path("work").c_str(), 0777);
            return Prepared { name };
        },
        errors::permission_denied, "permission denied" });
    rows.push_back({ "ImmutableFile", Who::Current, locked_file(FS_IMMUTABLE_FL), errors::permission_denied, "immutable" });
    rows.push_back({ "AppendOnlyFile", Who::Current, locked_file(FS_APPEND_FL), errors::permission_denied, "append-only" });
    // The folder belongs to the current user and is 0555. As root, uid 65534 has no write
    // permission on it; as a normal user, the owner lacks write permission too.
    rows.push_back({ "NewFileInAFolderThatCantBeWritten", Who::Unprivileged,
        [](Scratch& scratch) {
            auto folder = work_folder(scratch, Who::Current);
            ::chmod(folder.c_str(), 0555);
            return Prepared { folder + "/new.bmp" };
        },
        errors::permission_denied, "the folder can't be written to" });
    // The old file is written before the remount, because afterwards nothing can be created there.
    rows.push_back({ "FileOnAReadOnlyFileSystem", Who::Current,
        [](Scratch& scratch) {
            auto folder = scratch.path("readonly");
            if (!scratch.mount_small(folder, "size=64k"))
                return skipped("can't mount a tmpfs here");
            put_bytes(folder + "/old.bmp", text_bytes("the old picture"));
            // A bind-style remount changes flags only, so no source or type is given.
            if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
                return skipped("can't remount read-only here");
            return Prepared { folder + "/old.bmp" };
        },
        errors::permission_denied, "the file system is read-only" });
    // /proc/version can be read but not written, even by root.
    rows.push_back({ "FileOfTheKernel", Who::Root, kernel_file("/proc/version"), errors::permission_denied, "the file is read-only" });
    // The name does not exist under /proc, and /proc refuses to create it.
    rows.push_back({ "NewFileWhereTheFileSystemTakesNone", Who::Root, kernel_file("/proc/version.BMP"),
        errors::permission_denied, "the file system does not allow new files in this folder" });

    // Names that are not regular files.
    rows.push_back({ "Folder", Who::Current,
        [](Scratch& scratch) {
            // The folder holds a file, so a save that removed or replaced the folder would change
            // the snapshot.
            auto folder = work_folder(scratch, Who::Current) + "/pictures.bmp";
            make_folder(folder);
            put_bytes(folder + "/inside", text_bytes("kept"));
            return Prepared { folder };
        },
        errors::file_io, "it is a folder, not a file" });
    // The name ends in a slash, so it can only mean the work folder itself.
    rows.push_back({ "FolderNamedWithATrailingSlash", Who::Current,
        [](Scratch& scratch) { return Prepared { work_folder(scratch, Who::Current) + "/" }; }, errors::file_io,
        "it is a folder, not a file" });
    // A save that opened this FIFO for writing would wait for a reader; the child's alarm bounds
    // that wait.
    rows.push_back({ "Fifo", Who::Current,
        [](Scratch& scratch) {
            auto name = work_folder(scratch, Who::Current) + "/pipe.bmp";
            ::mkfifo(name.c_str(), 0666);
            return Prepared { name };
        },
        errors::file_io, "it is a named pipe (FIFO), not a file" });
    rows.push_back({ "Socket", Who::Current,
        [](Scratch& scratch) {
            auto name = work_folder(scratch, Who::Current) + "/socket.bmp";
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            // sun_path must also hold the terminating zero, hence >= and the + 1 in the copy.
            if (name.size() >= sizeof address.sun_path)
                return skipped("the scratch folder's name is too long for a socket");
            std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
            int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            // Binding makes the socket file. It stays in the folder after the descriptor is
            // closed.
            bool bound = ::bind(fd, reinterpret_cast<sockaddr const*>(&address), sizeof address) == 0;
            ::close(fd);
            if (!bound)
                return skipped("can't make a socket file here");
            return Prepared { name };
        },
        errors::file_io, "it is a socket, not a file" });
    rows.push_back({ "Device", Who::Current,
        [](Scratch& scratch) {
            auto name = work_folder(scratch, Who::Current) + "/null.bmp";
            // Making a device node needs privilege; otherwise the row is skipped.
            if (::mknod(name.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
                return skipped("can't make a device file here");
            return Prepared { name };
        },
        errors::file_io, "it is a device, not a file" });
    rows.push_back({ "LinkToADevice", Who::Current,
        [](Scratch& scratch) {
            auto name = work_folder(scratch, Who::Current) + "/null.bmp";
            ::symlink("/dev/null", name.c_str());
            return Prepared { name };
        },
        errors::file_io, "it is a device, not a file" });
    // The relative target "real" resolves against the link's own folder.
    rows.push_back({ "LinkToAFolder", Who::Current,
        [](Scratch& scratch) {
            auto folder = work_folder(scratch, Who::Current);
            make_folder(folder + "/real");
            ::symlink("real", (folder + "/link.bmp").c_str());
            return Prepared { folder + "/link.bmp" };
        },
        errors::file_io, "it is a folder, not a file" });

    // Names that lead nowhere.
    rows.push_back({ "MissingFolder", Who::Current,
        [](Scratch& scratch) { return Prepared { work_folder(scratch, Who::Current) + "/nowhere/new.bmp" }; },
        errors::path_not_found, "the folder does not exist" });
    // A path through a regular file can't reach anything, and the row expects that to be reported
    // as a missing folder.
    rows.push_back({ "FolderThatIsAFile", Who::Current,
        [](Scratch& scratch) { return Prepared { old_file(scratch, Who::Current) + "/new.bmp" }; },
        errors::path_not_found, "the folder does not exist" });
    // The link's target lies under "nowhere", which does not exist.
    rows.push_back({ "DanglingLinkIntoAMissingFolder", Who::Current,
        [](Scratch& scratch) {
            auto name = work_folder(scratch, Who::Current) + "/link.bmp";
            ::symlink("nowhere/target.bmp", name.c_str());
            return Prepared { name };
        },
        errors::path_not_found, "the folder does not exist" });
    // a.bmp and b.bmp point at each other, so resolving either never ends.
    rows.push_back({ "LinkLoop", Who::Current,
        [](Scratch& scratch) {
            auto folder = work_folder(scratch, Who::Current);
            ::symlink("b.bmp", (folder + "/a.bmp").c_str());
            ::symlink("a.bmp", (folder + "/b.bmp").c_str());
            return Prepared { folder + "/a.bmp" };
        },
        errors::file_io, "too many symbolic links" });
    // 252 + 4 = 256 bytes, one more than the 255-byte name in the SaveName row NameOf255Bytes.
    rows.push_back({ "NameOf256Bytes", Who::Current,
        [](Scratch& scratch) { return Prepared { work_folder(scratch, Who::Current) + "/" + std::string(252, 'n') + ".bmp" }; },
        errors::file_io, "the name is too long" });
    // Prepares nothing; the save gets an empty name.
    rows.push_back({ "EmptyName", Who::Current, [](Scratch&) { return Prepared { "" }; }, errors::path_not_found,
        "no file name was given" });

    // Running out of room, at the first, a middle and the last byte.
    for (auto [label, limit] : { std::pair { "FileSizeLimitAtTheFirstByte", rlim_t(0) },
             std::pair { "FileSizeLimitAtAMiddleByte", rlim_t(payload_size / 2) },
             std::pair { "FileSizeLimitAtTheLastByte", rlim_t(payload_size - 1) } }) {
        // Each row is built and then given its size limit, because the brace initialiser stops
        // before size_limit. The limits 0, 50000 and 99999 stop the write at its first byte, in
        // the middle and at its last byte.
        FailureRow row { label, Who::Current, existing_file(0644), errors::disk_full, "file-size limit" };
        row.size_limit = limit;
        rows.push_back(row);
    }
    {
        // The same limit on a file with a second name.
        FailureRow row { "FileSizeLimitForAFileWrittenInPlace", Who::Current, hard_linked_file(text_bytes("the old picture")),
            errors::disk_full, "file-size limit" };
        row.size_limit = rlim_t(payload_size / 2);
        rows.push_back(row);
    }
    // A 64k tmpfs holds less than the 100000-byte payload, so the real write runs out of space.
    rows.push_back({ "FullDevice", Who::Current,
        [](Scratch& scratch) {
            auto folder = scratch.path("small");
            if (!scratch.mount_small(folder, "size=64k,mode=755"))
                return skipped("can't mount a tmpfs here");
            put_bytes(folder + "/old.bmp", text_bytes("the old picture"));
            return Prepared { folder + "/old.bmp" };
        },
        errors::disk_full, "there is no space left on the device" });

    // Mounts first, then reuses hard_linked_file, which finds the folder "small" already made.
    rows.push_back({ "FullDeviceForAFileWrittenInPlace", Who::Current,
        [](Scratch& scratch) {
            if (!scratch.mount_small(scratch.path("small"), "size=64k,mode=755"))
                return skipped("can't mount a tmpfs here");
            return hard_linked_file(text_bytes("the old picture"), "small")(scratch);
        },
        errors::disk_full, "there is no space left on the device" });

    // Failures that only the seam can make.
    {
        // The seam fails the write once the file holds half the payload.
        FailureRow row { "WriteFailsHalfWay", Who::Current, existing_file(0644), errors::disk_full, "there is no space left on the device" };
        row.calls.write = write_until_half_full;
        rows.push_back(row);
    }
    {
        // damages leaves contents out of both snapshots, because the old bytes may already have
        // been overwritten; names, modes and owners must still match.
        FailureRow row { "WriteInPlaceFailsHalfWay", Who::Current, hard_linked_file(text_bytes("the old picture")),
            errors::disk_full, "there is no space left on the device; the file was being written over in place and may now be damaged" };
        row.calls.write = write_until_half_full;
        row.damages = true;
        rows.push_back(row);
    }
    {
        // Every fsync fails with EIO.
        FailureRow row { "SyncFails", Who::Current, existing_file(0644), errors::file_io,
            "the data could not be written out to the device (the device reported an input/output error)" };
        row.calls.fsync = [](int) {
            errno = EIO;
            return -1;
        };
        rows.push_back(row);
    }
    {
        FailureRow row { "SyncFailsForANewFile", Who::Current,
            [](Scratch& scratch) { return Prepared { work_folder(scratch, Who::Current) + "/new.bmp" }; }, errors::file_io,
            "could not be written out to the device" };
        // The same failure for a file that did not exist before; the snapshot shows that nothing
        // new remains.
        row.calls.fsync = [](int) {
            errno = EIO;
            return -1;
        };
        rows.push_back(row);
    }
    {
        FailureRow row { "CloseFails", Who::Current, existing_file(0644), errors::file_io, "input/output error" };
        // Closes the descriptor for real and then reports EIO.
        row.calls.close = [](int fd) {
            ::close(fd);
            errno = EIO;
            return -1;
        };
        rows.push_back(row);
    }
    {
        // EIO from rename is expected as file_io.
        FailureRow row { "RenameFails", Who::Current, existing_file(0644), errors::file_io,
            "the file could not be replaced (the device reported an input/output error)" };
        row.calls.rename = [](char const*, char const*) {
            errno = EIO;
            return -1;
        };
        rows.push_back(row);
    }
    {
        // EPERM from rename is expected as permission_denied.
        FailureRow row { "RenameRefused", Who::Current, existing_file(0644), errors::permission_denied,
            "the folder does not allow this file to be replaced" };
        row.calls.rename = [](char const*, char const*) {
            errno = EPERM;
            return -1;
        };
        rows.push_back(row);
    }
    {
        FailureRow row { "NoTemporaryNameIsFree", Who::Current, existing_file(0644), errors::file_io, "no free name for a temporary file" };
        // Every open reports a name clash, so the save never gets a temporary file.
        row.calls.open = [](char const*, int, mode_t) {
            errno = EEXIST;
            return -1;
        };
        rows.push_back(row);
    }
    return rows;
}

class SaveFailure : public testing::TestWithParam<FailureRow> { };

TEST_P(SaveFailure, KeepsWhatWasThereAndSaysWhy)
{
    // Root rows are skipped before any scratch folder is made.
    auto const& row = GetParam();
    if (row.who == Who::Root && ::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    Scratch scratch;
    ASSERT_TRUE(scratch.valid());
    if (row.who == Who::Unprivileged && !unprivileged_can_reach(scratch.root()))
        GTEST_SKIP() << "the unprivileged user can't reach " << scratch.root();

    // Prepare helpers assert inside themselves, which returns only from them, so fatal failures
    // are checked here.
    Prepared prepared = row.prepare(scratch);
    if (HasFatalFailure())
        return;
    if (!prepared.skip.empty())
        GTEST_SKIP() << prepared.skip;

    // Somewhere the same user can save to afterwards.
    auto const next_folder = scratch.path("next");
    // 0777 so that uid 65534 can create a file there.
    make_folder(next_folder, 0777);
    auto const next_name = next_folder + "/after.bmp";

    // The next folder is left out of both snapshots, because the follow-up save writes into it.
    auto const before = snapshot(scratch.root(), next_folder, !row.damages);
    // The attempt gets the row's calls and size limit; the follow-up save uses the default calls
    // and no limit.
    auto outcome = in_child(
        row.who, row.size_limit, [&] { return forms::write_file_safely(prepared.name, payload(), row.calls); },
        [&] { return forms::write_file_safely(next_name, payload()); });

    ASSERT_TRUE(outcome.attempt.is_error()) << "saving to \"" << prepared.name << "\" succeeded";
    auto const& error = outcome.attempt.error();
    EXPECT_EQ(error.number, row.number) << error.description;
    // The description must quote the name as it was given, then the reason, and end with a full
    // stop.
    auto const opening = "Can't save \"" + prepared.name + "\": ";
    EXPECT_TRUE(error.description.starts_with(opening)) << error.description;
    EXPECT_NE(error.description.find(row.reason, opening.size()), std::string::npos)
        << error.description << "\nshould say: " << row.reason;
    EXPECT_TRUE(error.description.ends_with(".")) << error.description;

    // Nothing changed, nothing left behind: old bytes, modes, links, no temporary file.
    EXPECT_EQ(snapshot(scratch.root(), next_folder, !row.damages), before);

    // Shows that the failure left the child able to save whole files.
    ASSERT_FALSE(outcome.next.is_error()) << outcome.next.error().description;
    EXPECT_EQ(read_bytes(next_name), payload());
    // Only the saved file: no temporary left in the follow-up folder.
    EXPECT_EQ(names_in(next_folder), std::set<std::string> { "after.bmp" });
}

// Test names come from the labels, so each label must be unique and a valid test name.
INSTANTIATE_TEST_SUITE_P(Rows, SaveFailure, testing::ValuesIn(failure_rows()),
    [](testing::TestParamInfo<FailureRow> const& info) { return std::string(info.param.label); });

// --- Files that a new file could not stand in for ---------------------------------

struct InPlaceRow {
    char const* label;
    Who who;
    Prepare prepare;
};

std::ostream& operator<<(std::ostream& out, InPlaceRow const& row) { return out << row.label; }

// "work/old.bmp" with the owners and modes given, as only root can arrange.
Prepare arranged_by_root(uid_t folder_owner, mode_t folder_mode, uid_t file_owner, gid_t file_group, mode_t file_mode)
{
    // The file is created with file_mode and then given away. chmod follows chown so the requested
    // mode holds, and the folder's group is set to folder_owner.
    return [=](Scratch& scratch) {
        if (::geteuid() != 0)
            return skipped("needs root to give the files away");
        auto name = old_file(scratch, Who::Current, file_mode);
        auto folder = scratch.path("work");
        if (::chown(name.c_str(), file_owner, file_group) != 0 || ::chmod(name.c_str(), file_mode) != 0
            || ::chown(folder.c_str(), folder_owner, folder_owner) != 0 || ::chmod(folder.c_str(), folder_mode) != 0)
            return skipped("can't give the files away here");
        return Prepared { name };
    };
}

class SaveInPlace : public testing::TestWithParam<InPlaceRow> { };

// The inode number must not change, which shows the bytes were written into the old file rather
// than into a new one renamed over it.
TEST_P(SaveInPlace, KeepsTheFileWithAllItsNamesOwnerAndMode)
{
    Scratch scratch;
    ASSERT_TRUE(scratch.valid());
    if (GetParam().who == Who::Unprivileged && !unprivileged_can_reach(scratch.root()))
        GTEST_SKIP() << "the unprivileged user can't reach " << scratch.root();
    Prepared prepared = GetParam().prepare(scratch);
    // A prepare helper may have failed an assertion or asked to skip; either way the row does not
    // run.
    if (!prepared.skip.empty() || HasFatalFailure())
        GTEST_SKIP() << prepared.skip;
    struct stat before {}, after {};
    ASSERT_EQ(::stat(prepared.name.c_str(), &before), 0);
    // Names, kinds, modes and owners: no stray file, nothing given away.
    auto const kept = snapshot(scratch.root(), "", false);

    auto outcome = in_child(GetParam().who, std::nullopt, [&] { return forms::write_file_safely(prepared.name, payload()); },
        [] { return ErrorOr<void> {}; });
    ASSERT_FALSE(outcome.attempt.is_error()) << outcome.attempt.error().description;
    ASSERT_EQ(::stat(prepared.name.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(snapshot(scratch.root(), "", false), kept);
    // Every regular name for the same file, other.bmp in the hard-linked row included, must now
    // read as the payload.
    for (auto const& entry : fs::recursive_directory_iterator(scratch.root())) {
        if (entry.is_regular_file() && fs::equivalent(entry.path(), prepared.name)) {
            EXPECT_EQ(read_bytes(entry.path().string()), payload()) << entry.path();
        }
    }
}

// The rows make a replacement file unsuitable in different ways: a second name, a folder the user
// can't write or rename within (owned by root and 0755 or 0555, or sticky and 01777), and a file
// whose group is not the saving user's. The hard-linked file starts at twice the payload, so the
// old tail must be cut off.
INSTANTIATE_TEST_SUITE_P(Rows, SaveInPlace,
    testing::Values(
        // Longer than the new picture, so that the rest has to go.
        InPlaceRow { "HardLinkedFile", Who::Current, hard_linked_file(pattern(payload_size * 2, 3)) },
        InPlaceRow { "OwnFileInARootFolderAsUnprivileged", Who::Unprivileged,
            arranged_by_root(0, 0755, unprivileged_id, unprivileged_id, 0644) },
        InPlaceRow { "WritableFileInAFolderThatCantBeWritten", Who::Unprivileged, arranged_by_root(0, 0555, 0, 0, 0666) },
        InPlaceRow { "RootsFileInAStickyFolderAsUnprivileged", Who::Unprivileged, arranged_by_root(0, 01777, 0, 0, 0666) },
        InPlaceRow { "OwnFileOfAnotherGroupAsUnprivileged", Who::Unprivileged,
            arranged_by_root(unprivileged_id, 0755, unprivileged_id, 0, 0664) }),
    [](testing::TestParamInfo<InPlaceRow> const& info) { return std::string(info.param.label); });

// --- Names that must simply work ---------------------------------------------

// A temporary file that another save left in the folder.
enum class Leftover {
    None,
    // Named with the pid of a process that has already exited.
    OfAnEndedSave, // removed
    OfAnEarlierBoot, // removed, though its pid is now a running process's
    // Named with the parent's pid, a process that is still running.
    OfARunningSave,
    OfAnotherThread, // this process's own
    // Machine and boot parts replaced, with the pid of an exited process.
    OfAnotherMachine,
    // A stale name with ".bmp" appended, which must not be mistaken for a temporary.
    LookAlike,
};

// Only these two kinds are expected to vanish after a save; every other kind must be kept.
bool removed(Leftover leftover) { return leftover == Leftover::OfAnEndedSave || leftover == Leftover::OfAnEarlierBoot; }

struct NameRow {
    char const* label;
    std::string name;
    Leftover leftover { Leftover::None };
};

// Filled in by the open seam in temporary_of, a lambda that captures nothing.
std::string g_temporary;

// Named as the save of process `pid` would name it: this process's own name
// for one, with the pid changed.
std::string temporary_of(Scratch& scratch, pid_t pid)
{
    // Makes a real save of an empty file in "probe" and records the temporary's name through the
    // open seam. make_folder asserts the folder is new, so this runs at most once per Scratch.
    make_folder(scratch.path("probe"));
    FileSystemCalls calls;
    calls.open = [](char const* path, int flags, mode_t mode) {
        g_temporary = fs::path(path).filename().string();
        return ::open(path, flags, mode);
    };
    EXPECT_FALSE(forms::write_file_safely(scratch.path("probe/probe.bmp"), Bytes {}, calls).is_error());
    auto const own = ".zorvane-" + std::to_string(::getpid()) + "-";
    EXPECT_TRUE(g_temporary.starts_with(own)) << g_temporary;
    // Swaps this process's pid for the given one. If ".zorvane-1234-" is this process's own prefix
    // and pid is 99, ".zorvane-1234-rest" becomes ".zorvane-99-rest". min keeps substr in range if
    // the recorded name is shorter than expected.
    return ".zorvane-" + std::to_string(pid) + "-" + g_temporary.substr(std::min(own.size(), g_temporary.size()));
}

// The name with one of its parts between dashes replaced: 3 is the machine,
// 4 the boot. The value is one this process never writes, as its own are odd.
std::string with_part(std::string const& name, std::size_t index, std::string const& value = "0000000000000002")
{
    // Splits on dashes. The leading dot stays in part 0, and a name of the expected form has 8
    // parts. Replacing part 4 of a-b-c-d-e-f-g-h gives a-b-c-d-0000000000000002-f-g-h.
    std::vector<std::string> parts;
    std::istringstream in(name);
    for (std::string part; std::getline(in, part, '-');)
        parts.push_back(part);
    EXPECT_EQ(parts.size(), 8u) << name;
    if (index < parts.size())
        parts[index] = value;
    std::string out = parts.front();
    for (std::size_t i = 1; i < parts.size(); ++i)
        out += "-" + parts[i];
    return out;
}

// Forks a child that exits at once and reaps it, giving a pid that no longer belongs to a running
// process.
pid_t ended_process()
{
    pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// Each kind is named so that only one detail separates it from the others. The earlier-boot
// leftover carries a live pid, so only its changed boot part can mark it stale. The other-machine
// leftover carries a dead pid, yet must be kept.
std::string leftover_name(Scratch& scratch, Leftover leftover)
{
    switch (leftover) {
    case Leftover::None:
        return {};
    case Leftover::OfAnEndedSave:
        return temporary_of(scratch, ended_process());
    case Leftover::OfAnEarlierBoot:
        return with_part(temporary_of(scratch, ::getppid()), 4);
    case Leftover::OfARunningSave:
        return temporary_of(scratch, ::getppid());
    case Leftover::OfAnotherThread:
        return temporary_of(scratch, ::getpid());
    case Leftover::OfAnotherMachine:
        return with_part(with_part(temporary_of(scratch, ended_process()), 3), 4);
    case Leftover::LookAlike:
        return temporary_of(scratch, ended_process()) + ".bmp";
    }
    return {};
}

std::ostream& operator<<(std::ostream& out, NameRow const& row) { return out << row.label; }

class SaveName : public testing::TestWithParam<NameRow> { };

// A save first creates the file and then replaces it. The leftover, written before the first save,
// must be gone or still present as its kind requires. The new file gets the umask's mode, and the
// replaced file keeps the mode 0604 set between the two saves.
TEST_P(SaveName, WritesTheBytesAndKeepsTheMode)
{
    Scratch scratch;
    ASSERT_TRUE(scratch.valid());
    auto const folder = scratch.path("names");
    make_folder(folder);
    auto const name = folder + "/" + GetParam().name;
    std::set<std::string> expected { GetParam().name };
    if (auto leftover = leftover_name(scratch, GetParam().leftover); !leftover.empty()) {
        if (GetParam().leftover == Leftover::OfAnEarlierBoot && leftover.find("-0000000000000000-") != std::string::npos)
            GTEST_SKIP() << "this machine has no machine id to tell its boots apart by";
        // The leftover holds real bytes, so removing it can't be confused with it being empty.
        put_bytes(folder + "/" + leftover, payload());
        if (!removed(GetParam().leftover))
            expected.insert(leftover);
    }

    auto created = forms::write_file_safely(name, payload());
    ASSERT_FALSE(created.is_error()) << created.error().description;
    EXPECT_EQ(read_bytes(name), payload());
    EXPECT_EQ(mode_of(name), new_file_mode());
    EXPECT_EQ(names_in(folder), expected);

    ASSERT_EQ(::chmod(name.c_str(), 0604), 0);
    auto const second = pattern(3000, 9);
    auto replaced = forms::write_file_safely(name, second);
    ASSERT_FALSE(replaced.is_error()) << replaced.error().description;
    EXPECT_EQ(read_bytes(name), second);
    EXPECT_EQ(mode_of(name), mode_t(0604));
    EXPECT_EQ(names_in(folder), expected);
}

// NameOf255Bytes is 251 + 4 bytes. Utf8NameOf255Bytes is 3 + 84 × 3 = 255 bytes with no extension,
// so no byte limit is crossed by the name itself. The other names carry characters that shells or
// formats treat specially.
INSTANTIATE_TEST_SUITE_P(Rows, SaveName,
    testing::Values(NameRow { "NameOf255Bytes", std::string(251, 'n') + ".bmp" },
        NameRow { "Utf8NameOf255Bytes", std::string(3, 'n') + [] {
            std::string s;
            for (int i = 0; i < 84; ++i)
                s += "\xe2\x82\xac"; // the euro sign, three bytes
            return s;
        }() },
        NameRow { "Spaces", "a picture with  spaces .bmp" },
        NameRow { "Quotes", "\"double\" and 'single' quotes.bmp" },
        NameRow { "Newline", "two\nlines.bmp" },
        NameRow { "LeadingDash", "-rf.bmp" },
        NameRow { "Utf8", "Gr\xc3\xbc\xc3\x9f" "e \xe7\x94\xbb\xe5\x83\x8f \xf0\x9f\x92\xa1.bmp" },
        NameRow { "NoExtension", "picture" },
        NameRow { "AnotherExtension", "picture.png" },
        NameRow { "Hidden", ".picture.bmp" },
        NameRow { "Backslash", "back\\slash.bmp" },
        NameRow { "Asterisk", "*.bmp" },
        NameRow { "StaleTemporaryOfAnEndedSaveIsRemoved", "picture.bmp", Leftover::OfAnEndedSave },
        NameRow { "StaleTemporaryOfAnEarlierBootIsRemoved", "picture.bmp", Leftover::OfAnEarlierBoot },
        NameRow { "TemporaryOfAnotherMachineIsKept", "picture.bmp", Leftover::OfAnotherMachine },
        NameRow { "TemporaryOfARunningSaveIsKept", "picture.bmp", Leftover::OfARunningSave },
        NameRow { "TemporaryOfAnotherThreadIsKept", "picture.bmp", Leftover::OfAnotherThread },
        NameRow { "LookAlikeOfAStaleTemporaryIsKept", "picture.bmp", Leftover::LookAlike }),
    [](testing::TestParamInfo<NameRow> const& info) { return std::string(info.param.label); });

// --- Existing files and links --------------------------------------------------

TEST(SaveFile, KeepsTheModeOfAnExistingFile)
{
    Scratch scratch;
    ASSERT_TRUE(scratch.valid());
    auto const name = scratch.path("picture.bmp");
    // 0200 and the other modes without read permission are made readable afterwards, so the test
    // itself can read the file back. Each round rewrites the same file.
    for (mode_t mode : { 0600, 0604, 0640, 0660, 0666, 0700, 0755, 0200, 0620, 0777 }) {
        put_bytes(name, text_bytes("old"), mode);
        auto saved = forms::write_file_safely(name, payload());
        ASSERT_FALSE(saved.is_error()) << std::oct << mode << ": " << saved.error().description;
        EXPECT_EQ(mode_of(name), mode) << std::oct << mode;
        ::chmod(name.c_str(), mode | S_IRUSR);
        EXPECT_EQ(read_bytes(name), payload()) << std::oct << mode;
    }
    // Ten saves over one name leave no temporary files behind.
    EXPECT_EQ(names_in(scratch.root()), std::set<std::string> { "picture.bmp" });
}

TEST(SaveFile, KeepsTheOwnerOfAnExistingFileWhenRunAsRoot)
{
    // Only root can give the file to uid 65534 and then save it as another user.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    Scratch scratch;
    ASSERT_TRUE(scratch.valid());
    auto const name = scratch.path("picture.bmp");
    put_bytes(name, text_bytes("old"), 0640);
    ASSERT_EQ(::chown(name.c_str(), unprivileged_id, unprivileged_id), 0);

    auto saved = forms::write_file_safely(name, payload());
    ASSERT_FALSE(saved.is_error()) << saved.error().description;
    struct stat status {};
    ASSERT_EQ(::stat(name.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, unprivileged_id);
    EXPECT_EQ(status.st_gid, unprivileged_id);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(read_bytes(name), payload());
}

TEST(SaveFile, ReplacesAnEmptyAndALargerFileWhole)
{
    Scratch scratch;
    ASSERT_TRUE(scratch.valid());
    auto const name = scratch.path("picture.bmp");
    // 300000 bytes cut to 10 and then to 0 show that no tail of the old content survives.
    put_bytes(name, pattern(payload_size * 3, 4));
    auto shorter = pattern(10, 5);
    ASSERT_FALSE(forms::write_file_safely(name, shorter).is_error());
    EXPECT_EQ(read_bytes(name), shorter);
    ASSERT_FALSE(forms::write_file_safely(name, Bytes {}).is_error());
    EXPECT_EQ(read_bytes(name), Bytes {});
}

// Both link targets are relative and each resolves from its own link's folder. The save must
// follow the whole chain, write the final file and leave both links as they were.
TEST(SaveThroughLink, WritesTheTargetAndKeepsTheLink)
{
    Scratch scratch;
    ASSERT_TRUE(scratch.valid());
    make_folder(scratch.path("real"));
    make_folder(scratch.path("links"));
    auto const target = scratch.path("real/picture.bmp");
    put_bytes(target, text_bytes("old"), 0640);
    // A relative chain across folders: links/first -> second -> ../real/picture.bmp
    ASSERT_EQ(::symlink("../real/picture.bmp", scratch.path("links/second.bmp").c_str()), 0);
    ASSERT_EQ(::symlink("second.bmp", scratch.path("links/first.bmp").c_str()), 0);

    auto saved = forms::write_file_safely(scratch.path("links/first.bmp"), payload());
    ASSERT_FALSE(saved.is_error()) << saved.error().description;
    EXPECT_EQ(read_bytes(target), payload());
    EXPECT_EQ(mode_of(target), mode_t(0640));
    EXPECT_TRUE(fs::is_symlink(scratch.path("links/first.bmp")));
    EXPECT_EQ(fs::read_symlink(scratch.path("links/first.bmp")).string(), "second.bmp");
    EXPECT_EQ(fs::read_symlink(scratch.path("links/second.bmp")).string(), "../real/picture.bmp");
    EXPECT_EQ(names_in(scratch.path("real")), std::set<std::string> { "picture.bmp" });
    EXPECT_EQ(names_in(scratch.path("links")), (std::set<std::string> { "first.bmp", "second.bmp" }));
}

// The link's target does not exist yet. It is created with the mode a new file gets, and the link
// stays a link.
TEST(SaveThroughLink, ADanglingLinkGetsItsTargetMade)
{
    Scratch scratch;
    ASSERT_TRUE(scratch.valid());
    make_folder(scratch.path("real"));
    auto const link = scratch.path("link.bmp");
    ASSERT_EQ(::symlink("real/new.bmp", link.c_str()), 0);

    auto saved = forms::write_file_safely(link, payload());
    ASSERT_FALSE(saved.is_error()) << saved.error().description;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_bytes(scratch.path("real/new.bmp")), payload());
    EXPECT_EQ(mode_of(scratch.path("real/new.bmp")), new_file_mode());
    EXPECT_EQ(names_in(scratch.path("real")), std::set<std::string> { "new.bmp" });
}

// An absolute link to a 0444 file: the save fails, and the error names the link as given.
TEST(SaveThroughLink, AnAbsoluteLinkToAnUnwritableFileIsRefusedAndKept)
{
    Scratch scratch;
    ASSERT_TRUE(scratch.valid());
    auto const target = scratch.path("target.bmp");
    put_bytes(target, text_bytes("old"), 0444);
    auto const link = scratch.path("link.bmp");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);

    auto saved = forms::write_file_safely(link, payload());
    ASSERT_TRUE(saved.is_error());
    // The name as given, not the target's.
    EXPECT_EQ(saved.error().description, "Can't save \"" + link + "\": the file is read-only.");
    EXPECT_EQ(read_bytes(target), text_bytes("old"));
    EXPECT_TRUE(fs::is_symlink(link));
}

// --- The seam: interrupted and short writes still give the whole file ---------

std::atomic<int> g_calls { 0 };
// Global because the replacing calls are lambdas that capture nothing; both are reset before the
// save.
std::vector<std::string> g_opened;

// The first two opens report a clash and the third succeeds. Writes alternate between EINTR and at
// most 777 bytes, and the first fsync reports EINTR. 100000 bytes need 128 × 777 = 99456 bytes
// plus 544 more, which is 129 successful writes and 258 calls in all.
TEST(SaveFile, CopesWithShortWritesInterruptionsAndNameClashes)
{
    Scratch scratch;
    ASSERT_TRUE(scratch.valid());
    auto const name = scratch.path("picture.bmp");
    put_bytes(name, text_bytes("old"), 0600);

    FileSystemCalls calls;
    calls.open = [](char const* path, int flags, mode_t mode) {
        g_opened.push_back(path);
        if (g_opened.size() <= 2) {
            errno = EEXIST;
            return -1;
        }
        return ::open(path, flags, mode);
    };
    calls.write = [](int fd, void const* data, std::size_t size) -> ssize_t {
        // g_calls starts at 0, so the very first write is interrupted.
        if (g_calls++ % 2 == 0) {
            errno = EINTR;
            return -1;
        }
        return ::write(fd, data, std::min<std::size_t>(size, 777));
    };
    calls.fsync = [](int fd) {
        // The static lives as long as the process, so only the first fsync of the whole run is
        // interrupted.
        static bool interrupted = false;
        if (!interrupted) {
            interrupted = true;
            errno = EINTR;
            return -1;
        }
        return ::fsync(fd);
    };
    g_opened.clear();
    g_calls = 0;

    auto saved = forms::write_file_safely(name, payload(), calls);
    ASSERT_FALSE(saved.is_error()) << saved.error().description;
    EXPECT_EQ(read_bytes(name), payload());
    EXPECT_EQ(mode_of(name), mode_t(0600));
    EXPECT_EQ(names_in(scratch.root()), std::set<std::string> { "picture.bmp" });

    // Every temporary name lies in the file's own folder, so the rename can't
    // cross file systems, and each clash got a fresh name.
    ASSERT_EQ(g_opened.size(), 3u);
    // A temporary in another folder could lie on another file system, where rename fails.
    for (auto const& opened : g_opened)
        EXPECT_EQ(fs::path(opened).parent_path().string(), scratch.root()) << opened;
    // Three distinct paths, so every clash was answered with a new name.
    EXPECT_EQ(std::set<std::string>(g_opened.begin(), g_opened.end()).size(), 3u);
}

// --- SavePicture -----------------------------------------------------------------

std::uint32_t u32(Bytes const& b, std::size_t at)
{
    // Reads four bytes at the given offset as a little-endian value, the byte order of the bitmap
    // header.
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 | std::uint32_t(b[at + 3]) << 24;
}
// The same for two bytes.
std::uint16_t u16(Bytes const& b, std::size_t at) { return std::uint16_t(b[at] | b[at + 1] << 8); }

// A 5 × 3 surface gives 16-byte rows after padding to a multiple of four, so the file is 54 header
// bytes plus 48 pixel bytes. Every pixel has distinct values, so a swapped channel or row shows
// up.
TEST(SavePicture, WritesA24BitBitmapOfThePixels)
{
    Scratch scratch;
    ASSERT_TRUE(scratch.valid());
    // Five pixels a row make 15 bytes, padded to 16.
    auto surface = std::make_shared<forms::Surface>(5, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            surface->set_pixel(x, y, { std::uint8_t(x * 40 + 1), std::uint8_t(y * 80 + 2), std::uint8_t(x * y + 3) });
    auto picture = forms::make_picture(surface);
    auto const name = scratch.path("board.bmp");

    auto saved = forms::SavePicture(picture, name);
    ASSERT_FALSE(saved.is_error()) << saved.error().description;
    auto file = read_bytes(name).value_or(Bytes {});
    // 54 + 16 × 3 = 102 bytes.
    ASSERT_EQ(file.size(), 54u + 16u * 3u);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(u32(file, 2), file.size());
    EXPECT_EQ(u32(file, 10), 54u);
    EXPECT_EQ(u32(file, 14), 40u);
    EXPECT_EQ(std::int32_t(u32(file, 18)), 5);
    EXPECT_EQ(std::int32_t(u32(file, 22)), 3); // positive: bottom-up
    EXPECT_EQ(u16(file, 26), 1);
    EXPECT_EQ(u16(file, 28), 24);
    EXPECT_EQ(u32(file, 30), 0u);
    EXPECT_EQ(u32(file, 34), 16u * 3u);
    EXPECT_EQ(u32(file, 38), 3780u);
    EXPECT_EQ(u32(file, 42), 3780u);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            // Rows are stored bottom-up, so row y lies at 54 + (2 - y) × 16. Each pixel takes 3
            // bytes in blue, green, red order.
            auto at = 54u + std::size_t(2 - y) * 16u + std::size_t(x) * 3u;
            auto want = surface->pixel(x, y);
            EXPECT_EQ(file[at], want.b) << x << "," << y;
            EXPECT_EQ(file[at + 1], want.g) << x << "," << y;
            EXPECT_EQ(file[at + 2], want.r) << x << "," << y;
        }
    }
    // Decoding the file must give back the surface exactly.
    auto decoded = forms::decode_bmp(file);
    ASSERT_FALSE(decoded.is_error());
    EXPECT_TRUE(decoded.value() == *surface);
}

TEST(SavePicture, AWholeClientAreaMakesAFileOfTheExpectedSize)
{
    Scratch scratch;
    ASSERT_TRUE(scratch.valid());
    auto const name = scratch.path("client area");
    auto saved = forms::SavePicture(forms::make_picture(std::make_shared<forms::Surface>(600, 380)), name);
    ASSERT_FALSE(saved.is_error()) << saved.error().description;
    struct stat status {};
    ASSERT_EQ(::stat(name.c_str(), &status), 0);
    // 600 × 3 = 1800 bytes a row, already a multiple of four, so no padding: 54 + 1800 × 380 =
    // 684054 bytes.
    EXPECT_EQ(status.st_size, 54 + 1800 * 380);
}

TEST(SavePicture, RefusesAPictureWithoutPixels)
{
    Scratch scratch;
    ASSERT_TRUE(scratch.valid());
    auto const name = scratch.path("none.bmp");

    // The handle is deleted while the picture object is kept, so the save meets a picture whose
    // bitmap is gone.
    auto deleted = forms::make_picture(std::make_shared<forms::Surface>(4, 4));
    forms::delete_object(deleted->Handle());

    std::pair<char const*, forms::PictureRef> const cases[] = {
        { "no picture", nullptr },
        { "no bitmap", std::make_shared<forms::Picture>(0, 0, false) },
        { "a deleted bitmap", deleted },
        { "no pixels", forms::make_picture(std::make_shared<forms::Surface>()) },
    };
    // Each case fails with the same number and the bare description "Invalid picture", with no
    // file name in it.
    for (auto const& [label, picture] : cases) {
        auto saved = forms::SavePicture(picture, name);
        ASSERT_TRUE(saved.is_error()) << label;
        EXPECT_EQ(saved.error().number, errors::invalid_picture) << label;
        EXPECT_EQ(saved.error().description, "Invalid picture") << label;
    }
    // A refused picture leaves no file and no temporary.
    EXPECT_TRUE(names_in(scratch.root()).empty());
}

TEST(SavePicture, FailsOnAReadOnlyFileAndLeavesIt)
{
    Scratch scratch;
    ASSERT_TRUE(scratch.valid());
    auto const name = scratch.path("kept.bmp");
    // A read-only file must make SavePicture fail the same way write_file_safely does, with the
    // same description.
    put_bytes(name, text_bytes("old"), 0444);

    auto saved = forms::SavePicture(forms::make_picture(std::make_shared<forms::Surface>(2, 2)), name);
    ASSERT_TRUE(saved.is_error());
    EXPECT_EQ(saved.error().number, errors::permission_denied);
    EXPECT_EQ(saved.error().description, "Can't save \"" + name + "\": the file is read-only.");
    // The old bytes remain and no temporary is left beside them.
    EXPECT_EQ(read_bytes(name), text_bytes("old"));
    EXPECT_EQ(names_in(scratch.root()), std::set<std::string> { "kept.bmp" });
}

}
