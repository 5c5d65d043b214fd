// The search box's list: hits grouped by source and table in the order of
// their first hit, and the texts it shows.

import type { SearchHit } from "../../backend";

export const SEARCH_LIMIT = 200;

export interface HitGroup {
  title: string;
  hits: SearchHit[];
}

export function groupHits(hits: SearchHit[]): HitGroup[] {
  const groups = new Map<string, HitGroup>();
  for (const h of hits) {
    const key = `${h.source}\u0000${h.table}`;
    let g = groups.get(key);
    if (!g) {
      g = { title: h.source === "survey" ? h.table : `${h.source} / ${h.table}`, hits: [] };
      groups.set(key, g);
    }
    g.hits.push(h);
  }
  return [...groups.values()];
}

export const hitsText = (n: number) => `${n}${n === SEARCH_LIMIT ? "+" : ""} ${n === 1 ? "hit" : "hits"}`;

export const hitTitle = (h: Pick<SearchHit, "title" | "fid">) => (h.title && h.title.trim() ? h.title : `#${h.fid}`);

export function hitDetail(h: Pick<SearchHit, "snippet" | "lat" | "lon">): string {
  const at = h.lat !== null && h.lon !== null ? ` · ${h.lat.toFixed(4)}, ${h.lon.toFixed(4)}` : "";
  return `${h.snippet ?? ""}${at}`;
}
