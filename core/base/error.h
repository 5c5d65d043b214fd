// The one error type of the back end and the shared reader of numbers written
// as text.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace ostramere {

// Every core operation answers a value or a CoreError; a failing command
// answers the page with the error's display text.
class CoreError {
 public:
  enum class Kind { Message, Limit, NotFound, Io, Database, Archive, Json };

  static CoreError message(std::string text) { return {Kind::Message, std::move(text)}; }
  // A size limit, not a fault, stopped the work; shown like a message.
  static CoreError limit(std::string text) { return {Kind::Limit, std::move(text)}; }
  // The thing asked for (a table, a source, a file) does not exist; shown
  // like a message, and a route answers 404 for it.
  static CoreError not_found(std::string text) { return {Kind::NotFound, std::move(text)}; }
  static CoreError io(std::string description) { return {Kind::Io, std::move(description)}; }
  static CoreError io(const std::error_code& ec) { return {Kind::Io, ec.message()}; }
  // The current errno as an I/O error.
  static CoreError io_errno();
  static CoreError database(std::string description) { return {Kind::Database, std::move(description)}; }
  static CoreError archive(std::string description) { return {Kind::Archive, std::move(description)}; }
  static CoreError json(std::string description) { return {Kind::Json, std::move(description)}; }

  Kind kind() const { return kind_; }
  // The wrapped description (or the sentence itself for Message, Limit and
  // NotFound).
  const std::string& detail() const { return detail_; }
  // What the user sees.
  std::string text() const;

  bool operator==(const CoreError&) const = default;

 private:
  CoreError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  std::string detail_;
};

template <class T>
using Result = std::expected<T, CoreError>;
using Status = std::expected<void, CoreError>;

inline std::unexpected<CoreError> fail(std::string text) {
  return std::unexpected(CoreError::message(std::move(text)));
}
inline std::unexpected<CoreError> fail(CoreError error) { return std::unexpected(std::move(error)); }

// A decimal number as a whole text, white space around it allowed; "inf",
// "infinity" and "nan" in any case with an optional sign are numbers too.
// No hexadecimal, separators, units or decimal comma. Empty text is none.
std::optional<double> parse_number_text(std::string_view text);

}  // namespace ostramere

// Early return of the error of an expected-like expression.
#define OST_CONCAT_INNER(a, b) a##b
#define OST_CONCAT(a, b) OST_CONCAT_INNER(a, b)
#define OST_TRY_IMPL(tmp, decl, expr)                        \
  auto tmp = (expr);                                         \
  if (!tmp) return std::unexpected(std::move(tmp).error());  \
  decl = std::move(*tmp)
// OST_TRY(auto value, expression_returning_expected);
#define OST_TRY(decl, expr) OST_TRY_IMPL(OST_CONCAT(ost_try_, __LINE__), decl, expr)
// OST_CHECK(expression_returning_expected_void_or_value);
#define OST_CHECK(expr)                                                   \
  do {                                                                    \
    auto ost_check_ = (expr);                                             \
    if (!ost_check_) return std::unexpected(std::move(ost_check_).error()); \
  } while (0)
