// The key manager over three sample keys, listed without touching the key
// rings of the profile the program runs in.
#include <QTableView>

#include "catalogue.h"
#include "operations/key_listing.h"
#include "ui/key_manager.h"

namespace {

struct SampleKey {
  const char* name;
  const char* email;
  uint8_t seed;  // fills the key ID and the key bytes
  uint16_t year, month, day, hour, minute;
  bool withPrivate;
};

void Fill(CPublicKey& record, const SampleKey& sample) {
  uint8_t id[CAsymmKey::kKeyIdSize];
  for (unsigned i = 0; i < sizeof id; ++i) id[i] = uint8_t(sample.seed * 7 + i * 13);
  record.SetKeyID(id);
  record.SetUserName(sample.name);
  record.SetEmail(sample.email);
  SYSTEMTIME when{};
  when.wYear = sample.year;
  when.wMonth = sample.month;
  when.wDay = sample.day;
  when.wHour = sample.hour;
  when.wMinute = sample.minute;
  record.SetCreationTime(when);
  record.SetKeySize(2048);
  std::vector<uint8_t> bytes(294);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(sample.seed + i * 31);
  record.SetKey(bytes.data(), uint32_t(bytes.size()));
}

qm::shots::Register keys("key-manager", [] {
  const SampleKey samples[] = {
      {"Ann Example", "ann@example.org", 1, 2026, 3, 14, 9, 26, true},
      {"Bo Sample", "bo.sample@example.net", 2, 2025, 11, 2, 17, 40, false},
      {"Carla Mendes-Oyelaran", "carla@mendes.example", 3, 2024, 6, 30, 8, 5, false},
  };
  qm::ops::KeyListing listing;
  // The samples stand in for both rings; the private half is only counted.
  listing.publicRing.heap = std::make_unique<QMHeap>();
  listing.publicRing.mailed = std::vector<CPublicKey>(std::size(samples));
  for (size_t i = 0; i < std::size(samples); ++i) {
    CPublicKey& record = listing.publicRing.mailed[i];
    record.SetHeap(listing.publicRing.heap.get());
    Fill(record, samples[i]);
    listing.publicRing.records.push_back(&record);
    listing.keys.push_back({&record, samples[i].withPrivate ? &record : nullptr, qm::ops::KeyFingerprint(record)});
  }
  auto* window = new qm::ui::KeyManagerWindow;
  window->Show(std::move(listing), qm::ops::Outcome());
  window->View()->selectRow(0);
  return window;
});

}  // namespace
