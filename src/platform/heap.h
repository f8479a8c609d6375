#pragma once
// A caller-owned arena: key records and everything they own are allocated
// from it, and destroying it releases them all at once without running any
// destructor. Blocks are zero-filled when handed out and wiped when given
// back or when the arena goes, since they may hold key material.
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "platform/api.h"

struct QM_API QMHeap {
 public:
  QMHeap() = default;
  ~QMHeap();
  QMHeap(const QMHeap&) = delete;
  QMHeap& operator=(const QMHeap&) = delete;

  // A zero-filled block of `size` bytes (at least one), aligned for any
  // object; null when memory is exhausted.
  void* Allocate(size_t size);
  // Gives a block of this arena back; null is ignored.
  void Free(void* block);

  size_t BlockCount() const;
  size_t BytesInUse() const;
  // How many blocks were ever handed out, so a caller can tell a reused
  // block from a new one.
  uint64_t AllocationsMade() const;

 private:
  struct Header;
  void Unlink(Header* header);

  mutable std::mutex m_lock;
  Header* m_first = nullptr;
  size_t m_blocks = 0;
  size_t m_bytes = 0;
  uint64_t m_made = 0;
};

extern "C" {

// The arena as a handle for callers that address the library by function:
// create, allocate zero-filled, free one block, destroy with all its blocks.
QM_API QMHeap* QMHeapCreate(void);
void* QMHeapAlloc(QMHeap* heap, size_t size);
void QMHeapFree(QMHeap* heap, void* block);
QM_API void QMHeapDestroy(QMHeap* heap);

}  // extern "C"
