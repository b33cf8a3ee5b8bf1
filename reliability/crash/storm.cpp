#include "storm.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "core_client.h"
#include "dispatch/encode.h"
#include "layout.h"
#include "util/atomic_file.h"
#include "util/sha256.h"
#include "versioned.h"

namespace corvelle::crash {
namespace fs = std::filesystem;

namespace {

// One write() per line: a pipe takes it whole or not at all, even from
// several threads at once and even when the process dies.
void report(int fd, std::string line) {
  if (line.size() > 2000) line.resize(2000);
  for (char& c : line) {
    if (c == '\n') c = ' ';
  }
  line += '\n';
  ssize_t n;
  do {
    n = ::write(fd, line.data(), line.size());
  } while (n < 0 && errno == EINTR);
}

struct Storm {
  CoreClient core;
  fs::path vault;
  int fd = -1;
  uint64_t epoch = 0;
  Plan plan;

  // Runs one state-changing command on `object`; false when it failed.
  bool step(const std::string& object, const std::string& next_state, const std::string& command, Json args) {
    args["expectedEpoch"] = epoch;
    report(fd, "B " + object + " " + next_state);
    Reply r = core.call(command, std::move(args));
    report(fd, r.ok ? "A " + object : "F " + object + " " + command + ": " + r.error());
    return r.ok;
  }

  // Notes and attachments owned by one thread: each object's commands run in
  // order, so its state after a kill is the last acknowledged or the next.
  void files(int worker, int workers, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<std::string> owned;
    for (int i = worker; i < kNotes; i += workers) owned.push_back(note_object(i));
    for (int i = worker; i < kAttachments; i += workers) owned.push_back(attachment_object(i));
    for (;;) {
      const std::string& object = owned[rng() % owned.size()];
      std::string& state = plan.at(object);
      int i = std::stoi(object.substr(1));
      bool ok;
      if (object[0] == 'n') {
        int loc = 0;
        int64_t gen = -1;
        if (state != "-") {
          loc = state[0] - '0';
          gen = std::stoll(state.substr(2));
        }
        if (gen >= 0 && rng() % 10 < 3) {
          std::string next = std::to_string(1 - loc) + ":" + std::to_string(gen);
          ok = step(object, next, "rename_path", {{"from", note_path(i, loc)}, {"to", note_path(i, 1 - loc)}});
          state = next;
        } else {
          std::string content = versioned({object, gen + 1}, random_note_body(rng, kNotes));
          std::string next = std::to_string(loc) + ":" + std::to_string(gen + 1);
          ok = step(object, next, "write_note", {{"path", note_path(i, loc)}, {"content", content}});
          state = next;
        }
      } else {
        int64_t gen = state == "-" ? -1 : std::stoll(state);
        std::string bytes = versioned({object, gen + 1}, random_bytes(rng, 65536));
        state = std::to_string(gen + 1);
        ok = step(object, state, "write_binary_file", {{"relPath", attachment_path(i)}, {"bytes", byte_array(bytes)}});
      }
      if (!ok) return;  // the parent counts the failure; the object's state is no longer known
    }
  }

  // The vault settings file and the application settings file.
  void settings(uint64_t seed) {
    std::mt19937_64 rng(seed);
    int64_t vc = plan.at("vc") == "-" ? -1 : std::stoll(plan.at("vc"));
    std::string st = plan.at("st");
    int64_t server = std::stoll(st.substr(0, st.find(':')));
    int64_t root = std::stoll(st.substr(st.find(':') + 1));
    for (;;) {
      bool ok;
      unsigned pick = rng() % 10;
      if (pick < 5) {
        ++vc;
        std::string body(random_size(rng, 2000, 200000), 'x');
        for (char& c : body) c = static_cast<char>('a' + rng() % 26);
        Json config = {{"gen", vc}, {"checkpoint", body}, {"sha", sha256_hex(body)}};
        ok = step("vc", std::to_string(vc), "set_vault_config", {{"content", config.dump(2)}});
      } else if (pick < 9) {
        ++server;
        std::string pad(random_size(rng, 200, 20000), 'x');
        for (char& c : pad) c = static_cast<char>('a' + rng() % 26);
        std::string url = "https://s" + std::to_string(server) + ".example.test/" + pad + "?h=" + sha256_hex(pad);
        ok = step("st", std::to_string(server) + ":" + std::to_string(root), "set_server_url", {{"url", url}});
      } else {
        ++root;
        fs::path folder = vault.parent_path() / "roots" / ("r" + std::to_string(root));
        ok = step("st", std::to_string(server) + ":" + std::to_string(root), "set_vaults_root",
                  {{"path", folder.string()}});
      }
      if (!ok) return;
    }
  }

  // Document appends the way the editor makes them: sent without waiting,
  // answered in order by the vault's document queue; now and then a
  // snapshot over everything appended so far, which drops the log.
  void documents(uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<int64_t> next(kDocs);
    for (int d = 0; d < kDocs; ++d) next[d] = std::stoll(plan.at(doc_object(d)));
    std::mutex m;
    std::condition_variable cv;
    int in_flight = 0;
    std::atomic<bool> failed{false};
    while (!failed) {
      {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return in_flight < 16; });
        ++in_flight;
      }
      int d = static_cast<int>(rng() % kDocs);
      const std::string doc = doc_object(d);
      std::string line;
      std::string command;
      Json args = {{"docId", doc_id(d)}, {"expectedEpoch", epoch}};
      if (next[d] > 0 && rng() % 30 == 0) {
        int64_t upto = next[d] - 1;
        command = "save_yjs_snapshot";
        args["snapshot"] = byte_array(versioned({"s" + doc, upto}, random_bytes(rng, 4096)));
        args["stateVector"] = byte_array(std::to_string(upto));
        line = "S " + doc + " " + std::to_string(upto);
      } else {
        int64_t seq = next[d]++;
        command = "append_yjs_update";
        args["update"] = byte_array(versioned({doc, seq}, random_bytes(rng, 2048)));
        line = "Y " + doc + " " + std::to_string(seq);
      }
      core.send(command, std::move(args), [&, line, doc, command](bool ok, Json value) {
        if (ok) {
          report(fd, line);
        } else {
          report(fd, "F " + doc + " " + command + ": " + (value.is_string() ? value.get<std::string>() : ""));
          failed = true;
        }
        std::lock_guard lock(m);
        --in_flight;
        cv.notify_all();
      });
    }
    // Keeps the captured locals alive for answers still on their way.
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return in_flight == 0; });
  }
};

}  // namespace

int run_storm(const fs::path& vault, const fs::path& plan_file, int report_fd, uint64_t seed) {
  auto plan_bytes = read_file_bytes(plan_file);
  if (!plan_bytes) {
    report(report_fd, "E cannot read the plan: " + plan_bytes.error());
    return 3;
  }
  auto storm = std::make_unique<Storm>();
  storm->vault = vault;
  storm->fd = report_fd;
  storm->plan = parse_plan(*plan_bytes);
  Reply opened = storm->core.call("open_vault", {{"path", vault.string()}});
  if (!opened.ok) {
    report(report_fd, "E open_vault: " + opened.error());
    return 3;
  }
  storm->epoch = opened.value["epoch"].get<uint64_t>();
  report(report_fd, "R");

  // A child the parent somehow never kills still ends.
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::seconds(60));
    std::_Exit(5);
  }).detach();

  std::mt19937_64 seeds(seed);
  constexpr int kFileWorkers = 4;
  std::vector<std::thread> threads;
  for (int w = 0; w < kFileWorkers; ++w) {
    threads.emplace_back([&storm, w, s = seeds()] { storm->files(w, kFileWorkers, s); });
  }
  threads.emplace_back([&storm, s = seeds()] { storm->settings(s); });
  threads.emplace_back([&storm, s = seeds()] { storm->documents(s); });
  for (auto& t : threads) t.join();
  // Only a failed command ends a worker; the parent has its report.
  report(report_fd, "E every worker stopped");
  std::_Exit(4);
}

}  // namespace corvelle::crash
