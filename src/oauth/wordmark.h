// The product wordmark the result page shows: the front end's light-theme
// image, embedded into the program when it is built.
#pragma once

#include <string_view>

namespace corvelle {

std::string_view wordmark_png();
// "data:image/png;base64," followed by the image.
const std::string& wordmark_data_url();

}  // namespace corvelle
