/*
 * Builds real material for updater tests by driving command-line tools: minisign for keys and
 * signatures, tar for packages, openssl for certificates and an HTTPS server. The commands that
 * prepare files go through run_shell, which records a failure in the running test but does not
 * throw, so a helper carries on and returns whatever it can read. The server is a child process
 * that lives as long as its HttpsFileServer object.
 */
#include "updater/update_fixtures.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace corvelle::updater::testing {
namespace fs = std::filesystem;

// Returns standard output only; standard error goes to the test's own unless the command redirects
// it. A command ended by a signal counts as failed, like a non-zero exit.
std::string run_shell(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) {
    ADD_FAILURE() << "cannot run: " << command;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = ::pclose(p);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << "\n" << out;
  return out;
}

// A file that cannot be opened reads as an empty string, with no failure recorded here.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_text(const fs::path& path, const std::string& text, bool executable) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  // This replaces the mode with 0750 rather than adding bits. The temporary stream above is
  // already closed by then, so the content is written out.
  if (executable) fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

SigningKey make_signing_key(const fs::path& dir, const std::string& name) {
  fs::create_directories(dir);
  fs::path pub = dir / (name + ".pub"), sec = dir / (name + ".key");
  // -W leaves the secret key without a password, so neither this command nor later signing waits
  // for input; -f overwrites an existing pair.
  run_shell("minisign -G -W -f -p '" + pub.string() + "' -s '" + sec.string() + "' >/dev/null 2>&1");
  return {sec, read_text(pub)};
}

std::string sign_file(const SigningKey& key, const fs::path& file, bool legacy) {
  fs::path sig = file.string() + ".minisig";
  run_shell("minisign -S " + std::string(legacy ? "-l " : "") + "-s '" + key.secret.string() + "' -m '" +
            file.string() + "' -x '" + sig.string() + "' >/dev/null 2>&1");
  return read_text(sig);
}

std::string base64(const std::string& bytes) {
  // The library's length includes the terminating NUL: 3 bytes need 5 characters of room and leave
  // 4 after the trim.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// Folder and archive carry the marker in their names, so packages with different markers can share
// one directory. When the script runs, the marker it writes tells a test which package was
// started.
std::string make_package(const fs::path& dir, const std::string& program, const std::string& marker) {
  fs::path content = dir / ("pkg-" + marker);
  fs::create_directories(content);
  write_text(content / program, "#!/bin/sh\necho \"" + marker + " $*\" > \"$UPDATE_MARKER\"\n", true);
  write_text(content / "NOTICE", marker + "\n");
  fs::path archive = dir / ("package-" + marker + ".tar.gz");
  // Archiving "." from inside the content folder puts the program at the archive's root, without
  // the pkg- folder above it.
  run_shell("tar -czf '" + archive.string() + "' -C '" + content.string() + "' .");
  return read_text(archive);
}

namespace {
// The port is left at zero, so the kernel picks one at bind and getsockname reads it back. Closing
// the socket releases the port for the server.
int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

bool accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}
}  // namespace

// Makes a CA, then a server certificate signed by it. The subjectAltName entry is needed because
// clients match an IP address against it, not against the common name. A client must be given
// ca_file() to accept the server.
HttpsFileServer::HttpsFileServer(const fs::path& dir) : www_(dir / "www"), ca_file_(dir / "ca.pem") {
  fs::create_directories(www_);
  std::string d = dir.string();
  run_shell("cd '" + d +
            "' && openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=test-ca -keyout ca.key -out ca.pem "
            ">/dev/null 2>&1 && openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout srv.key -out srv.csr "
            ">/dev/null 2>&1 && printf 'subjectAltName=IP:127.0.0.1\\n' > san.ext && openssl x509 -req -in srv.csr "
            "-CA ca.pem -CAkey ca.key -CAcreateserial -days 1 -extfile san.ext -out srv.pem >/dev/null 2>&1");
  port_ = free_port();
  pid_ = ::fork();
  if (pid_ == 0) {
    // -WWW serves files relative to the working directory, hence the change to www_. The
    // certificate paths are used after it, so dir should be absolute.
    if (::chdir(www_.c_str()) != 0) _exit(127);
    std::string cert = (dir / "srv.pem").string(), key = (dir / "srv.key").string();
    std::string accept = "127.0.0.1:" + std::to_string(port_);
    execlp("openssl", "openssl", "s_server", "-quiet", "-WWW", "-accept", accept.c_str(), "-cert", cert.c_str(),
           "-key", key.c_str(), static_cast<char*>(nullptr));
    // _exit ends the child without running the exit handlers inherited from the test process.
    _exit(127);
  }
  // Waits until the server answers, for about five seconds of pauses (100 times 50 ms), then
  // returns either way.
  for (int i = 0; i < 100 && !accepts(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

HttpsFileServer::~HttpsFileServer() {
  // The guard matters because a failed fork leaves -1, and kill with -1 signals all processes it
  // may reach. Waiting after the kill reaps the child.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::string HttpsFileServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + "/" + path;
}

}  // namespace corvelle::updater::testing
