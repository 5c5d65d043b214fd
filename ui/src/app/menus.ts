// The menus and the tool bar as data: labels, hints, and when each is
// disabled or active, from the little the shell knows.

export type ActionId =
  | "openProject" | "saveProject" | "settings" | "openSurvey" | "addRaster" | "addVector" | "addVectorFolder"
  | "addFromUrl" | "panelClip" | "panelBundle" | "openBundle" | "mergeSurveys" | "fileInfo" | "convertFile"
  | "measureLine" | "measureArea" | "saveMap" | "surveyCheck" | "handoff" | "compare" | "openReport" | "about";

export interface MenuItem {
  kind: "item";
  action: ActionId;
  label: string;
  hint: string | null;
  disabled?: boolean;
  active?: boolean;
}
export type MenuEntry = MenuItem | { kind: "separator" };

export interface MenuFacts {
  hasSurvey: boolean;
  addingText: string | null;
  tool: string;
  compare: boolean;
  gdalBroken: boolean;
  bundleShown: boolean;
}

const SEP = { kind: "separator" } as const;
const item = (action: ActionId, label: string, hint: string | null, extra: Partial<MenuItem> = {}): MenuItem => ({
  kind: "item", action, label, hint, ...extra,
});
const FIRST = "open a survey first";

export function menus(f: MenuFacts): { title: string; items: MenuEntry[] }[] {
  const adding = f.addingText !== null;
  return [
    { title: "Project", items: [
      item("openProject", "Open project…", "a .qvrd file"),
      item("saveProject", "Save project…", "what is open, how it shows, the view"),
      SEP,
      item("settings", "Settings", null),
    ] },
    { title: "Add", items: [
      item("openSurvey", "Survey…", "a .ketlo archive, or an older .zip"),
      item("addRaster", "Raster…", "GeoTIFF, MBTiles, JPEG 2000, VRT"),
      item("addVector", "Vector file…", f.addingText ?? "Shapefile, GeoJSON, KML, KMZ, GPX, CSV, GPKG", { disabled: adding }),
      item("addVectorFolder", "File Geodatabase…", f.addingText ?? "a .gdb folder", { disabled: adding }),
      SEP,
      item("addFromUrl", "From the internet…", "a raster or a vector by URL"),
    ] },
    { title: "Tools", items: [
      item("panelClip", "Clip and export", "MBTiles, GeoTIFF, GeoPackage"),
      item("panelBundle", "Project bundle", "one .ketlo per job, for the phone"),
      item("openBundle", "Open bundle…", "inspect any .ketlo"),
      item("mergeSurveys", "Merge surveys…", "several .ketlo into one GeoPackage"),
      item("fileInfo", "File info…", "driver, CRS, extent, layers, fields"),
      item("convertFile", "Convert file…", "to another format, reprojected if asked"),
      SEP,
      item("measureLine", "Measure distance", "click along a path; Esc clears", { active: f.tool === "measure-line" }),
      item("measureArea", "Measure area", "click the corners; Esc clears", { active: f.tool === "measure-area" }),
      SEP,
      item("saveMap", "Save map as image…", "the view as PNG or PDF, with a scale bar"),
      item("surveyCheck", "Survey check", f.hasSurvey ? "what to fix before the report goes out" : FIRST, { disabled: !f.hasSurvey }),
      item("handoff", "Hand-off export…", f.hasSurvey ? "Shapefile, GeoJSON, CSV, GPKG, photos" : FIRST, { disabled: !f.hasSurvey }),
      item("compare", "Swipe compare", "one raster right of a handle", { active: f.compare }),
      item("openReport", "Report…", f.hasSurvey ? "the survey as a PDF" : FIRST, { disabled: !f.hasSurvey }),
    ] },
    { title: "Help", items: [item("about", "About Ostramere", f.gdalBroken ? "GDAL is not working" : null)] },
  ];
}

export function toolBar(f: MenuFacts): MenuEntry[] {
  return [
    item("openProject", "Open", "a .qvrd project"),
    item("saveProject", "Save", "the project"),
    SEP,
    item("openSurvey", "Survey", "a Ketlo survey archive (.ketlo or .zip)"),
    item("addRaster", "Raster", "GeoTIFF, MBTiles"),
    item("addVector", "Vector", f.addingText ?? "Shapefile, GeoJSON, KML, GPKG…", { disabled: f.addingText !== null }),
    item("addFromUrl", "Internet", "a dataset by URL"),
    SEP,
    item("panelClip", "Clip and export", "MBTiles, GeoTIFF, GeoPackage"),
    item("panelBundle", "Bundle", "a .ketlo for the phone: basemaps, datasets, layers", { active: f.bundleShown }),
    SEP,
    item("measureLine", "Measure distance", "a point per click; Done or Esc leaves", { active: f.tool === "measure-line" }),
    item("measureArea", "Measure area", "the corners of a shape; Done or Esc leaves", { active: f.tool === "measure-area" }),
    item("compare", "Swipe compare", "one raster right of a handle", { active: f.compare }),
    SEP,
    item("openReport", "Report", f.hasSurvey ? "the survey as a PDF" : FIRST, { disabled: !f.hasSurvey }),
    item("saveMap", "Snapshot", "the map as PNG or a PDF page"),
  ];
}
