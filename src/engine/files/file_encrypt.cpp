#include "engine/files/file_encrypt.h"

#include "engine/files/crypt_processor.h"
#include "engine/format/entry_format.h"
#include "frame/qm_exception.h"
#include "platform/file.h"
#include "platform/private_file.h"

namespace qm::engine {

namespace {


}  // namespace

std::string TooLargeText(const std::string& path) {
  return "The file\n" + path + "\nis too large: an encrypted file or archive cannot reach 4 GB.";
}

std::string NameTooLongText(const std::string& name) {
  return "The name\n" + name + "\nis longer than " + std::to_string(kMaxNameLength) +
         " bytes and cannot be stored in an encrypted file.";
}

CFileInfo MakeFileInfo(const std::string& path) {
  CFileInfo info;
  if (!DescribeFile(path, info)) ThrowQM(QM_OPEN_FAILED, path);
  return info;
}

void CheckEntryFits(const CCryptProcessor& processor, uint64_t sourceSize, uint64_t entryPosition) {
  const std::string name = processor.EntryName();
  if (name.size() > kMaxNameLength)
    ThrowQM(QM_MESSAGE, NameTooLongText(name));
  // Sizes and offsets are 32-bit; an uncompressed entry's length is known
  // in advance, a compressed one is checked again as it grows.
  const uint64_t pieces = sourceSize / kPieceSize + 1;
  const uint64_t plainBound = sourceSize + pieces * kChunkLengthSize + crypto::kMaxBlockSize;
  const uint64_t end = entryPosition + processor.HeaderSize() + kChecksumSize +
                       (processor.Compress() ? 0 : plainBound);
  if (sourceSize >= kFormatLimit || end > kFormatLimit)
    ThrowQM(QM_MESSAGE, TooLargeText(processor.CurrentFile()->m_fullPath));
}

}  // namespace qm::engine

void CCryptProcessor::EncryptFileTo(const char* source, const char* destination,
                                    const void* material, uint8_t kind, uint8_t code) {
  if (!source || !*source) ThrowQM(QM_OPEN_FAILED);
  if (!destination || !*destination) ThrowQM(QM_OPEN_FAILED);
  SetAlgMode(code == 0 ? 1 : code);
  UseKeyMaterial(material, kind, CCryptProcessor::Salt::Fresh);
  m_compress = false;
  m_nameWithFolder = false;

  CFileInfo info = qm::engine::MakeFileInfo(source);
  m_currentFile = &info;
  struct Forget {
    CCryptProcessor* self;
    ~Forget() { self->m_currentFile = nullptr; }
  } forget{this};
  qm::engine::CheckEntryFits(*this, info.m_fullSize, 0);
  qm::platform::File out =
      qm::platform::File::Open(destination, qm::platform::Access::ReadWrite,
                               qm::platform::Share::None, qm::platform::Disposition::CreateAlways);
  if (!out.IsOpen()) ThrowQM(QM_OPEN_FAILED, destination);
  // Open to no one the source was closed to; a destination that was there
  // keeps its other bits. A destination of another owner's that cannot be
  // narrowed still takes the cipher text, as it always did.
  qm::platform::NarrowMode(out.Fd(), qm::platform::PermissionBits(info.m_fullPath));
  EncryptEntry(out);
}
