import { describe, expect, it } from "vitest";
import { clampHandle, compareCandidates, keepOrFirst } from "./compare";

describe("swipe compare", () => {
  const rasters = [{ view: { id: "r1", name: "ortho.tif" } }];
  const tilesets = [
    { index: 0, is_vector: true, file: "tiles/roads.mbtiles" },
    { index: 1, is_vector: false, file: "tiles/imagery.mbtiles" },
  ];

  it("offers open rasters, then the archive's raster tilesets by file name", () => {
    expect(compareCandidates(rasters, tilesets)).toEqual([
      { key: "raster:r1", name: "ortho.tif" },
      { key: "tileset:1", name: "imagery.mbtiles" },
    ]);
    expect(compareCandidates([], [])).toEqual([]);
  });

  it("keeps a chosen candidate that is still offered, else takes the first", () => {
    const c = compareCandidates(rasters, tilesets);
    expect(keepOrFirst("tileset:1", c)).toBe("tileset:1");
    expect(keepOrFirst("raster:gone", c)).toBe("raster:r1");
    expect(keepOrFirst(null, [])).toBeNull();
  });

  it.each([[-5, 800, 0], [900, 800, 800], [400, 800, 400]])("handle %s in %s px gives %s", (x, w, want) => {
    expect(clampHandle(x, w)).toBe(want);
  });
});
