// The single-instance hand-over over a Unix socket in the user's runtime
// folder: the first instance listens; a later one sends its working folder
// and arguments and ends. Needs no window system and no message bus.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "util/result.h"

namespace corvelle::platform {

struct HandOver {
  std::vector<std::string> argv;
  std::string cwd;
};

// $XDG_RUNTIME_DIR when it is a folder, else /tmp/<uid> (created private to
// the user and refused when someone else owns it or may write into it).
Result<std::filesystem::path> runtime_folder();

class HandOverListener {
 public:
  ~HandOverListener();
  // Accepts hand-overs on a thread of its own from now on; each one from a
  // process of the same user reaches `receive` on that thread.
  void start(std::function<void(HandOver)> receive);

 private:
  friend Result<std::unique_ptr<HandOverListener>> claim_instance(const std::filesystem::path&, const HandOver&, bool*);
  int fd_ = -1;
  std::filesystem::path path_;
};

// Either becomes the first instance (a listener that does not accept yet)
// or hands `self` to the running one and sets *handed_over.
Result<std::unique_ptr<HandOverListener>> claim_instance(const std::filesystem::path& socket_path, const HandOver& self,
                                                         bool* handed_over);

}  // namespace corvelle::platform
