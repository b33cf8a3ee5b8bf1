#include "platform/launcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace corvelle::platform {
namespace {

TEST(Launcher, ExecutablesAndLaunchersAreRevealedNotOpened) {
  struct Case {
    const char* name;
    mode_t mode;
    const char* type;
    bool launcher;
  } cases[] = {
      {"report.pdf", S_IFREG | 0644, "application/pdf", false},
      {"photo.png", S_IFREG | 0600, "image/png", false},
      {"run-me", S_IFREG | 0755, "text/plain", true},  // any execute bit
      {"script.txt", S_IFREG | 0644, "application/x-shellscript", true},
      {"Evil.DESKTOP", S_IFREG | 0644, "", true},
      {"setup.exe", S_IFREG | 0644, "", true},
      {"tool.AppImage", S_IFREG | 0644, "", true},
      {"disguised.pdf", S_IFREG | 0644, "application/x-desktop", true},
      {"folder", S_IFDIR | 0755, "inode/directory", false},  // folders open in the file manager
  };
  for (const Case& c : cases) EXPECT_EQ(is_launcher_file(c.name, c.mode, c.type), c.launcher) << c.name;
}

}  // namespace
}  // namespace corvelle::platform
