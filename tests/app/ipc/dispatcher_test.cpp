/*
 * Checks the command dispatcher: the command table registers each name once, its JSON description
 * gives each argument a wire kind and each reply a shape, and argument reading fails with one
 * `invalid args` message naming a single key. The argument cases cover missing keys, wrong types,
 * out-of-range values, unreadable payloads and raw byte bodies. Asynchronous commands are built
 * directly with `make_command` and run with a hand-made `CommandRequest` whose reply callback
 * fulfils a promise, so a test can wait for the reply and see what the task still holds at that
 * point.
 */
#include "app/ipc/dispatcher.h"

#include <atomic>
#include <future>
#include <set>

#include "core/gpkg/row_query.h"

#include <gtest/gtest.h>

#include "tests/support/harness_client.h"

namespace ostramere {

using testing::call;
using testing::call_raw;

// The table is the one list of commands: the page's client and its reply
// types are held against the table the build writes from it.
TEST(Dispatcher, RegistersEachNameOnce) {
  std::set<std::string_view> names;
  // `insert` returns false in `.second` when the name is already in the set.
  for (const auto& def : command_table()) EXPECT_TRUE(names.insert(def.name).second) << "registered twice: " << def.name;
  EXPECT_FALSE(names.empty());
  // The answers of conversion, tiling and bundles write "1e+16": a misspelt
  // name in that list would leave its command writing "1e16".
  std::size_t signed_answers = 0;
  // Counts the names whose replies always write the exponent with a sign; exactly twelve are
  // expected.
  for (auto name : names) signed_answers += result_exponent_sign(name) == json::ExponentSign::always;
  EXPECT_EQ(signed_answers, 12u);
}

// One member for each argument kind the table knows, used only to read back the table entries.
struct EveryKind {
  std::string text;
  std::optional<std::string> maybe_text;
  std::uint32_t count = 0;
  std::optional<std::int64_t> maybe_count;
  double ratio = 0;
  bool flag = false;
  std::vector<std::string> names;
  RowQuery query;
  std::optional<RecordArg> record;
};

// A reply record with one plain field and one nullable one.
struct Tally {
  std::string label;
  std::optional<std::uint64_t> total;
};

}  // namespace ostramere

// Registering this spec is what lets `shape_of<Tally>` and the reply shape name `Tally` and list
// its two fields in this order.
template <>
struct ostramere::json::RecordSpec<ostramere::Tally> {
  using R = ostramere::Tally;
  static constexpr std::string_view name = "Tally";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({field<&R::label>("label"), field<&R::total>("total")});
};

namespace ostramere {

TEST(Dispatcher, TableJsonGivesEachArgumentItsWireKindAndEachReplyItsShape) {
  // A command with no arguments; its entry shows an empty args list and a plain `json` reply.
  auto none = make_command<NoArgs>("none", CommandClass::Inline, {}, unbuilt<NoArgs>("none"));
  auto every = make_command<EveryKind>(
      "every", CommandClass::Async,
      {arg<&EveryKind::text>("text"), arg<&EveryKind::maybe_text>("maybeText"), arg<&EveryKind::count>("count"),
       arg<&EveryKind::maybe_count>("maybeCount"), arg<&EveryKind::ratio>("ratio"), arg<&EveryKind::flag>("flag"),
       arg<&EveryKind::names>("names"), arg<&EveryKind::query>("query"), arg<&EveryKind::record>("record")},
      [](AppHandle&, EveryKind&) -> Result<std::vector<Tally>> { return std::vector<Tally>{}; });
  const std::vector<EventDef> events = {{"tally:progress", &json::shape_of<Tally>}};
  // In the expected text, a std::optional argument is `optional:true`, while the optional field in
  // a record is `nullable` but not optional. Both RowQuery and RecordArg arguments are of kind
  // `record`.
  auto table = command_table_json({none, every}, events);
  ASSERT_TRUE(table) << table.error();
  EXPECT_EQ(json::write(*table),
            R"({"commands":[{"name":"none","class":"inline","args":[],"reply":"json"},)"
            R"({"name":"every","class":"async","args":[)"
            R"({"key":"text","kind":"string","optional":false},)"
            R"({"key":"maybeText","kind":"string","optional":true},)"
            R"({"key":"count","kind":"integer","optional":false},)"
            R"({"key":"maybeCount","kind":"integer","optional":true},)"
            R"({"key":"ratio","kind":"number","optional":false},)"
            R"({"key":"flag","kind":"boolean","optional":false},)"
            R"({"key":"names","kind":"array","optional":false},)"
            R"({"key":"query","kind":"record","optional":false},)"
            R"({"key":"record","kind":"record","optional":true}],"reply":{"array":{"record":"Tally"}}}],)"
            R"("events":[{"name":"tally:progress","payload":{"record":"Tally"}}],)"
            R"("records":[{"name":"Tally","fields":[{"key":"label","type":"string","optional":false},)"
            R"({"key":"total","type":{"nullable":"integer"},"optional":false}]}]})");
  // The raw-body command is the one whose argument is the bytes themselves.
  auto whole = command_table_json(command_table(), event_table());
  ASSERT_TRUE(whole) << whole.error();
  std::vector<std::string> raw;
  for (const auto& c : (*whole)["commands"]) {
    // A command is picked out by a `bytes` kind anywhere in its serialized args.
    if (json::write(c["args"]).find(R"("kind":"bytes")") != std::string::npos) raw.push_back(std::string(c["name"]));
  }
  EXPECT_EQ(raw, std::vector<std::string>{"save_file"});
}

TEST(Dispatcher, UnknownNamesAreLeftToTheTransport) {
  auto app = testing::make_app();
  // Wrong case, a trailing space, an empty name, and one character short or extra: none of them is
  // matched loosely.
  for (std::string name : {"Search", "search ", "", "app_inf", "identify_vector_layers_"}) {
    auto r = call(app, name);
    EXPECT_FALSE(r.found) << name;
    EXPECT_EQ(r.body, "Command " + name + " not found");
  }
}

TEST(Dispatcher, ArgumentErrorsNameTheFirstBadKeyInReadingOrder) {
  auto app = testing::make_app();
  struct Case {
    std::string command, args, error;
  };
  // A body that is not an object reads as missing every key. `query_rows` with only a bad `query`
  // reports `table`, so keys are checked in declared order and not in body order. 1.5 into an i64
  // is a type error, while -1 into a u32 is a value error.
  const std::vector<Case> cases = {
      {"read_text_file", "{}",
       "invalid args `path` for command `read_text_file`: command read_text_file missing required key path"},
      {"read_text_file", "[\"x\"]",
       "invalid args `path` for command `read_text_file`: command read_text_file missing required key path"},
      {"get_row", R"({"id":"a","table":"t","fid":1.5})",
       "invalid args `fid` for command `get_row`: invalid type: floating point `1.5`, expected i64"},
      {"search", R"({"id":"a","text":"x","limit":-1})",
       "invalid args `limit` for command `search`: invalid value: integer `-1`, expected u32"},
      {"query_rows", R"({"id":"a","query":5})",
       "invalid args `table` for command `query_rows`: command query_rows missing required key table"},
      {"query_rows", R"({"id":"a","table":"t","query":5})",
       "invalid args `query` for command `query_rows`: invalid type: integer `5`, expected struct RowQuery"},
      {"get_row", R"({"id":null})", "invalid args `id` for command `get_row`: invalid type: null, expected a string"},
      {"read_definitions_csv", R"({"csv":"","defaultKind":"table"})",
       "invalid args `defaultKind` for command `read_definitions_csv`: unknown variant `table`, expected `layer` or "
       "`form`"},
      {"merge_preview", R"({"sources":["a",1]})",
       "invalid args `sources` for command `merge_preview`: invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    auto r = call(app, c.command, c.args);
    EXPECT_FALSE(r.ok) << c.command << " " << c.args;
    EXPECT_EQ(r.body, c.error) << c.command << " " << c.args;
  }
}

// A payload that cannot be read says what is wrong with it, not that a key
// is missing.
TEST(Dispatcher, UnreadablePayloadsSayWhy) {
  auto app = testing::make_app();
  struct Case {
    std::string command, args, error;
  };
  // A parse error names the first declared key wherever the fault lies: `get_row` names `id`
  // although the bad number is `fid`, at column 29 where `1e400` starts.
  const std::vector<Case> cases = {
      {"read_text_file", R"({"path":)",
       "invalid args `path` for command `read_text_file`: the arguments are not valid JSON: EOF while parsing a value "
       "at line 1 column 9"},
      {"get_row", R"({"id":"a","table":"t","fid":1e400})",
       "invalid args `id` for command `get_row`: the arguments are not valid JSON: number out of range at line 1 "
       "column 29"},
      {"set_max_threads", R"({"threads":1e400})",
       "invalid args `threads` for command `set_max_threads`: the arguments are not valid JSON: number out of range "
       "at line 1 column 12"},
  };
  for (const auto& c : cases) {
    auto r = call(app, c.command, c.args);
    EXPECT_FALSE(r.ok) << c.command << " " << c.args;
    EXPECT_EQ(r.body, c.error) << c.command << " " << c.args;
  }
}

TEST(Dispatcher, RawBodiesFailEveryJsonArgument) {
  auto app = testing::make_app();
  // A bytes body leaves no JSON to read `path` from, so the first JSON argument fails.
  auto r = call_raw(app, "set_data_folder", "bytes", {});
  EXPECT_EQ(r.body,
            "invalid args `path` for command `set_data_folder`: command set_data_folder expected a value for key path "
            "but the IPC call used a bytes payload");
}

TEST(Dispatcher, OptionalArgumentsReadAbsentAndNullAsNone) {
  auto app = testing::make_app();
  // Past the arguments the body runs: a null source reads as none.
  auto r = call(app, "get_row", R"({"id":"a","source":null,"table":"t","fid":3})");
  EXPECT_EQ(r.body, "Backup is not open");
  r = call(app, "search", R"({"id":"a","text":"x"})");
  EXPECT_EQ(r.body, "Backup is not open");
}

TEST(Dispatcher, InlineRemovalsOfUnknownIdsReplyNull) {
  auto app = testing::make_app();
  // Both removals of an unknown id succeed with null.
  for (std::string name : {"close_vector_layers", "unregister_web_layer"}) {
    auto r = call(app, name, R"({"id":"nope"})");
    EXPECT_TRUE(r.ok) << name << ": " << r.body;
    EXPECT_EQ(r.body, "null");
  }
}

struct Boom {
  std::string what;
};

TEST(Dispatcher, AsynchronousBodiesThatThrowReplyTaskFailed) {
  auto app = testing::make_app();
  auto def = make_command<Boom>(
      "boom", CommandClass::Async, {arg<&Boom::what>("what")},
      [](AppHandle&, Boom& b) -> Result<Json> { throw std::runtime_error(b.what); });
  // The trailing `true` gives the bare form, which is the same message without the `Task failed:
  // task ` prefix.
  auto bare = make_command<Boom>(
      "bare", CommandClass::Async, {arg<&Boom::what>("what")},
      [](AppHandle&, Boom& b) -> Result<Json> { throw std::runtime_error(b.what); }, true);
  for (auto* d : {&def, &bare}) {
    std::promise<Reply> done;
    CommandRequest req;
    req.name = std::string(d->name);
    req.body = R"({"what":"disk on fire"})";
    // The promise carries the reply from wherever the task delivers it back to the waiting test.
    req.reply = [&](Reply r) { done.set_value(std::move(r)); };
    d->run(app, std::move(req));
    Reply r = done.get_future().get();
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.body.ends_with("panicked with message \"disk on fire\"")) << r.body;
    EXPECT_EQ(r.body.starts_with("Task failed: task "), d == &def) << r.body;
  }
}

// Whoever waits for a reply may end the program at once: an asynchronous
// command lets go of the application before its reply goes out, so the last
// reference never goes on the task's thread after the reply.
TEST(Dispatcher, AsynchronousCommandsLetGoOfTheAppBeforeTheyReply) {
  // Only the app holds this sink, so its destructor marks the moment the app's last reference lets
  // go of it.
  struct Probe : EventSink {
    std::atomic<bool>& gone;
    explicit Probe(std::atomic<bool>& flag) : gone(flag) {}
    ~Probe() override { gone = true; }
    bool emit(const std::string&, const std::string&) override { return true; }
  };
  std::atomic<bool> gone{false};
  App app = testing::make_app();
  app->events = std::make_shared<Probe>(gone);
  std::promise<void> started, go;
  // The body reports that it has started, then blocks until the test has dropped its own handle.
  auto def = make_command<NoArgs>("held", CommandClass::Async, {}, [&](AppHandle&, NoArgs&) -> Result<Json> {
    started.set_value();
    go.get_future().wait();
    return Json();
  });
  std::promise<bool> gone_at_reply;
  CommandRequest req;
  req.name = "held";
  req.body = "{}";
  // Records whether the sink had already been destroyed when the reply arrived.
  req.reply = [&](Reply) { gone_at_reply.set_value(gone.load()); };
  def.run(app, std::move(req));
  started.get_future().wait();
  // From here on, the running task holds the only reference to the app.
  app.reset();
  go.set_value();
  EXPECT_TRUE(gone_at_reply.get_future().get()) << "the reply went out while the task still held the application";
}

}  // namespace ostramere
