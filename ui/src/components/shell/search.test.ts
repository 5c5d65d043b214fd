import { describe, expect, it } from "vitest";
import type { SearchHit } from "../../backend";
import { groupHits, hitDetail, hitListPlace, hitsText, hitTitle } from "./search";

const hit = (source: string, table: string, fid: number, title = ""): SearchHit =>
  ({ source, table, fid, title, snippet: "oak", lon: null, lat: null, rank: 0 });

describe("search list", () => {
  it("groups by source and table in the order of the first hit", () => {
    const g = groupHits([hit("survey", "trees", 1), hit("ref.gpkg", "parks", 2), hit("survey", "trees", 3)]);
    expect(g.map((x) => [x.title, x.hits.length])).toEqual([["trees", 2], ["ref.gpkg / parks", 1]]);
  });

  it.each([[200, "200+ hits"], [199, "199 hits"], [1, "1 hit"]])("%s reads %s", (n, t) => expect(hitsText(n)).toBe(t));

  it("titles a hit without title by its fid and adds coordinates to four decimals", () => {
    expect(hitTitle({ title: "", fid: 7 })).toBe("#7");
    expect(hitDetail({ snippet: "old oak", lat: 47.123456, lon: 8.5 })).toBe("old oak · 47.1235, 8.5000");
  });

  // Box and bounds in page pixels; the place is from the box's left edge.
  it.each([
    ["a wide box keeps its own edges", { left: 600, width: 420 }, { left: 300, right: 1600 }, { left: 0, width: 420 }],
    ["a narrow box with room to its right widens rightwards", { left: 200, width: 150 }, { left: 48, right: 900 }, { left: 0, width: 340 }],
    ["a narrow box near the right edge moves the list left to end 8 px inside", { left: 600, width: 140 }, { left: 48, right: 900 },
      { left: -48, width: 340 }],
    ["a box at the very edge: the list ends 8 px inside", { left: 760, width: 140 }, { left: 0, right: 900 }, { left: -208, width: 340 }],
    ["bounds narrower than the list: as wide as they allow, 8 px from each side", { left: 150, width: 140 }, { left: 100, right: 400 },
      { left: -42, width: 284 }],
  ])("%s", (_, box, bounds, place) => {
    const got = hitListPlace(box, bounds);
    expect(got).toEqual(place);
    expect(box.left + got.left).toBeGreaterThanOrEqual(bounds.left + 8);
    expect(box.left + got.left + got.width).toBeLessThanOrEqual(bounds.right - 8);
  });
});
