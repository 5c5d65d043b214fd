#include "core/bundle/bundle_build.h"

#include "core/base/text.h"
#include "core/bundle/bundle_steps.h"
#include "core/bundle/manifest_write.h"

namespace ostramere::bundle {

namespace {

// The manifest fields the plan decides; the steps fill the lists, the
// archive step the time and the files map.
Manifest manifest_of(const BuildPlan& plan) {
  Manifest m;
  m.format = std::string(kBundleFormat);
  m.version = kBundleVersion;
  m.generator = plan.generator;
  m.title = plan.title;
  if (plan.description && !trim_white(*plan.description).empty()) m.description = plan.description;
  m.min_app_version =
      plan.min_app_version && !trim_white(*plan.min_app_version).empty() ? *plan.min_app_version : "0.9.0";
  m.survey = plan.survey;
  m.view = plan.view;
  m.online_basemaps = plan.online_basemaps;
  return m;
}

}  // namespace

void report_writing_progress(const PhaseSink& sink, std::string_view name, std::uint32_t percent) {
  if (sink) sink("writing " + std::string(name), static_cast<std::uint8_t>(90 + percent / 10));
}

Result<BundleBuildResult> build_bundle(const BuildPlan& plan, const BundleBuildContext& context) {
  BuildState state;
  state.manifest = manifest_of(plan);
  state.slot_count = plan.basemaps.size() + plan.datasets.size() + plan.geofences.size() + plan.landmarks.size() +
                     plan.destinations.size() + 1;
  // Layers and forms need no work and report nothing: a mistake in one
  // stops the build before any tiling or copying. Their entry folders are
  // their own, so the names they get do not depend on this order.
  OST_CHECK(add_survey_layers(plan, state));
  OST_CHECK(add_forms(plan, state));
  OST_CHECK(add_basemaps(plan, context, state));
  OST_CHECK(add_datasets(plan, context, state));
  OST_CHECK(add_groups(plan, context, state));
  return write_archive(plan, context, state);
}

}  // namespace ostramere::bundle
