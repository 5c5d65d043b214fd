/*
 * Converts one file GDAL reads into another format by choosing the vector or the raster branch
 * from the format name, after checks that run before any progress is reported: GDAL is set up, the
 * output is not one of the inputs, and any target CRS parses. The raster branch stages one output
 * file and converts into it. It then retires stale georeferencing files of an older output and
 * places each sidecar GDAL wrote beside the staged file over its final name. "inspect" 0 and
 * "done" 100 frame the branch's own reports, and "done" is sent only on success.
 */
#include "core/convert/convert_any.h"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "core/convert/output_paths.h"
#include "core/convert/raster_convert.h"
#include "core/convert/vector_convert.h"
#include "core/gdal/crs_input.h"
#include "core/vector/vectors.h"

namespace ostramere {

namespace fs = std::filesystem;

namespace {

Result<ConvertResult> write_raster(const ConvertRequest& request, const std::string& driver, StagedOutputs& outputs,
                                   const PhaseSink& sink) {
  const fs::path output(request.output);
  OST_TRY(fs::path folder, output_folder_of(output));
  std::error_code ec;
  // A folder at the output name is refused before anything is staged, so no staging folder is made
  // for it.
  if (fs::is_directory(output, ec)) return fail(CoreError::io(fmt::format("{} is a folder", output.string())));
  OST_TRY(fs::path staged, outputs.stage_file(output));
  OST_TRY(ConvertResult result, convert_raster(request, driver, staged.string(), sink));

  // GDAL reads georeferencing from files beside the raster before the ones it
  // wrote: an older output's world files and .aux.xml would win.
  for (auto& stale : stale_georeferencing(output)) outputs.retire(std::move(stale));
  // file_size sums the staged raster and every sidecar found, while result.files lists their final
  // names.
  std::vector<std::string> staged_files{staged.string()};
  result.files.push_back(request.output);
  std::vector<fs::path> sidecars;
  // replace_extension works on a copy of `staged`, so a staged "out.tif" yields "out.wld",
  // "out.pgw", "out.jgw" and "out.tfw", each checked on its own.
  for (const char* ext : {"wld", "pgw", "jgw", "tfw"}) {
    fs::path p = staged;
    sidecars.push_back(p.replace_extension(ext));
  }
  // The .aux.xml name is appended to the whole file name rather than replacing the extension, for
  // example "out.tif.aux.xml".
  sidecars.push_back(fs::path(staged.string() + ".aux.xml"));
  for (const auto& side : sidecars) {
    // Only sidecars GDAL actually wrote are placed, and an error while checking counts as absent.
    if (!fs::exists(side, ec)) continue;
    const fs::path target = folder / side.filename();
    outputs.place(side, target);
    staged_files.push_back(side.string());
    result.files.push_back(target.string());
  }
  result.file_size = total_file_size(staged_files);
  return result;
}

}  // namespace

Result<ConvertResult> convert_any(const GdalSetup& setup, const ConvertRequest& request, StagedOutputs& outputs,
                                  const PhaseSink& sink) {
  OST_CHECK(require_gdal(setup));
  const fs::path output(request.output);
  OST_CHECK(refuse_input_targets(request.input, std::span(&output, 1)));
  if (request.target_crs) OST_CHECK(parse_crs_input(*request.target_crs));
  auto vector = vector_format(request.format);
  // The raster names are looked up only when the name is no vector format, so the vector branch
  // wins any name both would know.
  auto raster = vector ? std::nullopt : raster_format(request.format);
  if (!vector && !raster) return fail(fmt::format("Unknown output format {}", request.format));
  if (sink) sink("inspect", 0);

  Result<ConvertResult> result =
      vector ? convert_vector(request, *vector, outputs, sink) : write_raster(request, *raster, outputs, sink);
  if (!result) return result;
  if (sink) sink("done", 100);
  return result;
}

}  // namespace ostramere
