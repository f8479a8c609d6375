#pragma once
// Helpers shared by the key, key-file and processing-object tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "crypto/algorithm.h"
#include "crypto/sym_key.h"
#include "platform/rz_exception.h"

namespace qmtest {

// An engine and a key linked as a processing object links them.
struct KeyedEngine {
  CAlgorithm engine;
  CSymKey key;
  explicit KeyedEngine(unsigned algorithm, unsigned mode = 1) {
    key.SetAlgorithm(&engine);
    engine.SetKey(&key);
    engine.Configure(algorithm, mode);
  }
};

// Runs `operation`, which must throw a helper-library or library exception
// with `code`; returns its message (empty when nothing matching was thrown).
inline std::string ExpectThrowCode(int code, const std::function<void()>& operation) {
  try {
    operation();
  } catch (CException* exception) {
    auto* rz = dynamic_cast<CRZException*>(exception);
    std::string message = exception->Message();
    const int thrown = rz ? rz->Code() : -1;
    exception->Delete();
    EXPECT_EQ(thrown, code) << message;
    return message;
  }
  ADD_FAILURE() << "expected an exception with code " << code;
  return {};
}

inline std::vector<uint8_t> Hex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

inline std::vector<uint8_t> Bytes(const uint8_t* data, size_t size) { return {data, data + size}; }

inline bool AllZero(const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i)
    if (data[i]) return false;
  return true;
}

}  // namespace qmtest
