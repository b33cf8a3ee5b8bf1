/*
 * Gathers the licence texts from a resource folder and hands them to the front end as one JSON
 * reply. The command resolves the folder, read_legal_notices reads the font licences in table
 * order and then LICENSE and NOTICE, and each read goes through read_resource_text. The first
 * failure ends the run, so a caller gets all the texts or one error, not a partial set.
 */
#include "commands/legal.h"

#include <array>
#include <utility>

#include "util/atomic_file.h"
#include "util/utf8.h"

namespace corvelle {
namespace fs = std::filesystem;

namespace {

// Table order sets both the order of sections in the joined text and the order of reads, so moving
// an entry changes which missing file is reported first.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kFonts = {{
    {"Be Vietnam Pro", "licenses/OFL-1.1-BeVietnamPro.txt"},
    {"Archivo", "licenses/OFL-1.1-Archivo.txt"},
    {"JetBrains Mono", "licenses/OFL-1.1-JetBrainsMono.txt"},
}};

}  // namespace

Result<std::string> read_resource_text(const fs::path& resource_dir, std::string_view name) {
  fs::path path = resource_dir / name;
  // Read failures and invalid UTF-8 share this wording; only the reason after the last colon
  // differs.
  auto unreadable = [&](const std::string& why) {
    return fail("legal: bundled resource " + std::string(name) + " is missing or unreadable at " +
                path_text_lossy(path) + ": " + why);
  };
  auto bytes = read_file_bytes(path);
  if (!bytes) return unreadable(bytes.error());
  if (!is_valid_utf8(*bytes)) return unreadable("stream did not contain valid UTF-8");
  return std::move(bytes).value();
}

Result<LegalNotices> read_legal_notices(const fs::path& resource_dir) {
  LegalNotices out;
  for (const auto& [display, resource] : kFonts) {
    // The gap goes before every section but the first. A header is always appended, so the text is
    // non-empty from the second round on, even after an empty licence.
    if (!out.font_license.empty()) out.font_license += "\n\n";
    out.font_license += std::string(display) + " \u2014 SIL Open Font License 1.1\n";
    out.font_license += std::string(58, '=') + "\n\n";
    auto text = read_resource_text(resource_dir, resource);
    if (!text) return std::move(text).take_error();
    out.font_license += *text;
  }
  auto license = read_resource_text(resource_dir, "LICENSE");
  if (!license) return std::move(license).take_error();
  auto notice = read_resource_text(resource_dir, "NOTICE");
  if (!notice) return std::move(notice).take_error();
  out.license = std::move(license).value();
  out.notice = std::move(notice).value();
  return out;
}

void add_legal_commands(CommandTable& table) {
  table.add("read_legal_notices", CommandKind::Sync, [](const Args&, CommandContext& ctx) -> Result<Json> {
    // The first resource read is the first font's licence, so a folder that
    // cannot be found is reported under that name.
    auto dir = ctx.app.resource_dir ? ctx.app.resource_dir() : Result<fs::path>(fail("no resource folder"));
    if (!dir)
      return fail("legal: cannot resolve bundled resource " + std::string(kFonts[0].second) + ": " + dir.error());
    auto notices = read_legal_notices(*dir);
    if (!notices) return std::move(notices).take_error();
    Json j;
    j["license"] = notices->license;
    j["notice"] = notices->notice;
    j["fontLicense"] = notices->font_license;
    return j;
  });
}

}  // namespace corvelle
