// A host program built as one outside the tree is: only the installed
// header on its include path, linked against the library alone. It gives
// the progress block a bar, a label and a label dialog made from its own
// calls, runs single-file encryption, adding to an archive and extracting
// it, and prints what
// each window was told, one line per call:
//   <export> <result> ranges=<r1,r2,...> steps=<sum> texts=<t1|t2|...> paths=<id:path|...>
// Arguments: a work folder that exists and is empty.
#include <qmprocs/qmprocs.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Recorder {
  std::vector<uint32_t> ranges;
  uint64_t steps = 0;
  std::vector<std::string> texts;
  std::vector<std::string> paths;
};

void OnRange(void* context, uint32_t total) { static_cast<Recorder*>(context)->ranges.push_back(total); }
void OnStep(void* context, uint32_t amount) { static_cast<Recorder*>(context)->steps += amount; }
void OnText(void* context, const char* text) { static_cast<Recorder*>(context)->texts.push_back(text ? text : "?"); }
void OnPath(void* context, int32_t id, const char* path) {
  static_cast<Recorder*>(context)->paths.push_back(std::to_string(id) + ":" + (path ? path : "?"));
}

std::string Joined(const std::vector<std::string>& items, char separator) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) text += (i ? std::string(1, separator) : "") + items[i];
  return text;
}

void Print(const char* name, int result, const Recorder& r) {
  std::vector<std::string> ranges;
  for (uint32_t range : r.ranges) ranges.push_back(std::to_string(range));
  std::printf("%s %d ranges=%s steps=%llu texts=%s paths=%s\n", name, result, Joined(ranges, ',').c_str(),
              static_cast<unsigned long long>(r.steps), Joined(r.texts, '|').c_str(),
              Joined(r.paths, '|').c_str());
}

bool WriteFile(const std::string& path, size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const std::string bytes(size, 'h');
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string folder = argv[1];
  const std::string source = folder + "/source.bin";
  if (!WriteFile(source, 200000)) return 3;
  const char passphrase[] = "outside host";
  char err[512] = {};

  // Encryption of one file: the bar. Adding to an archive: the bar and a
  // label window.
  Recorder encryptBar, addBar, addLabel;
  const QMWindowCalls encryptCalls{&encryptBar, &OnRange, &OnStep, &OnText, &OnPath, 0};
  const QMWindowCalls addBarCalls{&addBar, &OnRange, &OnStep, &OnText, &OnPath, 0};
  const QMWindowCalls addLabelCalls{&addLabel, &OnRange, &OnStep, &OnText, &OnPath, 0};
  QMProgress encrypt;
  encrypt.bar = QMWindowFromCalls(&encryptCalls);
  int result = QMEncryptFile(source.c_str(), (folder + "/source.qmp").c_str(), passphrase, 0, 2, &encrypt, err,
                             sizeof err);
  Print("QMEncryptFile.bar", result, encryptBar);

  const std::string archive = folder + "/store.qma";
  const CStringArray files{source};
  QMProgress add;
  add.bar = QMWindowFromCalls(&addBarCalls);
  add.label = QMWindowFromCalls(&addLabelCalls);
  result = AFTA(archive.c_str(), folder.c_str(), &files, passphrase, 0, &add, 2, err, sizeof err);
  Print("AFTA.bar", result, addBar);
  Print("AFTA.label", result, addLabel);

  // Extraction: the bar and a control of a label dialog, which takes the
  // place of the label window.
  Recorder extractBar, dialog, unused;
  const QMWindowCalls extractCalls{&extractBar, &OnRange, &OnStep, &OnText, &OnPath, 0};
  const QMWindowCalls dialogCalls{&dialog, &OnRange, &OnStep, &OnText, &OnPath, 0};
  const QMWindowCalls unusedCalls{&unused, &OnRange, &OnStep, &OnText, &OnPath, 0};
  QMProgress extract;
  extract.bar = QMWindowFromCalls(&extractCalls);
  extract.label = QMWindowFromCalls(&unusedCalls);
  extract.labelId = 1039;
  extract.labelDialog = QMWindowFromCalls(&dialogCalls);
  const std::string out = folder + "/out";
  result = DAF(archive.c_str(), out.c_str(), passphrase, 0, &extract);
  Print("DAF.bar", result, extractBar);
  Print("DAF.dialog", result, dialog);
  Print("DAF.label", result, unused);

  for (HWND window : {encrypt.bar, add.bar, add.label, extract.bar, extract.label, extract.labelDialog})
    QMWindowRelease(window);
  return 0;
}
