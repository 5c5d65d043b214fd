// Which addresses the main window may show, and which links leave for the
// default application.
#pragma once

#include <string>
#include <string_view>

namespace ostramere {

// The scheme of an address in lower case ("" when it has none).
std::string url_scheme(std::string_view url);

// True for the two schemes of the program itself, "ostramere" and the
// application scheme the page comes from. Nothing else is shown in the
// window: not even pages on "localhost", which any local process could serve.
bool is_app_url(std::string_view url);

// Links that may be handed to the default application: http, https, mailto
// and tel. Nothing else ever is (a file could be run).
bool is_external_url(std::string_view url);

}  // namespace ostramere
