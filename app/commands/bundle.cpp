// Bundle commands: inspecting and building bundles, and form and layer
// definitions as text.
#include <set>

#include <fmt/format.h>

#include "app/ipc/dispatcher.h"
#include "app/jobs/job.h"
#include "app/services/app_folders.h"
#include "app/services/gdal_env.h"
#include "app/services/paths.h"
#include "ostramere_version.h"
#include "core/bundle/build_plan.h"
#include "core/bundle/bundle_build.h"
#include "core/bundle/bundle_entry.h"
#include "core/bundle/bundle_inspect.h"
#include "core/forms/definition_records.h"
#include "core/forms/form_csv.h"
#include "core/forms/form_csv_write.h"
#include "core/forms/layer_check.h"
#include "core/convert/output_paths.h"
#include "core/vector/tile_cache.h"
#include "core/vector/vector_session.h"

namespace ostramere {

namespace {

using C = CommandClass;
namespace fs = std::filesystem;

struct PathArgs {
  std::string path;
};
struct EntryArgs {
  std::string path;
  std::string entry;
};
// Read as a value that arrived already parsed, like LayerDefinitionArg.
struct PlanArg {
  bundle::BuildPlan value;
};
struct WriteArgs {
  std::string job_id;
  PlanArg plan;
};
using forms::DefinitionKind;
struct CsvArgs {
  std::string csv;
  DefinitionKind default_kind = DefinitionKind::layer;
};
// Read as a value that arrived already parsed (see LayerDefinitionArg below).
struct LayerDefinitionArg {
  forms::LayerDefinition value;
};
struct DefinitionArgs {
  LayerDefinitionArg definition;
};
struct IdsArgs {
  std::vector<std::string> ids;
};
struct SlugArgs {
  std::string name;
  std::vector<std::string> taken;
};

}  // namespace

}  // namespace ostramere

// "layer" or "form", or the object form {"layer": null}.
template <>
struct ostramere::json::ValueReader<ostramere::forms::DefinitionKind> {
  static void read(Reader& r, ostramere::forms::DefinitionKind& out) {
    using K = ostramere::forms::DefinitionKind;
    auto pick = [&](const std::string& name, std::size_t at) {
      if (name == "layer") return K::layer;
      if (name == "form") return K::form;
      r.fail_at(at, unknown_variant(name, {"layer", "form"}));
    };
    r.skip_ws();
    if (r.peek() == '"') {
      std::size_t at = r.offset();
      out = pick(r.read_string(), at);
      return;
    }
    if (r.peek() != '{') r.invalid_type("enum DefinitionKind");
    r.enter();
    r.advance();
    std::string key;
    std::size_t at = 0;
    if (!r.next_object_key(true, key, at)) r.invalid_type("enum DefinitionKind");
    out = pick(key, at);
    r.read_null();
    if (r.next_object_key(false, key, at)) r.fail_at(at, "expected value");
    r.advance();
    r.leave();
  }
};

template <>
struct ostramere::json::ValueReader<ostramere::LayerDefinitionArg> {
  static void read(Reader& r, ostramere::LayerDefinitionArg& out) {
    auto value = ostramere::forms::read_layer_definition_value(r.value_text());
    if (!value) r.fail(std::move(value).error());
    out.value = std::move(*value);
  }
};

template <>
struct ostramere::json::ValueReader<ostramere::PlanArg> {
  static void read(Reader& r, ostramere::PlanArg& out) {
    auto value = ostramere::bundle::deserialize_build_plan(r.value_text());
    if (!value) r.fail(std::move(value).error());
    out.value = std::move(*value);
  }
};

namespace ostramere {

namespace {

Json diagnostic_json(const forms::Diagnostic& d) {
  Json o = Json::object();
  if (d.line) o["line"] = *d.line;
  if (d.field) o["field"] = *d.field;
  o["severity"] = forms::severity_name(d.severity);
  o["code"] = forms::code_name(d.code);
  o["message"] = d.message;
  return o;
}

Result<Json> read_definitions_csv(AppHandle&, CsvArgs& a) {
  if (a.csv.size() > forms::kDefinitionTextLimit) {
    return fail(fmt::format("The definition text is {} bytes long; Ostramere reads definition texts of up to {} bytes.",
                            a.csv.size(), forms::kDefinitionTextLimit));
  }
  forms::CsvReadResult read = forms::parse_definitions_csv(a.csv, a.default_kind);
  std::set<std::string, std::less<>> slugs;
  forms::SuffixCounter suffixes;
  Json definitions = Json::array();
  for (const auto& def : read.definitions) {
    Json o = Json::object();
    o["kind"] = forms::kind_name(def.kind);
    if (def.name) o["name"] = *def.name;
    if (def.geometry) o["geometry"] = forms::geometry_name(*def.geometry);
    std::string slug;
    if (def.kind == DefinitionKind::layer && def.name) {
      slug = forms::unique_table_name(*def.name, slugs, &suffixes);
      if (!slug.empty()) slugs.insert(slug);
    }
    o["table_slug"] = slug;
    std::vector<forms::FieldDefinition> fields;
    for (std::size_t i = 0; i < def.fields.size(); ++i) {
      fields.push_back(forms::compact_field_record(def.fields[i], static_cast<std::uint32_t>(i)));
    }
    o["fields"] = forms::field_definitions_json(fields);
    o["csv"] = forms::render_form_csv(def);
    definitions.push_back(std::move(o));
  }
  Json diagnostics = Json::array();
  for (const auto& d : read.diagnostics) diagnostics.push_back(diagnostic_json(d));
  Json reply = Json::object();
  reply["definitions"] = std::move(definitions);
  reply["diagnostics"] = std::move(diagnostics);
  reply["separator"] = read.separator == forms::Separator::tab ? "tab" : "comma";
  return reply;
}

Result<Json> layer_to_csv(AppHandle&, DefinitionArgs& a) { return Json(forms::layer_to_csv_text(a.definition.value)); }

Result<Json> layer_problems(AppHandle&, DefinitionArgs& a) {
  return Json(forms::check_layer_definition(a.definition.value));
}

Result<Json> dbf_names(AppHandle&, IdsArgs& a) {
  Json out = Json::array();
  for (auto& [id, name] : forms::dbf_column_names(a.ids)) out.push_back(Json::array({id, name}));
  return out;
}

Result<Json> inspect_bundle_cmd(AppHandle& app, PathArgs& a) {
  OST_TRY(CheckedPath path, ensure_allowed(app.state, a.path));
  OST_TRY(bundle::BundleInspection inspection, bundle::inspect_bundle(path.path().string()));
  inspection.path = a.path;
  return bundle::inspection_json(inspection);
}

Result<Json> verify_bundle_cmd(AppHandle& app, PathArgs& a) {
  OST_TRY(CheckedPath path, ensure_allowed(app.state, a.path));
  OST_TRY(bundle::BundleVerification verification, bundle::verify_bundle(path.path().string()));
  return bundle::verification_json(verification);
}

Result<Json> read_bundle_text_cmd(AppHandle& app, EntryArgs& a) {
  OST_TRY(CheckedPath path, ensure_allowed(app.state, a.path));
  OST_TRY(std::string text, bundle::read_bundle_text(path.path().string(), a.entry));
  return Json(std::move(text));
}

Result<Json> extract_bundle_entry_cmd(AppHandle& app, EntryArgs& a) {
  OST_TRY(CheckedPath checked, ensure_allowed(app.state, a.path));
  const fs::path& path = checked.path();
  OST_TRY(fs::path bundles, bundles_dir());
  // Named as the tile caches are (stem, then a digest of path, size and
  // modification time), so a changed bundle extracts afresh.
  fs::path folder = bundles / cache_name_for_file(path.string());
  // Allowed before the copy, so the interface can open what it gets back
  // (and a failed copy leaves the grant in place).
  allow_dir(app.state, folder);
  OST_TRY(fs::path written, bundle::extract_bundle_entry(path.string(), a.entry, folder));
  return Json(written.string());
}

Result<Json> layer_slug(AppHandle&, SlugArgs& a) {
  std::set<std::string, std::less<>> taken(a.taken.begin(), a.taken.end());
  return Json(forms::unique_table_name(a.name, taken));
}

Result<bundle::VectorLayersSnapshot> vector_layers_snapshot(const AppState& state, const std::string& id) {
  std::shared_ptr<VectorSession> session = get_vector_session(state, id);
  if (!session) return fail(fmt::format("vector layers {} are not open", id));
  bundle::VectorLayersSnapshot snapshot{id, session->gpkg_path.string(), session->info.name, {}};
  for (const auto& layer : session->info.layers) {
    snapshot.layers.push_back({layer.table, layer.geometry_type, layer.srs_id.value_or(0) > 0});
  }
  return snapshot;
}

// Every file the build reads: the basemaps' sources and the files of the
// vector layer sets its datasets and groups copy from.
std::vector<fs::path> plan_inputs(const AppState& state, const bundle::BuildPlan& plan) {
  std::vector<fs::path> inputs;
  for (const auto& basemap : plan.basemaps) {
    inputs.emplace_back(basemap.source_path);
    if (basemap.convert && basemap.convert->inputs) {
      for (const auto& input : *basemap.convert->inputs) inputs.emplace_back(input);
    }
  }
  auto add_session = [&](const std::string& id) {
    if (auto session = get_vector_session(state, id)) {
      inputs.emplace_back(session->path);
      inputs.push_back(session->gpkg_path);
    }
  };
  for (const auto& dataset : plan.datasets) add_session(dataset.session_id);
  for (const auto* groups : {&plan.geofences, &plan.landmarks, &plan.destinations}) {
    for (const auto& group : *groups) {
      if (group.from && !group.features) add_session(group.from->session_id);
    }
  }
  return inputs;
}

// The plan's paths are checked before any work: the output needs a write
// grant, every source a read grant, and the build goes on with the checked
// forms. An output that is one of the inputs, or a file GDAL reads with one,
// is refused.
Status check_plan_paths(AppHandle& app, bundle::BuildPlan& plan, fs::path& output) {
  OST_TRY(CheckedPath checked_output, ensure_writable(app.state, plan.out_path));
  output = checked_output.path();
  for (auto& basemap : plan.basemaps) {
    // A raster GDAL will tile: no pipe or device beside it, and a virtual
    // raster only when the user may read everything it names.
    OST_TRY(CheckedPath source, ensure_allowed(app.state, basemap.source_path));
    if (basemap.convert) OST_CHECK(check_gdal_reads(app.state, source));
    basemap.source_path = source.path().string();
    // A mosaic reads its inputs too, not only the path it is named by.
    if (basemap.convert && basemap.convert->inputs) {
      for (auto& input : *basemap.convert->inputs) {
        OST_TRY(CheckedPath allowed, ensure_allowed(app.state, input));
        OST_CHECK(check_gdal_reads(app.state, allowed));
        input = allowed.path().string();
      }
    }
  }
  for (const auto& input : plan_inputs(app.state, plan)) OST_CHECK(refuse_input_targets(input, std::span(&output, 1)));
  return {};
}

Result<Json> write_bundle(AppHandle& app, WriteArgs& a) {
  bundle::BuildPlan& plan = a.plan.value;
  fs::path output;
  OST_CHECK(check_plan_paths(app, plan, output));
  OST_TRY(fs::path bundles, bundles_dir());
  App shared = app.shared_from_this();
  return run_job(
      shared, a.job_id, "build",
      [&](Job& job) -> Result<Json> {
        allow_dir(app.state, job.work_dir());
        if (output.has_parent_path()) {
          std::error_code ec;
          fs::create_directories(output.parent_path(), ec);
          if (ec) return fail(CoreError::io(ec));
        }
        OST_TRY(fs::path staged, job.stage_output(output));
        bundle::BundleBuildContext context{
            app_gdal_setup(),
            [&app](const std::string& id) { return vector_layers_snapshot(app.state, id); },
            job.work_dir(),
            output,
            staged,
            std::string(kProgramVersion),
            job.sink(),
        };
        OST_TRY(bundle::BundleBuildResult result, bundle::build_bundle(plan, context));
        OST_CHECK(job.commit_outputs());
        bundle::report_writing_progress(job.sink(), "done", 100);
        return bundle::bundle_build_result_json(result);
      },
      bundles);
}

}  // namespace

std::vector<CommandDef> bundle_commands() {
  return {
      make_command<PathArgs>("inspect_bundle", C::Async, {arg<&PathArgs::path>("path")},
                             inspect_bundle_cmd),
      make_command<PathArgs>("verify_bundle", C::Async, {arg<&PathArgs::path>("path")},
                             verify_bundle_cmd),
      make_command<EntryArgs>("read_bundle_text", C::Async,
                              {arg<&EntryArgs::path>("path"), arg<&EntryArgs::entry>("entry")},
                              read_bundle_text_cmd),
      make_command<EntryArgs>("extract_bundle_entry", C::Async,
                              {arg<&EntryArgs::path>("path"), arg<&EntryArgs::entry>("entry")},
                              extract_bundle_entry_cmd),
      make_command<WriteArgs>("write_bundle", C::Async, {arg<&WriteArgs::job_id>("jobId"), arg<&WriteArgs::plan>("plan")},
                              write_bundle),
      make_command<CsvArgs>("read_definitions_csv", C::Sync,
                            {arg<&CsvArgs::csv>("csv"), arg<&CsvArgs::default_kind>("defaultKind")},
                            read_definitions_csv),
      make_command<DefinitionArgs>("layer_to_csv", C::Sync, {arg<&DefinitionArgs::definition>("definition")},
                                   layer_to_csv),
      make_command<DefinitionArgs>("layer_problems", C::Sync, {arg<&DefinitionArgs::definition>("definition")},
                                   layer_problems),
      make_command<IdsArgs>("dbf_names", C::Sync, {arg<&IdsArgs::ids>("ids")}, dbf_names),
      make_command<SlugArgs>("layer_slug", C::Sync, {arg<&SlugArgs::name>("name"), arg<&SlugArgs::taken>("taken")},
                             layer_slug),
  };
}

}  // namespace ostramere
