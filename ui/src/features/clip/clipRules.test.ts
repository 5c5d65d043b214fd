import { describe, expect, it } from "vitest";
import {
  autoKind, canExport, clipBox, clipShape, clipSources, clipStatus, exportLabel, exportRasters, followCompression,
  followZooms, polygonFeatures, proposedNames, validBox, type ClipFeature, type ExportRaster,
} from "./clipRules";

const square = (x: number, y: number, id?: number): ClipFeature => ({
  type: "Feature", id, properties: {},
  geometry: { type: "Polygon", coordinates: [[[x, y], [x + 1, y], [x + 1, y + 1], [x, y + 1], [x, y]]] },
});
const file = { path: "/data/fields/parcels.shp", features: [0, 1, 2, 3, 4].map((i) => square(10 + i, 50, i)) };
const rect = square(0, 0);

describe("clip shape, box and status", () => {
  it.each([
    ["a rectangle and an unpicked file: only the rectangle", [rect], file, [], 1, "Clip: 1 drawn shape. The dimmed area is dropped.", [0, 0, 1, 1]],
    ["no drawing, two picked", [], file, [1, 3], 2, "Clip: 2 of 5 from parcels.shp. The dimmed area is dropped.", [11, 50, 14, 51]],
    ["no drawing, none picked: the whole file", [], file, [], 5, "Clip: 5 of 5 from parcels.shp. The dimmed area is dropped.", [10, 50, 15, 51]],
    ["both drawn and picked", [rect, rect], file, [4], 3, "Clip: 2 drawn shapes + 1 of 5 from parcels.shp. The dimmed area is dropped.", [0, 0, 15, 51]],
    ["nothing: the last raster's bounds", [], null, [], 0, "No clip shape: the export takes whole layers.", [5, 5, 6, 6]],
  ] as const)("%s", (_, drawn, f, picked, count, status, box) => {
    const shape = clipShape([...drawn], f, new Set(picked));
    expect(shape?.features.length ?? 0).toBe(count);
    expect(clipStatus(drawn.length, f, picked.length)).toBe(status);
    expect(clipBox(shape, [5, 5, 6, 6])).toEqual(box);
  });

  it("gives the file's features ids and refuses boxes an estimate cannot take", () => {
    expect(polygonFeatures({ type: "FeatureCollection", features: [{ type: "Feature", geometry: null }, { type: "Feature", id: 7, geometry: null }] })
      .map((f) => f.id)).toEqual([0, 7]);
    expect(polygonFeatures(null)).toEqual([]);
    expect([validBox([0, 0, 1, 1]), validBox([1, 0, 1, 1]), validBox([0, 2, 1, 1]), validBox(null), validBox([0, 0, NaN, 1])])
      .toEqual([true, false, false, false, false]);
  });
});

describe("rasters in the export", () => {
  const r = (id: string, native: number, type = "Byte"): ExportRaster => ({ id, path: `/m/${id}.tif`, data_type: type, native_zoom: native, bounds: [0, 0, 1, 1] });
  const three = [r("a", 14, "Float32"), r("b", 18), r("c", 16)];
  it.each([
    ["middle one left out: a mosaic of the third then the first", ["b"], "a", ["/m/c.tif", "/m/a.tif"], { data_type: "Byte", band_count: 4, native_zoom: 16 }],
    ["all three", [], "a", ["/m/c.tif", "/m/b.tif", "/m/a.tif"], { data_type: "Byte", band_count: 4, native_zoom: 18 }],
    ["one left: as it is", ["a", "c"], "b", undefined, { data_type: "Byte", native_zoom: 18 }],
    ["the DEM alone keeps its data type", ["b", "c"], "a", undefined, { data_type: "Float32", native_zoom: 14 }],
  ] as const)("%s", (_, out, base, inputs, facts) => {
    const got = exportRasters(three, new Set(out));
    expect(got.base?.id).toBe(base);
    expect(got.inputs).toEqual(inputs);
    expect(got.facts).toEqual(facts);
  });
  it("has no base when every raster is left out", () => {
    expect(exportRasters(three, new Set(["a", "b", "c"]))).toMatchObject({ base: null, facts: null, mosaic: false });
  });
});

describe("defaults that follow the base raster", () => {
  it.each([
    ["/d/ortho.tif", "/d/ortho-clip.mbtiles", "/d/ortho-clip.tif"],
    ["C:/maps/dem.v2.tiff", "C:/maps/dem.v2-clip.mbtiles", "C:/maps/dem.v2-clip.tif"],
    ["plain.tif", "plain-clip.mbtiles", "plain-clip.tif"],
  ])("%s", (path, mbtiles, cog) => expect(proposedNames(path)).toEqual({ mbtiles, cog }));

  it.each([
    [12, 18, 10, 18],
    [12, 22, 12, 20],
    [5, 3, 0, 5],
    [12, 14, 6, 14],
  ])("minimum %i at native zoom %i gives %i–%i", (min, native, minZoom, maxZoom) =>
    expect(followZooms(min, native)).toEqual({ minZoom, maxZoom }));

  it("compresses 8-bit imagery as JPEG, anything else losslessly", () => {
    expect([followCompression("Byte"), followCompression("Float32"), followCompression("UInt16")]).toEqual(["jpeg", "deflate", "deflate"]);
  });
});

describe("export kind and button", () => {
  it.each([
    ["gpkg", 1, 0, "mbtiles"],
    ["gpkg", 0, 0, "gpkg"],
    ["mbtiles", 0, 2, "gpkg"],
    ["cog", 0, 1, "gpkg"],
    ["cog", 1, 1, "cog"],
  ] as const)("%s with %i rasters and %i vector layers stays or becomes %s", (kind, r, v, want) =>
    expect(autoKind(kind, r, v)).toBe(want));

  const ok = { kind: "mbtiles" as const, busy: false, gdal: true, geos: true, output: "/o.mbtiles", baseKnown: true, base: true, visibleVectors: 1, clipped: true };
  it.each([
    [{}, true],
    [{ busy: true }, false],
    [{ gdal: false }, false],
    [{ output: "" }, false],
    [{ baseKnown: false }, false],
    [{ kind: "cog", baseKnown: false }, true],
    [{ kind: "cog", base: false }, false],
    [{ kind: "gpkg", base: false }, true],
    [{ kind: "gpkg", visibleVectors: 0 }, false],
    [{ kind: "gpkg", geos: false }, false],
    [{ kind: "gpkg", geos: false, clipped: false }, true],
  ] as const)("%o → %s", (patch, want) => expect(canExport({ ...ok, ...patch })).toBe(want));

  it("labels the button by clip, kind and running job", () => {
    expect([exportLabel("mbtiles", null, true), exportLabel("gpkg", null, false), exportLabel("cog", "cog", false)])
      .toEqual(["Clip and export MBTiles", "Export GeoPackage", "Exporting GeoTIFF…"]);
  });

  it("groups visible tables by file in list order", () => {
    const layers = [
      { key: "s1:a", sessionId: "s1", table: "a" }, { key: "s2:x", sessionId: "s2", table: "x" },
      { key: "s1:b", sessionId: "s1", table: "b" }, { key: "s2:y", sessionId: "s2", table: "y" },
    ];
    expect(clipSources(layers, new Set(["vec:s1:a", "vec:s1:b", "vec:s2:x"])))
      .toEqual([{ id: "s1", tables: ["a", "b"] }, { id: "s2", tables: ["x"] }]);
  });
});
