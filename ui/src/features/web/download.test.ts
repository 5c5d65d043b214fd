import { describe, expect, it } from "vitest";
import { guessKind, progressLine } from "./download";

describe("the kind an address suggests", () => {
  it.each([
    ["https://h/d/dem.tif?token=x", "raster"], ["https://h/a.MBTILES", "raster"], ["https://h/p.zip", "vector"],
    ["https://h/p.gpkg#frag", "vector"], ["https://h/download?id=4", null], ["", null],
  ])("%s", (address, kind) => expect(guessKind(address)).toBe(kind));
});

describe("the progress line", () => {
  it.each([
    [512, null, "512 B"],
    [1536, 4096, "38% · 1.5 KB of 4.0 KB"],
    [4096, 4096, "100% · 4.0 KB of 4.0 KB · adding to the map…"],
    [5000, 4096, "100% · 4.9 KB of 4.0 KB · adding to the map…"],
  ])("%s of %s", (bytes, total, line) => expect(progressLine(bytes, total)).toBe(line));
});
