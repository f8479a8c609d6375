#pragma once
// What the format tests share: a cipher keyed without any processing
// object, entries built from the format's own encoder, and a progress sink
// that counts its pumps and stops when told.
#include <cstdint>
#include <string>

#include "crypto/algorithm.h"
#include "crypto/sym_key.h"
#include "engine/format/entry_format.h"
#include "frame/qm_exception.h"
#include "progress/sink.h"

namespace formattest {

// A cipher configured for `code` and keyed from a password, as a reader
// that found the right password would have it.
class KeyedEngine {
 public:
  explicit KeyedEngine(uint8_t code);
  CAlgorithm& Cipher() { return m_cipher; }
  CSymKey& Key() { return m_key; }

 private:
  CAlgorithm m_cipher;
  CSymKey m_key;
};

// Header values for an entry named `name` over `data` bytes.
qm::engine::EntryHeader Values(KeyedEngine& keyed, const std::string& name, bool keyBased, uint32_t dataSize);

// One whole entry: the encoded header, `data` as its chunk area (the walk
// never decrypts it) and the Adler-32 of both.
std::string Entry(KeyedEngine& keyed, const std::string& name, const std::string& data, bool keyBased = false);

std::string RandomBytes(size_t size, uint32_t seed);

// Pumps answer "go on" `goOn` times, then "stop"; a negative count never stops.
class StopAfter final : public qm::progress::Sink {
 public:
  explicit StopAfter(int goOn) : m_goOn(goOn) {}
  void SetRange(uint64_t) override {}
  void Step(uint64_t) override {}
  void ShowLabel(const std::string&) override {}
  bool Pump() override { return ++m_pumps <= m_goOn || m_goOn < 0; }
  int Pumps() const { return m_pumps; }

 private:
  int m_goOn;
  int m_pumps = 0;
};

// The code of a thrown CQMException, -1 when nothing was thrown.
template <typename F>
int CodeOf(F&& work) {
  try {
    work();
  } catch (CQMException* failure) {
    const int code = failure->Code();
    failure->Delete();
    return code;
  }
  return -1;
}

}  // namespace formattest
