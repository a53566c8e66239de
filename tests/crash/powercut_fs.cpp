// A file system that loses, on a power cut, everything not yet flushed.
//
//   powercut_fs BACKING MOUNTPOINT
//
// The whole tree is held in memory, loaded from BACKING at mount. Each file
// has its live bytes and its durable bytes; fsync()/fdatasync() of the file
// makes the live bytes durable. Each folder has its live entries (name to
// node) and its durable ones; fsync() of the folder makes its live entries
// durable. So a creation, rename, link or removal lasts only once the folder
// holding the name is flushed, and a new name may come back with no bytes.
// Modes and times are kept once per node, never lost.
//
// SIGUSR2 cuts the power: the durable tree, reached from the root through
// durable entries only, is written over BACKING, and the process ends without
// answering anything more. SIGUSR1 is a clean shutdown: the live tree is
// written the same way. Either way the caller then detaches the mount; a
// "reboot" is a fresh mount over BACKING.
#define FUSE_USE_VERSION 35
#include <fuse.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Serves an in-memory tree through libfuse and writes it back to disk when told to stop. main
// fills the tree with Load, starts the thread that waits for a signal, then enters fuse_main. The
// operations find a node by path or open handle and change only its live members, while FlushFile
// and FlushFolder copy live to durable. On a signal, WaitForShutdown picks one of the two states
// and WriteBacking puts it on disk. The global mutex guards the tree and the inode numbers, and
// helpers such as Lookup, Parent and Add expect their caller to hold it.
struct TNode;
using TNodeRef = std::shared_ptr<TNode>;

// Nodes are shared: live entries, durable entries and open handles each hold a reference. A
// removed file therefore lives on while a handle is open or an unflushed folder still has its
// durable name.
struct TNode {
  mode_t mode = 0;
  timespec mtime{};
  // Counts live names only. Load and Add raise it, Remove and a replacing Rename lower it; durable
  // entries do not count.
  nlink_t links = 0;
  std::string data, durable_data;
  std::map<std::string, TNodeRef> entries, durable_entries;
  bool IsFolder() const { return S_ISDIR(mode); }
};

std::mutex mutex;
TNodeRef root;
fs::path backing;
ino_t next_inode = 2;
std::map<const TNode*, ino_t> inodes;

// The number is used up only when the node is new to the map. Two names of one node report the
// same inode, which is how callers recognise hard links.
ino_t InodeOf(const TNode* node) {
  auto [it, added] = inodes.try_emplace(node, next_inode);
  if (added) ++next_inode;
  return it->second;
}

timespec Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

// Walks live entries only. "/d/old" splits into "", "d" and "old", and empty parts are skipped, so
// "/" and "" both give the root. The result is null if a part is missing or the path goes through
// a file.
TNodeRef Lookup(const char* path) {
  TNodeRef node = root;
  std::istringstream parts(path);
  for (std::string part; std::getline(parts, part, '/');) {
    if (part.empty()) continue;
    if (!node->IsFolder()) return nullptr;
    auto it = node->entries.find(part);
    if (it == node->entries.end()) return nullptr;
    node = it->second;
  }
  return node;
}

// The folder holding `path` and the last name in it.
TNodeRef Parent(const char* path, std::string& name) {
  const std::string text(path);
  // For "/d/new" the slash is at 2, giving the name "new" and the folder "/d". For "/new" it is at
  // 0, so Lookup gets "" and returns the root. "/" has no last name and gives null.
  const size_t slash = text.find_last_of('/');
  name = text.substr(slash + 1);
  TNodeRef folder = Lookup(text.substr(0, slash).c_str());
  return folder && folder->IsFolder() && !name.empty() ? folder : nullptr;
}

TNodeRef NewNode(mode_t mode) {
  auto node = std::make_shared<TNode>();
  node->mode = mode;
  node->mtime = Now();
  return node;
}

// The handle number is a pointer to a heap-allocated reference, made by Create or Open and deleted
// by Release.
TNodeRef* Handle(fuse_file_info* fi) { return reinterpret_cast<TNodeRef*>(fi->fh); }

// An open handle wins over the path, because the file may have been renamed or removed since it
// was opened.
TNodeRef Target(const char* path, fuse_file_info* fi) { return fi && fi->fh ? *Handle(fi) : Lookup(path); }

// --- loading and writing BACKING ---

TNodeRef Load(const fs::path& path, std::map<std::pair<dev_t, ino_t>, TNodeRef>& seen) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return nullptr;
  // A second name of the same inode gets the node already loaded, so hard links stay links in
  // memory instead of becoming separate copies.
  if (auto it = seen.find({st.st_dev, st.st_ino}); it != seen.end()) return it->second;
  TNodeRef node = NewNode(st.st_mode);
  node->mtime = st.st_mtim;
  seen[{st.st_dev, st.st_ino}] = node;
  if (S_ISDIR(st.st_mode)) {
    for (const auto& entry : fs::directory_iterator(path)) {
      TNodeRef child = Load(entry.path(), seen);
      // Null stands for what is neither a folder nor a regular file, such as a symbolic link; it
      // does not appear in the mounted tree.
      if (!child) continue;
      ++child->links;
      node->entries[entry.path().filename().string()] = child;
    }
    // What comes from BACKING counts as already flushed, so both states start out equal.
    node->durable_entries = node->entries;
  } else if (S_ISREG(st.st_mode)) {
    std::ifstream in(path, std::ios::binary);
    node->data.assign(std::istreambuf_iterator<char>(in), {});
    node->durable_data = node->data;
  } else {
    return nullptr;
  }
  return node;
}

void Write(const TNodeRef& node, const fs::path& path, bool durable,
           std::map<const TNode*, fs::path>& written) {
  // A node met again under another name becomes a hard link to the path written first, so its
  // bytes are written once and the link survives the remount.
  if (auto it = written.find(node.get()); it != written.end()) {
    fs::create_hard_link(it->second, path);
    return;
  }
  written[node.get()] = path;
  if (node->IsFolder()) {
    fs::create_directory(path);
    for (const auto& [name, child] : durable ? node->durable_entries : node->entries)
      Write(child, path / name, durable, written);
  } else {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::string& bytes = durable ? node->durable_data : node->data;
    out.write(bytes.data(), std::streamsize(bytes.size()));
  }
  // Mode and times come last: creating children would change a folder's time again, and a mode
  // without write permission could stop them from being created. The mask drops the file type
  // bits.
  chmod(path.c_str(), node->mode & 07777);
  const timespec times[2] = {node->mtime, node->mtime};
  utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

void WriteBacking(bool durable) {
  std::map<const TNode*, fs::path> written;
  // The old contents go first, or names missing from the chosen tree would still be there at the
  // next mount.
  fs::remove_all(backing);
  Write(root, backing, durable, written);
}

// --- operations ---

int GetAttr(const char* path, struct stat* st, fuse_file_info* fi) {
  std::lock_guard lock(mutex);
  TNodeRef node = Target(path, fi);
  if (!node) return -ENOENT;
  *st = {};
  st->st_ino = InodeOf(node.get());
  st->st_mode = node->mode;
  // A file removed while open has no names left but can still be asked about through its handle;
  // it then reports 1 instead of 0.
  st->st_nlink = node->IsFolder() ? 2 : std::max<nlink_t>(node->links, 1);
  st->st_uid = getuid();
  st->st_gid = getgid();
  st->st_size = off_t(node->data.size());
  st->st_blksize = 4096;
  // Blocks are units of 512 bytes, rounded up: 4097 bytes give 4608 / 512 = 9.
  st->st_blocks = (st->st_size + 511) / 512;
  st->st_mtim = st->st_ctim = st->st_atim = node->mtime;
  return 0;
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
            fuse_readdir_flags) {
  std::lock_guard lock(mutex);
  TNodeRef node = Lookup(path);
  if (!node) return -ENOENT;
  if (!node->IsFolder()) return -ENOTDIR;
  fill(buffer, ".", nullptr, 0, fuse_fill_dir_flags(0));
  fill(buffer, "..", nullptr, 0, fuse_fill_dir_flags(0));
  for (const auto& [name, child] : node->entries)
    fill(buffer, name.c_str(), nullptr, 0, fuse_fill_dir_flags(0));
  return 0;
}

// Puts a node under a new live name. An existing name is refused, never replaced, so no other
// node's link count needs correcting here. The name becomes durable only with FlushFolder on this
// folder.
int Add(const char* path, const TNodeRef& node) {
  std::string name;
  TNodeRef folder = Parent(path, name);
  if (!folder) return -ENOENT;
  if (folder->entries.count(name)) return -EEXIST;
  folder->entries[name] = node;
  ++node->links;
  folder->mtime = Now();
  return 0;
}

int MakeFolder(const char* path, mode_t mode) {
  std::lock_guard lock(mutex);
  return Add(path, NewNode(S_IFDIR | (mode & 07777)));
}

int Create(const char* path, mode_t mode, fuse_file_info* fi) {
  std::lock_guard lock(mutex);
  TNodeRef node = NewNode(S_IFREG | (mode & 07777));
  // The handle is allocated only after the name is in place, so a failed creation leaves nothing
  // for Release to delete.
  if (int error = Add(path, node)) return error;
  fi->fh = reinterpret_cast<uint64_t>(new TNodeRef(node));
  return 0;
}

int Open(const char* path, fuse_file_info* fi) {
  std::lock_guard lock(mutex);
  TNodeRef node = Lookup(path);
  if (!node) return -ENOENT;
  // Only the live bytes go; until the next FlushFile a cut still brings the earlier ones back.
  if (fi->flags & O_TRUNC) node->data.clear();
  fi->fh = reinterpret_cast<uint64_t>(new TNodeRef(node));
  return 0;
}

int Release(const char*, fuse_file_info* fi) {
  std::lock_guard lock(mutex);
  delete Handle(fi);
  return 0;
}

int Read(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
  std::lock_guard lock(mutex);
  TNodeRef node = Target(path, fi);
  if (!node) return -ENOENT;
  // Reading at or past the end gives 0 bytes, and the subtraction below cannot wrap. With 10 bytes
  // held, a read of 4096 at offset 8 returns 2.
  if (size_t(offset) >= node->data.size()) return 0;
  const size_t n = std::min(size, node->data.size() - size_t(offset));
  std::memcpy(buffer, node->data.data() + offset, n);
  return int(n);
}

int WriteData(const char* path, const char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
  std::lock_guard lock(mutex);
  TNodeRef node = Target(path, fi);
  if (!node) return -ENOENT;
  // A write past the end fills the gap with zeros: 3 bytes at offset 5 of a 2-byte file make it 8
  // long, with bytes 2 to 4 zero.
  if (node->data.size() < size_t(offset) + size) node->data.resize(size_t(offset) + size);
  std::memcpy(node->data.data() + offset, buffer, size);
  node->mtime = Now();
  return int(size);
}

int Truncate(const char* path, off_t size, fuse_file_info* fi) {
  std::lock_guard lock(mutex);
  TNodeRef node = Target(path, fi);
  if (!node) return -ENOENT;
  node->data.resize(size_t(size));
  node->mtime = Now();
  return 0;
}

int Remove(const char* path, bool folder_wanted) {
  std::lock_guard lock(mutex);
  std::string name;
  TNodeRef folder = Parent(path, name);
  if (!folder) return -ENOENT;
  auto it = folder->entries.find(name);
  if (it == folder->entries.end()) return -ENOENT;
  if (it->second->IsFolder() != folder_wanted) return folder_wanted ? -ENOTDIR : -EISDIR;
  // Only live entries decide; the folder may still have durable ones, which a cut can bring back.
  if (folder_wanted && !it->second->entries.empty()) return -ENOTEMPTY;
  --it->second->links;
  folder->entries.erase(it);
  folder->mtime = Now();
  return 0;
}

int Unlink(const char* path) { return Remove(path, false); }
int RemoveFolder(const char* path) { return Remove(path, true); }

int Rename(const char* from, const char* to, unsigned int flags) {
  std::lock_guard lock(mutex);
  // RENAME_NOREPLACE is the one flag handled; others, such as an exchange of two names, are
  // refused.
  if (flags & ~unsigned(RENAME_NOREPLACE)) return -EINVAL;
  std::string from_name, to_name;
  TNodeRef from_folder = Parent(from, from_name), to_folder = Parent(to, to_name);
  if (!from_folder || !to_folder) return -ENOENT;
  auto it = from_folder->entries.find(from_name);
  if (it == from_folder->entries.end()) return -ENOENT;
  TNodeRef node = it->second;
  if (auto there = to_folder->entries.find(to_name); there != to_folder->entries.end()) {
    // Both names already link to the same node; POSIX has rename succeed here and leave both in
    // place.
    if (there->second == node) return 0;
    if (flags & RENAME_NOREPLACE) return -EEXIST;
    if (there->second->IsFolder() != node->IsFolder()) return node->IsFolder() ? -ENOTDIR : -EISDIR;
    if (there->second->IsFolder() && !there->second->entries.empty()) return -ENOTEMPTY;
    --there->second->links;
  }
  // The moved node loses one name and gains another, so its link count stays as it is. Between two
  // folders each side needs its own flush: if only the old folder is flushed, a cut loses the file
  // under both names.
  from_folder->entries.erase(from_name);
  to_folder->entries[to_name] = node;
  from_folder->mtime = to_folder->mtime = Now();
  return 0;
}

int Link(const char* from, const char* to) {
  std::lock_guard lock(mutex);
  TNodeRef node = Lookup(from);
  if (!node) return -ENOENT;
  // Refusing folders keeps each one under a single live name and the tree free of loops.
  if (node->IsFolder()) return -EPERM;
  return Add(to, node);
}

int ChangeMode(const char* path, mode_t mode, fuse_file_info* fi) {
  std::lock_guard lock(mutex);
  TNodeRef node = Target(path, fi);
  if (!node) return -ENOENT;
  // The type bits are kept, since IsFolder reads them from the mode.
  node->mode = (node->mode & S_IFMT) | (mode & 07777);
  return 0;
}

int ChangeOwner(const char* path, uid_t, gid_t, fuse_file_info* fi) {
  // A change of owner is accepted but not stored; GetAttr reports the user and group of this
  // process.
  std::lock_guard lock(mutex);
  return Target(path, fi) ? 0 : -ENOENT;
}

int SetTimes(const char* path, const timespec times[2], fuse_file_info* fi) {
  std::lock_guard lock(mutex);
  TNodeRef node = Target(path, fi);
  if (!node) return -ENOENT;
  // Only the modification time, times[1], is used, as GetAttr reports it for all three times.
  if (times[1].tv_nsec == UTIME_NOW)
    node->mtime = Now();
  else if (times[1].tv_nsec != UTIME_OMIT)
    node->mtime = times[1];
  return 0;
}

int FlushFile(const char* path, int, fuse_file_info* fi) {
  std::lock_guard lock(mutex);
  TNodeRef node = Target(path, fi);
  if (!node) return -ENOENT;
  node->durable_data = node->data;
  return 0;
}

// Copies one level of names, not what lies below: a child's bytes and a subfolder's own entries
// need their own flush.
int FlushFolder(const char* path, int, fuse_file_info*) {
  std::lock_guard lock(mutex);
  TNodeRef node = Lookup(path);
  if (!node) return -ENOENT;
  node->durable_entries = node->entries;
  return 0;
}

int StatFs(const char*, struct statvfs* st) {
  *st = {};
  st->f_bsize = st->f_frsize = 4096;
  st->f_blocks = st->f_bfree = st->f_bavail = 1 << 22;  // 16 GiB
  st->f_files = st->f_ffree = st->f_favail = 1 << 20;
  st->f_namemax = 255;
  return 0;
}

void* Init(fuse_conn_info*, fuse_config* config) {
  // Every answer is the node's own: nothing cached by the kernel outlives a cut.
  config->entry_timeout = config->attr_timeout = config->negative_timeout = 0;
  config->use_ino = 1;
  return nullptr;
}

// Signals are taken by one thread, under the same lock as every operation,
// so that the tree written is one the operations left whole.
void WaitForShutdown(sigset_t signals) {
  int signal = 0;
  sigwait(&signals, &signal);
  // Never released: _exit ends the process with the lock held, so no operation can change the tree
  // or answer once writing has begun.
  std::lock_guard lock(mutex);
  WriteBacking(signal == SIGUSR2);
  std::fflush(nullptr);
  _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s BACKING MOUNTPOINT\n", argv[0]);
    return 2;
  }
  backing = fs::absolute(argv[1]);
  std::map<std::pair<dev_t, ino_t>, TNodeRef> seen;
  root = Load(backing, seen);
  if (!root || !root->IsFolder()) {
    std::fprintf(stderr, "%s: not a folder\n", argv[1]);
    return 2;
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGUSR1);
  sigaddset(&signals, SIGUSR2);
  // Blocked before any thread starts, because new threads inherit the mask. Otherwise a signal
  // could end the process instead of waiting for sigwait.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread(WaitForShutdown, signals).detach();

  fuse_operations operations{};
  operations.getattr = GetAttr;
  operations.readdir = ReadDir;
  operations.mkdir = MakeFolder;
  operations.create = Create;
  operations.open = Open;
  operations.release = Release;
  operations.read = Read;
  operations.write = WriteData;
  operations.truncate = Truncate;
  operations.unlink = Unlink;
  operations.rmdir = RemoveFolder;
  operations.rename = Rename;
  operations.link = Link;
  operations.chmod = ChangeMode;
  operations.chown = ChangeOwner;
  operations.utimens = SetTimes;
  operations.fsync = FlushFile;
  operations.fsyncdir = FlushFolder;
  operations.statfs = StatFs;
  operations.init = Init;
  // "-f" keeps the process in the foreground; going to the background forks, and the waiting
  // thread would not exist in the child. "-s" serves requests one at a time.
  char* fuse_argv[] = {argv[0], argv[2], const_cast<char*>("-f"), const_cast<char*>("-s"), nullptr};
  return fuse_main(4, fuse_argv, &operations, nullptr);
}
