import { describe, expect, it } from "vitest";
import { cmapGlyphs, fontFile, woff2Tables } from "../../tools/symbol-names.mjs";
import { symbolChar } from "./colors";
import { matchGlyphs, SYMBOL_FONTS, symbolFont, symbolNames } from "./symbolFonts";

describe("symbol fonts", () => {
  it("treats an unknown font id as the first font", () => {
    expect(symbolFont("wingdings").id).toBe("font-gis");
    expect(symbolFont(undefined).id).toBe("font-gis");
    expect(symbolFont("fa-regular").weight).toBe(400);
  });

  // Every name of a table must draw: its code point is a glyph of the bundled font file.
  it.each([
    ["font-gis", "north-arrow", 300],
    ["material", "home", 3000],
    ["fa-solid", "tree", 1000],
    ["fa-regular", "circle", 100],
    ["phosphor", "tree", 1000],
  ])("%s: the name table comes from the package and every code is in the font file", async (id, known, atLeast) => {
    const names = await symbolNames(id);
    expect(Object.keys(names).length).toBeGreaterThan(atLeast);
    expect(names[known]).toMatch(/^[0-9a-f]{1,6}$/);
    const inFont = cmapGlyphs(woff2Tables(fontFile(id)));
    const missing = Object.entries(names).filter(([, code]) => symbolChar(code) === null || !inFont.has(parseInt(code, 16)));
    expect(missing).toEqual([]);
  });

  it("keeps code points a stored style relies on", async () => {
    expect((await symbolNames("fa-solid")).tree).toBe("f1bb");
    expect((await symbolNames("material")).home).toBe("e88a");
    // The regular cut is a small part of the family: it has no tree.
    expect((await symbolNames("fa-regular")).tree).toBeUndefined();
  });

  it("lists one licence per font for the About page", () => {
    expect(SYMBOL_FONTS.map((f) => f.id)).toEqual(["font-gis", "material", "fa-solid", "fa-regular", "phosphor"]);
    for (const f of SYMBOL_FONTS) expect(f.licence).not.toBe("");
  });
});

describe("glyph search", () => {
  const names = { "arrow-down": "1", "Arrow-Up": "2", tree: "3", "tree-city": "4" };
  it.each([
    ["", ["arrow-down", "Arrow-Up", "tree", "tree-city"]],
    ["ARROW", ["arrow-down", "Arrow-Up"]],
    ["  tree ", ["tree", "tree-city"]],
    ["zzz", []],
  ])("%j finds %j", (search, found) => {
    expect(matchGlyphs(names, search).map(([n]) => n)).toEqual(found);
  });

  it("stops at 400 glyphs", () => {
    const many = Object.fromEntries(Array.from({ length: 1000 }, (_, i) => [`g${i}`, (0xe000 + i).toString(16)]));
    expect(matchGlyphs(many, "g")).toHaveLength(400);
  });
});
