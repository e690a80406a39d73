// Saves per second of a 10 KiB document replaced whole: the base writer, and a library
// document's save (DocumentFile: its check of the file in place, then the write). Each runs in a
// folder on a memory file system (/dev/shm, where syncing to disk costs nothing) and in one on
// disk (/tmp here), so the cost of the sync shows apart from the rest of the path.
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "base/files.h"
#include "base/whole_file.h"
#include "core/common/document_file.h"

namespace {

constexpr std::size_t kDocumentSize = 10 * 1024;

const char* const kFolders[] = {"/dev/shm", "/tmp"};

// A folder of its own under `parent`, removed with what is in it at the end.
class Folder {
 public:
  explicit Folder(const std::string& parent) {
    std::string tmpl = parent + "/atomic-write.XXXXXX";
    if (::mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
  }
  ~Folder() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string document() { return std::string(kDocumentSize, 'd'); }

void BM_WholeFile(benchmark::State& state) {
  const Folder folder(kFolders[state.range(0)]);
  state.SetLabel(kFolders[state.range(0)]);
  const std::string path = folder.path() + "/doc.json";
  const std::string bytes = document();
  for (auto _ : state) {
    if (!ovix::files::write_whole(path, bytes)) {
      state.SkipWithError("write failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WholeFile)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_DocumentSave(benchmark::State& state) {
  const Folder folder(kFolders[state.range(0)]);
  state.SetLabel(kFolders[state.range(0)]);
  const std::string path = folder.path() + "/doc.json";
  const std::string bytes = document();
  const auto decodes = [](std::string_view text) { return text.size() == kDocumentSize; };
  for (auto _ : state) {
    if (!mox::DocumentFile::save(path, bytes, 0600, decodes, 1e9).ok) {
      state.SkipWithError("save failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DocumentSave)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
