import { describe, expect, it } from "vitest";
import type { FileInspection, InspectedRaster } from "../../backend";
import { copyText, crsText, extentText, storageText } from "./format";

const raster: InspectedRaster = {
  width: 4000, height: 3000, band_count: 1, data_type: "Byte", crs_name: "WGS 84", crs_code: "EPSG:4326", crs_units: "degree", crs_wkt: "",
  pixel_size: [0.0001, 0.0001], resolution_m: 11.132, native_zoom: 14, bounds_native: [106.7, -6.3, 106.9, -6.1], bounds_wgs84: [106.7, -6.3, 106.9, -6.1],
  compression: "DEFLATE", interleave: "BAND", tiled: true, block_size: [256, 256],
  overviews: [[2000, 1500], [1000, 750], [500, 375], [250, 188]], has_mask: false,
  bands: [{ index: 1, data_type: "Byte", color_interpretation: "Gray", no_data: 0, palette: false, overview_count: 4 }],
  metadata: [["AREA_OR_POINT", "<b>Area</b>"]],
};

const inspection = (extra: Partial<FileInspection>): FileInspection => ({
  path: "/d/roads.shp", name: "roads.shp", folder: "/d", file_size: 2048, modified_ms: null, kind: "vector", driver: "ESRI Shapefile",
  driver_long: "", sidecars: [], raster: null, vector: null, warnings: [], ...extra,
});

describe("file info formatters", () => {
  it.each([
    [{ crs_name: null, crs_code: null, crs_units: null }, "not set"],
    [{ crs_name: null, crs_code: "EPSG:2056", crs_units: null }, "(EPSG:2056)"],
    [{ crs_name: "CH1903+ / LV95", crs_code: "EPSG:2056", crs_units: "metre" }, "CH1903+ / LV95 (EPSG:2056) · metre"],
  ])("coordinate system %o", (c, text) => {
    expect(crsText(c)).toBe(text);
  });

  it("extents and storage: sizes in the view, a count in the copy", () => {
    expect(extentText([1, 2, 3.14159, 4], 3)).toBe("1.000, 2.000 to 3.142, 4.000");
    expect(extentText(null, 6)).toBe("-");
    expect(storageText(raster, false)).toBe("DEFLATE · BAND · tiled 256 × 256 · 4 overview levels (2000×1500, 1000×750, 500×375, 250×188)");
    expect(storageText(raster, true)).toBe("DEFLATE · BAND · tiled 256 × 256 · 4 overview levels");
    expect(storageText({ ...raster, compression: null, interleave: null, tiled: false, overviews: [], has_mask: true }, true)).toBe("uncompressed · strips · no overviews · mask band");
  });

  it("copies a Shapefile with sidecars and fields, a raster, and warnings", () => {
    const shp = inspection({
      sidecars: ["roads.dbf", "roads.prj", "roads.shx"], warnings: ["odd"],
      vector: { layers: [{ name: "roads", geometry_type: "LineString", feature_count: 1, crs_name: null, crs_code: null, crs_units: null, fid_column: null,
        spatial_index: null, bounds_native: null, bounds_wgs84: null,
        fields: [{ name: "ok", kind: "Integer(Boolean)", width: null, alias: null }, { name: "Name ", kind: "String", width: 254, alias: "Label" }] }] },
    });
    expect(copyText(shp).split("\n")).toEqual([
      "roads.shp", "/d/roads.shp", "ESRI Shapefile · 2.0 KB", "Sidecars: roads.dbf, roads.prj, roads.shx",
      "", "Vector · 1 layer",
      "  roads: LineString · 1 features · CRS not set",
      "    Extent: - · WGS 84: -",
      '    Fields: ok (Integer(Boolean)), Name  (String 254), "Label"',
      "", "Warning: odd",
    ]);
    const tif = copyText(inspection({ name: "j.tif", path: "/d/j.tif", driver: "GTiff", driver_long: "GeoTIFF", modified_ms: 0, raster: raster as never }), () => "then");
    expect(tif).toContain("GTiff · GeoTIFF · 2.0 KB · modified then");
    expect(tif).toContain("  Pixel: 0.0001 × 0.0001 degree (about 11.13 m)");
    expect(tif).toContain("  Storage: DEFLATE · BAND · tiled 256 × 256 · 4 overview levels\n");
    expect(tif).toContain("  Band 1: Byte · Gray · no-data 0\n  AREA_OR_POINT=<b>Area</b>");
    expect(copyText(null)).toBe("");
  });
});
