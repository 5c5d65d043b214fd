// The merge dialog's lines and its one enabling rule.

import type { MergePreview, MergeResult } from "../../backend";

type Source = MergePreview["sources"][number];
type Table = MergePreview["tables"][number];

/** The paths already listed, then the new ones, each once. */
export const addPaths = (listed: readonly string[], picked: readonly string[]) => [...new Set([...listed, ...picked])];

export function sourceLine(s: Source): string {
  const layers = Object.keys(s.layers).length;
  const objects = Object.values(s.layers).reduce((a, b) => a + b, 0);
  const media = s.photos + s.videos;
  return `${s.surveyor} · ${layers} layer${layers === 1 ? "" : "s"} · ${objects} objects` + (media > 0 ? ` · ${media} media` : "") + (s.crs ? ` · ${s.crs}` : "");
}

export const tableType = (t: Table) => ` · ${t.geometry_type ? t.geometry_type.toLowerCase() : "unknown"}`;

/** The per-archive counts in the list's order, " + " between them, then " = " and their sum. */
export function tableCounts(t: Table, paths: readonly string[]): string {
  const counts = paths.filter((p) => p in t.counts).map((p) => t.counts[p]);
  return `${counts.join(" + ")} = ${counts.reduce((a, b) => a + b, 0)}`;
}

export const conflictText = (slugs: readonly string[]) =>
  `The same layer is a different shape in different archives: ${slugs.join(", ")}. A merge must not coerce a line into a point, so rename one on the phone or leave that archive out.`;

export function canMerge(a: { paths: number; conflicts: number; preview: boolean; jobRuns: boolean; reading: boolean }): boolean {
  return a.paths >= 2 && a.preview && a.conflicts === 0 && !a.jobRuns && !a.reading;
}

export const mergeLabel = (n: number) => (n > 1 ? `Merge ${n} archives` : "Merge");

export function resultLine(r: MergeResult): string {
  return `${r.features} objects in ${r.tables} layer${r.tables === 1 ? "" : "s"}` + (r.media_copied > 0 ? `, ${r.media_copied} media files` : "") + ".";
}

/** Media in any archive: the merge then writes a media folder beside its file. */
export const hasMedia = (p: MergePreview | null) => !!p && p.sources.some((s) => s.photos + s.videos > 0);
