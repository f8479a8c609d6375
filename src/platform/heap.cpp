/*
 * Implements QMHeap as a mutex-guarded doubly linked list of calloc'd blocks, each behind a Header
 * that records its size. Allocate pushes a block onto the front of the list, and Free unlinks one
 * block and wipes it. The destructor wipes and frees whatever is still linked. The extern "C"
 * functions forward to these methods and accept a null heap.
 */
#include "platform/heap.h"

#include <cstdlib>
#include <new>

#include <crypto++/misc.h>

// Each block is preceded by its header; the headers form a doubly linked
// list so that one block can be released alone and all of them together.
// Its alignment keeps the block after it aligned for any object.
struct alignas(std::max_align_t) QMHeap::Header {
  Header* prev;
  Header* next;
  size_t size;
};

QMHeap::~QMHeap() {
  Header* header = m_first;
  while (header) {
    Header* next = header->next;
    // No lock is taken here: destruction must not overlap any other call on the arena.
    CryptoPP::SecureWipeBuffer(reinterpret_cast<uint8_t*>(header + 1), header->size);
    std::free(header);
    header = next;
  }
}

void* QMHeap::Allocate(size_t size) {
  if (size == 0) size = 1;
  // Keeps sizeof(Header) + size from wrapping round to a small request.
  if (size > SIZE_MAX - sizeof(Header)) return nullptr;
  auto* header = static_cast<Header*>(std::calloc(1, sizeof(Header) + size));
  if (!header) return nullptr;
  header->size = size;
  // calloc runs outside the lock; only the list and the counters are shared.
  std::lock_guard<std::mutex> guard(m_lock);
  header->prev = nullptr;
  header->next = m_first;
  if (m_first) m_first->prev = header;
  m_first = header;
  ++m_blocks;
  m_bytes += size;
  ++m_made;
  return header + 1;
}

void QMHeap::Free(void* block) {
  if (!block) return;
  // `block` must be one that Allocate of this same arena returned, since its Header is found just
  // before it.
  Header* header = static_cast<Header*>(block) - 1;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    Unlink(header);
  }
  // The block is already unlinked, so no other call can reach it; wiping and freeing therefore
  // happen after the lock is released.
  CryptoPP::SecureWipeBuffer(static_cast<uint8_t*>(block), header->size);
  std::free(header);
}

// The caller holds m_lock. A header without prev is the list head, so m_first moves on to its
// successor.
void QMHeap::Unlink(Header* header) {
  if (header->prev)
    header->prev->next = header->next;
  else
    m_first = header->next;
  if (header->next) header->next->prev = header->prev;
  --m_blocks;
  m_bytes -= header->size;
}

size_t QMHeap::BlockCount() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_blocks;
}

size_t QMHeap::BytesInUse() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_bytes;
}

uint64_t QMHeap::AllocationsMade() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_made;
}

extern "C" QMHeap* QMHeapCreate(void) { return new (std::nothrow) QMHeap(); }

extern "C" void* QMHeapAlloc(QMHeap* heap, size_t size) { return heap ? heap->Allocate(size) : nullptr; }

extern "C" void QMHeapFree(QMHeap* heap, void* block) {
  if (heap) heap->Free(block);
}

extern "C" void QMHeapDestroy(QMHeap* heap) { delete heap; }
