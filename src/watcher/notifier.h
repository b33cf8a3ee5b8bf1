// The file-system change notifier: watches a folder and everything below it
// and reports the absolute paths of every change, one message per event.
// Only changes are reported (creation, removal, writes, moves, attribute
// changes), never opens or reads, so the application's own reads cannot feed
// back as changes. Folders with ignored names are not watched.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "util/result.h"
#include "watcher/batch_channel.h"

namespace corvelle {

class ChangeNotifier {
 public:
  virtual ~ChangeNotifier() = default;  // stops the watch; no call of the sink after it returns
};

// Called on the notifier's own thread with the messages of the events it read.
using NotifierSink = std::function<void(std::vector<WatchMessage>)>;

// Watches `root` recursively. Fails with the OS error text when the watch
// cannot be set up.
Result<std::unique_ptr<ChangeNotifier>> start_notifier(const std::filesystem::path& root, NotifierSink sink);

}  // namespace corvelle
