import { describe, expect, it } from "vitest";
import {
  basemapFailure, builtinBasemaps, cleanAttribution, newBasemapId, previewTile, readOpacity, readSelected, readServices,
  readStoredBasemaps, rewriteGlyphUrl, scaleOpacity, splitSubdomains, templateProblem, tileUrls, type Basemap,
} from "./basemaps";

const web = (id: string) => `ostramere://localhost/web/${id}/{z}/{x}/{y}`;
const user = (over: Partial<Basemap>): Basemap => ({
  id: "bm-1", name: "Ortho", urlTemplate: "https://t/{z}/{x}/{y}.png", subdomains: [], minZoom: 0, maxZoom: 19,
  tms: false, attribution: "", web: null, overlay: false, ...over,
});

describe("template check: the first failing rule", () => {
  it.each([
    ["  ", [], "Enter the tile URL template."],
    ["http://x/{z}/{x}/{y}.png", [], "The template must start with https://."],
    ["https://x/{x}/{y}.png", [], "The template must contain {z}."],
    ["https://x/{z}/{x}.png", [], "The template must contain {y}."],
    ["https://{s}.x/{z}/{x}/{y}.png", [], "The template uses {s}: list the subdomains."],
    ["HTTPS://{s}.x/{z}/{y}/{x}", ["a"], null],
  ])("%s", (t, subs, message) => {
    expect(templateProblem(t, subs)).toBe(message);
  });
});

describe("tile addresses and the preview tile", () => {
  it.each([
    [user({}), ["https://t/{z}/{x}/{y}.png"], "https://t/3/4/4.png"],
    [user({ urlTemplate: "https://{s}.t/{z}/{x}/{y}", subdomains: ["a", "b"] }), ["https://a.t/{z}/{x}/{y}", "https://b.t/{z}/{x}/{y}"], "https://a.t/3/4/4"],
    [user({ tms: true, minZoom: 5 }), ["https://t/{z}/{x}/{y}.png"], "https://t/5/16/15.png"],
    [user({ minZoom: 0, maxZoom: 1 }), ["https://t/{z}/{x}/{y}.png"], "https://t/1/1/1.png"],
    [user({ web: { kind: "wms", url: "http://w", layers: "a", format: "image/png" } }), [web("bm-1")], "ostramere://localhost/web/bm-1/3/4/4"],
    [builtinBasemaps()[0], [], null],
  ])("%#", (b, urls, preview) => {
    expect(tileUrls(b, web)).toEqual(urls);
    expect(previewTile(b, web)).toBe(preview);
  });
});

describe("stored values", () => {
  it("keeps user basemaps with a text template and no built-in id, dropping style and 3D keys", () => {
    const raw = JSON.stringify([
      { id: "osm", urlTemplate: "https://x/{z}/{x}/{y}" },
      { id: "bm-2", name: "No template" },
      { id: "bm-3", name: "Kept", urlTemplate: "https://x/{z}/{x}/{y}", styleUrl: "https://s", view3d: { pitch: 60, bearing: 0 }, maxZoom: 99 },
    ]);
    const list = readStoredBasemaps(raw);
    expect(list.map((b) => b.id)).toEqual(["bm-3"]);
    expect(list[0].styleUrl).toBeUndefined();
    expect(list[0].view3d).toBeUndefined();
    expect(list[0].maxZoom).toBe(22);
    expect(readStoredBasemaps("not json")).toEqual([]);
  });

  it.each([
    [null, "openfreemap-bright"], ['"none"', "openfreemap-bright"], ['"osm"', "osm"], ["{", "openfreemap-bright"],
  ])("selected %s reads as %s", (raw, id) => expect(readSelected(raw)).toBe(id));

  it("reads opacity inside 0..1 only, service overrides as https only, ids as bm-<time>-<5 chars>", () => {
    expect([readOpacity("0.4"), readOpacity("2"), readOpacity(null), readOpacity("x")]).toEqual([0.4, 1, 1, 1]);
    expect(readServices('{"styleBase":"https://s.test","osmBase":"http://o.test/"}')).toEqual({
      styleBase: "https://s.test/", osmBase: "https://tile.openstreetmap.org/",
    });
    expect(newBasemapId(36 ** 3, () => 0.5)).toBe("bm-1000-iiiii");
    expect(splitSubdomains(" a, b  c,,")).toEqual(["a", "b", "c"]);
  });
});

describe("the built-ins", () => {
  it("lists four in order, the style ones under the service's styles/", () => {
    const b = builtinBasemaps({ styleBase: "https://s/", osmBase: "https://o/" });
    expect(b.map((x) => [x.id, x.name, x.styleUrl ?? x.urlTemplate, x.maxZoom])).toEqual([
      ["openfreemap-bright", "OpenFreeMap Bright", "https://s/styles/bright", 22],
      ["openfreemap-liberty", "OpenFreeMap Liberty", "https://s/styles/liberty", 22],
      ["openfreemap-3d", "OpenFreeMap 3D", "https://s/styles/liberty", 22],
      ["osm", "OpenStreetMap", "https://o/{z}/{x}/{y}.png", 19],
    ]);
    expect(b[2].view3d).toEqual({ pitch: 60, bearing: -17 });
  });
});

describe("basemap opacity over a style's own values", () => {
  it.each([
    [["interpolate", ["linear"], ["zoom"], 5, 0.2, 10, 1], 0.5, ["interpolate", ["linear"], ["zoom"], 5, 0.1, 10, 0.5]],
    [["step", ["zoom"], 0.4, 8, 1], 0.5, ["step", ["zoom"], 0.2, 8, 0.5]],
    [0.8, 0.5, 0.4],
    [undefined, 0.5, 0.5],
    [["case", ["has", "x"], 1, 0.5], 0.5, ["*", ["case", ["has", "x"], 1, 0.5], 0.5]],
    [["case", ["<", ["zoom"], 5], 1, 0.5], 0.5, ["case", ["<", ["zoom"], 5], 1, 0.5]],
    [0.8, 1, 0.8],
  ])("%j at %s", (value, t, expected) => {
    expect(scaleOpacity(value, t)).toEqual(expected);
  });
});

describe("texts that reach the renderer or the status line", () => {
  it("drops angle brackets from attributions and masks secrets in failures", () => {
    expect(cleanAttribution("<b>x</b>")).toBe("bx/b");
    expect(basemapFailure("Ortho", "https://t/s?api_key=abc&x=1 answered 500")).toBe(
      "The basemap Ortho did not load: https://t/s?api_key=***&x=1 answered 500",
    );
  });

  it.each([
    ["https://p/glyphs/Noto%20Sans%20Regular/0-255.pbf", "https://g/{fontstack}/{range}.pbf", "https://g/Noto%20Sans%20Regular/0-255.pbf"],
    ["https://p/glyphs/open-sans/0-255.pbf", "https://g/{fontstack}/{range}.pbf", null],
    ["https://p/glyphs/Noto/0-255.pbf", null, null],
    ["https://p/tiles/1/2/3.pbf", "https://g/{fontstack}/{range}.pbf", null],
  ])("glyph %s", (url, template, expected) => {
    expect(rewriteGlyphUrl(url, template)).toBe(expected);
  });
});
