// A path named on the command line enters through the same flows as a pick.
import { errorText } from "../backend";
import { addRasterPath, addVectorPath, openProject, openSurveyFile, workspace } from "../state/workspace";

export async function openPath(path: string) {
  const lower = path.toLowerCase();
  if (lower.endsWith(".qvrd")) return openProject(path);
  if (/\.(tif|tiff|mbtiles|jp2|vrt)$/.test(lower)) return addRasterPath(path).catch((e) => workspace.set({ error: errorText(e) }));
  if (/\.(shp|geojson|json|kml|kmz|gpx|csv|fgb)$/.test(lower)) return addVectorPath(path);
  return openSurveyFile(path);
}
