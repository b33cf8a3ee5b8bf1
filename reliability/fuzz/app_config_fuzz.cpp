// The settings reader never crashes, and what it accepts it writes back
// without loss: for a record in the file's written form, reading and writing
// gives the same bytes; for any text it accepts, writing what it read gives a
// text that reads as the same record and writes as the same bytes again (a
// fixed point), and every setting agrees with the JSON the text holds.
//
// Input: the first byte chooses the mode. Even: the rest is a settings file as
// any program might have left it. Odd: the rest describes a record (below),
// which is written in the app's own form and read back.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "commands/app_config.h"
#include "fuzz_support.h"
#include "util/utf8.h"

using corvelle::AppConfig;
using corvelle::RecentVault;
using corvelle::fuzz::expect;

namespace {

void check_round_trip(const AppConfig& config, std::string_view source) {
  const std::string written = corvelle::serialize_app_config(config);
  auto reread = corvelle::parse_app_config(written);
  expect(reread.has_value(), "the written form reads back", written);
  expect(*reread == config, "reading the written form loses no setting", source);
  expect(corvelle::serialize_app_config(*reread) == written, "writing what was read gives the same bytes", written);
}

std::optional<std::string> text_at(const nlohmann::json& doc, const char* key) {
  auto it = doc.find(key);
  if (it == doc.end() || it->is_null()) return std::nullopt;
  return it->get<std::string>();
}

// What the JSON itself says, by the settings file's rules, against what the
// reader made of it.
void check_against_json(std::string_view text, const AppConfig& config) {
  nlohmann::json doc = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  expect(doc.is_object(), "an accepted file is one JSON object", text);
  expect(config.last_vault == text_at(doc, "last_vault"), "last_vault as the file holds it", text);
  expect(config.server_url == text_at(doc, "server_url"), "server_url as the file holds it", text);
  expect(!(doc.contains("vaults_root") && doc.contains("workspace_root")), "both names of the vaults root refused");
  expect(config.vaults_root == text_at(doc, doc.contains("workspace_root") ? "workspace_root" : "vaults_root"),
         "vaults_root (or its older name) as the file holds it", text);
  auto list = doc.find("recent_vaults");
  size_t n = list == doc.end() ? 0 : list->size();
  expect(config.recent_vaults.size() == n, "every recent vault is kept", text);
  for (size_t i = 0; i < n; ++i) {
    const auto& e = (*list)[i];
    const RecentVault& r = config.recent_vaults[i];
    expect(r.path == e.at("path").get<std::string>() && r.name == e.at("name").get<std::string>() &&
               r.opened_at == e.at("openedAt").get<uint64_t>(),
           "a recent vault as the file holds it", text);
  }
}

// Reads fields of a record from the fuzzer's bytes.
class Bytes {
 public:
  explicit Bytes(std::string_view s) : s_(s) {}
  bool empty() const { return s_.empty(); }
  uint8_t byte() {
    if (s_.empty()) return 0;
    auto b = static_cast<uint8_t>(s_.front());
    s_.remove_prefix(1);
    return b;
  }
  // Text of up to 63 bytes, made UTF-8 as every path the app records is.
  std::string text() {
    size_t n = std::min<size_t>(byte() & 0x3F, s_.size());
    std::string out = corvelle::utf8_lossy(s_.substr(0, n));
    s_.remove_prefix(n);
    return out;
  }
  std::optional<std::string> optional_text() {
    if (byte() & 1) return text();
    return std::nullopt;
  }
  uint64_t number() {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | byte();
    return v;
  }

 private:
  std::string_view s_;
};

AppConfig record_from(Bytes& in) {
  AppConfig c;
  c.last_vault = in.optional_text();
  size_t recent = in.byte() % (corvelle::kMaxRecentVaults + 1);
  for (size_t i = 0; i < recent && !in.empty(); ++i) {
    RecentVault r;
    r.path = in.text();
    r.name = in.text();
    r.opened_at = in.number();
    c.recent_vaults.push_back(std::move(r));
  }
  c.server_url = in.optional_text();
  c.vaults_root = in.optional_text();
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view rest = corvelle::fuzz::as_text(data + 1, size - 1);
  if (data[0] & 1) {
    Bytes in(rest);
    AppConfig config = record_from(in);
    const std::string written = corvelle::serialize_app_config(config);
    auto read = corvelle::parse_app_config(written);
    expect(read.has_value() && *read == config, "a record in the written form reads back whole", written);
    expect(corvelle::serialize_app_config(*read) == written, "read then write of the written form is byte-identical",
           written);
    return 0;
  }
  auto read = corvelle::parse_app_config(rest);
  if (!read) return 0;
  expect(corvelle::is_valid_utf8(rest), "only UTF-8 text is accepted", rest);
  check_against_json(rest, *read);
  check_round_trip(*read, rest);
  return 0;
}
