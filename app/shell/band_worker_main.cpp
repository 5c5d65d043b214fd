// The band worker alone: "--tile-band JOB" renders one band of an MBTiles
// build, exactly as the program does in that mode, without loading the
// desktop's libraries (GTK and WebKit make every start of the full program
// cost some 0.4 s of processor time, paid once per band).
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
