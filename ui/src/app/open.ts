// A path named on the command line enters through the same flows as a pick.
import { errorText } from "../backend";
import { addRasterPath, addVectorPath, openSurveyFile } from "../state/files";
import { openProject } from "../state/project";
import { shell } from "../state/shell";

export async function openPath(path: string) {
  const lower = path.toLowerCase();
  if (lower.endsWith(".qvrd")) return openProject(path);
  if (/\.(tif|tiff|mbtiles|jp2|vrt)$/.test(lower)) return addRasterPath(path).catch((e) => shell.set({ error: errorText(e) }));
  if (/\.(shp|geojson|json|kml|kmz|gpx|csv|fgb)$/.test(lower)) return addVectorPath(path);
  return openSurveyFile(path);
}
