// OGC capabilities documents (WMS 1.1.x and 1.3.0, WMTS 1.0.0): the address
// that asks for one, what a document offers a Web Mercator map, and the web
// source the back end proxies for a chosen layer. Documents arrive parsed.

import type { WebSource } from "../../backend";

export type ServiceKind = "wms" | "wmts";

export interface CapLayer {
  name: string;
  title: string;
  mercator: boolean;
  styles?: string[];
  formats?: string[];
  matrixSets?: string[];
  templates?: { format: string; template: string }[];
}

export interface MatrixSet {
  id: string;
  crs: string;
  matrixIds: string[];
}

export interface Capabilities {
  kind: ServiceKind;
  title: string;
  version: string;
  url: string;
  formats: string[];
  layers: CapLayer[];
  matrixSets: MatrixSet[];
  accessConstraints: string;
}

/** The address that asks the typed service for its capabilities. */
export function capabilitiesUrl(typed: string, kind: ServiceKind): string {
  const a = typed.trim();
  const path = a.split(/[?#]/)[0];
  if (/request=getcapabilities/i.test(a) || /\.xml$/i.test(path)) return a;
  const params = kind === "wms" ? "SERVICE=WMS&REQUEST=GetCapabilities" : "SERVICE=WMTS&REQUEST=GetCapabilities&VERSION=1.0.0";
  if (!a.includes("?")) return `${a}?${params}`;
  return /[?&]$/.test(a) ? a + params : `${a}&${params}`;
}

export function isWebMercator(code: string): boolean {
  const c = code.trim();
  if (/^(EPSG:|urn:ogc:def:crs:EPSG:(?::|6\.\d+:)?)(3857|900913|3785|102100|102113)$/i.test(c)) return true;
  return c.includes("3857") || c.includes("900913");
}

const XLINK = "http://www.w3.org/1999/xlink";
const local = (e: Element) => (e.localName || e.nodeName.replace(/^.*:/, "")).toLowerCase();
const kids = (e: Element | null | undefined, name: string): Element[] =>
  e ? Array.from(e.children).filter((c) => local(c) === name.toLowerCase()) : [];
const kid = (e: Element | null | undefined, name: string): Element | null => kids(e, name)[0] ?? null;
const path = (e: Element | null | undefined, ...names: string[]): Element | null => names.reduce<Element | null>((at, n) => kid(at, n), e ?? null);
const text = (e: Element | null | undefined, name: string) => kid(e, name)?.textContent?.trim() ?? "";

function link(e: Element | null): string {
  if (!e) return "";
  const v = e.getAttribute("xlink:href") ?? e.getAttributeNS(XLINK, "href") ?? e.getAttribute("href") ?? "";
  return v.replaceAll("&amp;", "&");
}

/** A document may name any address: only absolute http and https ones are taken. */
export function usableLink(v: string): string | null {
  try {
    const u = new URL(v);
    return u.protocol === "http:" || u.protocol === "https:" ? v : null;
  } catch {
    return null;
  }
}

const withoutQuery = (typed: string) => typed.trim().split("?")[0];

export class CapabilitiesError extends Error {}

/** Reads a parsed document; `typed` is the service address as the user wrote it. */
export function readCapabilities(doc: Document, typed: string): Capabilities {
  const root = doc.documentElement;
  if (!root || doc.getElementsByTagName("parsererror").length > 0) throw new CapabilitiesError("The answer is not XML.");
  const name = root.localName || root.nodeName;
  if (/ServiceException|ExceptionReport/.test(name)) {
    throw new CapabilitiesError(`The service answered with an exception: ${(root.textContent ?? "").trim().slice(0, 300)}`);
  }
  if (name === "Capabilities" && kid(root, "Contents")) return readWmts(root, typed);
  if (/WMS_Capabilities|WMT_Capabilities|WM_Capabilities|WMT_MS_Capabilities/i.test(name)) return readWms(root, typed);
  throw new CapabilitiesError(`Not a WMS or WMTS capabilities document (root ${name}).`);
}

function readWms(root: Element, typed: string): Capabilities {
  const capability = kid(root, "Capability");
  const getMap = path(capability, "Request", "GetMap");
  const formats = kids(getMap, "Format").map((f) => f.textContent?.trim() ?? "").filter((f) => f !== "");
  const online = path(getMap, "DCPType", "HTTP", "Get", "OnlineResource");
  const layers: CapLayer[] = [];
  const walk = (layer: Element, parentMercator: boolean) => {
    const codes = [...kids(layer, "CRS"), ...kids(layer, "SRS")].flatMap((e) => (e.textContent ?? "").split(/\s+/)).filter(Boolean);
    const mercator = parentMercator || codes.some(isWebMercator);
    const lname = text(layer, "Name");
    if (lname) layers.push({ name: lname, title: text(layer, "Title") || lname, mercator });
    for (const child of kids(layer, "Layer")) walk(child, mercator);
  };
  for (const top of kids(capability, "Layer")) walk(top, false);
  return {
    kind: "wms",
    title: text(kid(root, "Service"), "Title"),
    version: root.getAttribute("version") || "1.3.0",
    url: usableLink(link(online)) ?? withoutQuery(typed),
    formats: formats.length ? formats : ["image/png"],
    layers,
    matrixSets: [],
    accessConstraints: text(kid(root, "Service"), "AccessConstraints"),
  };
}

function readWmts(root: Element, typed: string): Capabilities {
  const contents = kid(root, "Contents");
  const matrixSets = kids(contents, "TileMatrixSet").map((s) => ({
    id: text(s, "Identifier"),
    crs: text(s, "SupportedCRS"),
    matrixIds: kids(s, "TileMatrix").map((m) => text(m, "Identifier")),
  }));
  const layers = kids(contents, "Layer").map((l) => {
    const id = text(l, "Identifier");
    const styleEls = kids(l, "Style");
    const def = styleEls.find((s) => s.getAttribute("isDefault") === "true") ?? styleEls[0];
    const styles = def ? [text(def, "Identifier"), ...styleEls.filter((s) => s !== def).map((s) => text(s, "Identifier"))] : [];
    const templates = kids(l, "ResourceURL")
      .filter((r) => (r.getAttribute("resourceType") ?? "tile") === "tile")
      .map((r) => ({ format: r.getAttribute("format") ?? "", template: r.getAttribute("template") ?? "" }))
      .filter((t) => usableLink(t.template.replace(/\{[^}]*\}/g, "0")) !== null);
    return {
      name: id,
      title: text(l, "Title") || id,
      mercator: true,
      styles,
      formats: kids(l, "Format").map((f) => f.textContent?.trim() ?? "").filter(Boolean),
      matrixSets: kids(l, "TileMatrixSetLink").map((k) => text(k, "TileMatrixSet")),
      templates,
    };
  });
  let url: string | null = null;
  for (const op of kids(kid(root, "OperationsMetadata"), "Operation")) {
    if (op.getAttribute("name") !== "GetTile") continue;
    for (const get of kids(path(op, "DCP", "HTTP"), "Get")) {
      const values = kids(path(get, "Constraint", "AllowedValues"), "Value").map((v) => v.textContent ?? "");
      if (values.length === 0 || values.some((v) => /kvp/i.test(v))) url = usableLink(link(get)) ?? url;
    }
  }
  const ident = kid(root, "ServiceIdentification");
  return {
    kind: "wmts",
    title: text(ident, "Title"),
    version: "1.0.0",
    url: url ?? withoutQuery(typed),
    formats: [],
    layers,
    matrixSets,
    accessConstraints: text(ident, "AccessConstraints"),
  };
}

/** The web source of the chosen layer, or the reason the map cannot show it. */
export function makeWebSource(caps: Capabilities, layer: CapLayer, format: string): WebSource {
  if (caps.kind === "wms") {
    if (!layer.mercator) throw new CapabilitiesError(`"${layer.title}" is not offered in EPSG:3857, which the map needs.`);
    return { kind: "wms", url: caps.url, layers: layer.name, styles: "", format, version: caps.version, transparent: format.includes("png") };
  }
  const linked = (layer.matrixSets ?? []).map((id) => caps.matrixSets.find((s) => s.id === id)).filter((s): s is MatrixSet => !!s);
  const set =
    linked.find((s) => isWebMercator(s.crs)) ?? linked.find((s) => /GoogleMapsCompatible|WebMercator|3857|900913/i.test(s.id));
  if (!set) throw new CapabilitiesError(`"${layer.title}" has no Web Mercator tile matrix set (GoogleMapsCompatible or EPSG:3857).`);
  const style = layer.styles?.[0] || "default";
  const templates = layer.templates ?? [];
  const t = templates.find((x) => !format || x.format === format) ?? templates[0];
  const common = { kind: "wmts" as const, layer: layer.name, style, matrix_set: set.id, matrix_ids: set.matrixIds };
  if (t) {
    // Identifiers go in percent-encoded: a "/" or "?" in one must not change the address.
    const url = t.template
      .replace(/\{(Style|style)\}/g, encodeURIComponent(style))
      .replace(/\{(TileMatrixSet|tileMatrixSet)\}/g, encodeURIComponent(set.id));
    return { ...common, url, rest: true, format: t.format };
  }
  return { ...common, url: caps.url, rest: false, format: format || layer.formats?.[0] || "image/png" };
}

/** The WMS formats the dialog offers: the image types a map tile can be. */
export function offeredFormats(caps: Capabilities, layer: CapLayer | null): string[] {
  if (caps.kind === "wmts") return layer?.formats ?? [];
  return caps.formats.filter((f) => /image\/(png|jpeg|jpg|webp)/i.test(f));
}

/** The first offered format naming png, else the first. */
export function preferredFormat(formats: readonly string[]): string | null {
  return formats.find((f) => /png/i.test(f)) ?? formats[0] ?? null;
}

/** Access constraints as an attribution: "none" gives none; at most 120 characters, without "<" or ">". */
export function constraintsAttribution(text: string): string {
  const t = text.trim();
  if (!t || t.toLowerCase() === "none") return "";
  return t.replace(/[<>]/g, "").slice(0, 120);
}
