import { describe, expect, it } from "vitest";
import { menus, toolBar, type MenuFacts, type MenuItem } from "./menus";

const facts: MenuFacts = { hasSurvey: false, addingText: null, tool: "none", compare: false, gdalBroken: false, bundleShown: false };
const items = (f: MenuFacts) =>
  Object.fromEntries(menus(f).flatMap((m) => m.items).filter((i): i is MenuItem => i.kind === "item").map((i) => [i.label, i]));

describe("menus", () => {
  it("keep survey tools for when a survey is open", () => {
    const without = items(facts);
    const withSurvey = items({ ...facts, hasSurvey: true });
    for (const label of ["Survey check", "Hand-off export…", "Report…"]) {
      expect([without[label].disabled, without[label].hint]).toEqual([true, "open a survey first"]);
      expect(withSurvey[label].disabled).toBe(false);
    }
    expect(withSurvey["Report…"].hint).toBe("the survey as a PDF");
  });

  it("show the adding text and refuse a second vector file while one is added", () => {
    const f = { ...facts, addingText: "roads.shp · Indexing" };
    const m = items(f);
    expect([m["Vector file…"].disabled, m["Vector file…"].hint]).toEqual([true, "roads.shp · Indexing"]);
    expect([m["File Geodatabase…"].disabled, m["File Geodatabase…"].hint]).toEqual([true, "roads.shp · Indexing"]);
    const vector = toolBar(f).find((i) => i.kind === "item" && i.label === "Vector") as MenuItem;
    expect([vector.disabled, vector.hint]).toEqual([true, "roads.shp · Indexing"]);
  });

  it("mark the active tool and a broken GDAL", () => {
    const m = items({ ...facts, tool: "measure-area", gdalBroken: true });
    expect([m["Measure area"].active, m["Measure distance"].active]).toEqual([true, false]);
    expect(m["About Ostramere"].hint).toBe("GDAL is not working");
    expect(items(facts)["About Ostramere"].hint).toBeNull();
  });
});
