// What the listener makes of the browser's redirect: the request line in,
// the status, the page and the sign-in outcome out. No I/O.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace corvelle {

// The authorization code, or the reason the attempt failed.
using SignInOutcome = Result<std::string>;

struct CallbackParams {
  std::optional<std::string> code;
  std::optional<std::string> state;
  std::optional<std::string> error;
};

// The second white-space separated piece of the line ("" when there is none).
std::string_view request_target(std::string_view line);

// "code", "state" and "error" from the query after the first "?", taken raw
// (no percent-decoding); the last occurrence of a key wins.
CallbackParams callback_params(std::string_view target);

struct CallbackAnswer {
  int status = 400;
  bool success_page = false;
  SignInOutcome outcome = fail("");
};

// `line` is valid UTF-8.
CallbackAnswer answer_callback(std::string_view line, std::string_view expected_state);

}  // namespace corvelle
