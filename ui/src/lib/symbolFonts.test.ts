import { describe, expect, it } from "vitest";
import { symbolFont } from "./symbolFonts";

describe("symbol fonts", () => {
  it("treats an unknown font id as the first font", () => {
    expect(symbolFont("wingdings").id).toBe("font-gis");
    expect(symbolFont("fa-regular").weight).toBe(400);
  });

});
