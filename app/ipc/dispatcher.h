// The command dispatcher: the page reaches the back end only through the
// named commands. Each call carries a name and a JSON object of arguments
// (save_file carries raw bytes and an "x-path" header) and ends with exactly
// one reply: a JSON value or an error text.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/ipc/events.h"
#include "app/services/state.h"
#include "core/base/error.h"
#include "core/json/json_read.h"
#include "core/json/json_write.h"
#include "core/json/typed_write.h"

namespace ostramere {

using json::Json;

// One reply: the success value as JSON text, or the error text.
struct Reply {
  bool ok = false;
  std::string body;
  static Reply value(const Json& v, json::ExponentSign sign = json::ExponentSign::when_negative) {
    return {true, json::write(v, sign)};
  }
  static Reply error(std::string text) { return {false, std::move(text)}; }
};

struct CommandRequest {
  std::string name;
  // JSON text of the arguments, or the raw bytes when `raw` is set.
  bool raw = false;
  std::string body;
  // Header names in lower case.
  std::map<std::string, std::string> headers;
  // Called exactly once.
  std::function<void(Reply)> reply;
};

enum class CommandClass { Inline, Sync, Async };

// Answers true when the name is one of the commands (the request is then
// answered, now or later); false for any other name, without a reply: the
// transport then answers "Command {} not found". The call keeps `app` and
// the request only until its reply: both are let go before the reply goes
// out, since whoever waits for it may end the program at once.
bool dispatch_command(App app, CommandRequest request);

// "Command {} not found", for the transports.
std::string command_not_found(std::string_view name);

// How the command's answer writes a positive exponent: "1e+16" for the
// commands of conversion, tiling and bundles, whose files write it so too;
// "1e16" for every other command.
json::ExponentSign result_exponent_sign(std::string_view command);

// ---------------------------------------------------------------------------
// Declaring commands.

// The arguments of one call, read by key in the declared order.
class Args {
 public:
  Args(std::string_view command, const CommandRequest& request);

  // Failure reasons are the reader's own texts; the dispatcher wraps them in
  // "invalid args `{}` for command `{}`: {}".
  template <class T>
  std::expected<T, std::string> read(std::string_view key) const {
    if (request_.raw) return std::unexpected(bytes_reason(key));
    // Optional keys too: nothing can be read from a payload that is no JSON.
    if (!payload_error_.empty()) return std::unexpected(payload_error_);
    auto text = member(key);
    if constexpr (json::is_optional<T>::value) {
      if (!text) return T{};
    } else {
      if (!text) return std::unexpected(missing_reason(key));
    }
    return json::from_value_text<T>(*text);
  }

  const CommandRequest& request() const { return request_; }
  std::string_view command() const { return command_; }

 private:
  std::optional<std::string_view> member(std::string_view key) const;
  std::string bytes_reason(std::string_view key) const;
  std::string missing_reason(std::string_view key) const;

  std::string_view command_;
  const CommandRequest& request_;
  std::vector<std::pair<std::string, std::string_view>> members_;
  // Why the payload could not be read as JSON, when it could not.
  std::string payload_error_;
};

// What an argument holds on the wire, as the page's client must send it.
enum class ArgKind { String, Integer, Number, Boolean, Array, Record, Bytes };

std::string_view arg_kind_name(ArgKind kind);

template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

template <class T>
constexpr ArgKind arg_kind_of() {
  if constexpr (json::is_optional<T>::value) {
    return arg_kind_of<typename T::value_type>();
  } else if constexpr (std::is_same_v<T, std::string> || std::is_enum_v<T>) {
    return ArgKind::String;
  } else if constexpr (std::is_same_v<T, bool>) {
    return ArgKind::Boolean;
  } else if constexpr (std::is_integral_v<T>) {
    return ArgKind::Integer;
  } else if constexpr (std::is_floating_point_v<T>) {
    return ArgKind::Number;
  } else if constexpr (requires { T::kArgKind; }) {
    return T::kArgKind;  // a wrapper that says what it carries
  } else if constexpr (is_vector<T>::value) {
    return ArgKind::Array;
  } else {
    return ArgKind::Record;
  }
}

template <class A>
struct ArgSpec {
  std::string_view key;
  ArgKind kind;
  // Absent and null both read as none.
  bool optional;
  std::expected<void, std::string> (*read)(const Args&, std::string_view key, A&);
};

// A JSON argument read into a member: required unless the member is a
// std::optional (then absent and null both read as none).
template <auto M>
constexpr ArgSpec<typename json::detail::member_traits<decltype(M)>::klass> arg(std::string_view key) {
  using C = typename json::detail::member_traits<decltype(M)>::klass;
  using T = typename json::detail::member_traits<decltype(M)>::type;
  return {key, arg_kind_of<T>(), json::is_optional<T>::value,
          [](const Args& args, std::string_view k, C& out) -> std::expected<void, std::string> {
            auto value = args.read<T>(k);
            if (!value) return std::unexpected(std::move(value).error());
            out.*M = std::move(*value);
            return {};
          }};
}

struct NoArgs {};

// A record argument whose reader a later piece of work provides: any object
// or array is taken as it stands.
struct RecordArg {
  std::string text;
};

using CommandRun = std::function<void(App, CommandRequest)>;

struct ArgInfo {
  std::string_view key;
  ArgKind kind;
  bool optional;
};

struct CommandDef {
  std::string_view name;
  CommandClass cls;
  // In reading order.
  std::vector<ArgInfo> args;
  CommandRun run;
  // The shape of the success value.
  Json (*reply)(json::ShapeBook&);
};

template <class A>
using Handler = std::function<Result<Json>(AppHandle&, A&)>;

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);
// The reply of an asynchronous command whose work did not end normally.
std::string task_failed(const std::string& description);

// Runs a command body; for asynchronous commands on the blocking pool. The
// app, the body and the request are let go before the reply is sent.
void run_command_body(App app, CommandRequest request, CommandClass cls, bool bare_task_failure,
                      const std::function<Result<Json>(AppHandle&, const Args&, std::string&)>& body);

// A command whose arguments are members of A, read in the given order before
// the body runs; the first bad one is reported and the body does not run. The
// body answers a `Result` of its reply type, which the reply is written from
// (typed_write.h) and which the command table names. An asynchronous body
// that does not end normally replies "Task failed: {}", or the bare
// description when `bare_task_failure` is set.
template <class A, class Body>
CommandDef make_command(std::string_view name, CommandClass cls, std::vector<ArgSpec<A>> specs, Body body,
                        bool bare_task_failure = false) {
  using Reply = typename std::invoke_result_t<Body&, AppHandle&, A&>::value_type;
  std::vector<ArgInfo> infos;
  for (const auto& s : specs) infos.push_back({s.key, s.kind, s.optional});
  // Shared, so a call copies a pointer rather than every argument reader.
  auto parts = std::make_shared<const std::pair<std::vector<ArgSpec<A>>, Body>>(std::move(specs), std::move(body));
  CommandRun run = [name, cls, parts, bare_task_failure](App app, CommandRequest request) {
    run_command_body(std::move(app), std::move(request), cls, bare_task_failure,
                     [name, parts](AppHandle& handle, const Args& args, std::string& arg_error) -> Result<Json> {
                       const auto& [specs, body] = *parts;
                       A values{};
                       for (const auto& spec : specs) {
                         auto ok = spec.read(args, spec.key, values);
                         if (!ok) {
                           arg_error = invalid_args(spec.key, name, ok.error());
                           return Json();
                         }
                       }
                       auto outcome = body(handle, values);
                       if (!outcome) return std::unexpected(std::move(outcome).error());
                       if constexpr (std::is_same_v<Reply, Json>) {
                         return std::move(*outcome);
                       } else {
                         return json::to_value(std::move(*outcome));
                       }
                     });
  };
  return CommandDef{name, cls, std::move(infos), std::move(run), &json::shape_of<Reply>};
}

// The body of a command that a later piece of work provides: its arguments
// are read as declared, then it replies "{name} is not available in this build".
template <class A>
Handler<A> unbuilt(std::string_view name) {
  return [name](AppHandle&, A&) -> Result<Json> { return fail(std::string(name) + " is not available in this build"); };
}

// The whole table, built once from the command groups.
const std::vector<CommandDef>& command_table();

// The table as the page's client and types are held against it: each
// command's name, class ("inline", "sync", "async"), arguments (key, kind,
// optional) in reading order and reply shape; each event's name and payload
// shape; and, once, every record those shapes name (typed_write.h). Fails
// with the sentences of two records under one name.
std::expected<Json, std::string> command_table_json(const std::vector<CommandDef>& table,
                                                    const std::vector<EventDef>& events);

// The command groups.
std::vector<CommandDef> system_commands();
std::vector<CommandDef> inspect_commands();
std::vector<CommandDef> backup_commands();
std::vector<CommandDef> raster_commands();
std::vector<CommandDef> vector_commands();
std::vector<CommandDef> web_commands();
std::vector<CommandDef> convert_commands();
std::vector<CommandDef> merge_commands();
std::vector<CommandDef> bundle_commands();

}  // namespace ostramere

template <>
struct ostramere::json::ValueReader<ostramere::RecordArg> {
  static void read(Reader& r, ostramere::RecordArg& out) {
    char c = r.peek();
    if (c != '{' && c != '[') r.invalid_type("a record");
    out.text = std::string(r.value_text());
  }
};
