#include "watcher/watcher.h"

#include <thread>

#include "watcher/apply_changes.h"
#include "watcher/batch_channel.h"
#include "watcher/debounce.h"
#include "watcher/notifier.h"
#include "watcher/whole_vault.h"

namespace corvelle {
namespace fs = std::filesystem;

struct WatcherHandle {
  std::unique_ptr<ChangeNotifier> notifier;
  std::shared_ptr<BatchChannel> channel;
  std::thread debounce;

  // A replaced watcher must never emit again: stop the notifier, disconnect
  // the channel (pending paths are dropped unapplied) and wait for a flush
  // that is under way, so no event of this vault follows the next one's.
  ~WatcherHandle() {
    notifier.reset();
    channel->close();
    if (!debounce.joinable()) return;
    if (debounce.get_id() == std::this_thread::get_id()) {
      debounce.detach();  // dropped from inside its own flush: nothing follows anyway
    } else {
      debounce.join();
    }
  }
};

Result<std::shared_ptr<WatcherHandle>> start_watcher(fs::path root, std::shared_ptr<SharedIndex> index,
                                                     AppHandle& app) {
  auto channel = std::make_shared<BatchChannel>();
  auto notifier = start_notifier(root, [channel](std::vector<WatchMessage> messages) {
    (void)channel->send(std::move(messages));  // dropped once the receiver is gone
  });
  if (!notifier) return std::move(notifier).take_error();
  auto handle = std::make_shared<WatcherHandle>();
  handle->notifier = std::move(notifier).value();
  handle->channel = channel;
  AppHandle* events = &app;
  handle->debounce = std::thread([channel, root = std::move(root), index = std::move(index), events] {
    watcher_debounce_loop(*channel, [&](PendingBatch batch) {
      if (batch.whole_vault) {
        add_whole_vault(root, index, batch.paths);
      } else {
        add_folder_contents(root, index, batch.paths);
      }
      apply_file_changes(root, index, *events, std::move(batch.paths), batch.moves);
    });
  });
  return handle;
}

}  // namespace corvelle
