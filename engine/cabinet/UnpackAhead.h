#pragma once
#include <mspack.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/cabinet/MspackSystem.h"

// Unpacks a cabinet's entries one after another on a thread of its own, a
// bounded way ahead of the thread that writes them out, so that decompressing
// and the file system's work overlap. The entries come out in the order
// given, each as pieces of its bytes, the last of which marks its end.
class TUnpackAhead {
 public:
  struct Piece {
    const char* data = nullptr;
    size_t size = 0;
    bool end = false;    // the last piece of its entry
    bool whole = false;  // with `end`: the entry unpacked without an error
  };

  // `cabd` and `sys` belong to the unpacking thread until this is destroyed.
  TUnpackAhead(mscab_decompressor* cabd, MspackSystem& sys, std::vector<mscabd_file*> entries);
  ~TUnpackAhead();  // stops the unpacking and waits for its thread
  TUnpackAhead(const TUnpackAhead&) = delete;
  TUnpackAhead& operator=(const TUnpackAhead&) = delete;

  // The next piece, valid until the next call. Nothing follows the end of
  // an entry that did not unpack whole.
  Piece Next();

 private:
  struct Segment {
    size_t from, size;
    bool end, whole;
  };
  struct Block {
    std::vector<char> bytes;
    std::vector<Segment> segments;
  };
  class Output;

  void Run();
  bool Append(const char* data, size_t size);  // false once stopped
  void EndEntry(bool whole);
  bool Hand();  // hands the block being filled over; false once stopped
  void Finish();

  mscab_decompressor* cabd_;
  MspackSystem& sys_;
  std::vector<mscabd_file*> entries_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Block> ready_;   // handed over, oldest first
  std::vector<Block> spare_;  // read, for the unpacking to fill again
  bool finished_ = false;     // the unpacking thread hands over nothing more
  bool stopped_ = false;      // the reader wants nothing more

  Block filling_;            // the unpacking thread's
  Block reading_;            // the reader's
  size_t next_segment_ = 0;  // in reading_
  std::thread thread_;
};
