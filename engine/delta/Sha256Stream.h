#pragma once
#include <cstddef>
#include <memory>
#include <string>

struct evp_md_ctx_st;

// A SHA-256 digest taken piece by piece, for files too large to hold.
class TSha256Stream {
 public:
  TSha256Stream();
  ~TSha256Stream();
  TSha256Stream(const TSha256Stream&) = delete;
  TSha256Stream& operator=(const TSha256Stream&) = delete;

  void Add(const void* data, size_t size);
  // The 32 bytes of the digest; the stream is finished then.
  std::string Finish();

 private:
  struct Free {
    void operator()(evp_md_ctx_st* ctx) const;
  };
  std::unique_ptr<evp_md_ctx_st, Free> ctx_;
};
