// Loaded with LD_PRELOAD into the programs of an update run under test: counts
// the calls through which a run changes files (writes to regular files,
// flushes, renames, links, removals, creations), notes each in a trace file,
// and kills its process with SIGKILL just before the call chosen. Nothing of
// the programs themselves is changed.
//
//   KV_CRASH_TRACE  file the lines are appended to:
//                     START <pid> <program>
//                     CALL <pid> <program> <kind> <n> <path>
//                     KILL <pid> <program> <kind> <n>
//   KV_CRASH_AT     "<program> <kind> <n>": the n-th call of that kind (from 1)
//                   in the program of that file name is never made
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

// The values index kKindNames and counts, so a new kind goes before kKinds and its name at the
// same place in the table.
enum Kind { kWrite, kSync, kRename, kLink, kUnlink, kCreate, kKinds };
static const char* const kKindNames[kKinds] = {"write", "sync", "rename", "link", "unlink", "create"};

static char program[256];
static int trace_fd = -1;
// -1 equals no kind, so without a valid KV_CRASH_AT nothing is killed.
static int kill_kind = -1;
static long kill_at = 0;
// Atomic because threads of one program share the numbering. A newly executed program starts again
// from zero.
static atomic_long counts[kKinds];

// Uses the raw system call: the write defined below would count the trace's own lines. One call
// per line on a file opened for appending keeps programs from overwriting each other's lines.
static void Trace(const char* line, size_t size) {
  if (trace_fd >= 0) (void)syscall(SYS_write, trace_fd, line, size);
}

// Runs when the library is loaded, before main. The program name has to be found first, as both
// the START line and the match with KV_CRASH_AT use it.
__attribute__((constructor)) static void Start(void) {
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    exe[n] = 0;
    const char* base = strrchr(exe, '/');
    base = base ? base + 1 : exe;
    const size_t size = strnlen(base, sizeof program - 1);
    memcpy(program, base, size);
    program[size] = 0;
  }
  const char* trace = getenv("KV_CRASH_TRACE");
  if (trace)
    trace_fd = (int)syscall(SYS_openat, AT_FDCWD, trace, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  char line[512];
  Trace(line, (size_t)snprintf(line, sizeof line, "START %d %s\n", getpid(), program));
  const char* at = getenv("KV_CRASH_AT");
  char who[256], kind[32];
  long n_at = 0;
  // The widths leave room for the final zero in both buffers. With "KVUpdate.exe rename 3" just
  // the process of that file name sets kill_at to 3; others go on unharmed.
  if (at && sscanf(at, "%255s %31s %ld", who, kind, &n_at) == 3 && strcmp(who, program) == 0)
    for (int k = 0; k < kKinds; ++k)
      if (strcmp(kind, kKindNames[k]) == 0) kill_kind = k, kill_at = n_at;
}

// Called before the real call, so a call that then fails is counted and traced as well.
static void Reached(enum Kind kind, const char* path) {
  const long n = atomic_fetch_add(&counts[kind], 1) + 1;
  char line[PATH_MAX + 512];
  // With kill_at 3 the first two calls leave CALL lines and the third gets n == 3. The atomic step
  // gives each number to one thread, so the match happens once.
  if ((int)kind == kill_kind && n == kill_at) {
    Trace(line,
          (size_t)snprintf(line, sizeof line, "KILL %d %s %s %ld\n", getpid(), program, kKindNames[kind], n));
    // The KILL line has to be written before this, since nothing runs after the signal. The loop
    // behind it keeps this thread from returning and making the call after all.
    syscall(SYS_kill, getpid(), SIGKILL);
    for (;;) pause();
  }
  Trace(line, (size_t)snprintf(line, sizeof line, "CALL %d %s %s %ld %s\n", getpid(), program,
                               kKindNames[kind], n, path ? path : "-"));
}

// The result is either `buf` or a constant, so it is valid no longer than the caller's buffer.
// readlink adds no final zero.
static const char* FdPath(int fd, char* buf, size_t size) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, buf, size - 1);
  if (n < 0) return "?";
  buf[n] = 0;
  return buf;
}

// Leaves pipes, sockets and terminals out of the write count. Standard output redirected to a file
// still counts.
static int IsRegular(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

static void ReachedOnFile(enum Kind kind, int fd) {
  char path[PATH_MAX];
  if (fd != trace_fd && IsRegular(fd)) Reached(kind, FdPath(fd, path, sizeof path));
}

// An absolute name, or one relative to the current folder, is returned as it is. Otherwise the
// folder behind `dir` is put in front: "/x/app" and "a.dll" give "/x/app/a.dll". If that does not
// fit, the bare name is used.
static const char* AtPath(int dir, const char* name, char* buf, size_t size) {
  if (!name || name[0] == '/' || dir == AT_FDCWD) return name;
  char folder[PATH_MAX];
  const int n = snprintf(buf, size, "%s/%s", FdPath(dir, folder, sizeof folder), name);
  return n < 0 || (size_t)n >= size ? name : buf;
}

// Finds the next definition after this library, normally the C library's. Calling the function by
// its plain name would come back here without end.
#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

ssize_t write(int fd, const void* data, size_t size) {
  ReachedOnFile(kWrite, fd);
  return NEXT(write)(fd, data, size);
}
ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
  ReachedOnFile(kWrite, fd);
  return NEXT(pwrite)(fd, data, size, offset);
}
// Programs built for 64-bit file offsets may bind to this name, so it needs its own wrapper; it
// shares the write counter.
ssize_t pwrite64(int fd, const void* data, size_t size, off64_t offset) {
  ReachedOnFile(kWrite, fd);
  return NEXT(pwrite64)(fd, data, size, offset);
}
ssize_t writev(int fd, const struct iovec* iov, int count) {
  ReachedOnFile(kWrite, fd);
  return NEXT(writev)(fd, iov, count);
}
// Unlike writes, flushes are counted for any descriptor, so syncing a folder counts too.
int fsync(int fd) {
  char path[PATH_MAX];
  Reached(kSync, FdPath(fd, path, sizeof path));
  return NEXT(fsync)(fd);
}
int fdatasync(int fd) {
  char path[PATH_MAX];
  Reached(kSync, FdPath(fd, path, sizeof path));
  return NEXT(fdatasync)(fd);
}
int syncfs(int fd) {
  char path[PATH_MAX];
  Reached(kSync, FdPath(fd, path, sizeof path));
  return NEXT(syncfs)(fd);
}
// The trace shows the new name, not the old one. The three rename functions share one counter, so
// a chosen n counts across them.
int rename(const char* from, const char* to) {
  Reached(kRename, to);
  return NEXT(rename)(from, to);
}
int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  char path[PATH_MAX];
  Reached(kRename, AtPath(to_dir, to, path, sizeof path));
  return NEXT(renameat)(from_dir, from, to_dir, to);
}
int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  char path[PATH_MAX];
  Reached(kRename, AtPath(to_dir, to, path, sizeof path));
  return NEXT(renameat2)(from_dir, from, to_dir, to, flags);
}
int link(const char* from, const char* to) {
  Reached(kLink, to);
  return NEXT(link)(from, to);
}
int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  char path[PATH_MAX];
  Reached(kLink, AtPath(to_dir, to, path, sizeof path));
  return NEXT(linkat)(from_dir, from, to_dir, to, flags);
}
int unlink(const char* path) {
  Reached(kUnlink, path);
  return NEXT(unlink)(path);
}
// Removing a folder with AT_REMOVEDIR goes through here as well and counts as an unlink.
int unlinkat(int dir, const char* name, int flags) {
  char path[PATH_MAX];
  Reached(kUnlink, AtPath(dir, name, path, sizeof path));
  return NEXT(unlinkat)(dir, name, flags);
}

// The third argument is there just when a file may be created, and reading it otherwise is
// undefined. O_TMPFILE consists of several bits, one shared with O_DIRECTORY, so the whole mask is
// compared.
static mode_t ModeArgument(int flags, va_list args) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(args, int) : 0;
}
int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArgument(flags, args);
  va_end(args);
  // Counts the flag, not the effect: opening an existing file with O_CREAT is a create too, while
  // an unnamed O_TMPFILE file is not.
  if (flags & O_CREAT) Reached(kCreate, path);
  return NEXT(open)(path, flags, mode);
}
int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArgument(flags, args);
  va_end(args);
  if (flags & O_CREAT) Reached(kCreate, path);
  return NEXT(open64)(path, flags, mode);
}
int openat(int dir, const char* name, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArgument(flags, args);
  va_end(args);
  char path[PATH_MAX];
  if (flags & O_CREAT) Reached(kCreate, AtPath(dir, name, path, sizeof path));
  return NEXT(openat)(dir, name, flags, mode);
}
// Shares the create counter with the other three open functions, so the n-th create is the n-th
// across them all.
int openat64(int dir, const char* name, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArgument(flags, args);
  va_end(args);
  char path[PATH_MAX];
  if (flags & O_CREAT) Reached(kCreate, AtPath(dir, name, path, sizeof path));
  return NEXT(openat64)(dir, name, flags, mode);
}
