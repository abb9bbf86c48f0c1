// POSIX back end: handles of threads, processes, events and mutexes, and the waits on them.
// Calls pthreads, futex and futex_waitv, pidfd_open, poll, waitid, kill, tgkill, and the
// shared-memory files of named objects (open, flock, mmap under /dev/shm). Nothing here logs.
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cxxabi.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "../platform_error.h"
#include "../platform_sync.h"
#include "../platform_thread.h"

namespace plat
{
namespace
{
// ---------------------------------------------------------------------------------------
// Futexes. Objects may live in memory shared between processes, so the shared form is used.

long FutexWake(std::atomic<uint32_t>* a_pword, int a_iCount)
{
    // Wakes up to a_iCount waiters on the word; the result is the number woken or -1, and the
    // callers here ignore it.
    return syscall(SYS_futex, reinterpret_cast<uint32_t*>(a_pword), FUTEX_WAKE, a_iCount, nullptr, nullptr,
                   0);
}

// Sleeps only while the word still equals a_u32Expected, with no timeout; it may also return
// early, so callers loop on their condition.
void FutexWaitOnce(std::atomic<uint32_t>* a_pword, uint32_t a_u32Expected)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(a_pword), FUTEX_WAIT, a_u32Expected, nullptr, nullptr, 0);
}

// One vectorised wait up to an absolute monotonic time.
void FutexWaitv(struct futex_waitv* a_pwaiters, unsigned a_uCount, const struct timespec* a_ptsDeadline)
{
    // Returns when any listed word differs from its expected value, a FutexWake hits one of them,
    // or the deadline passes; the result is ignored because WaitAny tests every object again after
    // each return.
    syscall(SYS_futex_waitv, a_pwaiters, a_uCount, 0, a_ptsDeadline, CLOCK_MONOTONIC);
}

uint64_t NowMonotonicNs()
{
    struct timespec l_ts;
    clock_gettime(CLOCK_MONOTONIC, &l_ts);
    // Nanoseconds from an unspecified start; only deadlines and differences are taken from it.
    return static_cast<uint64_t>(l_ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(l_ts.tv_nsec);
}

// ---------------------------------------------------------------------------------------
// The state of an event or mutex; lives in the process's heap or in a shared mapping.

constexpr uint32_t SYNC_MAGIC = 0x564d5359; // set last by the creator of a named block

// For named objects this struct is the exact layout of the shared file, sized by ftruncate and
// mapped by every process that opens the name, so all of them must agree on its fields.
struct SyncBlock
{
    std::atomic<uint32_t> magic;
    uint32_t type; // HANDLE_EVENT or HANDLE_MUTEX
    uint32_t manualReset;
    std::atomic<uint32_t> signalled; // events: the futex word
    std::atomic<uint32_t> seq;       // mutexes: bumped at each release, the futex word
    std::atomic<uint32_t> count;     // mutexes: recursion of the owner
    std::atomic<uint64_t> owner;     // mutexes: process id << 32 | thread id; 0 = free
};
// The block's words are used across processes with no library lock, which needs lock-free atomics.
static_assert(std::atomic<uint64_t>::is_always_lock_free, "shared blocks need lock-free words");

uint64_t OwnerWord()
{
    // Example: process 100 and thread 101 give (100 << 32) | 101.
    return (CurrentProcessId() << 32) | (CurrentThreadId() & 0xffffffffu);
}

// Signal 0 through tgkill tests that the thread exists in that process without sending anything,
// and EPERM still means it exists. errno is saved and restored so the probe leaves the caller's
// error alone. If the stat file cannot be opened for a reason other than ENOENT, the owner counts
// as alive.
bool OwnerAlive(uint64_t a_u64Owner)
{
    pid_t l_pid = static_cast<pid_t>(a_u64Owner >> 32);
    pid_t l_tid = static_cast<pid_t>(a_u64Owner & 0xffffffffu);
    int l_iErrno = errno;
    long l_l = syscall(SYS_tgkill, l_pid, l_tid, 0);
    bool l_bAlive = (l_l == 0) || (errno == EPERM);
    if (l_bAlive)
    {
        // A thread that ended but whose process is not yet collected still takes signals:
        // its state tells (Z zombie, X dead).
        char l_szPath[64];
        snprintf(l_szPath, sizeof(l_szPath), "/proc/%d/task/%d/stat", static_cast<int>(l_pid),
                 static_cast<int>(l_tid));
        int l_iFd = open(l_szPath, O_RDONLY | O_CLOEXEC);
        if (l_iFd >= 0)
        {
            char l_szStat[512];
            ssize_t l_ss = read(l_iFd, l_szStat, sizeof(l_szStat) - 1);
            close(l_iFd);
            if (l_ss > 0)
            {
                l_szStat[l_ss] = '\0';
                // The command name in parentheses may itself hold spaces or ')', so the last ')'
                // is used; the state letter follows it after one space.
                const char* l_szParen = strrchr(l_szStat, ')');
                if (l_szParen != nullptr && l_szParen[1] == ' ' &&
                    (l_szParen[2] == 'Z' || l_szParen[2] == 'X'))
                {
                    l_bAlive = false;
                }
            }
        }
        else if (errno == ENOENT)
        {
            l_bAlive = false;
        }
    }
    errno = l_iErrno;
    return l_bAlive;
}

enum TryResult
{
    TRY_NO,
    TRY_YES,
    TRY_ABANDONED,
};

// Never blocks. The current owner gets one more recursion level; a free mutex is claimed by
// compare-exchange, and losing that race yields TRY_NO; a held mutex whose owner thread is gone is
// taken over and reported as abandoned.
TryResult MutexTry(SyncBlock* a_pblock)
{
    uint64_t l_u64Me = OwnerWord();
    uint64_t l_u64Owner = a_pblock->owner.load(std::memory_order_acquire);
    if (l_u64Owner == l_u64Me)
    {
        a_pblock->count.fetch_add(1, std::memory_order_relaxed);
        return TRY_YES;
    }
    if (l_u64Owner == 0)
    {
        if (a_pblock->owner.compare_exchange_strong(l_u64Owner, l_u64Me, std::memory_order_acquire))
        {
            a_pblock->count.store(1, std::memory_order_relaxed);
            return TRY_YES;
        }
        return TRY_NO;
    }
    // The exchange still expects the dead owner's word, so of several waiters that see the same
    // dead owner only one takes it over.
    if (!OwnerAlive(l_u64Owner) &&
        a_pblock->owner.compare_exchange_strong(l_u64Owner, l_u64Me, std::memory_order_acquire))
    {
        a_pblock->count.store(1, std::memory_order_relaxed);
        return TRY_ABANDONED;
    }
    return TRY_NO;
}

// A manual-reset event is only read, so every waiter passes while it stays set; an auto-reset
// event is consumed by exchanging 1 for 0, so one waiter passes per set.
bool EventTry(SyncBlock* a_pblock)
{
    if (a_pblock->manualReset != 0)
    {
        return a_pblock->signalled.load(std::memory_order_acquire) != 0;
    }
    uint32_t l_u32One = 1;
    return a_pblock->signalled.compare_exchange_strong(l_u32One, 0, std::memory_order_acquire);
}

// ---------------------------------------------------------------------------------------
// Objects behind the handles.

struct Object
{
    // kind is the tag every lookup checks before a static_cast to the derived type; it does not
    // change after construction.
    explicit Object(HandleKind a_kind) : kind(a_kind) {}
    virtual ~Object() = default;
    HandleKind kind;
};

struct SyncObject : Object
{
    explicit SyncObject(HandleKind a_kind) : Object(a_kind) {}
    ~SyncObject() override;
    SyncBlock local{};
    // Unnamed objects use their own local block; NamedOpen points block at the shared mapping
    // instead, and fd >= 0 marks that case for the destructor.
    SyncBlock* block = &local;
    int fd = -1; // named: the open shared file, holding a shared lock while the handle lives
    std::string path;
};

struct ThreadObject : Object
{
    ThreadObject() : Object(HANDLE_THREAD) {}
    pthread_t thread{};
    // idReady and ended are futex words: ThreadCreate waits on the first until the new thread has
    // published its id, and WaitAny on the second until the thread has finished.
    std::atomic<uint32_t> idReady{0};
    std::atomic<uint32_t> ended{0};
    // Stays STILL_ACTIVE until the thread returns, exits or is terminated; HandleExitCode reads it
    // only after ended is seen.
    std::atomic<uint32_t> exitCode{STILL_ACTIVE};
    uint64_t threadId = 0;
    ThreadProc proc = nullptr;
    void* arg = nullptr;
    // Set once by HandleClose, so the thread is joined or detached only once.
    std::atomic<bool> joined{false};
};

struct ProcessObject : Object
{
    ProcessObject() : Object(HANDLE_PROCESS) {}
    ~ProcessObject() override
    {
        // Collects a child that has already ended without blocking before the descriptor is
        // closed; a running child is left as it is.
        Reap(false);
        if (pidfd >= 0)
        {
            close(pidfd);
        }
    }
    // Reads the exit code of a child that ended (reaping it); true when it has ended.
    bool Reap(bool a_bWaitFor)
    {
        std::lock_guard<std::mutex> l_lock(mutex);
        if (ended)
        {
            return true;
        }
        siginfo_t l_info;
        memset(&l_info, 0, sizeof(l_info));
        // With WNOHANG a child still running gives success with si_pid 0. A normal exit gives its
        // status and a death by signal gives 128 plus the signal, so SIGKILL (9) reads as 137.
        if (waitid(P_PIDFD, static_cast<id_t>(pidfd), &l_info, WEXITED | (a_bWaitFor ? 0 : WNOHANG)) == 0)
        {
            if (l_info.si_pid != 0)
            {
                ended = true;
                exitCode = l_info.si_code == CLD_EXITED ? static_cast<uint32_t>(l_info.si_status)
                                                        : 128u + static_cast<uint32_t>(l_info.si_status);
            }
            return ended;
        }
        // Not our child: ended when the descriptor reads as ready.
        struct pollfd l_pfd = {pidfd, POLLIN, 0};
        // waitid fails for a process that is not our child; then a readable pidfd means it has
        // ended, but its code is unknown, so 0 is stored.
        if (poll(&l_pfd, 1, 0) > 0)
        {
            ended = true;
            exitCode = 0;
        }
        return ended;
    }
    // pidfd belongs to the object and is closed by the destructor; ended and exitCode are read and
    // written under mutex.
    int pidfd = -1;
    uint64_t pid = 0;
    std::mutex mutex;
    bool ended = false;
    uint32_t exitCode = STILL_ACTIVE;
};

// Named blocks: the file stays while any process holds a shared lock on it; the last holder
// removes it, so a name nobody holds does not exist, also after a crash.
void NamedRelease(int a_iFd, const std::string& a_path, SyncBlock* a_pblock)
{
    // Unmapping and closing drop this process's shared lock. A fresh descriptor then tries a
    // non-blocking exclusive lock, which succeeds only when no other process holds the file.
    munmap(a_pblock, sizeof(SyncBlock));
    close(a_iFd);
    int l_iFd = open(a_path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (l_iFd < 0)
    {
        return;
    }
    if (flock(l_iFd, LOCK_EX | LOCK_NB) == 0)
    {
        struct stat l_stFd;
        struct stat l_stPath;
        // Removes the file only if the path still names the locked inode and the file has been
        // sized, so a newer file under the same name, or one whose maker has not yet truncated it,
        // is left alone.
        if (fstat(l_iFd, &l_stFd) == 0 && stat(a_path.c_str(), &l_stPath) == 0 &&
            l_stFd.st_ino == l_stPath.st_ino && l_stFd.st_size >= static_cast<off_t>(sizeof(SyncBlock)))
        {
            unlink(a_path.c_str());
        }
    }
    close(l_iFd);
}

SyncObject::~SyncObject()
{
    // Only named objects own a file; unnamed ones hold nothing outside the object.
    if (fd >= 0)
    {
        NamedRelease(fd, path, block);
    }
}

// ---------------------------------------------------------------------------------------
// The handle table.

std::mutex& TableMutex()
{
    static std::mutex s_mutex;
    return s_mutex;
}

std::unordered_map<Handle, std::shared_ptr<Object>>& Table()
{
    // Allocated once and never freed, so the table stays usable by code that runs while static
    // objects are being destroyed.
    static auto* s_ptable = new std::unordered_map<Handle, std::shared_ptr<Object>>();
    return *s_ptable;
}

// The last handle issued; read and written only under TableMutex.
Handle s_handleNext = 0;

// Handles step by 4 from 4, so the first is 4 and the next 8, and 0 is never issued and can mean
// failure. Past 0xfffffff0 the numbering restarts at 4 and skips handles still in the table.
Handle Insert(std::shared_ptr<Object> a_object)
{
    std::lock_guard<std::mutex> l_lock(TableMutex());
    s_handleNext += 4;
    if (s_handleNext > 0xfffffff0u)
    {
        s_handleNext = 4;
    }
    while (Table().count(s_handleNext) != 0)
    {
        s_handleNext += 4;
    }
    Table()[s_handleNext] = std::move(a_object);
    return s_handleNext;
}

// The returned shared_ptr keeps the object alive even if another thread closes the handle
// meanwhile; an unknown handle sets errno to EBADF and returns null.
std::shared_ptr<Object> Find(Handle a_handle)
{
    std::lock_guard<std::mutex> l_lock(TableMutex());
    auto l_it = Table().find(a_handle);
    if (l_it == Table().end())
    {
        errno = EBADF;
        return nullptr;
    }
    return l_it->second;
}

// Checks the kind before the static cast, so a handle of another kind fails with EBADF just like
// an unknown one.
template <typename T> std::shared_ptr<T> FindAs(Handle a_handle, HandleKind a_kind)
{
    std::shared_ptr<Object> l_object = Find(a_handle);
    if (!l_object || l_object->kind != a_kind)
    {
        errno = EBADF;
        SetLastErrorFromSystem();
        return nullptr;
    }
    return std::static_pointer_cast<T>(l_object);
}

// ---------------------------------------------------------------------------------------
// Named objects.

// A name as one file-name component. Characters other than letters, digits, '.', '_' and
// '-' are escaped so that distinct names stay distinct.
std::string EncodedName(const char* a_szName)
{
    std::string l_encoded;
    for (const char* l_pc = a_szName; *l_pc != '\0'; ++l_pc)
    {
        unsigned char l_c = static_cast<unsigned char>(*l_pc);
        if ((l_c >= 'a' && l_c <= 'z') || (l_c >= 'A' && l_c <= 'Z') || (l_c >= '0' && l_c <= '9') ||
            l_c == '.' || l_c == '_' || l_c == '-')
        {
            l_encoded += static_cast<char>(l_c);
        }
        else
        {
            char l_sz[4];
            snprintf(l_sz, sizeof(l_sz), "%%%02X", l_c);
            l_encoded += l_sz;
        }
    }
    // Encodings longer than 200 characters keep their first 180 characters plus '~' and 16 hex
    // digits of a 64-bit xor-and-multiply hash of the whole encoding, 197 characters in all.
    // Escaping never emits '~', so a shortened name cannot equal an unshortened one.
    if (l_encoded.size() > 200)
    {
        uint64_t l_u64Hash = 1469598103934665603ull;
        for (char l_c : l_encoded)
        {
            l_u64Hash = (l_u64Hash ^ static_cast<unsigned char>(l_c)) * 1099511628211ull;
        }
        char l_sz[20];
        snprintf(l_sz, sizeof(l_sz), "~%016llx", static_cast<unsigned long long>(l_u64Hash));
        l_encoded = l_encoded.substr(0, 180) + l_sz;
    }
    return l_encoded;
}

// The shared file of a name: per user, owner-only, one file per name.
std::string NamedPath(const char* a_szName)
{
    // The effective user id in the path keeps each user's names apart.
    return "/dev/shm/vym-" + std::to_string(geteuid()) + "-" + EncodedName(a_szName);
}

// A file of another user, or one open to others, is not ours to trust.
bool Trusted(int a_iFd)
{
    struct stat l_st;
    if (fstat(a_iFd, &l_st) != 0)
    {
        return false;
    }
    // Any group or other permission bit (077), or a non-regular file, is refused with EACCES.
    if (l_st.st_uid != geteuid() || (l_st.st_mode & 077) != 0 || !S_ISREG(l_st.st_mode))
    {
        errno = EACCES;
        return false;
    }
    return true;
}

// Opens or creates the shared block of a name, retrying up to 1000 rounds while other processes
// create or remove the same file; running out fails with EAGAIN. Returns 0 on every failure.
Handle NamedOpen(const char* a_szName, HandleKind a_kind, bool a_bManualReset, bool a_bCreate,
                 bool* a_pbExisted)
{
    if (a_pbExisted != nullptr)
    {
        *a_pbExisted = false;
    }
    if (a_szName == nullptr || *a_szName == '\0')
    {
        errno = EINVAL;
        SetLastErrorFromSystem();
        return 0;
    }
    std::string l_path = NamedPath(a_szName);
    for (int l_iTry = 0; l_iTry < 1000; ++l_iTry)
    {
        int l_iFd = -1;
        bool l_bCreated = false;
        if (a_bCreate)
        {
            // O_EXCL makes exactly one process the maker; O_NOFOLLOW refuses a symbolic link at
            // the path.
            l_iFd = open(l_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (l_iFd >= 0)
            {
                l_bCreated = true;
                // The shared lock comes before the block is marked ready: a marked block with
                // no holder is a leftover.
                flock(l_iFd, LOCK_SH);
                // ftruncate zero-fills the block, so magic reads 0 until the maker marks it.
                if (ftruncate(l_iFd, sizeof(SyncBlock)) != 0)
                {
                    SetLastErrorFromSystem();
                    close(l_iFd);
                    unlink(l_path.c_str());
                    return 0;
                }
            }
            else if (errno != EEXIST)
            {
                SetLastErrorFromSystem();
                return 0;
            }
        }
        if (!l_bCreated)
        {
            // ENOENT here means the file went away between the two opens; with a_bCreate that just
            // means another round.
            l_iFd = open(l_path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
            if (l_iFd < 0)
            {
                if (errno == ENOENT && a_bCreate)
                {
                    continue; // removed meanwhile: make it
                }
                SetLastErrorFromSystem();
                return 0;
            }
            // Runs before anything is mapped, so a file of another user at the path is never read.
            if (!Trusted(l_iFd))
            {
                SetLastErrorFromSystem();
                close(l_iFd);
                return 0;
            }
            // An exclusive lock is granted only when no process holds a shared lock, that is, when
            // no live handle uses the file.
            if (flock(l_iFd, LOCK_EX | LOCK_NB) == 0)
            {
                // Nobody holds it: a leftover of a process that ended, or one just being made.
                struct stat l_st;
                // A file changed less than 2 seconds ago may belong to a maker that has not yet
                // taken its lock or set the mark.
                bool l_bYoung = fstat(l_iFd, &l_st) == 0 && time(nullptr) - l_st.st_ctime < 2;
                SyncBlock* l_pblock = nullptr;
                if (l_st.st_size >= static_cast<off_t>(sizeof(SyncBlock)))
                {
                    void* l_pv = mmap(nullptr, sizeof(SyncBlock), PROT_READ, MAP_SHARED, l_iFd, 0);
                    l_pblock = l_pv == MAP_FAILED ? nullptr : static_cast<SyncBlock*>(l_pv);
                }
                bool l_bMarked = l_pblock != nullptr && l_pblock->magic.load() == SYNC_MAGIC;
                if (l_pblock != nullptr)
                {
                    munmap(l_pblock, sizeof(SyncBlock));
                }
                // Unmarked and young: wait 1 ms and try again. Marked with no holder, or unmarked
                // and older, is a leftover: it is removed, then made again or reported as ENOENT.
                if (!l_bMarked && l_bYoung)
                {
                    close(l_iFd);
                    usleep(1000);
                    continue;
                }
                unlink(l_path.c_str());
                close(l_iFd);
                if (!a_bCreate)
                {
                    errno = ENOENT;
                    SetLastErrorFromSystem();
                    return 0;
                }
                continue;
            }
            // Someone holds it: join them. A closer may hold the exclusive lock for a moment
            // while it removes the file, so the file is checked again once the lock is ours.
            flock(l_iFd, LOCK_SH);
            struct stat l_stFd;
            struct stat l_stPath;
            // A different inode, or no file at the path, means a closer removed it; this
            // descriptor is dropped and the name opened again.
            if (fstat(l_iFd, &l_stFd) != 0 || stat(l_path.c_str(), &l_stPath) != 0 ||
                l_stFd.st_ino != l_stPath.st_ino)
            {
                close(l_iFd);
                continue;
            }
        }
        // The mapping lasts as long as the handle and is undone by NamedRelease.
        void* l_pv = mmap(nullptr, sizeof(SyncBlock), PROT_READ | PROT_WRITE, MAP_SHARED, l_iFd, 0);
        if (l_pv == MAP_FAILED)
        {
            SetLastErrorFromSystem();
            if (l_bCreated)
            {
                unlink(l_path.c_str());
            }
            close(l_iFd);
            return 0;
        }
        SyncBlock* l_pblock = static_cast<SyncBlock*>(l_pv);
        // type and manualReset are written before the release store of magic, so a joiner that
        // sees the mark with acquire also sees them.
        if (l_bCreated)
        {
            l_pblock->type = static_cast<uint32_t>(a_kind);
            l_pblock->manualReset = a_bManualReset ? 1 : 0;
            l_pblock->magic.store(SYNC_MAGIC, std::memory_order_release);
        }
        else
        {
            // The maker sets the mark right after taking its lock.
            for (int l_i = 0; l_i < 2000 && l_pblock->magic.load(std::memory_order_acquire) != SYNC_MAGIC;
                 ++l_i)
            {
                usleep(500);
            }
            // HANDLE_NONE accepts either kind; otherwise opening an event's name as a mutex, or
            // the reverse, fails with EINVAL.
            if (l_pblock->magic.load(std::memory_order_acquire) != SYNC_MAGIC ||
                (a_kind != HANDLE_NONE && l_pblock->type != static_cast<uint32_t>(a_kind)))
            {
                munmap(l_pblock, sizeof(SyncBlock));
                close(l_iFd);
                errno = EINVAL;
                SetLastErrorFromSystem();
                return 0;
            }
        }
        // The kind comes from the block, so a handle from NamedSyncOpenExisting gets the kind the
        // name was created with.
        auto l_object = std::make_shared<SyncObject>(static_cast<HandleKind>(l_pblock->type));
        l_object->block = l_pblock;
        l_object->fd = l_iFd;
        l_object->path = l_path;
        if (a_pbExisted != nullptr)
        {
            *a_pbExisted = !l_bCreated;
        }
        return Insert(l_object);
    }
    errno = EAGAIN;
    SetLastErrorFromSystem();
    return 0;
}

// ---------------------------------------------------------------------------------------
// Threads.

thread_local ThreadObject* t_pthreadobjectSelf = nullptr;

// Its destructor marks the thread ended and wakes every waiter; as a local of ThreadStart it runs
// on return and also while pthread_exit or cancellation unwinds the frame.
struct EndMark
{
    ThreadObject* pthreadobject;
    ~EndMark()
    {
        pthreadobject->ended.store(1, std::memory_order_release);
        FutexWake(&pthreadobject->ended, INT_MAX);
    }
};

void* ThreadStart(void* a_pvArg)
{
    // The boxed shared_ptr is copied and the box freed, so the thread holds its own reference and
    // the object outlives a closed handle.
    auto* l_pbox = static_cast<std::shared_ptr<ThreadObject>*>(a_pvArg);
    std::shared_ptr<ThreadObject> l_self = *l_pbox;
    delete l_pbox;
    t_pthreadobjectSelf = l_self.get();
    l_self->threadId = CurrentThreadId();
    // threadId is written before the release store, so ThreadCreate can read it once it sees
    // idReady.
    l_self->idReady.store(1, std::memory_order_release);
    FutexWake(&l_self->idReady, INT_MAX);
    EndMark l_endmark{l_self.get()};
    uint32_t l_u32Code = l_self->proc(l_self->arg);
    // The code is stored before EndMark's destructor sets ended with release, so a reader that
    // sees ended also sees the code.
    l_self->exitCode.store(l_u32Code, std::memory_order_relaxed);
    return nullptr;
}
} // namespace

// ---------------------------------------------------------------------------------------

HandleKind HandleKindOf(Handle a_handle)
{
    std::shared_ptr<Object> l_object = Find(a_handle);
    // An unknown handle gives HANDLE_NONE.
    return l_object ? l_object->kind : HANDLE_NONE;
}

// The entry is removed under the table lock, but a thread is joined outside it so a join does not
// hold up other handle calls; other objects are destroyed when the last shared_ptr, perhaps held
// by a running wait, is dropped.
bool HandleClose(Handle a_handle)
{
    std::shared_ptr<Object> l_object;
    {
        std::lock_guard<std::mutex> l_lock(TableMutex());
        auto l_it = Table().find(a_handle);
        if (l_it == Table().end())
        {
            errno = EBADF;
            SetLastErrorFromSystem();
            return false;
        }
        l_object = std::move(l_it->second);
        Table().erase(l_it);
    }
    if (l_object->kind == HANDLE_THREAD)
    {
        auto* l_pthread = static_cast<ThreadObject*>(l_object.get());
        bool l_bFalse = false;
        if (l_pthread->joined.compare_exchange_strong(l_bFalse, true))
        {
            // Joining itself would deadlock and joining a running thread would block, so those are
            // detached; an ended thread is joined to free its resources at once.
            if (pthread_equal(l_pthread->thread, pthread_self()) ||
                l_pthread->ended.load(std::memory_order_acquire) == 0)
            {
                pthread_detach(l_pthread->thread);
            }
            else
            {
                pthread_join(l_pthread->thread, nullptr);
            }
        }
    }
    return true;
}

// Returns the lowest index that is ready, since handles are tried in order each round. A mutex
// taken here is then owned by the caller, and an auto-reset event is consumed. At most 64 handles;
// one unknown handle fails the whole call, and a negative timeout waits without limit.
WaitResult WaitAny(const Handle* a_phandles, size_t a_sizetCount, int32_t a_lTimeoutMs, size_t* a_psizetIndex)
{
    if (a_phandles == nullptr || a_sizetCount == 0 || a_sizetCount > 64)
    {
        errno = EINVAL;
        SetLastErrorFromSystem();
        return WAIT_FAILED;
    }
    // Holding shared_ptrs keeps every object alive for the whole wait even if its handle is closed
    // meanwhile.
    std::vector<std::shared_ptr<Object>> l_objects;
    l_objects.reserve(a_sizetCount);
    for (size_t l_i = 0; l_i < a_sizetCount; ++l_i)
    {
        std::shared_ptr<Object> l_object = Find(a_phandles[l_i]);
        if (!l_object)
        {
            SetLastErrorFromSystem();
            return WAIT_FAILED;
        }
        l_objects.push_back(std::move(l_object));
    }
    const bool l_bForever = a_lTimeoutMs < 0;
    const uint64_t l_u64Deadline =
        NowMonotonicNs() + (l_bForever ? 0 : static_cast<uint64_t>(a_lTimeoutMs) * 1000000ull);
    std::vector<struct futex_waitv> l_waiters(a_sizetCount);
    std::vector<uint32_t> l_seqs(a_sizetCount);
    for (;;)
    {
        bool l_bLook = false; // something that only a look every millisecond notices
        unsigned l_uWaiters = 0;
        for (size_t l_i = 0; l_i < a_sizetCount; ++l_i)
        {
            Object* l_pobject = l_objects[l_i].get();
            TryResult l_try = TRY_NO;
            std::atomic<uint32_t>* l_pword = nullptr;
            uint32_t l_u32Expected = 0;
            switch (l_pobject->kind)
            {
            case HANDLE_EVENT:
            {
                SyncBlock* l_pblock = static_cast<SyncObject*>(l_pobject)->block;
                // An event sleeps while its word is 0, the default expected value.
                l_try = EventTry(l_pblock) ? TRY_YES : TRY_NO;
                l_pword = &l_pblock->signalled;
                break;
            }
            case HANDLE_MUTEX:
            {
                SyncBlock* l_pblock = static_cast<SyncObject*>(l_pobject)->block;
                // seq is read before the attempt, so a release between the attempt and the sleep
                // changes seq and the futex wait returns at once instead of missing it.
                l_u32Expected = l_pblock->seq.load(std::memory_order_acquire);
                l_try = MutexTry(l_pblock);
                l_pword = &l_pblock->seq;
                // An owner that dies never writes seq, so abandonment is only noticed by looking
                // again every millisecond.
                l_bLook = true;
                break;
            }
            case HANDLE_THREAD:
            {
                auto* l_pthread = static_cast<ThreadObject*>(l_pobject);
                l_try = l_pthread->ended.load(std::memory_order_acquire) != 0 ? TRY_YES : TRY_NO;
                l_pword = &l_pthread->ended;
                break;
            }
            case HANDLE_PROCESS:
            {
                auto* l_pprocess = static_cast<ProcessObject*>(l_pobject);
                struct pollfd l_pfd = {l_pprocess->pidfd, POLLIN, 0};
                // A pidfd has no futex word; it becomes readable when the process ends, which a
                // zero-timeout poll detects.
                l_try = poll(&l_pfd, 1, 0) > 0 ? TRY_YES : TRY_NO;
                l_bLook = true;
                break;
            }
            default:
                break;
            }
            if (l_try != TRY_NO)
            {
                if (a_psizetIndex != nullptr)
                {
                    *a_psizetIndex = l_i;
                }
                return l_try == TRY_ABANDONED ? WAIT_ABANDONED : WAIT_SIGNALLED;
            }
            // Only objects with a word join the vectorised wait; l_uWaiters counts them and
            // indexes the array apart from l_i.
            if (l_pword != nullptr)
            {
                l_waiters[l_uWaiters].uaddr = reinterpret_cast<uintptr_t>(l_pword);
                l_waiters[l_uWaiters].val = l_u32Expected;
                l_waiters[l_uWaiters].flags = FUTEX_32;
                l_waiters[l_uWaiters].__reserved = 0;
                ++l_uWaiters;
            }
        }
        uint64_t l_u64Now = NowMonotonicNs();
        if (!l_bForever && l_u64Now >= l_u64Deadline)
        {
            return WAIT_TIMEOUT;
        }
        // Without a timeout the sleep is cut into one-hour slices; with a mutex or process present
        // it is capped at 1 ms.
        uint64_t l_u64Until = l_bForever ? l_u64Now + 3600ull * 1000000000ull : l_u64Deadline;
        if (l_bLook && l_u64Until > l_u64Now + 1000000ull)
        {
            l_u64Until = l_u64Now + 1000000ull;
        }
        struct timespec l_ts;
        l_ts.tv_sec = static_cast<time_t>(l_u64Until / 1000000000ull);
        l_ts.tv_nsec = static_cast<long>(l_u64Until % 1000000000ull);
        if (l_uWaiters > 0)
        {
            FutexWaitv(l_waiters.data(), l_uWaiters, &l_ts);
        }
        else
        {
            // Only processes: their descriptors wake the wait themselves.
            std::vector<struct pollfd> l_pfds;
            for (auto& l_object : l_objects)
            {
                l_pfds.push_back({static_cast<ProcessObject*>(l_object.get())->pidfd, POLLIN, 0});
            }
            // Rounds the remaining time up to whole milliseconds, so 1.5 ms left sleeps 2 ms and
            // never wakes before the deadline; the value is clamped to INT_MAX for poll.
            uint64_t l_u64Ms = (l_u64Until - l_u64Now + 999999ull) / 1000000ull;
            poll(l_pfds.data(), l_pfds.size(), static_cast<int>(l_u64Ms > INT_MAX ? INT_MAX : l_u64Ms));
        }
    }
}

// Unnamed events keep their state in the object's own block, which no other process can reach.
Handle EventCreate(bool a_bManualReset, bool a_bSignalled)
{
    auto l_object = std::make_shared<SyncObject>(HANDLE_EVENT);
    l_object->local.type = HANDLE_EVENT;
    l_object->local.manualReset = a_bManualReset ? 1 : 0;
    l_object->local.signalled.store(a_bSignalled ? 1 : 0);
    l_object->local.magic.store(SYNC_MAGIC);
    return Insert(l_object);
}

bool EventSet(Handle a_handle)
{
    std::shared_ptr<SyncObject> l_object = FindAs<SyncObject>(a_handle, HANDLE_EVENT);
    if (!l_object)
    {
        return false;
    }
    // Every waiter is woken; for an auto-reset event they race in EventTry, one exchanges the 1
    // for 0 and the rest sleep again.
    l_object->block->signalled.store(1, std::memory_order_release);
    FutexWake(&l_object->block->signalled, INT_MAX);
    return true;
}

bool EventReset(Handle a_handle)
{
    std::shared_ptr<SyncObject> l_object = FindAs<SyncObject>(a_handle, HANDLE_EVENT);
    if (!l_object)
    {
        return false;
    }
    // No wake is needed, because waiters only sleep while the word is 0.
    l_object->block->signalled.store(0, std::memory_order_release);
    return true;
}

Handle NamedEventOpen(const char* a_szName, bool a_bManualReset, bool a_bCreate, bool* a_pbExisted)
{
    return NamedOpen(a_szName, HANDLE_EVENT, a_bManualReset, a_bCreate, a_pbExisted);
}

Handle NamedMutexOpen(const char* a_szName, bool a_bCreate, bool* a_pbExisted)
{
    return NamedOpen(a_szName, HANDLE_MUTEX, false, a_bCreate, a_pbExisted);
}

// Only the owning thread, known by its process and thread id, may release. Each release undoes one
// acquisition: taken twice, the first release leaves count 1 and keeps ownership, and the second
// frees it.
bool MutexRelease(Handle a_handle)
{
    std::shared_ptr<SyncObject> l_object = FindAs<SyncObject>(a_handle, HANDLE_MUTEX);
    if (!l_object)
    {
        return false;
    }
    SyncBlock* l_pblock = l_object->block;
    if (l_pblock->owner.load(std::memory_order_acquire) != OwnerWord())
    {
        errno = EPERM;
        SetLastErrorFromSystem();
        return false;
    }
    if (l_pblock->count.fetch_sub(1, std::memory_order_relaxed) > 1)
    {
        return true;
    }
    // owner is cleared before seq is bumped, so a woken waiter finds the mutex free; all waiters
    // are woken and compete through MutexTry.
    l_pblock->owner.store(0, std::memory_order_release);
    l_pblock->seq.fetch_add(1, std::memory_order_release);
    FutexWake(&l_pblock->seq, INT_MAX);
    return true;
}

// Returns true with STILL_ACTIVE while the thread or process runs; other kinds fail with EBADF. A
// null output pointer is allowed.
bool HandleExitCode(Handle a_handle, uint32_t* a_pu32ExitCode)
{
    std::shared_ptr<Object> l_object = Find(a_handle);
    if (!l_object)
    {
        SetLastErrorFromSystem();
        return false;
    }
    uint32_t l_u32Code = STILL_ACTIVE;
    if (l_object->kind == HANDLE_THREAD)
    {
        auto* l_pthread = static_cast<ThreadObject*>(l_object.get());
        if (l_pthread->ended.load(std::memory_order_acquire) != 0)
        {
            l_u32Code = l_pthread->exitCode.load(std::memory_order_relaxed);
        }
    }
    else if (l_object->kind == HANDLE_PROCESS)
    {
        auto* l_pprocess = static_cast<ProcessObject*>(l_object.get());
        // Reap takes the lock itself, so exitCode is read under a second lock after it returns.
        if (l_pprocess->Reap(false))
        {
            std::lock_guard<std::mutex> l_lock(l_pprocess->mutex);
            l_u32Code = l_pprocess->exitCode;
        }
    }
    else
    {
        errno = EBADF;
        SetLastErrorFromSystem();
        return false;
    }
    if (a_pu32ExitCode != nullptr)
    {
        *a_pu32ExitCode = l_u32Code;
    }
    return true;
}

Handle ProcessOpen(uint64_t a_u64ProcessId)
{
    // pid_t is an int, so ids above INT_MAX, and 0, cannot name a process.
    if (a_u64ProcessId == 0 || a_u64ProcessId > INT_MAX)
    {
        errno = ESRCH;
        SetLastErrorFromSystem();
        return 0;
    }
    // Later signals and waits go through this descriptor, so they keep referring to this process
    // even after its id is reused.
    int l_iFd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(a_u64ProcessId), 0));
    if (l_iFd < 0)
    {
        SetLastErrorFromSystem();
        return 0;
    }
    fcntl(l_iFd, F_SETFD, FD_CLOEXEC);
    auto l_object = std::make_shared<ProcessObject>();
    l_object->pidfd = l_iFd;
    l_object->pid = a_u64ProcessId;
    return Insert(l_object);
}

uint64_t ProcessIdOf(Handle a_handle)
{
    std::shared_ptr<ProcessObject> l_object = FindAs<ProcessObject>(a_handle, HANDLE_PROCESS);
    return l_object ? l_object->pid : 0;
}

bool ProcessTerminate(Handle a_handle)
{
    std::shared_ptr<ProcessObject> l_object = FindAs<ProcessObject>(a_handle, HANDLE_PROCESS);
    if (!l_object)
    {
        return false;
    }
    // Signalling through the descriptor reaches this process and never another that reused its id.
    if (syscall(SYS_pidfd_send_signal, l_object->pidfd, SIGKILL, nullptr, 0) != 0)
    {
        SetLastErrorFromSystem();
        return false;
    }
    return true;
}

// The new thread receives a heap-allocated shared_ptr as its argument and frees it; if
// pthread_create fails, the box is freed here and its error code becomes errno. The call blocks
// until the thread has published its id, then inserts the handle.
Handle ThreadCreate(ThreadProc a_pfnProc, void* a_pvArg, uint64_t* a_pu64ThreadId)
{
    auto l_object = std::make_shared<ThreadObject>();
    l_object->proc = a_pfnProc;
    l_object->arg = a_pvArg;
    auto* l_pbox = new (std::nothrow) std::shared_ptr<ThreadObject>(l_object);
    if (l_pbox == nullptr)
    {
        errno = ENOMEM;
        SetLastErrorFromSystem();
        return 0;
    }
    int l_iError = pthread_create(&l_object->thread, nullptr, ThreadStart, l_pbox);
    if (l_iError != 0)
    {
        delete l_pbox;
        errno = l_iError;
        SetLastErrorFromSystem();
        return 0;
    }
    while (l_object->idReady.load(std::memory_order_acquire) == 0)
    {
        FutexWaitOnce(&l_object->idReady, 0);
    }
    if (a_pu64ThreadId != nullptr)
    {
        *a_pu64ThreadId = l_object->threadId;
    }
    return Insert(l_object);
}

void ThreadExitCurrent(uint32_t a_u32ExitCode)
{
    // Null when the calling thread was not started by ThreadCreate, and then the code is stored
    // nowhere.
    if (t_pthreadobjectSelf != nullptr)
    {
        t_pthreadobjectSelf->exitCode.store(a_u32ExitCode, std::memory_order_relaxed);
    }
    // pthread_exit unwinds ThreadStart's frame, so EndMark still marks the thread ended.
    pthread_exit(nullptr);
}

bool ThreadTerminate(Handle a_handle)
{
    std::shared_ptr<ThreadObject> l_object = FindAs<ThreadObject>(a_handle, HANDLE_THREAD);
    if (!l_object)
    {
        return false;
    }
    // A thread that has already ended counts as terminated.
    if (l_object->ended.load(std::memory_order_acquire) != 0)
    {
        return true;
    }
    // 0 is stored before the cancel request; the thread ends at its next cancellation point, where
    // EndMark marks it ended.
    l_object->exitCode.store(0, std::memory_order_relaxed);
    int l_iError = pthread_cancel(l_object->thread);
    if (l_iError != 0)
    {
        errno = l_iError;
        SetLastErrorFromSystem();
        return false;
    }
    return true;
}

// The run-time library's forced unwinding (of pthread_exit and cancellation) has no
// exception object: the undefined-behaviour sanitizer's null check on the catch would flag it.
__attribute__((no_sanitize("null"))) bool CallGuarded(ThreadProc a_pfnProc, void* a_pvArg,
                                                      uint32_t* a_pu32Result)
{
    // Any ordinary exception is swallowed and reported as false, with *a_pu32Result left
    // unwritten.
    try
    {
        *a_pu32Result = a_pfnProc(a_pvArg);
        return true;
    }
    catch (abi::__forced_unwind&)
    {
        throw; // the thread is being ended (exit or cancellation): let it unwind
    }
    catch (...)
    {
        return false;
    }
}

Handle NamedSyncOpenExisting(const char* a_szName)
{
    // Opens a name of either kind without creating it; a missing name fails with ENOENT.
    return NamedOpen(a_szName, HANDLE_NONE, false, false, nullptr);
}

// With a directory, the encoded name plus ".table" is appended to it, with a '/' added if missing;
// without one, ".table" is added to the per-user /dev/shm path. The result must fit with its NUL,
// or the buffer is emptied and ENAMETOOLONG set.
bool SharedTablePath(const char* a_szDirectory, const char* a_szName, char* a_szPath, size_t a_sizetPath)
{
    if (a_szName == nullptr || *a_szName == '\0' || a_szPath == nullptr || a_sizetPath == 0)
    {
        errno = EINVAL;
        SetLastErrorFromSystem();
        return false;
    }
    std::string l_path;
    if (a_szDirectory != nullptr && *a_szDirectory != '\0')
    {
        l_path = a_szDirectory;
        if (l_path.back() != '/')
        {
            l_path += '/';
        }
        l_path += EncodedName(a_szName) + ".table";
    }
    else
    {
        l_path = NamedPath(a_szName) + ".table";
    }
    if (l_path.size() >= a_sizetPath)
    {
        a_szPath[0] = '\0';
        errno = ENAMETOOLONG;
        SetLastErrorFromSystem();
        return false;
    }
    memcpy(a_szPath, l_path.c_str(), l_path.size() + 1);
    return true;
}

// Makes sure the file exists and passes Trusted, then closes it, so the caller has to open it
// again. *a_pbCreated reports creation only when the file is trusted.
bool SharedTableFileEnsure(const char* a_szPath, bool* a_pbCreated)
{
    if (a_pbCreated != nullptr)
    {
        *a_pbCreated = false;
    }
    if (a_szPath == nullptr || *a_szPath == '\0')
    {
        errno = EINVAL;
        SetLastErrorFromSystem();
        return false;
    }
    bool l_bCreated = true;
    int l_iFd = open(a_szPath, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    // An existing file is opened instead; any other error from the first open fails the call.
    if (l_iFd < 0 && errno == EEXIST)
    {
        l_bCreated = false;
        l_iFd = open(a_szPath, O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    }
    if (l_iFd < 0)
    {
        SetLastErrorFromSystem();
        return false;
    }
    bool l_bTrusted = Trusted(l_iFd);
    if (!l_bTrusted)
    {
        SetLastErrorFromSystem();
    }
    close(l_iFd);
    if (l_bTrusted && a_pbCreated != nullptr)
    {
        *a_pbCreated = l_bCreated;
    }
    return l_bTrusted;
}

// For the process module of this layer: a handle of a child just spawned.
Handle ProcessAdopt(int a_iPidfd, uint64_t a_u64ProcessId)
{
    // The object takes over the descriptor and closes it when the last reference goes; Reap
    // collects the child's exit status through it.
    auto l_object = std::make_shared<ProcessObject>();
    l_object->pidfd = a_iPidfd;
    l_object->pid = a_u64ProcessId;
    return Insert(l_object);
}
} // namespace plat
