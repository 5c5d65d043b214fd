// The search box's list: hits grouped by source and table in the order of
// their first hit, the texts it shows, and where it drops from the box.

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

export const HIT_LIST_MIN_WIDTH = 340;
const HIT_LIST_MARGIN = 8;

export interface HitListPlace {
  /** From the box's left edge. */
  left: number;
  width: number;
}

/**
 * Where the hit list drops from the box (both in page pixels): as wide as the
 * box but at least 340 px, from the box's left edge unless that would run past
 * the right of `bounds`, where it moves left; never wider than `bounds` less
 * an 8 px margin each side.
 */
export function hitListPlace(box: { left: number; width: number }, bounds: { left: number; right: number }): HitListPlace {
  const room = Math.max(0, bounds.right - bounds.left - 2 * HIT_LIST_MARGIN);
  const width = Math.min(Math.max(box.width, HIT_LIST_MIN_WIDTH), room);
  const left = Math.max(bounds.left + HIT_LIST_MARGIN, Math.min(box.left, bounds.right - HIT_LIST_MARGIN - width));
  return { left: left - box.left, width };
}
