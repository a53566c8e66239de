#include "engine/cabinet/MspackSystem.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// What libmspack holds as an open file: an input descriptor or the output.
struct Handle {
  int fd = -1;
  MspackOutput* output = nullptr;
  int* input_errno = nullptr;
};

Handle* AsHandle(mspack_file* file) { return reinterpret_cast<Handle*>(file); }

void Message(mspack_file*, const char*, ...) {}
void* Alloc(mspack_system*, size_t bytes) { return std::malloc(bytes); }
void Free(void* block) { std::free(block); }
void Copy(void* src, void* dest, size_t bytes) { std::memcpy(dest, src, bytes); }

}  // namespace

MspackSystem::MspackSystem() {
  glue_.sys =
      mspack_system{&Open, &Close, &Read, &Write, &Seek, &Tell, &Message, &Alloc, &Free, &Copy, nullptr};
  glue_.owner = this;
  int check = MSPACK_ERR_OK;
  MSPACK_SYS_SELFTEST(check);
  usable_ = check == MSPACK_ERR_OK;
}

mspack_file* MspackSystem::Open(mspack_system* self, const char* name, int mode) {
  auto* owner = reinterpret_cast<Glue*>(self)->owner;
  auto* handle = new Handle;
  if (mode == MSPACK_SYS_OPEN_READ) {
    handle->fd = open(name, O_RDONLY | O_CLOEXEC);
    handle->input_errno = &owner->input_errno_;
    if (handle->fd < 0) owner->input_errno_ = errno;
  } else if (mode == MSPACK_SYS_OPEN_WRITE) {
    handle->output = owner->output_;
  }
  if (handle->fd < 0 && !handle->output) {
    delete handle;
    return nullptr;
  }
  return reinterpret_cast<mspack_file*>(handle);
}

void MspackSystem::Close(mspack_file* file) {
  auto* handle = AsHandle(file);
  if (!handle) return;
  if (handle->fd >= 0) close(handle->fd);
  delete handle;
}

int MspackSystem::Read(mspack_file* file, void* buffer, int bytes) {
  auto* handle = AsHandle(file);
  if (!handle || handle->fd < 0 || bytes < 0) return -1;
  auto* p = static_cast<char*>(buffer);
  int total = 0;
  while (total < bytes) {
    ssize_t n = read(handle->fd, p + total, size_t(bytes - total));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *handle->input_errno = errno;
      return -1;
    }
    if (n == 0) break;
    total += int(n);
  }
  return total;
}

int MspackSystem::Write(mspack_file* file, void* buffer, int bytes) {
  auto* handle = AsHandle(file);
  if (!handle || !handle->output || bytes < 0) return -1;
  return handle->output->Write(buffer, size_t(bytes)) ? bytes : -1;
}

int MspackSystem::Seek(mspack_file* file, off_t offset, int mode) {
  auto* handle = AsHandle(file);
  if (!handle || handle->fd < 0) return -1;
  int whence = mode == MSPACK_SYS_SEEK_START ? SEEK_SET : mode == MSPACK_SYS_SEEK_CUR ? SEEK_CUR : SEEK_END;
  if (lseek(handle->fd, offset, whence) < 0) {
    *handle->input_errno = errno;
    return -1;
  }
  return 0;
}

off_t MspackSystem::Tell(mspack_file* file) {
  auto* handle = AsHandle(file);
  return handle && handle->fd >= 0 ? lseek(handle->fd, 0, SEEK_CUR) : -1;
}

bool BoundedOutput::Write(const void* data, size_t size) {
  if (size > limit_ - written_) {
    error_ = std::make_error_code(std::errc::bad_message);
    return false;
  }
  if (!inner_.Write(data, size)) {
    error_ = inner_.error();
    return false;
  }
  written_ += size;
  return true;
}

bool AtomicFileOutput::Write(const void* data, size_t size) {
  try {
    file_.Write(data, size);
    return true;
  } catch (const std::system_error& e) {
    error_ = e.code();
    return false;
  }
}
