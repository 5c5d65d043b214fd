import { describe, expect, it } from "vitest";
import type { SearchHit } from "../../backend";
import { groupHits, hitDetail, hitsText, hitTitle } from "./search";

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
});
