// The registry text from outside (the settings file and the file-type
// registry are read from it): a document that parses is written out as
// text that parses to the same document, which writes out the same again.
#include "fuzz_support.h"
#include "platform/registry_format.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qmfuzz::Setup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using qm::platform::RegDocument;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  RegDocument doc("HKEY_CURRENT_USER");
  std::string error;
  if (!qm::platform::ParseRegText(text, &doc, &error)) {
    if (error.rfind("line ", 0) != 0) qmfuzz::Fail("a refusal without its line: " + error);
    return 0;
  }
  const std::string written = qm::platform::FormatRegText(doc);
  RegDocument again("HKEY_CURRENT_USER");
  if (!qm::platform::ParseRegText(written, &again, &error)) qmfuzz::Fail("written text does not parse: " + error);
  if (qm::platform::FormatRegText(again) != written) qmfuzz::Fail("written text does not read back the same");
  return 0;
}
