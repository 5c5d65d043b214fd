import { describe, expect, it } from "vitest";
import type { LayerInfo, MbtilesSummary, MediaItem } from "../../backend";
import { layerInfo } from "../../backend/testRecords";
import {
  catalogueRow, checksumBadge, crsText, durationText, filterMedia, formatTime, mediaGroups, mediaLabel, mediaPathAllowed, shownLine,
  thumbnailSrc, tilesetsText,
} from "./rules";

const layer = (over: Partial<LayerInfo>): LayerInfo => layerInfo({
  source: "survey", table: "points", identifier: "points", description: "", display_name: "points", data_type: "features",
  geometry_column: "geom", geometry_type: "POINT", mappable: true, unmappable_reason: null, feature_count: 1250, bounds: null,
  crs_name: "WGS 84", crs_code: "EPSG:4326", crs_geographic: true, crs_units: "degree", wgs84: true, min_zoom: 0, fid_column: "fid",
  has_rtree: true, search_indexed: false, colour: null, columns: [], fields: [], media_fields: [], label_column: null, parent_table: null,
  ...over,
});

const item = (over: Partial<MediaItem>): MediaItem => ({
  kind: "photo", source: "survey", table: "trees", fid: 7, field: null, field_label: null, layer_name: "Trees", seq: 0,
  path: null, label: null, text: null, description: null, tags: null, captured_at: null, heading: null, duration: null,
  file_size: null, lon: 0, lat: 0, thumbnail_base64: null, ...over,
});

const summary = (over: Partial<MbtilesSummary>): MbtilesSummary => ({
  name: null, format: null, bounds: null, min_zoom: null, max_zoom: null, tile_count: 0, metadata: {}, is_vector: false, vector_layers: [],
  ...over,
});
const vectorLayer = (id: string) => ({ id, minzoom: null, maxzoom: null, fields: [] });

describe("the GeoPackage tables card", () => {
  it.each([
    [layer({}), { table: "points", index: "R-tree", crs: "EPSG:4326", rows: "1,250", geometry: "POINT", fields: "-" }],
    [layer({ has_rtree: false }), { index: "none" }],
    [layer({ crs_code: "srs:99999", crs_name: null }), { crs: "srs:99999 (unknown)", crsUnknown: true }],
    [layer({ geometry_column: null, geometry_type: null, data_type: "attributes" }), { index: "-", crs: "-", geometry: "-" }],
    [layer({ source: "layers/roads.gpkg", parent_table: "trees" }), { table: "layers/roads.gpkg · points", layer: "media of trees" }],
    [layer({ fields: [{ id: "n", column: "n", label: "Name", kind: "text", required: false }], media_fields: [{ id: "photo", label: "Photo", kind: "photo", column: "photo", thumb_column: null, count_column: null, items_column: null, child_table: null }] }),
      { fields: "1 declared · Photo (photo)", fieldsTip: "Name (n, text)" }],
  ])("%#", (l, expected) => {
    expect(catalogueRow(l)).toMatchObject(expected);
  });
});

describe("fact texts", () => {
  it("coordinate systems, checksums, times, durations and tilesets", () => {
    expect([crsText("WGS 84", "EPSG:4326"), crsText(null, "EPSG:3857"), crsText(null, null)]).toEqual(["WGS 84 (EPSG:4326)", "EPSG:3857", "unknown"]);
    expect([checksumBadge({ gpkg_hash_verified: true }), checksumBadge({ gpkg_hash_verified: false }), checksumBadge({ gpkg_hash_verified: null })]).toEqual(["verified", "checksum mismatch", null]);
    expect([formatTime(""), formatTime("yesterday noon")]).toEqual(["-", "yesterday noon"]);
    expect([durationText(75), durationText(3725), durationText(null)]).toEqual(["1:15", "1:02:05", null]);
    expect(tilesetsText([])).toBe("none");
    expect(tilesetsText([
      { index: 0, file: "basemaps/town.mbtiles", role: "basemap", is_vector: false, info: summary({ format: "png", min_zoom: 10 }), manifest: null },
      { index: 1, file: "layers/r.mbtiles", role: "reference", is_vector: true, info: summary({ name: "Roads", format: "pbf", min_zoom: 0, max_zoom: 14, is_vector: true, vector_layers: [vectorLayer("roads"), vectorLayer("rail")] }), manifest: { name: "Road net" } },
    ])).toBe("town.mbtiles (basemap, png, z10–?); Road net (reference, vector: roads, rail, z0–14)");
  });
});

describe("media", () => {
  const items = [
    item({ field: "photo", field_label: "Photo", path: "photos/a.jpg" }),
    item({ kind: "video", table: "walk", layer_name: "Walk", path: "videos/v.webm" }),
    item({ field: "photo", field_label: "Photo", seq: 1, path: "photos/b.jpg" }),
  ];

  it("groups by layer and field in first order, filters by kind and group", () => {
    expect(mediaGroups(items)).toEqual([{ key: "trees/photo", label: "Trees · Photo" }, { key: "walk", label: "Walk" }]);
    expect(filterMedia(items, "video", "trees/photo")).toEqual([]);
    expect(shownLine(0)).toBe("0 shown · click to view, videos play in place");
    expect(filterMedia(items, "all", "trees/photo").length).toBe(2);
  });

  it.each([
    [items[0], "#7 · Photo"],
    [items[2], "#7 · Photo 2"],
    [item({ path: "photos/x/IMG_1.jpg" }), "IMG_1.jpg"],
    [item({ text: "lost" }), "lost"],
    [item({}), "#7"],
  ])("label %#", (m, label) => expect(mediaLabel(m)).toBe(label));

  it.each([
    ["photos/a.jpg", true], ["photos_original/x/a.jpg", true], ["videos/v.webm", true],
    ["photos/../metadata.json", false], ["photos//a.jpg", false], ["photos/./a.jpg", false], ["survey.gpkg", false],
    ["/photos/a.jpg", false], ["", false], [null, false],
  ])("media path %s allowed: %s", (path, ok) => expect(mediaPathAllowed(path)).toBe(ok));

  it.each([
    ["/9j/4AAQSkZJRg==", "data:image/jpeg;base64,/9j/4AAQSkZJRg=="],
    ["/9j/4AAQ\nSkZJRg==", "data:image/jpeg;base64,/9j/4AAQSkZJRg=="],
    ['x");background:url(http://evil', null],
    ["", null],
  ])("thumbnail %j", (b64, src) => expect(thumbnailSrc(b64)).toBe(src));
});
