#include "engine/format/entry_chunk_zlib.h"

namespace qm::engine {

PieceDeflater::~PieceDeflater() {
  if (m_ready) deflateEnd(&m_stream);
}

bool PieceDeflater::Pack(const uint8_t* data, uint32_t length, uint8_t* out, uint32_t room,
                         uint32_t* packed) {
  if (!m_ready) m_ready = deflateInit(&m_stream, Z_DEFAULT_COMPRESSION) == Z_OK;
  if (!m_ready || deflateReset(&m_stream) != Z_OK) return false;
  m_stream.next_in = const_cast<Bytef*>(data);
  m_stream.avail_in = length;
  m_stream.next_out = out;
  m_stream.avail_out = room;
  if (deflate(&m_stream, Z_FINISH) != Z_STREAM_END) return false;
  *packed = uint32_t(m_stream.total_out);
  return true;
}

PieceInflater::~PieceInflater() {
  if (m_ready) inflateEnd(&m_stream);
}

bool PieceInflater::Unpack(const uint8_t* data, uint32_t length, uint8_t* out, uint32_t room,
                           uint32_t* unpacked) {
  if (!m_ready) m_ready = inflateInit(&m_stream) == Z_OK;
  if (!m_ready || inflateReset(&m_stream) != Z_OK) return false;
  m_stream.next_in = const_cast<Bytef*>(data);
  m_stream.avail_in = length;
  m_stream.next_out = out;
  m_stream.avail_out = room;
  // With all input and all room given at once, anything short of the
  // stream's end is a damaged piece.
  if (inflate(&m_stream, Z_FINISH) != Z_STREAM_END) return false;
  *unpacked = uint32_t(m_stream.total_out);
  return true;
}

}  // namespace qm::engine
