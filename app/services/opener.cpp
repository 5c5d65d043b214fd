/*
 * Decodes the page's shell requests and hands them to the platform opener only after checking
 * them: an open needs an http, https, mailto or tel URL, and a reveal needs an absolute path that
 * exists. Both answer JSON null on success. Both fail when the handle has no opener.
 */
#include "app/services/opener.h"

#include "app/services/navigation.h"
#include "core/json/json_read.h"

namespace ostramere {

namespace fs = std::filesystem;

namespace {

struct OpenArgs {
  std::string url;
};
struct RevealArgs {
  std::string path;
};

}  // namespace

}  // namespace ostramere

template <>
struct ostramere::json::RecordSpec<ostramere::OpenArgs> {
  static constexpr std::string_view name = "OpenArgs";
  static constexpr auto fields = std::to_array<json::FieldSpec<OpenArgs>>({json::req<&OpenArgs::url>("url")});
};
template <>
struct ostramere::json::RecordSpec<ostramere::RevealArgs> {
  static constexpr std::string_view name = "RevealArgs";
  static constexpr auto fields =
      std::to_array<json::FieldSpec<RevealArgs>>({json::req<&RevealArgs::path>("path")});
};

namespace ostramere {

bool is_shell_request(std::string_view name) { return name == "__shell/open" || name == "__shell/reveal"; }

Result<json::Json> run_shell_request(AppHandle& app, std::string_view name, std::string_view args_json) {
  // Checked before any parsing, so a missing opener fails either request the same way.
  if (!app.opener) return fail("the opener is not available");
  if (name == "__shell/open") {
    auto args = json::from_text<OpenArgs>(args_json);
    if (!args) return fail("invalid args for " + std::string(name) + ": " + args.error());
    if (!is_external_url(args->url)) {
      return fail("Only http, https, mailto and tel links open outside Ostramere: " + args->url);
    }
    OST_CHECK(app.opener->open_url(args->url));
    return json::Json(nullptr);
  }
  // Every name other than "__shell/open" reaches this reveal branch.
  auto args = json::from_text<RevealArgs>(args_json);
  if (!args) return fail("invalid args for " + std::string(name) + ": " + args.error());
  fs::path p(args->path);
  std::error_code ec;
  // A relative path is refused before exists() is called, so it is never resolved against the
  // working folder. An error from exists() counts as a missing path.
  if (!p.is_absolute() || !fs::exists(p, ec)) return fail(args->path + " does not exist");
  OST_CHECK(app.opener->reveal(p));
  return json::Json(nullptr);
}

}  // namespace ostramere
