// What every fuzz target shares: the property check, which turns a broken
// promise into a crash that libFuzzer records with its input, and a real
// temporary vault folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace corvelle::fuzz {

// Aborts with `what` (and `detail`, shown escaped) when `ok` is false.
void expect(bool ok, std::string_view what, std::string_view detail = {});

// The bytes as shown in a failure message: printable ASCII as is, the rest as \xNN.
std::string escaped(std::string_view bytes);

// A fresh folder under $TMPDIR (else /tmp), removed when the process exits
// normally; made once per call.
std::filesystem::path make_temp_folder(const char* prefix);

inline std::string_view as_text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace corvelle::fuzz
