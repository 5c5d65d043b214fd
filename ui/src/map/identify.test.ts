import { describe, expect, it } from "vitest";
import type { IdentifyHit, LayerInfo } from "../backend";
import { hitFoot, hitLine, hitRows, popupPlace } from "./identify";

const layer = {
  source: "survey", table: "trees", display_name: "Trees", identifier: "trees", wgs84: false, crs_name: "CH1903+ / LV95",
  crs_code: "EPSG:2056", crs_geographic: false, crs_units: "m", columns: ["fid", "species", "object_uid", "accuracy"],
  fields: [{ id: "species", column: "species", label: "Species", kind: "text", required: false }], media_fields: [],
} as unknown as LayerInfo;

const hit = (p: Partial<IdentifyHit>): IdentifyHit => ({
  source: "survey", table: "trees", fid: 7, geometry_rank: 0, distance_m: 2.345, size_m: 0, title: null,
  properties: {}, lon: 8.5, lat: 47.25, x: 2600000.04, y: 1200000.06, ...p,
});

describe("identify popup rows", () => {
  it("shows coordinates, declared fields, hides system and id-like values, then metadata", () => {
    const rows = hitRows(hit({ properties: { species: "Oak", object_uid: "3f2504e0-4f89-11d3-9a0c-0305e82c3301", accuracy: 3.456, device_id: "d" } }),
      layer, null, null);
    expect(rows).toEqual([
      ["WGS 84", "47.250000, 8.500000"],
      ["CH1903+ / LV95", "2600000.0, 1200000.1 m"],
      ["Species", "Oak"],
      ["Accuracy", "3.5 m"],
    ]);
  });

  it("takes no phone from an archive whose device is unknown", () => {
    const props = { species: "Oak" };
    expect(hitRows(hit({ properties: props, lat: null, lon: null, x: null, y: null }), layer, null, "Unknown device")).toEqual([["Species", "Oak"]]);
    expect(hitRows(hit({ properties: props, lat: null, lon: null, x: null, y: null }), layer, null, "Pixel 7")).toContainEqual(["Phone", "Pixel 7"]);
  });

  it("words the list line and the foot with the distance", () => {
    expect(hitLine(hit({}), layer)).toBe("Trees · point · 2.3 m");
    expect(hitLine(hit({ source: "ref.gpkg", geometry_rank: 2, distance_m: 0 }), null)).toBe("ref.gpkg / trees · polygon");
    expect(hitFoot(hit({ geometry_rank: 1 }))).toBe("line · fid 7 · 2.3 m from click");
  });

  // A map of 1000 × 600 px and a popup of 400 × 300 px.
  it.each([
    [100, 50, { left: 112, top: 62 }],
    [900, 50, { left: 592, top: 62 }],
    [-30, -30, { left: 8, top: 8 }],
    [100, 500, { left: 112, top: 188 }],
    [100, 250, { left: 112, top: 262 }],
    [100, 290, { left: 112, top: 292 }],
  ])("placement at %s,%s", (x, y, want) => expect(popupPlace(x, y, 1000, 600, 400, 300)).toEqual(want));
});
