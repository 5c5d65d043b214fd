import { describe, expect, it } from "vitest";
import type { BackupInfo, LayerInfo } from "../backend";
import { activationVisible, atOrBefore, sortHits, storedWidth } from "./survey";

const layer = (table: string, feature_count = 1, source = "survey", mappable = true) =>
  ({ table, source, feature_count, mappable }) as LayerInfo;

describe("activating an archive", () => {
  it("shows the track and features, hides points, destinations and landmarks, keeps vector keys", () => {
    const info = {
      layers: [layer("gps_track_line", 0), layer("gps_points"), layer("destinations"), layer("landmark_points"),
        layer("trees"), layer("empty", 0), layer("roads", 5, "layers/roads.gpkg"), layer("nogeom", 3, "survey", false)],
      tilesets: [
        { index: 0, is_vector: true }, { index: 1, is_vector: false }, { index: 2, is_vector: false },
      ],
    } as unknown as BackupInfo;
    expect([...activationVisible(info, ["vec:s1:roads", "gpkg:survey:old"])].sort()).toEqual(
      ["gpkg:survey:gps_track_line", "gpkg:survey:trees", "tileset:0", "tileset:1", "vec:s1:roads"],
    );
  });

  it("orders hits by rank, distance and size", () => {
    const h = (geometry_rank: number, distance_m: number, size_m: number) => ({ geometry_rank, distance_m, size_m });
    expect(sortHits([h(2, 0, 0), h(0, 5, 1), h(0, 5, 0), h(0, 1, 9)])).toEqual([h(0, 1, 9), h(0, 5, 0), h(0, 5, 1), h(2, 0, 0)]);
  });

  it.each([
    ["2024-05-01T09:59:59", true],
    ["2024-05-01T10:00:00.000Z", true],
    ["2024-05-01T10:00:01", false],
  ])("time %s at or before the cutoff: %s", (stored, expected) => {
    expect(atOrBefore(stored, "2024-05-01T10:00:00.000Z")).toBe(expected);
  });

  it.each([
    ["900", 320], ["259", 320], ["260", 260], ["640", 640], [null, 320], ["abc", 320],
  ])("a stored panel width %s opens at %i", (raw, expected) => {
    expect(storedWidth(raw, 260, 640, 320)).toBe(expected);
  });
});
