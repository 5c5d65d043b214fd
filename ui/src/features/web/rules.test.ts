import { describe, expect, it } from "vitest";
import { newBasemap } from "../basemaps/basemaps";
import { buildBasemap, initialState, testAnswer, type DialogState } from "./rules";

const b = { ...newBasemap(), id: "bm-x" };
const state = (over: Partial<DialogState>): DialogState => ({ ...initialState(b), name: "Ortho", template: "https://x/{z}/{x}/{y}.png", ...over });
const errorOf = (r: ReturnType<typeof buildBasemap>) => ("error" in r ? r.error : null);

describe("Save: the first failing rule", () => {
  it.each([
    [{ template: "http://x/{z}/{x}/{y}.png" }, "The template must start with https://."],
    [{ template: "https://x/{z}/{x}.png" }, "The template must contain {y}."],
    [{ template: "https://{s}.x/{z}/{x}/{y}.png" }, "The template uses {s}: list the subdomains."],
    [{ minZoom: 12, maxZoom: 5 }, "Min zoom must not exceed max zoom."],
    [{ name: "  " }, "Give the basemap a name."],
    [{ kind: "wms" as const }, "Fetch the layers first."],
    [{ kind: "wms" as const, caps: { kind: "wms" as const, title: "", version: "1.3.0", url: "http://w", formats: [], layers: [], matrixSets: [], accessConstraints: "" } }, "Pick a layer."],
    [{ template: " https://{s}.x/{z}/{x}/{y}.png ", subdomains: "a, b" }, null],
  ])("%j", (over, error) => expect(errorOf(buildBasemap(b, state(over)))).toBe(error));

  it("keeps a service's existing source when no capabilities were fetched", () => {
    const web = { kind: "wms" as const, url: "http://w", layers: "a", format: "image/png" };
    const r = buildBasemap({ ...b, web }, state({ kind: "wms", name: " Roads " }));
    expect(r).toEqual({ basemap: expect.objectContaining({ name: "Roads", web, urlTemplate: "", subdomains: [], tms: false }) });
  });
});

describe("the test line", () => {
  it.each([
    [200, "OK", "image/png", true, "", false, { ok: true, text: "Sample tile received (image/png)." }],
    [200, "OK", "text/html", true, "", false, { ok: false, text: "The service answered with text/html, not an image." }],
    [200, "OK", null, true, "", false, { ok: false, text: "The service answered with no content type, not an image." }],
    [404, "Not Found", "text/plain", false, "x", false, { ok: false, text: "The service answered 404 Not Found." }],
    [502, "Bad Gateway", "text/plain", false, "upstream ?key=abc said " + "y".repeat(300), true,
      { ok: false, text: "The service answered 502 Bad Gateway: upstream ?key=*** said " + "y".repeat(177) }],
  ])("%s %s", (status, text, type, ok, body, service, expected) => {
    expect(testAnswer(status, text, type, ok, body, service)).toEqual(expected);
  });
});
