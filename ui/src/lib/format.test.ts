import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { clampPercent, formatCount, formatElapsed, formatSize, maskSecrets, plural, stripTags } from "./format";

describe("interface texts", () => {
  it.each([
    [null, "-"],
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536 * 1024, "1.5 MB"],
    [5 * 1024 ** 5, "5120.0 TB"],
  ])("size %s", (bytes, expected) => {
    expect(formatSize(bytes)).toBe(expected);
  });

  it("counts, plurals, durations and percents", () => {
    expect(formatCount(1236)).toBe("1,236");
    expect([plural(1, "layer", "layers"), plural(2, "layer", "layers")]).toEqual(["1 layer", "2 layers"]);
    expect([formatElapsed(187_400), formatElapsed(-5)]).toEqual(["3:07", "0:00"]);
    expect([clampPercent(-3), clampPercent(140), clampPercent(Number.NaN), clampPercent(42)]).toEqual([0, 100, 0, 42]);
  });

  it.each([
    ["GET https://t.example/a?key=abc&x=1 failed", "GET https://t.example/a?key=***&x=1 failed"],
    ["u?access_token=s3cr.et&Signature=zz", "u?access_token=***&Signature=***"],
    ["?apikey=1;token=2 monkey=3", "?apikey=***;token=*** monkey=3"],
    ["x?api_key=a&secret=b&mykey=c", "x?api_key=***&secret=***&mykey=c"],
    ["no secrets", "no secrets"],
  ])("masks %s", (text, expected) => {
    expect(maskSecrets(text)).toBe(expected);
  });

  it("keeps only the text of attribution markup", () => {
    expect(stripTags('<a href="javascript:x">© Map</a> <b>contributors</b>')).toBe("© Map contributors");
  });
});

describe("the page's source", () => {
  it("never writes markup from data into the document", () => {
    const root = join(import.meta.dirname, "..");
    const offenders: string[] = [];
    const walk = (dir: string) => {
      for (const name of readdirSync(dir)) {
        const path = join(dir, name);
        if (statSync(path).isDirectory()) walk(path);
        else if (/\.(tsx?|jsx?)$/.test(name) && !name.endsWith(".test.ts")) {
          if (/innerHTML|dangerouslySetInnerHTML|outerHTML|insertAdjacentHTML/.test(readFileSync(path, "utf8"))) offenders.push(path);
        }
      }
    };
    walk(root);
    expect(offenders).toEqual([]);
  });
});
