import { describe, expect, it } from "vitest";
import { bundleFileName, carriesKey, planOnlineBasemaps, planView, travellingTemplate } from "./bundlePlan";

const entry = (name: string, url_template: string, order: number) => ({ name, url_template, min_zoom: 0, max_zoom: 19, tms: false, attribution: null, order });

describe("bundle plan pieces", () => {
  it("leaves out templates that carry a key and renumbers the rest", () => {
    const cases: [string, boolean][] = [
      ["https://t/{z}/{x}/{y}.png?apikey=abc", true], ["https://t/{z}/{x}/{y}.png?ACCESS_TOKEN=1", true],
      ["https://t/{z}/{x}/{y}.png?api_key=1", true], ["https://t/{z}/{x}/{y}.png", false], ["https://t/sig=1/{z}", false],
    ];
    for (const [t, want] of cases) expect(carriesKey(t)).toBe(want);
    const plan = planOnlineBasemaps([entry("Topo", "https://a/{z}/{x}/{y}.png?apikey=1", 0), entry("OSM", "https://b/{z}/{x}/{y}.png", 1), entry("Sat", "https://c?token=x", 2)]);
    expect(plan.entries.map((e) => [e.name, e.order])).toEqual([["OSM", 0]]);
    expect(plan.leftOut).toBe("Carries a key, left out: Topo, Sat.");
    expect(planOnlineBasemaps([]).leftOut).toBeNull();
  });

  it("writes the view, the travelling template and the file name", () => {
    expect(planView(true, "world", { center: [1, 2], zoom: 7.26 })).toEqual({ country: null, center: [1, 2], zoom: 7.3 });
    expect(planView(true, "ID", { center: [1, 2], zoom: 4 })!.country).toBe("ID");
    expect(planView(false, "ID", { center: [1, 2], zoom: 4 })).toBeNull();
    expect(planView(true, "ID", null)).toBeNull();
    expect(travellingTemplate("https://{s}.t/{z}", ["a", "b", "c"])).toBe("https://a.t/{z}");
    expect(travellingTemplate("https://{s}.t/{z}", [])).toBe("https://{s}.t/{z}");
    expect([bundleFileName("Job 12: Ærø!"), bundleFileName("???")]).toEqual(["job-12-r.ketlo", "bundle.ketlo"]);
  });
});
