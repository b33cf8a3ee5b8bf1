#include "commands/vault_activation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <future>

#include "commands/app_config.h"
#include "commands/fs_checks.h"
#include "index/index.h"
#include "watcher/watcher.h"

namespace corvelle {
namespace fs = std::filesystem;

std::unique_lock<std::mutex> lock_activations() {
  static std::mutex mutex;
  return std::unique_lock(mutex);
}

Result<VaultInfo> activate_vault(AppHandle& app, AppState& state, const fs::path& path) {
  auto activation = lock_activations();
  return activate_vault_locked(app, state, path, activation);
}

Result<VaultInfo> activate_vault_locked(AppHandle& app, AppState& state, const fs::path& path,
                                        const std::unique_lock<std::mutex>&) {
  if (!is_folder(path)) return fail("selected path is not a folder");
  if (app.scopes) app.scopes->grant(path);

  auto opened = open_index(path);
  if (!opened) return std::move(opened).take_error();
  auto index = std::make_shared<SharedIndex>(std::move(opened).value());
  // The watch is set up while the index is brought up to date: the folder
  // watches of a large vault take about as long as a rebuild that finds
  // nothing to do. Only the new watch can reach the index yet, and the
  // rebuild holds its lock, so a change the watch reports meanwhile is
  // applied after the rebuild.
  auto watching = std::async(std::launch::async, [&] { return start_watcher(path, index, app); });
  Status built;
  {
    std::lock_guard lock(index->mutex);
    built = rebuild(index->index, path);
  }
  auto watcher = watching.get();
  // Either failure drops the new watch and the new index.
  if (!built) return std::move(built).take_error();
  if (!watcher) return std::move(watcher).take_error();

  std::shared_ptr<WatcherHandle> old_watcher = std::move(watcher).value();
  std::shared_ptr<SharedIndex> old_index = index;
  uint64_t epoch;
  {
    std::lock_guard lock(state.vault_mutex);
    VaultSession& v = state.vault;
    v.watcher.swap(old_watcher);
    v.root = path;
    v.index.swap(old_index);
    epoch = ++v.epoch;
  }
  // The previous watch ends here, outside the vault lock (its threads are
  // joined), and before the new vault is announced, so no event of the old
  // vault can follow "vault-opened". Its index closes with its last share.
  old_watcher.reset();
  old_index.reset();

  VaultInfo info = vault_info_for(path, epoch);
  if (Status recorded = record_opened_vault(info); !recorded) return std::move(recorded).take_error();
  if (app.events) {
    if (Status sent = app.events->emit("vault-opened", to_json(info)); !sent) return std::move(sent).take_error();
  }
  return info;
}

void update_current_link(const fs::path& vaults_root, const fs::path& vault) {
  const fs::path link = vaults_root / "current";
  struct stat st;
  if (::lstat(link.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      std::fprintf(stderr, "[vault] cannot stat `current`: %s\n", last_os_error().c_str());
      return;
    }
  } else if (!S_ISLNK(st.st_mode)) {
    std::fprintf(stderr, "[vault] `current` is not a symlink; leaving it in place\n");
    return;
  } else {
    // The link itself, never its target. A failure shows in the symlink below.
    ::unlink(link.c_str());
  }
  if (::symlink(vault.c_str(), link.c_str()) != 0) {
    std::fprintf(stderr, "[vault] symlink_dir failed: %s\n", last_os_error().c_str());
  }
}

}  // namespace corvelle
