/*
 * Turns a named request into exactly one reply. command_table gathers every group's definitions
 * once, and dispatch_command looks the name up in a map built from that table and calls the
 * definition's run. That run hands its body to run_command_body, which runs it inline or on the
 * blocking pool. run_body turns the outcome, an argument error or an escaped failure into a Reply,
 * and the app and body are dropped before send_reply calls the reply callback. Args gives bodies
 * keyed access to the request's JSON members, and command_table_json describes the same table for
 * the page's client.
 */
#include "app/ipc/dispatcher.h"

#include <algorithm>
#include <unordered_map>

#include "core/base/blocking_pool.h"
#include "core/base/log.h"

namespace ostramere {

std::string command_not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

std::string task_failed(const std::string& description) { return "Task failed: " + description; }

// An exact name match against the twelve listed names; any other name, unknown ones included, gets
// when_negative.
json::ExponentSign result_exponent_sign(std::string_view command) {
  static constexpr std::string_view kSigned[] = {
      "convert_file",   "export_cog",    "read_polygons",   "clip_vector_layers",   "combine_vectors", "convert_raster",
      "estimate_tiles", "inspect_bundle", "verify_bundle", "read_bundle_text", "extract_bundle_entry", "write_bundle"};
  return std::ranges::find(kSigned, command) != std::end(kSigned) ? json::ExponentSign::always
                                                                   : json::ExponentSign::when_negative;
}

Args::Args(std::string_view command, const CommandRequest& request) : command_(command), request_(request) {
  // A raw request keeps no members; read refuses every key with bytes_reason before looking at
  // them.
  if (request.raw) return;
  // A payload that is not an object (or not JSON) has no members: required
  // arguments are then missing, optional ones none.
  auto members = json::object_members(request.body);
  // Unreadable JSON sets payload_error_; JSON that is not an object leaves both members_ and
  // payload_error_ empty, so its keys read as missing.
  if (members && *members) members_ = std::move(**members);
  if (!members) payload_error_ = "the arguments are not valid JSON: " + members.error();
}

std::optional<std::string_view> Args::member(std::string_view key) const {
  // A linear scan: with a duplicate key the first occurrence wins.
  for (const auto& [k, v] : members_) {
    if (k == key) return v;
  }
  return std::nullopt;
}

std::string Args::bytes_reason(std::string_view key) const {
  return "command " + std::string(command_) + " expected a value for key " + std::string(key) +
         " but the IPC call used a bytes payload";
}

std::string Args::missing_reason(std::string_view key) const {
  // A key is not missing from a payload that could not be read at all.
  if (!payload_error_.empty()) return payload_error_;
  return "command " + std::string(command_) + " missing required key " + std::string(key);
}

namespace {

using CommandBody = std::function<Result<Json>(AppHandle&, const Args&, std::string&)>;

// The body's outcome as the reply to send.
Reply run_body(AppHandle& app, bool bare_task_failure, const CommandBody& body, const CommandRequest& req,
               bool catching) {
  Args args(req.name, req);
  std::string arg_error;
  std::optional<Result<Json>> outcome;
  // outcome stays empty only when the body did not end normally, and then the early return below
  // answers before it is read.
  auto work = [&] { outcome = body(app, args, arg_error); };
  // A body that does not end normally still gets its one reply; only the
  // asynchronous ones are worded as a failed task.
  if (auto failure = run_catching(work)) {
    // catching is true only for asynchronous commands; e.g. a failure "boom" replies "Task failed:
    // boom" there unless bare_task_failure is set, and "boom" otherwise.
    return Reply::error(catching && !bare_task_failure ? task_failed(*failure) : *failure);
  }
  // Checked before outcome: after a bad argument the body returns an empty Json as a success,
  // which would otherwise be sent as a value.
  if (!arg_error.empty()) return Reply::error(arg_error);
  if (*outcome) return Reply::value(**outcome, result_exponent_sign(req.name));
  return Reply::error(outcome->error().text());
}

// Sends the reply after the request is gone: only the reply callback is left.
void send_reply(CommandRequest req, Reply reply) {
  // Moving the callback out and clearing the request frees its body and headers before the reply
  // goes out, as dispatch_command promises.
  auto send = std::move(req.reply);
  req = CommandRequest{};
  send(std::move(reply));
}

}  // namespace

void run_command_body(App app, CommandRequest request, CommandClass cls, bool bare_task_failure,
                      const CommandBody& body) {
  // A thread that exists to block runs an asynchronous body itself: handing
  // it to another idle thread only adds a wake-up to every call.
  if (cls == CommandClass::Async && !on_blocking_thread()) {
    // The body is copied into the task because the caller's reference ends when this function
    // returns; mutable lets the task reset app and body itself.
    BlockingPool::global().spawn([app = std::move(app), bare_task_failure, body = CommandBody(body),
                                  req = std::move(request)]() mutable {
      Reply reply = run_body(*app, bare_task_failure, body, req, true);
      // The app and body are let go before the reply, since whoever waits on the reply may end the
      // program at once.
      app.reset();
      body = nullptr;
      send_reply(std::move(req), std::move(reply));
    });
    return;
  }
  // An asynchronous command reaches here only on a blocking thread, and its failures are still
  // worded as task failures.
  Reply reply = run_body(*app, bare_task_failure, body, request, cls == CommandClass::Async);
  app.reset();
  send_reply(std::move(request), std::move(reply));
}

const std::vector<CommandDef>& command_table() {
  // Built once on first use; groups are appended in the listed order, which is the order
  // command_table_json lists them in.
  static const std::vector<CommandDef> table = [] {
    std::vector<CommandDef> all;
    for (auto group : {system_commands, inspect_commands, backup_commands, raster_commands, vector_commands, web_commands,
                       convert_commands, merge_commands, bundle_commands}) {
      auto defs = group();
      for (auto& d : defs) all.push_back(std::move(d));
    }
    return all;
  }();
  return table;
}

std::string_view arg_kind_name(ArgKind kind) {
  switch (kind) {
    case ArgKind::String: return "string";
    case ArgKind::Integer: return "integer";
    case ArgKind::Number: return "number";
    case ArgKind::Boolean: return "boolean";
    case ArgKind::Array: return "array";
    case ArgKind::Record: return "record";
    case ArgKind::Bytes: return "bytes";
  }
  // Reached only for a value outside the enumerators.
  return "record";
}

namespace {

std::string_view class_name(CommandClass cls) {
  switch (cls) {
    case CommandClass::Inline: return "inline";
    case CommandClass::Sync: return "sync";
    case CommandClass::Async: return "async";
  }
  return "async";
}

}  // namespace

std::expected<Json, std::string> command_table_json(const std::vector<CommandDef>& table,
                                                    const std::vector<EventDef>& events) {
  // One book serves every reply and event shape, so a record is listed once and a name given to
  // two different records is caught as a clash.
  json::ShapeBook book;
  Json commands = Json::array();
  for (const auto& def : table) {
    Json args = Json::array();
    for (const auto& a : def.args) {
      Json arg = Json::object();
      arg["key"] = a.key;
      arg["kind"] = arg_kind_name(a.kind);
      arg["optional"] = a.optional;
      args.push_back(std::move(arg));
    }
    Json command = Json::object();
    command["name"] = def.name;
    command["class"] = class_name(def.cls);
    command["args"] = std::move(args);
    command["reply"] = def.reply(book);
    commands.push_back(std::move(command));
  }
  Json payloads = Json::array();
  for (const auto& event : events) {
    payloads.push_back(Json::object({{"name", std::string(event.name)}, {"payload", event.payload(book)}}));
  }
  if (!book.clashes().empty()) {
    std::string text;
    // Clash texts are joined with single spaces.
    for (const auto& clash : book.clashes()) text += (text.empty() ? "" : " ") + clash;
    return std::unexpected(text);
  }
  Json out = Json::object();
  out["commands"] = std::move(commands);
  out["events"] = std::move(payloads);
  out["records"] = book.records();
  return out;
}

bool dispatch_command(App app, CommandRequest request) {
  // Keys view the names held by the static table, which outlives the map; with a duplicate name
  // emplace keeps the first definition.
  static const std::unordered_map<std::string_view, const CommandDef*> by_name = [] {
    std::unordered_map<std::string_view, const CommandDef*> map;
    for (const auto& def : command_table()) map.emplace(def.name, &def);
    return map;
  }();
  auto it = by_name.find(request.name);
  // No reply here: the request is dropped and the transport answers.
  if (it == by_name.end()) return false;
  static const auto logger = log::get("ostramere_lib::dispatcher");
  logger->debug("command {}", request.name);
  it->second->run(std::move(app), std::move(request));
  return true;
}

}  // namespace ostramere
