// The user's preferences: read key by key with their defaults (a damaged
// or unreadable record never stops the page), the home view they give the
// map, and the texts of the Settings page that depend on the machine.

import { COUNTRIES } from "./countries";

export interface UiSettings {
  country: string;
  zoom: number;
  reportPaper: "a4" | "legal" | "a3";
  reportStyle: string;
  dataFolder: string | null;
  maxThreads: number | null;
  highlightColor: string;
  areaChosen: boolean;
}

export const SETTINGS_KEY = "ostramere.settings";
export const DEFAULT_HIGHLIGHT = "#00E5FF";

export const DEFAULT_SETTINGS: UiSettings = {
  country: "ID",
  zoom: 4,
  reportPaper: "a4",
  reportStyle: "cards",
  dataFolder: null,
  maxThreads: null,
  highlightColor: DEFAULT_HIGHLIGHT,
  areaChosen: false,
};

const HEX6 = /^#[0-9a-f]{6}$/i;

/**
 * `raw` is the stored text (null when nothing is stored or storage failed);
 * `reportStyles` the ids a stored report style may take.
 */
export function readSettings(raw: string | null, reportStyles: readonly string[] = ["cards"]): UiSettings {
  let stored: unknown;
  try {
    stored = raw === null ? null : JSON.parse(raw);
  } catch {
    stored = null;
  }
  if (!stored || typeof stored !== "object" || Array.isArray(stored)) return { ...DEFAULT_SETTINGS };
  const o = stored as Record<string, unknown>;
  const d = DEFAULT_SETTINGS;
  const country = typeof o.country === "string" && COUNTRIES.some((c) => c.code === o.country) ? o.country : d.country;
  const zoom = typeof o.zoom === "number" && Number.isFinite(o.zoom) && o.zoom >= 0 && o.zoom <= 18 ? o.zoom : d.zoom;
  const paper = o.reportPaper === "a4" || o.reportPaper === "legal" || o.reportPaper === "a3" ? o.reportPaper : d.reportPaper;
  const style = typeof o.reportStyle === "string" && reportStyles.includes(o.reportStyle) ? o.reportStyle : d.reportStyle;
  const folder = typeof o.dataFolder === "string" && o.dataFolder.trim() !== "" ? o.dataFolder : null;
  const threads = typeof o.maxThreads === "number" && Number.isFinite(o.maxThreads) && o.maxThreads >= 1 ? Math.floor(o.maxThreads) : null;
  const color = typeof o.highlightColor === "string" && HEX6.test(o.highlightColor) ? o.highlightColor : d.highlightColor;
  const areaChosen = typeof o.areaChosen === "boolean"
    ? o.areaChosen
    : (typeof o.country === "string" && o.country !== "ID") || (typeof o.zoom === "number" && o.zoom !== 4);
  return {
    country, zoom, reportPaper: paper, reportStyle: style, dataFolder: folder, maxThreads: threads,
    highlightColor: color, areaChosen,
  };
}

/** A change of country or zoom marks the area as chosen. */
export function changeSettings(s: UiSettings, patch: Partial<UiSettings>): UiSettings {
  const next = { ...s, ...patch };
  if (("country" in patch && patch.country !== s.country) || ("zoom" in patch && patch.zoom !== s.zoom)) next.areaChosen = true;
  return next;
}

export function homeView(s: Pick<UiSettings, "country" | "zoom">): { center: [number, number]; zoom: number } {
  const c = COUNTRIES.find((x) => x.code === s.country) ?? COUNTRIES[0];
  return { center: [c.lon, c.lat], zoom: s.zoom };
}

/** The Processing threads paragraph for p hardware threads of which h go to the program. */
export function threadsText(cpu: number | null | undefined, max: number | null | undefined): string {
  const p = cpu && cpu > 0 ? cpu : 1;
  const h = max && max > 0 ? max : 1;
  return "The most threads Ostramere takes for its own work — conversion workers, pyramids for a large GeoTIFF, "
    + "reprojection, the COG and GeoPackage writers. "
    + `This machine has ${p} hardware thread${p === 1 ? "" : "s"}, so at most ${h} go${h === 1 ? "es" : ""} to Ostramere `
    + "and the rest stay with the desktop. Lower it to keep the computer freer while a job runs; "
    + "a job already running keeps the count it started with.";
}

/** The slider's value: the cap, or h without one, never above h. */
export const threadsValue = (maxThreads: number | null, h: number) => Math.min(maxThreads ?? h, h);

export const sameColor = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();
