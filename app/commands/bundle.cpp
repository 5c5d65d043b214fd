// Bundle commands: inspecting and building bundles, and form and layer
// definitions as text.
#include "app/ipc/dispatcher.h"

namespace ostramere {

namespace {

using C = CommandClass;

struct PathArgs {
  std::string path;
};
struct EntryArgs {
  std::string path;
  std::string entry;
};
struct WriteArgs {
  std::string job_id;
  RecordArg plan;
};
enum class DefinitionKind { Layer, Form };
struct CsvArgs {
  std::string csv;
  DefinitionKind default_kind = DefinitionKind::Layer;
};
struct DefinitionArgs {
  RecordArg definition;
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

template <>
struct ostramere::json::EnumSpec<ostramere::DefinitionKind> {
  static constexpr std::array<std::pair<std::string_view, ostramere::DefinitionKind>, 2> variants{
      {{"layer", ostramere::DefinitionKind::Layer}, {"form", ostramere::DefinitionKind::Form}}};
};

namespace ostramere {

std::vector<CommandDef> bundle_commands() {
  return {
      make_command<PathArgs>("inspect_bundle", C::Async, {arg<&PathArgs::path>("path")},
                             unbuilt<PathArgs>("inspect_bundle")),
      make_command<PathArgs>("verify_bundle", C::Async, {arg<&PathArgs::path>("path")},
                             unbuilt<PathArgs>("verify_bundle")),
      make_command<EntryArgs>("read_bundle_text", C::Async,
                              {arg<&EntryArgs::path>("path"), arg<&EntryArgs::entry>("entry")},
                              unbuilt<EntryArgs>("read_bundle_text")),
      make_command<EntryArgs>("extract_bundle_entry", C::Async,
                              {arg<&EntryArgs::path>("path"), arg<&EntryArgs::entry>("entry")},
                              unbuilt<EntryArgs>("extract_bundle_entry")),
      make_command<WriteArgs>("write_bundle", C::Async, {arg<&WriteArgs::job_id>("jobId"), arg<&WriteArgs::plan>("plan")},
                              unbuilt<WriteArgs>("write_bundle")),
      make_command<CsvArgs>("read_definitions_csv", C::Sync,
                            {arg<&CsvArgs::csv>("csv"), arg<&CsvArgs::default_kind>("defaultKind")},
                            unbuilt<CsvArgs>("read_definitions_csv")),
      make_command<DefinitionArgs>("layer_to_csv", C::Sync, {arg<&DefinitionArgs::definition>("definition")},
                                   unbuilt<DefinitionArgs>("layer_to_csv")),
      make_command<DefinitionArgs>("layer_problems", C::Sync, {arg<&DefinitionArgs::definition>("definition")},
                                   unbuilt<DefinitionArgs>("layer_problems")),
      make_command<IdsArgs>("dbf_names", C::Sync, {arg<&IdsArgs::ids>("ids")}, unbuilt<IdsArgs>("dbf_names")),
      make_command<SlugArgs>("layer_slug", C::Sync, {arg<&SlugArgs::name>("name"), arg<&SlugArgs::taken>("taken")},
                             unbuilt<SlugArgs>("layer_slug")),
  };
}

}  // namespace ostramere
