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
// Read from the argument's own JSON text by the plan's reader, as a layer is.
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
// An argument whose JSON text is measured before it is read: one longer
// than a definition text may be is left unread, for the command to refuse
// before any work. Its wire kind is the value's.
template <class T>
struct MeasuredArg {
  static constexpr ArgKind kArgKind = arg_kind_of<T>();
  T value;
  std::size_t text_length = 0;
};
struct DefinitionArgs {
  MeasuredArg<forms::LayerDefinition> definition;
};
struct IdsArgs {
  MeasuredArg<std::vector<std::string>> ids;
};
struct SlugArgs {
  std::string name;
  std::vector<std::string> taken;
};

// One definition read from a CSV text, as the page edits it.
struct CsvDefinitionReply {
  DefinitionKind kind = DefinitionKind::layer;
  std::optional<std::string> name;
  std::optional<forms::GeometryWord> geometry;
  std::string table_slug;  // empty for a form, or a layer without a name
  std::vector<forms::FieldDefinition> fields;
  std::string csv;
};

struct CsvReading {
  std::vector<CsvDefinitionReply> definitions;
  std::vector<forms::Diagnostic> diagnostics;
  forms::Separator separator = forms::Separator::comma;
};

std::string_view separator_name(forms::Separator separator) {
  return separator == forms::Separator::tab ? "tab" : "comma";
}

}  // namespace

}  // namespace ostramere

template <>
struct ostramere::json::RecordSpec<ostramere::CsvDefinitionReply> {
  using R = ostramere::CsvDefinitionReply;
  static constexpr std::string_view name = "CsvDefinition";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({
      field<&R::kind, NamedBy<ostramere::forms::DefinitionKind, &ostramere::forms::kind_name, 2>>("kind"),
      field_if_set<&R::name>("name"),
      field_if_set<&R::geometry, NamedBy<ostramere::forms::GeometryWord, &ostramere::forms::geometry_name, 3>>(
          "geometry"),
      field<&R::table_slug>("table_slug"),
      field<&R::fields>("fields"),
      field<&R::csv>("csv"),
  });
};

template <>
struct ostramere::json::RecordSpec<ostramere::CsvReading> {
  using R = ostramere::CsvReading;
  static constexpr std::string_view name = "CsvReading";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({
      field<&R::definitions>("definitions"),
      field<&R::diagnostics>("diagnostics"),
      field<&R::separator, NamedBy<ostramere::forms::Separator, &ostramere::separator_name, 2>>("separator"),
  });
};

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

template <class T>
struct ostramere::json::ValueReader<ostramere::MeasuredArg<T>> {
  static void read(Reader& r, ostramere::MeasuredArg<T>& out) {
    const std::string_view text = r.value_text();
    out.text_length = text.size();
    if (text.size() > ostramere::forms::kDefinitionTextLimit) return;
    auto value = [text] {
      // A layer comes as the page edits it, read by the definition reader.
      if constexpr (std::is_same_v<T, ostramere::forms::LayerDefinition>) {
        return ostramere::forms::read_layer_definition_value(text);
      } else {
        return from_value_text<T>(text);
      }
    }();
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

// The one refusal of a definition that is too long, whatever carries it: the
// text itself, or the JSON of a layer or of its field ids.
Status within_definition_limit(std::size_t length) {
  if (length <= forms::kDefinitionTextLimit) return {};
  return fail(CoreError::limit(
      fmt::format("The definition text is {} bytes long; Ostramere reads definition texts of up to {} bytes.", length,
                  forms::kDefinitionTextLimit)));
}

Result<CsvReading> read_definitions_csv(AppHandle&, CsvArgs& a) {
  OST_CHECK(within_definition_limit(a.csv.size()));
  forms::CsvReadResult read = forms::parse_definitions_csv(a.csv, a.default_kind);
  std::set<std::string, std::less<>> slugs;
  forms::SuffixCounter suffixes;
  CsvReading reply;
  for (const auto& def : read.definitions) {
    CsvDefinitionReply& out = reply.definitions.emplace_back();
    out.kind = def.kind;
    out.name = def.name;
    out.geometry = def.geometry;
    if (def.kind == DefinitionKind::layer && def.name) {
      out.table_slug = forms::unique_table_name(*def.name, slugs, &suffixes);
      if (!out.table_slug.empty()) slugs.insert(out.table_slug);
    }
    for (std::size_t i = 0; i < def.fields.size(); ++i) {
      out.fields.push_back(forms::compact_field_record(def.fields[i], static_cast<std::uint32_t>(i)));
    }
    out.csv = forms::render_form_csv(def);
  }
  reply.diagnostics = std::move(read.diagnostics);
  reply.separator = read.separator;
  return reply;
}

Result<std::string> layer_to_csv(AppHandle&, DefinitionArgs& a) {
  OST_CHECK(within_definition_limit(a.definition.text_length));
  return forms::layer_to_csv_text(a.definition.value);
}

Result<std::vector<std::string>> layer_problems(AppHandle&, DefinitionArgs& a) {
  OST_CHECK(within_definition_limit(a.definition.text_length));
  return forms::check_layer_definition(a.definition.value);
}

Result<std::vector<std::pair<std::string, std::string>>> dbf_names(AppHandle&, IdsArgs& a) {
  OST_CHECK(within_definition_limit(a.ids.text_length));
  return forms::dbf_column_names(a.ids.value);
}

Result<bundle::BundleInspection> inspect_bundle_cmd(AppHandle& app, PathArgs& a) {
  OST_TRY(CheckedPath path, ensure_allowed(app.state, a.path));
  OST_TRY(bundle::BundleInspection inspection, bundle::inspect_bundle(path.path().string()));
  inspection.path = a.path;
  return inspection;
}

Result<bundle::BundleVerification> verify_bundle_cmd(AppHandle& app, PathArgs& a) {
  OST_TRY(CheckedPath path, ensure_allowed(app.state, a.path));
  return bundle::verify_bundle(path.path().string());
}

Result<std::string> read_bundle_text_cmd(AppHandle& app, EntryArgs& a) {
  OST_TRY(CheckedPath path, ensure_allowed(app.state, a.path));
  return bundle::read_bundle_text(path.path().string(), a.entry);
}

Result<std::string> extract_bundle_entry_cmd(AppHandle& app, EntryArgs& a) {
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
  return written.string();
}

Result<std::string> layer_slug(AppHandle&, SlugArgs& a) {
  std::set<std::string, std::less<>> taken(a.taken.begin(), a.taken.end());
  return forms::unique_table_name(a.name, taken);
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

Result<bundle::BundleBuildResult> write_bundle(AppHandle& app, WriteArgs& a) {
  bundle::BuildPlan& plan = a.plan.value;
  fs::path output;
  OST_CHECK(check_plan_paths(app, plan, output));
  OST_TRY(fs::path bundles, bundles_dir());
  App shared = app.shared_from_this();
  return run_job(
      shared, a.job_id, "build",
      [&](Job& job) -> Result<bundle::BundleBuildResult> {
        allow_dir(app.state, job.work_dir());
        // The bundle's missing folders are made when it is put in place, so a
        // build that fails leaves none of them.
        OST_TRY(fs::path staged, job.outputs().stage_file_in_new_folders(output));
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
        return result;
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
