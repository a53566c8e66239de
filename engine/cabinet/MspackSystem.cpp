#include "engine/cabinet/MspackSystem.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/FileIO.h"

namespace {

// Memory that is not cleared first: every file extracted gets a buffer of its
// own, and clearing it would cost more than writing a small file.
class Block {
 public:
  void Allocate(size_t size) {
    data_ = std::make_unique_for_overwrite<char[]>(size);
    size_ = size;
  }
  char* data() { return data_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
};

// What libmspack holds as an open file: an input descriptor or the output,
// with its buffer when the system has one.
struct Handle {
  // Output: where the next byte goes and where the buffer ends; equal when
  // there is no buffer or a block failed, so that a one-byte write is one
  // compare and a store.
  char* put = nullptr;
  char* put_end = nullptr;
  int fd = -1;
  MspackOutput* output = nullptr;
  int* input_errno = nullptr;
  Block buffer;               // empty: every call goes straight through
  size_t begin = 0, end = 0;  // input: the bytes read ahead
  off_t at = 0;               // input: where the descriptor is; the buffer ends there
  bool failed = false;        // output: a block could not be written, so nothing more is
};

Handle* AsHandle(mspack_file* file) { return reinterpret_cast<Handle*>(file); }

// Reads until `bytes` or the end of the file; -1 on an error.
long ReadAll(Handle& handle, char* p, size_t bytes) {
  const TByteCount n = ReadFully(handle.fd, p, bytes);
  if (n < 0)
    *handle.input_errno = errno;
  else
    handle.at += n;
  return long(n);
}

long ReadBuffered(Handle& handle, char* p, size_t bytes) {
  size_t total = 0;
  while (total < bytes) {
    if (handle.begin == handle.end) {
      long n = ReadAll(handle, handle.buffer.data(), handle.buffer.size());
      if (n < 0) return -1;
      if (n == 0) break;
      handle.begin = 0;
      handle.end = size_t(n);
    }
    size_t part = std::min(handle.end - handle.begin, bytes - total);
    std::memcpy(p + total, handle.buffer.data() + handle.begin, part);
    handle.begin += part;
    total += part;
  }
  return long(total);
}

bool Flush(Handle& handle) {
  char* data = handle.buffer.data();
  if (handle.put > data && !handle.failed)
    handle.failed = !handle.output->Write(data, size_t(handle.put - data));
  handle.put = data;
  handle.put_end = handle.failed ? data : data + handle.buffer.size();
  return !handle.failed;
}

bool WriteBuffered(Handle& handle, const char* data, size_t bytes) {
  while (bytes > 0 && !handle.failed) {
    if (handle.put == handle.put_end && !Flush(handle)) break;
    size_t part = std::min(bytes, size_t(handle.put_end - handle.put));
    std::memcpy(handle.put, data, part);
    handle.put += part;
    data += part;
    bytes -= part;
  }
  return !handle.failed;
}

[[gnu::noinline]] int WriteBlock(Handle* handle, const char* data, int bytes) {
  if (!handle || !handle->output || bytes < 0) return -1;
  bool ok = handle->buffer.empty() ? handle->output->Write(data, size_t(bytes))
                                   : WriteBuffered(*handle, data, size_t(bytes));
  return ok ? bytes : -1;
}

void Message(mspack_file*, const char*, ...) {}
void* Alloc(mspack_system*, size_t bytes) { return std::malloc(bytes); }
void Free(void* block) { std::free(block); }
void Copy(void* src, void* dest, size_t bytes) { std::memcpy(dest, src, bytes); }

}  // namespace

MspackSystem::MspackSystem(size_t buffer_size) : buffer_size_(buffer_size) {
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
    handle->fd = OpenFileForReading(name).Release();
    handle->input_errno = &owner->input_errno_;
    if (handle->fd < 0) owner->input_errno_ = errno;
  } else if (mode == MSPACK_SYS_OPEN_WRITE) {
    handle->output = owner->output_;
  }
  if (handle->fd < 0 && !handle->output) {
    delete handle;
    return nullptr;
  }
  handle->buffer.Allocate(owner->buffer_size_);
  if (handle->output) {
    handle->put = handle->buffer.data();
    handle->put_end = handle->put + handle->buffer.size();
  }
  return reinterpret_cast<mspack_file*>(handle);
}

void MspackSystem::Close(mspack_file* file) {
  auto* handle = AsHandle(file);
  if (!handle) return;
  if (handle->output) Flush(*handle);  // a failure shows in the output's error()
  if (handle->fd >= 0) close(handle->fd);
  delete handle;
}

int MspackSystem::Read(mspack_file* file, void* buffer, int bytes) {
  auto* handle = AsHandle(file);
  if (!handle || handle->fd < 0 || bytes < 0) return -1;
  auto* p = static_cast<char*>(buffer);
  return int(handle->buffer.empty() ? ReadAll(*handle, p, size_t(bytes))
                                    : ReadBuffered(*handle, p, size_t(bytes)));
}

int MspackSystem::Write(mspack_file* file, void* buffer, int bytes) {
  auto* handle = AsHandle(file);
  // The SZDD decoder writes every byte alone: that case is kept to a store,
  // with everything else out of line.
  if (bytes == 1 && handle && handle->put < handle->put_end) {
    *handle->put++ = *static_cast<const char*>(buffer);
    return 1;
  }
  return WriteBlock(handle, static_cast<const char*>(buffer), bytes);
}

int MspackSystem::Seek(mspack_file* file, off_t offset, int mode) {
  auto* handle = AsHandle(file);
  if (!handle || handle->fd < 0) return -1;
  if (mode == MSPACK_SYS_SEEK_CUR) {
    offset += Tell(file);
    mode = MSPACK_SYS_SEEK_START;
  }
  // libmspack steps back after each name it reads in the cabinet's
  // directory: a seek within the bytes read ahead keeps them.
  const off_t buffered_from = handle->at - off_t(handle->end);
  if (mode == MSPACK_SYS_SEEK_START && offset >= buffered_from && offset <= handle->at) {
    handle->begin = size_t(offset - buffered_from);
    return 0;
  }
  const TFileOffset at =
      SeekFile(handle->fd, offset, mode == MSPACK_SYS_SEEK_START ? TSeekFrom::Start : TSeekFrom::End);
  if (at < 0) {
    *handle->input_errno = errno;
    return -1;
  }
  handle->at = at;
  handle->begin = handle->end = 0;
  return 0;
}

off_t MspackSystem::Tell(mspack_file* file) {
  auto* handle = AsHandle(file);
  if (!handle || handle->fd < 0) return -1;
  return handle->at - off_t(handle->end - handle->begin);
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
