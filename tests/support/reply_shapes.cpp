/*
 * Checks JSON values against the types that the command and event tables declare, giving one
 * message per mismatch with its JSON path. shapes() builds every reply type, every event payload
 * type and the shared record list from a single ShapeBook, once and on first use. text_problems
 * parses the text and passes it, with that record list, to shape_problems. shape_problems runs a
 * Checker from the root "$", and the Checker walks the type recursively, appending to one problem
 * list.
 */
#include "tests/support/reply_shapes.h"

#include <map>
#include <mutex>

#include "app/ipc/dispatcher.h"

namespace ostramere::testing {

using json::Json;

namespace {

// Holds a reference to the record list, so the list must outlive the Checker. problems collects
// messages across the whole recursive walk.
struct Checker {
  const Json& records;
  std::vector<std::string> problems;

  // A linear search by name. The first record with that name wins, and the result is null when
  // there is none.
  const Json* record(const std::string& name) const {
    for (const auto& r : records) {
      if (r["name"] == name) return &r;
    }
    return nullptr;
  }

  void problem(const std::string& where, const std::string& what) { problems.push_back(where + ": " + what); }

  // A type is either a plain kind string or an object keyed by nullable, union, enum, array, tuple
  // or map. Any other object is read as a record reference.
  void check(const Json& value, const Json& type, const std::string& where) {
    if (type.is_string()) {
      const std::string kind = type.get<std::string>();
      // "json" accepts any value at all.
      bool fits = kind == "json" || (kind == "string" && value.is_string()) ||
                  (kind == "integer" && value.is_number_integer()) ||
                  // a double that is not finite is written null
                  (kind == "number" && (value.is_number() || value.is_null())) ||
                  (kind == "boolean" && value.is_boolean()) || (kind == "null" && value.is_null());
      if (!fits) problem(where, "expected " + kind + ", found " + json::write(value));
      return;
    }
    if (type.contains("nullable")) {
      // Null satisfies a nullable type outright. Any other value is checked against the inner type
      // at the same place.
      if (!value.is_null()) check(value, type["nullable"], where);
      return;
    }
    if (type.contains("union")) {
      for (const auto& alternative : type["union"]) {
        // Each alternative is tried on a fresh Checker, so failed tries leave no messages behind.
        // The first alternative that fits ends the check; when none fits, only one summary message
        // is added.
        Checker one{records, {}};
        one.check(value, alternative, where);
        if (one.problems.empty()) return;
      }
      problem(where, "expected any of " + json::write(type["union"]) + ", found " + json::write(value));
      return;
    }
    if (type.contains("enum")) {
      for (const auto& name : type["enum"]) {
        if (value == name) return;
      }
      problem(where, "expected one of " + json::write(type["enum"]) + ", found " + json::write(value));
      return;
    }
    if (type.contains("array") || type.contains("tuple")) {
      if (!value.is_array()) return problem(where, "expected an array, found " + json::write(value));
      // A tuple needs exactly as many items as it has types. On a length mismatch, none of the
      // items is checked.
      if (type.contains("tuple") && value.size() != type["tuple"].size()) {
        return problem(where, "expected " + std::to_string(type["tuple"].size()) + " items, found " +
                                  std::to_string(value.size()));
      }
      for (std::size_t i = 0; i < value.size(); ++i) {
        check(value[i], type.contains("tuple") ? type["tuple"][i] : type["array"], where + "[" + std::to_string(i) + "]");
      }
      return;
    }
    if (type.contains("map")) {
      if (!value.is_object()) return problem(where, "expected an object, found " + json::write(value));
      // Every value of a map shares one type, and each key is appended to the path after a dot.
      for (const auto& [key, item] : value.items()) check(item, type["map"], where + "." + key);
      return;
    }
    // Anything not matched above must carry "record", and its name is looked up in the record
    // list.
    const std::string name = type["record"].get<std::string>();
    const Json* spec = record(name);
    if (spec == nullptr) return problem(where, "the table lists no record " + name);
    if (!value.is_object()) return problem(where, "expected a " + name + ", found " + json::write(value));
    // Keys in the record's order: walk the value's keys along the fields.
    const Json& fields = (*spec)["fields"];
    // next is the first field not yet matched, and each key must match a field at or after it, so
    // keys must follow the field order. Take fields a, b(optional), c and keys c then a. c matches
    // at index 2, and the skipped a is reported missing. a is then not found after index 3, so it
    // is reported out of order.
    std::size_t next = 0;
    for (const auto& [key, item] : value.items()) {
      std::size_t at = next;
      while (at < fields.size() && fields[at]["key"] != key) ++at;
      // A key not found ahead is either a known field out of order or no field at all. It is
      // reported and skipped, and next does not move.
      if (at == fields.size()) {
        bool known = false;
        for (const auto& f : fields) known = known || f["key"] == key;
        problem(where, known ? "key \"" + key + "\" is out of the record's order" : "key \"" + key + "\" is not a field of " + name);
        continue;
      }
      // Required fields passed over to reach this key were absent from the value.
      for (std::size_t skipped = next; skipped < at; ++skipped) {
        if (!fields[skipped]["optional"].get<bool>()) {
          problem(where, "key \"" + fields[skipped]["key"].get<std::string>() + "\" is missing");
        }
      }
      check(item, fields[at]["type"], where + "." + key);
      next = at + 1;
    }
    // Any required field after the last matched key is missing as well.
    for (; next < fields.size(); ++next) {
      if (!fields[next]["optional"].get<bool>()) {
        problem(where, "key \"" + fields[next]["key"].get<std::string>() + "\" is missing");
      }
    }
  }
};

// The table's shapes, described once.
struct Shapes {
  std::map<std::string, Json, std::less<>> replies;
  std::map<std::string, Json, std::less<>> events;
  Json records;
};

const Shapes& shapes() {
  // A function-local static, so the language makes its first initialization thread-safe and every
  // later call shares it. The records come from the same book that described the replies and
  // events.
  static const Shapes all = [] {
    Shapes s;
    json::ShapeBook book;
    for (const auto& def : command_table()) s.replies.emplace(std::string(def.name), def.reply(book));
    for (const auto& event : event_table()) s.events.emplace(std::string(event.name), event.payload(book));
    s.records = book.records();
    return s;
  }();
  return all;
}

std::vector<std::string> text_problems(const std::map<std::string, Json, std::less<>>& types, std::string_view name,
                                       const std::string& text) {
  auto it = types.find(name);
  // A name that the table does not list yields no problems rather than an error.
  if (it == types.end()) return {};
  // Parses without exceptions. A failed parse gives a discarded value, which is reported at the
  // root together with the raw text.
  auto value = Json::parse(text, nullptr, false);
  if (value.is_discarded()) return {"$: not JSON: " + text};
  return shape_problems(value, it->second, shapes().records);
}

}  // namespace

std::vector<std::string> shape_problems(const Json& value, const Json& type, const Json& records) {
  Checker checker{records, {}};
  checker.check(value, type, "$");
  // The problems are moved out because the checker ends here.
  return std::move(checker.problems);
}

std::vector<std::string> reply_problems(std::string_view command, const std::string& body) {
  return text_problems(shapes().replies, command, body);
}

std::vector<std::string> event_problems(std::string_view event, const std::string& payload) {
  return text_problems(shapes().events, event, payload);
}

}  // namespace ostramere::testing
