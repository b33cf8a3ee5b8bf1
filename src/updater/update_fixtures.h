// Test fixtures of the updater: minisign keys and signatures made with
// Debian's minisign, tar packages, and a loopback HTTPS file server
// (openssl s_server) with a certificate from a CA the test makes.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace corvelle::updater::testing {

std::string run_shell(const std::string& command);  // fails the test on a non-zero exit
std::string read_text(const std::filesystem::path& path);
void write_text(const std::filesystem::path& path, const std::string& text, bool executable = false);

struct SigningKey {
  std::filesystem::path secret;
  std::string public_file_text;
};
SigningKey make_signing_key(const std::filesystem::path& dir, const std::string& name);
// The .minisig text for `file`; `legacy` signs the raw bytes instead of their digest.
std::string sign_file(const SigningKey& key, const std::filesystem::path& file, bool legacy = false);
std::string base64(const std::string& bytes);

// A gzip tar holding an executable shell script named `program` that
// prints `marker` and its arguments into the file named by $UPDATE_MARKER.
std::string make_package(const std::filesystem::path& dir, const std::string& program, const std::string& marker);

class HttpsFileServer {
 public:
  explicit HttpsFileServer(const std::filesystem::path& dir);  // serves the files below dir/www
  ~HttpsFileServer();
  std::string url(const std::string& path) const;
  const std::filesystem::path& ca_file() const { return ca_file_; }
  const std::filesystem::path& www() const { return www_; }

 private:
  std::filesystem::path www_, ca_file_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace corvelle::updater::testing
