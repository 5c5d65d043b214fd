// Pieces of the bundle plan that need no map: which online basemaps may
// travel (a template carrying a key never does, also when a project restored
// it), the start view, and the file name the save dialog proposes.

export interface OnlineBasemapEntry {
  name: string;
  url_template: string;
  min_zoom: number;
  max_zoom: number;
  tms: boolean;
  attribution: string | null;
  order: number;
}

// Keys in query-like text only: a key in a path or under another name
// ("sig=") is not recognised.
const KEY = /(key|token|apikey|api_key|secret|signature)=/i;

export function carriesKey(template: string): boolean {
  return KEY.test(template);
}

/** The entries that travel, renumbered from 0, and the message naming those left out. */
export function planOnlineBasemaps(entries: readonly OnlineBasemapEntry[]): { entries: OnlineBasemapEntry[]; leftOut: string | null } {
  const keep = entries.filter((e) => !carriesKey(e.url_template)).map((e, order) => ({ ...e, order }));
  const dropped = entries.filter((e) => carriesKey(e.url_template)).map((e) => e.name);
  return { entries: keep, leftOut: dropped.length ? `Carries a key, left out: ${dropped.join(", ")}.` : null };
}

/** A template with "{s}" takes the first subdomain, so the phone needs no list. */
export function travellingTemplate(template: string, subdomains: readonly string[] | null | undefined): string {
  return subdomains && subdomains.length ? template.replaceAll("{s}", subdomains[0]) : template;
}

export function planView(
  includeView: boolean,
  country: string,
  view: { center: [number, number]; zoom: number } | null,
): { country: string | null; center: [number, number]; zoom: number } | null {
  if (!includeView || !view) return null;
  return { country: country === "world" ? null : country, center: view.center, zoom: Math.round(view.zoom * 10) / 10 };
}

export function bundleFileName(title: string): string {
  const base = title.toLowerCase().replace(/[^a-z0-9]+/g, "-").replace(/^-+|-+$/g, "");
  return `${base || "bundle"}.ketlo`;
}
