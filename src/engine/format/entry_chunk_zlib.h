#pragma once
// The zlib streams of the chunk loops, one per thread and reset for every
// piece. Each piece stays a complete zlib stream at the default level, byte
// for byte what a one-shot compress() makes and uncompress() accepts, but
// the stream's state (some 270 KiB for deflate) is allocated once per thread
// instead of once per 64 KiB piece, on first use.
#include <zlib.h>

#include <cstdint>

namespace qm::engine {

class PieceDeflater {
 public:
  PieceDeflater() = default;
  ~PieceDeflater();
  PieceDeflater(const PieceDeflater&) = delete;
  PieceDeflater& operator=(const PieceDeflater&) = delete;

  // Compresses `length` bytes into at most `room` bytes at `out`. False when
  // the stream could not be set up or the result does not fit.
  bool Pack(const uint8_t* data, uint32_t length, uint8_t* out, uint32_t room, uint32_t* packed);

 private:
  z_stream m_stream{};
  bool m_ready = false;
};

class PieceInflater {
 public:
  PieceInflater() = default;
  ~PieceInflater();
  PieceInflater(const PieceInflater&) = delete;
  PieceInflater& operator=(const PieceInflater&) = delete;

  // Inflates one whole zlib stream from `length` bytes into at most `room`
  // bytes at `out`; bytes after the stream's end are ignored. False for a
  // stream that is damaged, cut short or larger than `room`.
  bool Unpack(const uint8_t* data, uint32_t length, uint8_t* out, uint32_t room, uint32_t* unpacked);

 private:
  z_stream m_stream{};
  bool m_ready = false;
};

}  // namespace qm::engine
