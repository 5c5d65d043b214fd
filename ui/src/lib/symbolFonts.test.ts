import { describe, expect, it } from "vitest";
import { symbolChar, symbolFont } from "./symbolFonts";

describe("symbol fonts", () => {
  it("treats an unknown font id as the first font", () => {
    expect(symbolFont("wingdings").id).toBe("font-gis");
    expect(symbolFont("fa-regular").weight).toBe(400);
  });

  it.each([["f111", "\uf111"], ["1F600", "😀"], ["10FFFF", "\u{10FFFF}"], ["110000", null], ["1234567", null], ["", null], ["zz", null], ["-1", null]])(
    "code %j", (code, want) => expect(symbolChar(code)).toBe(want),
  );
});
