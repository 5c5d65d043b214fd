// Job progress events: the payloads, their emitters and the small progress
// callbacks through which long jobs report. Events are fire-and-forget: a
// failed delivery never changes a job's outcome.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/services/state.h"
#include "core/json/typed_write.h"

namespace ostramere {

struct ConvertProgress {
  std::string job_id;
  std::string phase;
  std::uint8_t percent = 0;
};

struct RasterProgress {
  std::string job_id;
  std::uint8_t percent = 0;
};

enum class VectorOpenPhase { Reading, Indexing, Opening };

struct VectorOpenProgress {
  std::string path;
  VectorOpenPhase phase = VectorOpenPhase::Reading;
};

struct DownloadProgress {
  std::string job_id;
  std::uint64_t bytes = 0;
  std::optional<std::uint64_t> total;
};

// An event the back end sends the page, and the shape of its payload.
struct EventDef {
  std::string_view name;
  json::Json (*payload)(json::ShapeBook&);
};

// Every event, for the command table the page is held against.
const std::vector<EventDef>& event_table();

// Emitters; the first two answer whether the event was delivered.
bool emit_convert_progress(AppHandle& app, const ConvertProgress& p);
bool emit_raster_progress(AppHandle& app, const RasterProgress& p);
void emit_vector_open(AppHandle& app, const std::string& path, VectorOpenPhase phase);
void emit_download_progress(AppHandle& app, const std::string& job_id, std::uint64_t bytes,
                            std::optional<std::uint64_t> total);
void report_progress(AppHandle& app, const std::string& job_id, const std::string& phase, std::uint8_t percent);
void report_done(AppHandle& app, const std::string& job_id);

// factor x fraction limited to 0..255 (NaN counts as 0), truncated, plus the
// offset in 8-bit arithmetic.
std::uint8_t percent_of(double fraction, double factor, std::uint8_t offset);

// What one job reports through, for one run: the application handle and the
// job id. Its one phase sink sends "convert:progress"; a raster pyramid
// reports "raster:progress" through the two callbacks below. GDAL fractions
// reach them already clamped to 0..1.
class JobProgress {
 public:
  JobProgress(App app, std::string job_id) : app_(std::move(app)), job_id_(std::move(job_id)) {}
  const std::string& job_id() const { return job_id_; }
  AppHandle& app() const { return *app_; }

  // Phase and percent as given, every call.
  void forward_progress(const std::string& phase, std::uint8_t percent) const;
  // "raster:progress" 99 f, when it rises or is 100. Answers the keep-going
  // test, which always goes on.
  bool progress_prepare(double f, std::uint8_t& last_sent) const;
  // "raster:progress" 100 once at the end; later callbacks then send nothing.
  void finish_raster_progress(std::uint8_t& last_sent) const;

 private:
  App app_;
  std::string job_id_;
};

}  // namespace ostramere

template <>
struct ostramere::json::RecordSpec<ostramere::ConvertProgress> {
  using R = ostramere::ConvertProgress;
  static constexpr std::string_view name = "ConvertProgress";
  static constexpr auto fields = std::to_array<FieldSpec<R>>(
      {field<&R::job_id>("job_id"), field<&R::phase>("phase"), field<&R::percent>("percent")});
};

template <>
struct ostramere::json::RecordSpec<ostramere::RasterProgress> {
  using R = ostramere::RasterProgress;
  static constexpr std::string_view name = "RasterProgress";
  static constexpr auto fields =
      std::to_array<FieldSpec<R>>({field<&R::job_id>("job_id"), field<&R::percent>("percent")});
};

template <>
struct ostramere::json::EnumSpec<ostramere::VectorOpenPhase> {
  using E = ostramere::VectorOpenPhase;
  static constexpr std::array<std::pair<std::string_view, E>, 3> variants{
      {{"reading", E::Reading}, {"indexing", E::Indexing}, {"opening", E::Opening}}};
};

template <>
struct ostramere::json::RecordSpec<ostramere::VectorOpenProgress> {
  using R = ostramere::VectorOpenProgress;
  static constexpr std::string_view name = "VectorOpenProgress";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({field<&R::path>("path"), field<&R::phase>("phase")});
};

template <>
struct ostramere::json::RecordSpec<ostramere::DownloadProgress> {
  using R = ostramere::DownloadProgress;
  static constexpr std::string_view name = "DownloadProgress";
  static constexpr auto fields = std::to_array<FieldSpec<R>>(
      {field<&R::job_id>("job_id"), field<&R::bytes>("bytes"), field<&R::total>("total")});
};
