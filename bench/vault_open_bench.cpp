// How long opening a vault takes: the whole activation (index open, rebuild,
// watcher start, install, settings, event) for a fresh index (cold) and for
// an index that is already up to date (warm), against the rebuild alone.
//
//   bench_vault_open [--quick]     20,000 notes, or 2,000 with --quick
//
// Prints "BENCH <name> <value> <unit>" and "RATIO <name> <value>" lines.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "commands/vault_activation.h"
#include "index/index.h"
#include "state/app_state.h"

namespace fs = std::filesystem;
using namespace corvelle;

namespace {

class NullEvents : public EventSink {
 public:
  Status emit(std::string_view, const Json&) override { return {}; }
};

// Notes of about 1.5 KiB, ten to a folder (2,000 folders for 20,000 notes,
// in areas of 20), each with front matter, tags, headings and twelve
// wikilinks to other notes.
void generate(const fs::path& root, int notes) {
  const int per_folder = 10;
  for (int i = 0; i < notes; ++i) {
    int folder = i / per_folder;
    fs::path dir = root / ("Area " + std::to_string(folder / 20)) / ("Topic " + std::to_string(folder));
    if (i % per_folder == 0) fs::create_directories(dir);
    std::string text = "---\ntitle: Note " + std::to_string(i) + "\ntags: [bench, t" + std::to_string(i % 50) +
                       "]\n---\n# Note " + std::to_string(i) + "\n\n";
    for (int p = 0; p < 6; ++p) {
      text += "## Section " + std::to_string(p) + "\n\nSome prose about item " + std::to_string(i * 7 + p) +
              " with words like vault, index, search and graph, and a #tag" + std::to_string(p) + ".\n";
      text += "See [[Note " + std::to_string((i * 31 + p * 17) % notes) + "]] and [[Note " +
              std::to_string((i + p + 1) % notes) + "|alias]].\n\n";
    }
    std::ofstream(dir / ("Note " + std::to_string(i) + ".md")) << text;
  }
}

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double rebuild_ms(const fs::path& root) {
  auto start = std::chrono::steady_clock::now();
  auto index = open_index(root);
  if (!index || !rebuild(*index, root)) {
    std::fprintf(stderr, "rebuild failed: %s\n", index ? "rebuild" : index.error().c_str());
    std::exit(1);
  }
  return ms_since(start);
}

// One opening as at start-up, with no vault open before it; the vault is
// closed again outside the timing.
double open_ms(AppHandle& app, const fs::path& root) {
  AppState state;
  auto start = std::chrono::steady_clock::now();
  auto opened = activate_vault(app, state, root);
  double ms = ms_since(start);
  if (!opened) {
    std::fprintf(stderr, "open failed: %s\n", opened.error().c_str());
    std::exit(1);
  }
  state.vault = VaultSession{};
  return ms;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  const int notes = quick ? 2000 : 20000;
  const int rounds = 3;

  std::string tmpl = (fs::temp_directory_path() / "vault-open-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 1;
  const fs::path work = tmpl;
  setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);  // never the user's settings

  const fs::path for_rebuild = work / "rebuild-only", for_open = work / "opened";
  generate(for_rebuild, notes);
  fs::copy(for_rebuild, for_open, fs::copy_options::recursive);

  NullEvents events;
  AppHandle app;
  app.events = &events;
  // Each round measures both ways on a fresh index (cold), then again on the
  // index just made (warm); medians over the rounds. Dirty pages are flushed
  // first so that one measurement does not pay for another's writes.
  std::vector<double> rebuild_cold, open_cold, rebuild_warm, open_warm;
  for (int r = 0; r < rounds; ++r) {
    fs::remove_all(for_rebuild / ".context");
    fs::remove_all(for_open / ".context");
    ::sync();
    rebuild_cold.push_back(rebuild_ms(for_rebuild));
    ::sync();
    open_cold.push_back(open_ms(app, for_open));
    ::sync();
    rebuild_warm.push_back(rebuild_ms(for_rebuild));
    ::sync();
    open_warm.push_back(open_ms(app, for_open));
  }

  std::printf("BENCH vault_notes %d notes\n", notes);
  std::printf("BENCH rebuild_cold_ms %.1f ms\n", median(rebuild_cold));
  std::printf("BENCH open_vault_cold_ms %.1f ms\n", median(open_cold));
  std::printf("BENCH rebuild_warm_ms %.1f ms\n", median(rebuild_warm));
  std::printf("BENCH open_vault_warm_ms %.1f ms\n", median(open_warm));
  std::printf("RATIO open_vs_rebuild %.3f\n", median(open_cold) / median(rebuild_cold));
  std::printf("RATIO open_vs_rebuild_warm %.3f\n", median(open_warm) / median(rebuild_warm));
  std::fflush(stdout);

  fs::remove_all(work);
  return 0;
}
