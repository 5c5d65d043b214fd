import { describe, expect, it } from "vitest";
import { makeUrls, schemeBase } from "./urls";

const u = makeUrls("ostramere://localhost");

describe("custom-scheme URLs", () => {
  it.each([
    ["tileset", u.tilesetTileUrl("b1", 2), "ostramere://localhost/tile/b1/2/{z}/{x}/{y}"],
    ["raster, default version", u.rasterTileUrl("r1"), "ostramere://localhost/rtile/r1/{z}/{x}/{y}?v=0"],
    ["raster, raised version", u.rasterTileUrl("r1", 3), "ostramere://localhost/rtile/r1/{z}/{x}/{y}?v=3"],
    [
      "vector layer, all attributes",
      u.vectorLayerTileUrl("s1", "roads/main st"),
      "ostramere://localhost/vlayer/s1/roads%2Fmain%20st/{z}/{x}/{y}",
    ],
    [
      "vector layer, chosen fields",
      u.vectorLayerTileUrl("s1", "roads", ["name", "a,b", "é"]),
      "ostramere://localhost/vlayer/s1/roads/{z}/{x}/{y}?f=name,a%2Cb,%C3%A9",
    ],
    [
      "vector layer, no attributes",
      u.vectorLayerTileUrl("s1", "roads", []),
      "ostramere://localhost/vlayer/s1/roads/{z}/{x}/{y}?f=",
    ],
    [
      "survey layer, default source",
      u.surveyLayerTileUrl("b1", "my layer/1"),
      "ostramere://localhost/vtile/b1/survey/my%20layer%2F1/{z}/{x}/{y}",
    ],
    [
      "survey layer, reference source",
      u.surveyLayerTileUrl("b1", "parcels", "ref #1.gpkg"),
      "ostramere://localhost/vtile/b1/ref%20%231.gpkg/parcels/{z}/{x}/{y}",
    ],
    [
      "media path keeps its separators",
      u.mediaUrl("b1", "photos/site A/img#1?.jpg"),
      "ostramere://localhost/photo/b1/photos/site%20A/img%231%3F.jpg",
    ],
    ["web layer", u.webLayerTileUrl("w1"), "ostramere://localhost/web/w1/{z}/{x}/{y}"],
  ])("%s", (_name, actual, expected) => {
    expect(actual).toBe(expected);
  });
});

describe("scheme base", () => {
  it.each([
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15", null, "ostramere://localhost"],
    ["Mozilla/5.0 (WINDOWS NT 10.0; Win64; x64) Edg/120", null, "http://ostramere.localhost"],
    ["Mozilla/5.0 (X11; Linux x86_64)", "http://127.0.0.1:4173/scheme/", "http://127.0.0.1:4173/scheme"],
  ])("%s with override %s", (agent, override, expected) => {
    expect(schemeBase(agent, override)).toBe(expected);
  });
});
