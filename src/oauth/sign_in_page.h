// The page the browser shows once it has come back from Google sign-in, and
// the HTTP answer that carries it.
#pragma once

#include <string>
#include <string_view>

namespace corvelle {

// The whole HTML page: "Signed in" when `success`, else "Sign-in failed".
std::string sign_in_page(bool success);

// Status line, the four headers and the page, byte for byte.
// `status` is 200 or 400.
std::string sign_in_answer(int status, std::string_view page);

}  // namespace corvelle
