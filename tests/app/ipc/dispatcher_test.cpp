#include "app/ipc/dispatcher.h"

#include <future>

#include <gtest/gtest.h>

#include "tests/support/harness_client.h"

namespace ostramere {

using testing::call;
using testing::call_raw;

TEST(Dispatcher, KnowsExactlyTheCommandTable) {
  // name, class, argument keys in reading order
  const std::vector<std::tuple<std::string, CommandClass, std::string>> expected = {
      {"app_info", CommandClass::Inline, ""},
      {"gdal_status", CommandClass::Inline, ""},
      {"save_file", CommandClass::Inline, "body"},
      {"data_folder", CommandClass::Inline, ""},
      {"set_data_folder", CommandClass::Inline, "path"},
      {"set_max_threads", CommandClass::Inline, "threads"},
      {"take_pending_open", CommandClass::Inline, ""},
      {"read_text_file", CommandClass::Sync, "path"},
      {"file_exists", CommandClass::Sync, "path"},
      {"pick_open", CommandClass::Async, "options"},
      {"pick_save", CommandClass::Async, "options"},
      {"crs_info", CommandClass::Async, "input"},
      {"inspect_raster", CommandClass::Async, "path"},
      {"inspect_vector", CommandClass::Async, "path"},
      {"inspect_file", CommandClass::Async, "path"},
      {"open_backup", CommandClass::Async, "path"},
      {"close_backup", CommandClass::Sync, "id"},
      {"list_files", CommandClass::Sync, "id"},
      {"list_tilesets", CommandClass::Sync, "id"},
      {"query_rows", CommandClass::Async, "id source table query"},
      {"get_row", CommandClass::Sync, "id source table fid thumbs"},
      {"layer_tilejson", CommandClass::Sync, "id source table"},
      {"identify", CommandClass::Async, "id lon lat zoom tables"},
      {"search", CommandClass::Async, "id text limit"},
      {"index_layer", CommandClass::Async, "id source table"},
      {"list_media", CommandClass::Async, "id"},
      {"list_timeline", CommandClass::Async, "id"},
      {"open_raster", CommandClass::Async, "path"},
      {"prepare_raster", CommandClass::Async, "id jobId"},
      {"close_raster", CommandClass::Sync, "id"},
      {"open_vector_layers", CommandClass::Async, "path"},
      {"close_vector_layers", CommandClass::Inline, "id"},
      {"vector_layer_fields", CommandClass::Sync, "id table"},
      {"vector_layer_tilejson", CommandClass::Inline, "id table"},
      {"vector_layer_row", CommandClass::Async, "id table fid"},
      {"vector_layer_rows", CommandClass::Async, "id table query"},
      {"vector_field_stats", CommandClass::Async, "id table field"},
      {"identify_vector_layers", CommandClass::Async, "id lon lat zoom tables"},
      {"register_web_layer", CommandClass::Sync, "id source"},
      {"unregister_web_layer", CommandClass::Inline, "id"},
      {"tile_cache_info", CommandClass::Sync, ""},
      {"clear_tile_cache", CommandClass::Sync, ""},
      {"fetch_capabilities", CommandClass::Async, "url"},
      {"download_dataset", CommandClass::Async, "jobId url kind root"},
      {"check_survey", CommandClass::Async, "id"},
      {"survey_duplicates", CommandClass::Async, "id metres hours"},
      {"merge_preview", CommandClass::Async, "sources"},
      {"merge_surveys", CommandClass::Async, "jobId request"},
      {"handoff_survey", CommandClass::Async, "jobId request"},
      {"convert_file", CommandClass::Async, "jobId request"},
      {"export_cog", CommandClass::Async, "jobId options"},
      {"clip_vector_layers", CommandClass::Async, "jobId options"},
      {"combine_vectors", CommandClass::Async, "options"},
      {"read_polygons", CommandClass::Async, "path"},
      {"convert_raster", CommandClass::Async, "jobId options"},
      {"estimate_tiles", CommandClass::Sync, "request"},
      {"inspect_bundle", CommandClass::Async, "path"},
      {"verify_bundle", CommandClass::Async, "path"},
      {"read_bundle_text", CommandClass::Async, "path entry"},
      {"extract_bundle_entry", CommandClass::Async, "path entry"},
      {"write_bundle", CommandClass::Async, "jobId plan"},
      {"read_definitions_csv", CommandClass::Sync, "csv defaultKind"},
      {"layer_to_csv", CommandClass::Sync, "definition"},
      {"layer_problems", CommandClass::Sync, "definition"},
      {"dbf_names", CommandClass::Sync, "ids"},
      {"layer_slug", CommandClass::Sync, "name taken"},
  };
  ASSERT_EQ(expected.size(), 66u);
  std::map<std::string, const CommandDef*> table;
  for (const auto& def : command_table()) {
    EXPECT_TRUE(table.emplace(std::string(def.name), &def).second) << "registered twice: " << def.name;
  }
  EXPECT_EQ(table.size(), 66u);
  for (const auto& [name, cls, keys] : expected) {
    auto it = table.find(name);
    ASSERT_NE(it, table.end()) << name;
    EXPECT_EQ(it->second->cls, cls) << name;
    std::string joined;
    for (auto k : it->second->arg_keys) joined += (joined.empty() ? "" : " ") + std::string(k);
    EXPECT_EQ(joined, keys) << name;
  }
}

TEST(Dispatcher, UnknownNamesAreLeftToTheTransport) {
  auto app = testing::make_app();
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
  auto bare = make_command<Boom>(
      "bare", CommandClass::Async, {arg<&Boom::what>("what")},
      [](AppHandle&, Boom& b) -> Result<Json> { throw std::runtime_error(b.what); }, true);
  for (auto* d : {&def, &bare}) {
    std::promise<Reply> done;
    CommandRequest req;
    req.name = std::string(d->name);
    req.body = R"({"what":"disk on fire"})";
    req.reply = [&](Reply r) { done.set_value(std::move(r)); };
    d->run(app, std::move(req));
    Reply r = done.get_future().get();
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.body.ends_with("panicked with message \"disk on fire\"")) << r.body;
    EXPECT_EQ(r.body.starts_with("Task failed: task "), d == &def) << r.body;
  }
}

}  // namespace ostramere
