import { describe, expect, it } from "vitest";
import type { FileInspection } from "../../backend";
import { FORMATS, addKind, baseName, convertRequest, offeredFormats, outputPicker, suggestedUtm, targetCrs, toFolder, utmZone } from "./rules";

const fmt = (key: string) => FORMATS.find((f) => f.key === key)!;
const inspection = (raster: boolean, layers: number, bounds: number[] | null = null): FileInspection => ({
  path: "/d/x.gpkg", name: "x.gpkg", folder: "/d", file_size: 1, modified_ms: null, kind: "vector", driver: "GPKG", driver_long: "",
  sidecars: [], warnings: [],
  // Only the members the rules read.
  raster: raster ? ({ bounds_wgs84: bounds } as FileInspection["raster"]) : null,
  vector: layers
    ? ({ layers: Array.from({ length: layers }, (_, i) => ({ name: `l${i}`, geometry_type: "Point", feature_count: 1, bounds_wgs84: i === 1 ? [4, 51, 6, 53] : null })) } as FileInspection["vector"])
    : null,
});

describe("convert rules", () => {
  it.each([
    ["raster at 106.8 E, 6.2 S", [106.7, -6.3, 106.9, -6.1], "EPSG:32748", "UTM zone 48S"],
    ["equator counts as north", [9, -1, 11, 1], "EPSG:32632", "UTM zone 32N"],
    ["one-digit zone in two digits", [-177, 10, -176, 11], "EPSG:32601", "UTM zone 1N"],
    ["the antimeridian stays in zone 60", [179, -10, 181, -9], "EPSG:32760", "UTM zone 60S"],
  ])("UTM: %s", (_, bounds, code, label) => {
    expect(utmZone(bounds)).toEqual({ code, label });
  });

  it("suggests from the raster, else the first layer with bounds, else nothing", () => {
    expect(suggestedUtm(inspection(true, 0, [106.7, -6.3, 106.9, -6.1]))?.code).toBe("EPSG:32748");
    expect(suggestedUtm(inspection(false, 3))?.code).toBe("EPSG:32631");
    expect(suggestedUtm(inspection(false, 1))).toBeNull();
  });

  it.each([
    ["vector only", false, 2, ["GPKG", "ESRI Shapefile", "GeoJSON", "KML", "KMZ", "CSV", "FlatGeobuf"]],
    ["raster only", true, 0, ["GTiff", "COG", "PNG", "JPEG"]],
    ["both", true, 1, FORMATS.map((f) => f.key)],
  ])("offered formats: %s", (_, raster, layers, keys) => {
    expect(offeredFormats(inspection(raster, layers)).map((f) => f.key)).toEqual(keys);
  });

  it.each([
    // format, zip, chosen layers, folder?, picker default path or folder title
    ["GeoJSON", false, 3, true, "The folder for the files, one per layer"],
    ["GeoJSON", false, 1, false, "roads.geojson"],
    ["ESRI Shapefile", true, 3, false, "roads.zip"],
    ["ESRI Shapefile", false, 2, true, "The folder for the files, one per layer"],
    ["GPKG", false, 3, false, "roads.gpkg"],
    ["JPEG", false, 0, false, "roads.jpg"],
  ] as const)("output of %s zip=%s with %d layers", (key, zip, n, folder, shown) => {
    expect(toFolder(fmt(key), zip, n)).toBe(folder);
    const p = outputPicker("/data/roads.v2.x", fmt(key), zip, folder);
    expect(p.kind === "folder" ? p.options.title : p.options.defaultPath).toBe(shown.replace("roads", folder ? "roads" : "roads.v2"));
  });

  it.each([["/a/.hidden", "out"], ["/a/noext", "noext"], ["C:\\d\\m.tif", "m"]])("base name of %s", (p, name) => {
    expect(baseName(p)).toBe(name);
  });

  it.each([
    ["keep", { state: "none" }, null],
    ["utm", { state: "none" }, "EPSG:32748"],
    ["EPSG:3857", { state: "none" }, "EPSG:3857"],
    ["other", { state: "bad" }, undefined],
    ["other", { state: "none" }, undefined],
    ["other", { state: "ok", input: "EPSG:28992", name: "Amersfoort", code: "EPSG:28992", units: "metre", geographic: false }, "EPSG:28992"],
  ] as const)("coordinate system %s", (choice, lookup, sent) => {
    expect(targetCrs(choice, { code: "EPSG:32748", label: "" }, lookup)).toBe(sent);
  });

  it("request: layers for vectors, compression and quality only where they apply, zip only for Shapefiles", () => {
    const base = { input: "/i", output: "/o", layers: ["a"], crs: null, zip: true, compression: "JPEG", quality: 70 };
    expect(convertRequest({ ...base, format: fmt("GeoJSON") })).toMatchObject({ layers: ["a"], zip: false, compression: null, quality: null, resampling: null });
    expect(convertRequest({ ...base, format: fmt("ESRI Shapefile") })).toMatchObject({ zip: true });
    expect(convertRequest({ ...base, format: fmt("GTiff") })).toMatchObject({ layers: null, compression: "JPEG", quality: 70 });
    expect(convertRequest({ ...base, compression: "DEFLATE", format: fmt("COG") })).toMatchObject({ compression: "DEFLATE", quality: null });
    expect(convertRequest({ ...base, compression: "DEFLATE", format: fmt("JPEG") })).toMatchObject({ quality: 70 });
  });

  it.each([
    ["GPKG", false, "vector"], ["KMZ", false, "vector"], ["ESRI Shapefile", false, "vector"], ["ESRI Shapefile", true, null],
    ["GeoJSON", true, null], ["CSV", false, null], ["PNG", false, null], ["JPEG", false, null], ["COG", false, "raster"],
  ] as const)("add to the map after %s (folder %s)", (key, folder, kind) => {
    expect(addKind(fmt(key), folder)).toBe(kind);
  });
});
