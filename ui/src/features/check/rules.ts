// The survey check's texts and filters as pure rules (the panel itself
// reads its answers from the shell and only presents them).

import type { CheckReport, DuplicatePair, Finding } from "../../backend";

const KIND_LABELS: Record<string, string> = {
  hash_mismatch: "File changed after export",
  open_warning: "Opened with a warning",
  empty_layer: "Layer without objects",
  required_empty: "Required field empty",
  time_missing: "No time",
  time_outside: "Time outside the session",
  geometry_invalid: "Bad geometry",
  null_island: "At 0°, 0°",
  outlier: "Far from the rest",
  duplicate: "Same place twice",
  orphan_media: "Media without an object",
  media_missing: "Photo or video file missing",
  media_not_exported: "Media not exported",
};

export const kindLabel = (kind: string) => KIND_LABELS[kind] ?? kind;

export type SeverityFilter = "all" | Finding["severity"];

export function visibleFindings(findings: readonly Finding[], severity: SeverityFilter, kind: string | null): Finding[] {
  return findings.filter((f) => (severity === "all" || f.severity === severity) && (kind === null || f.kind === kind));
}

/** Each kind present with its count, in the order each first occurs. */
export function kindCounts(findings: readonly Finding[]): { kind: string; count: number }[] {
  const counts = new Map<string, number>();
  for (const f of findings) counts.set(f.kind, (counts.get(f.kind) ?? 0) + 1);
  return [...counts].map(([kind, count]) => ({ kind, count }));
}

/**
 * The findings as text. The head keeps the plural words even for one
 * ("1 errors"), so what is pasted reads the same whatever the counts.
 */
export function checkCopyText(report: CheckReport, layerName: (table: string) => string): string {
  const lines = [`Survey check: ${report.errors} errors, ${report.warnings} warnings, ${report.infos} notes`];
  for (const f of report.findings) {
    const where = (f.table ? layerName(f.table) : "survey") + (f.fid != null ? ` #${f.fid}` : "") + (f.label ? ` (${f.label})` : "");
    lines.push(`${f.severity.toUpperCase()}\t${where}\t${f.message}`);
  }
  return lines.join("\n");
}

/**
 * A typed entry, or the default when it is empty or not a number. A zero is
 * a number: an hours window of 0 is sent as 0 (same moment only).
 */
export function entryNumber(text: string, fallback: number): number {
  const t = text.trim();
  const v = t === "" ? NaN : Number(t);
  return Number.isFinite(v) ? v : fallback;
}

export function pairsLine(count: number, truncated: boolean): string {
  const head = count === 0 ? "none found" : `${count} pair${count === 1 ? "" : "s"} to judge`;
  return head + (truncated ? " · a very large layer was only partly scanned" : "");
}

export function pairText(p: DuplicatePair): string {
  const side = (label: string | null, fid: number) => label || `#${fid}`;
  const sources = p.a_source && p.b_source && p.a_source !== p.b_source ? ` · ${p.a_source} and ${p.b_source}` : "";
  return `${side(p.a_label, p.a_fid)} and ${side(p.b_label, p.b_fid)}${sources}`;
}

export const SHOWN_PAIRS = 200;
