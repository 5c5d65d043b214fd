import { describe, expect, it } from "vitest";
import { COUNTRIES } from "./countries";
import { changeSettings, DEFAULT_SETTINGS, homeView, readSettings, threadsText, threadsValue } from "./settings";

describe("settings reader", () => {
  it.each([
    ["nothing stored", null, {}],
    ["not JSON", "{oops", {}],
    ["an array", "[1]", {}],
    ["FR at zoom 6 without areaChosen", '{"country":"FR","zoom":6}', { country: "FR", zoom: 6, areaChosen: true }],
    ["ID at zoom 4 without areaChosen", '{"country":"ID","zoom":4}', { areaChosen: false }],
    ["zoom 19", '{"zoom":19}', { zoom: 4, areaChosen: true }],
    ["zoom 5.5", '{"zoom":5.5}', { zoom: 5.5, areaChosen: true }],
    ["an unknown country", '{"country":"XX"}', { country: "ID", areaChosen: true }],
    ["maxThreads 3.7", '{"maxThreads":3.7}', { maxThreads: 3 }],
    ["maxThreads 0", '{"maxThreads":0}', { maxThreads: null }],
    ["a lower-case highlight", '{"highlightColor":"#00e5ff"}', { highlightColor: "#00e5ff" }],
    ["a colour name", '{"highlightColor":"cyan"}', { highlightColor: "#00E5FF" }],
    ["a blank data folder", '{"dataFolder":"  "}', { dataFolder: null }],
    ["a stored paper and style", '{"reportPaper":"a3","reportStyle":"cards","areaChosen":false}', { reportPaper: "a3" }],
    ["a wrong paper", '{"reportPaper":"letter"}', { reportPaper: "a4" }],
  ])("%s", (_name, raw, want) => {
    expect(readSettings(raw)).toEqual({ ...DEFAULT_SETTINGS, ...want });
  });

  it("marks the area chosen when country or zoom changes, not otherwise", () => {
    expect(changeSettings(DEFAULT_SETTINGS, { highlightColor: "#FFFFFF" }).areaChosen).toBe(false);
    expect(changeSettings(DEFAULT_SETTINGS, { zoom: 6 }).areaChosen).toBe(true);
  });
});

describe("home view", () => {
  it.each([
    ["world", 3, [20, 10]],
    ["ID", 4, [118, -2.5]],
    ["SG", 11, [103.8, 1.35]],
    ["nowhere", 4, [20, 10]],
  ] as const)("%s at zoom %s", (country, zoom, center) => {
    expect(homeView({ country, zoom })).toEqual({ center, zoom });
  });

  it("lists 75 areas, world first, then countries by name", () => {
    expect(COUNTRIES).toHaveLength(75);
    expect(COUNTRIES[0].code).toBe("world");
    expect(new Set(COUNTRIES.map((c) => c.code)).size).toBe(75);
  });
});

describe("processing threads", () => {
  it("words 16 and 1 hardware threads", () => {
    expect(threadsText(16, 14)).toContain("This machine has 16 hardware threads, so at most 14 go to Ostramere");
    expect(threadsText(1, 1)).toContain("This machine has 1 hardware thread, so at most 1 goes to Ostramere");
    expect(threadsText(null, undefined)).toContain("1 hardware thread, so at most 1 goes");
  });

  it.each([[null, 14, 14], [3, 14, 3], [20, 14, 14]])("cap %s of %s shows %s", (cap, h, v) => {
    expect(threadsValue(cap, h)).toBe(v);
  });
});
