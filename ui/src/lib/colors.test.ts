import { describe, expect, it } from "vitest";
import { hashColor, HASH_PALETTE, metadataColor, safeColor, surveyTableColor, symbolChar, vectorCycleColor } from "./colors";

describe("layer colours", () => {
  it.each([
    [255, "#0000ff"],
    [0x1ff00aa, "#ff00aa"],
    ["FF00AA80", "#00aa80"],
    ["#12AB34", "#12ab34"],
    ["12ab3", null],
    ["red", null],
    [null, null],
  ])("metadata colour %s gives %s", (value, expected) => {
    expect(metadataColor(value)).toBe(expected);
  });

  it("hashes the name, not the order of opening", () => {
    // h("ab") = 31 * 97 + 98 = 3105; 3105 % 7 = 4
    expect(hashColor("ab")).toBe(HASH_PALETTE[4]);
    expect(hashColor("a".repeat(500))).toBe(hashColor("a".repeat(500)));
    expect(HASH_PALETTE).toContain(hashColor("some_table_name_that_overflows_32_bits"));
  });

  it("picks catalogue, metadata, fixed and hash colours in that order", () => {
    expect(surveyTableColor("gps_points", "#112233", 255)).toBe("#112233");
    expect(surveyTableColor("gps_points", null, 255)).toBe("#0000ff");
    expect(surveyTableColor("gps_track_line", null, undefined)).toBe("#D18F47");
    expect(surveyTableColor("ab", null, undefined)).toBe(HASH_PALETTE[4]);
  });

  it("cycles eight vector colours so the ninth layer is the first colour again", () => {
    expect(vectorCycleColor(8)).toBe("#04424E");
    expect(vectorCycleColor(7)).toBe("#D18F47");
  });

  it.each([
    ["#a1b2c3", "#a1b2c3"],
    ["#a1b2c3; }", "#000"],
    ["url(x)", "#000"],
    ["#abc", "#000"],
    [42, "#000"],
  ])("lets only #rrggbb reach paint: %s", (value, expected) => {
    expect(safeColor(value, "#000")).toBe(expected);
  });

  it.each([
    ["e000", "\ue000"],
    ["10FFFF", String.fromCodePoint(0x10ffff)],
    ["110000", null],
    ["1234567", null],
    ["", null],
    ["zz", null],
  ])("symbol code %s", (code, expected) => {
    expect(symbolChar(code)).toBe(expected);
  });
});
