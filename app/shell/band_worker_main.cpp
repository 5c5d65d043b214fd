// The band worker alone: "--tile-band JOB" renders one band of an MBTiles
// build, exactly as the program does in that mode, without loading the
// desktop's libraries (GTK and WebKit roughly double the processor time of
// a start, some 0.3 s more, paid once per band).
#include <cstdio>
#include <string_view>

#include "app/shell/band_worker.h"
#include "core/gdal/gdal.h"

int main(int argc, char** argv) {
  using namespace ostramere;
  if (argc != 3 || std::string_view(argv[1]) != "--tile-band") {
    std::fputs("usage: ostramere-tile-band --tile-band JOB_FILE\n", stderr);
    return 2;
  }
  if (auto bundle = find_gdal_bundle_dir()) set_shell_bundle_dir(*bundle);
  return run_band_worker_process(argv[2]);
}
