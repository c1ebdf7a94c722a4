#pragma once
// Absolute links to files offered for download.
#include <string>
#include <string_view>

namespace ombrix {

// `<base>/api/downloads/<token>`: the base trimmed, `http://` put in front when
// it names no http(s) scheme, trailing `/` removed. An empty base gives the
// relative link `/api/downloads/<token>`.
std::string download_url_for_token(std::string_view download_base_url, std::string_view token);

}  // namespace ombrix
