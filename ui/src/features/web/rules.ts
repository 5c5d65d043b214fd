// The online layer dialog's checks and the test line's texts. No DOM.

import type { WebSource } from "../../backend";
import { maskSecrets } from "../../lib/format";
import { makeWebSource, type Capabilities } from "./capabilities";
import { splitSubdomains, templateProblem, type Basemap } from "../basemaps/basemaps";

export type SourceKind = "xyz" | "wms" | "wmts";

export interface DialogState {
  kind: SourceKind;
  name: string;
  template: string;
  subdomains: string;
  minZoom: number;
  maxZoom: number;
  tms: boolean;
  attribution: string;
  overlay: boolean;
  caps: Capabilities | null;
  layer: string;
  format: string;
}

export function initialState(b: Basemap): DialogState {
  const web = b.web;
  return {
    kind: web?.kind ?? "xyz",
    name: b.name,
    template: b.urlTemplate,
    subdomains: b.subdomains.join(", "),
    minZoom: b.minZoom,
    maxZoom: b.maxZoom,
    tms: b.tms,
    attribution: b.attribution,
    overlay: b.overlay,
    caps: null,
    layer: web ? (web.kind === "wms" ? web.layers : (web.layer ?? "")) : "",
    format: web?.format ?? "image/png",
  };
}

/** The basemap the dialog would save, or the first problem as the dialog words it. */
export function buildBasemap(b: Basemap, s: DialogState): { basemap: Basemap } | { error: string } {
  if (!s.name.trim()) return { error: "Give the basemap a name." };
  if (s.minZoom > s.maxZoom) return { error: "Min zoom must not exceed max zoom." };
  const common = { ...b, name: s.name.trim(), minZoom: s.minZoom, maxZoom: s.maxZoom, attribution: s.attribution.trim(), overlay: s.overlay };
  if (s.kind !== "xyz") {
    let web: WebSource | null;
    if (s.caps) {
      const layer = s.caps.layers.find((l) => l.name === s.layer);
      if (!layer) return { error: "Pick a layer." };
      try {
        web = makeWebSource(s.caps, layer, s.format);
      } catch (err) {
        return { error: err instanceof Error ? err.message : String(err) };
      }
    } else {
      web = b.web;
      if (!web) return { error: "Fetch the layers first." };
    }
    return { basemap: { ...common, urlTemplate: "", subdomains: [], tms: false, web } };
  }
  const subdomains = splitSubdomains(s.subdomains);
  const problem = templateProblem(s.template, subdomains);
  if (problem) return { error: problem };
  return { basemap: { ...common, urlTemplate: s.template.trim(), subdomains, tms: s.tms, web: null } };
}

export interface TestLine {
  ok: boolean;
  text: string;
}

/** What a fetched sample tile says; `service` adds the start of the body to a failure. */
export function testAnswer(status: number, statusText: string, contentType: string | null, ok: boolean, body: string, service: boolean): TestLine {
  if (ok && contentType?.startsWith("image/")) return { ok: true, text: `Sample tile received (${contentType}).` };
  if (ok) return { ok: false, text: `The service answered with ${contentType || "no content type"}, not an image.` };
  return { ok: false, text: maskSecrets(`The service answered ${status} ${statusText}`.trimEnd() + (service ? `: ${body.slice(0, 200)}` : ".")) };
}
