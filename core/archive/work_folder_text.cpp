/*
 * Rewrites an error's text so that paths inside the temporary unpack folder show only what follows
 * that folder, then rebuilds an error of the same kind around the new text.
 */
#include "core/archive/work_folder_text.h"

#include <string>
#include <string_view>

namespace ostramere {

CoreError without_work_folder(const CoreError& error) {
  std::string text = error.detail();
  constexpr std::string_view kPrefix = "ostramere-backup-";
  // Each pass erases from just after the last space, quote or backtick before the marker through
  // the next '/': "open '/tmp/ostramere-backup-Xy/a.gpkg'" becomes "open 'a.gpkg'". With no '/'
  // the rest of the text goes.
  for (auto at = text.find(kPrefix); at != std::string::npos; at = text.find(kPrefix)) {
    auto end = text.find('/', at);
    auto start = text.find_last_of(" '\"`", at);
    start = start == std::string::npos ? 0 : start + 1;
    text.erase(start, end == std::string::npos ? std::string::npos : end + 1 - start);
  }
  switch (error.kind()) {
    case CoreError::Kind::Message: return CoreError::message(std::move(text));
    case CoreError::Kind::Limit: return CoreError::limit(std::move(text));
    case CoreError::Kind::NotFound: return CoreError::not_found(std::move(text));
    case CoreError::Kind::Io: return CoreError::io(std::move(text));
    case CoreError::Kind::Database: return CoreError::database(std::move(text));
    case CoreError::Kind::Archive: return CoreError::archive(std::move(text));
    case CoreError::Kind::Json: return CoreError::json(std::move(text));
  }
  // A kind the switch does not list comes back unchanged.
  return error;
}


}  // namespace ostramere
