#include "lib/resources.h"

#include <cstdlib>
#include <system_error>

#include "util/os_error.h"

namespace corvelle {
namespace fs = std::filesystem;

Result<fs::path> find_resource_dir() {
  if (const char* env = std::getenv("CORVELLE_RESOURCE_DIR"); env && *env) return fs::path(env);
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fail("cannot find the program's folder: " + os_error_text(ec));
  fs::path dir = exe.parent_path();
  for (const fs::path& candidate : {dir / "resources", dir.parent_path() / "share" / "corvelle" / "resources"}) {
    if (fs::is_directory(candidate, ec)) return candidate;
  }
  return fail("no resources folder beside " + exe.string());
}

}  // namespace corvelle
