// What the open flows show and ask: the file dialogs' groups of files and a
// vector file's opening phase in words. No DOM.

import type { FileFilter } from "../backend";

export const ANY_FILE: FileFilter = { name: "Any file", extensions: ["*"] };

export const VECTOR_GROUPS: FileFilter[] = [
  { name: "GIS vectors (GeoPackage, Shapefile, GeoJSON, KML, GPX, FlatGeobuf, MapInfo, GML, SQLite, a file inside a .gdb)",
    extensions: ["gpkg", "shp", "zip", "geojson", "json", "geojsonl", "topojson", "kml", "kmz", "gpx", "fgb", "tab", "mif", "gml", "sqlite", "db", "gdbtable"] },
  { name: "Tables with coordinates (CSV, Excel, OpenDocument)", extensions: ["csv", "tsv", "xlsx", "ods"] },
  { name: "Tiles and CAD (MBTiles, PMTiles, DXF, DGN)", extensions: ["mbtiles", "pmtiles", "dxf", "dgn"] },
  { name: "Other vectors (OSM, GMT, GeoRSS, JML, VRT)", extensions: ["osm", "pbf", "gmt", "xml", "jml", "vrt"] },
];

export const RASTER_GROUPS: FileFilter[] = [
  { name: "GeoTIFF, COG, MBTiles, GeoPackage", extensions: ["tif", "tiff", "gtiff", "mbtiles", "gpkg"] },
  { name: "Images with a world file (JPEG 2000, PNG, JPEG, WebP, GIF, BMP, PNM)",
    extensions: ["jp2", "j2k", "png", "jpg", "jpeg", "webp", "gif", "bmp", "ppm", "pgm", "pnm"] },
  { name: "GIS grids (Erdas, ENVI, BIL, ASCII grid, ER Mapper, Idrisi, ILWIS, SAGA, Surfer, R, XYZ)",
    extensions: ["img", "dat", "bil", "bip", "bsq", "asc", "ers", "rst", "mpr", "mpl", "sdat", "grd", "xyz"] },
  { name: "Other rasters (NITF, PCIDSK, RMF, BT, PCRaster, MRF, ISIS3, HGT, DTED, VRT)",
    extensions: ["ntf", "nitf", "pix", "rsw", "bt", "map", "mrf", "cub", "hgt", "dt0", "dt1", "dt2", "vrt"] },
];

export const SURVEY_FILTERS: FileFilter[] = [{ name: "Ketlo survey export", extensions: ["ketlo", "zip", "gpkg"] }, ANY_FILE];
export const RASTER_FILTERS: FileFilter[] = [...RASTER_GROUPS, ANY_FILE];
export const VECTOR_FILTERS: FileFilter[] = [...VECTOR_GROUPS, ANY_FILE];
/** Any file a dialog can describe or convert: vectors, then rasters. */
export const ANY_DATA_FILTERS: FileFilter[] = [...VECTOR_GROUPS, ...RASTER_GROUPS, ANY_FILE];

export const GDB_FOLDER_TITLE = "Choose a File Geodatabase (.gdb) folder";

export const READING_TEXT = "Reading the file…";

const PHASES: Record<string, string> = {
  reading: READING_TEXT,
  indexing: "Preparing the spatial index, once per file…",
  opening: "Opening the layers…",
};

/** A vector-open event's phase in words; a phase of no known name reads as the file being read. */
export function vectorPhaseText(phase: unknown): string {
  return (typeof phase === "string" && PHASES[phase]) || READING_TEXT;
}
