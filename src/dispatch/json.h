#pragma once

#include <nlohmann/json.hpp>

namespace corvelle {

// Results keep the key order in which they are built.
using Json = nlohmann::ordered_json;

}  // namespace corvelle
