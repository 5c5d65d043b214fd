// The attribute table's rules: the request for a page, the status line,
// sorting, cell texts and the CSV copy of a page. No DOM.

import type { LayerInfo, RowPage, RowQuery } from "../../backend";
import { formatCount } from "../../lib/format";
import { valueText } from "../../lib/objectRules";

export const PAGE_SIZE = 100;

export interface SortKey {
  column: string;
  desc: boolean;
}

export interface TableQueryState {
  page: number;
  sort: readonly SortKey[];
  filterColumn: string | null;
  filterText: string;
}

export function rowQuery(s: TableQueryState): RowQuery {
  const text = s.filterText === "" ? null : s.filterText;
  return {
    page: s.page,
    page_size: PAGE_SIZE,
    sort_column: s.sort[0]?.column ?? null,
    sort_desc: s.sort[0]?.desc ?? false,
    filter_column: s.filterColumn && text !== null ? s.filterColumn : null,
    filter_text: text,
  };
}

export function pageCount(total: number): number {
  return Math.max(1, Math.ceil(total / PAGE_SIZE));
}

export function statusText(total: number, page: number, filterColumn: string | null, filterText: string): string {
  const matching = filterColumn && filterText ? ` matching "${filterText}" in ${filterColumn}` : "";
  return `${formatCount(total)} rows${matching}, page ${page + 1} of ${pageCount(total)}`;
}

/**
 * A plain click sorts by the column alone: first direction (ascending for
 * text, else descending), then the other, then unsorted. Shift adds the
 * column to the list instead.
 */
export function nextSort(sort: readonly SortKey[], column: string, shift: boolean, firstValue: unknown): SortKey[] {
  const current = sort.find((k) => k.column === column);
  const firstDesc = typeof firstValue !== "string";
  const next: SortKey | null = !current
    ? { column, desc: firstDesc }
    : current.desc === firstDesc
      ? { column, desc: !firstDesc }
      : null;
  if (!shift) return next ? [next] : [];
  if (!next) return sort.filter((k) => k.column !== column);
  return current ? sort.map((k) => (k.column === column ? next : k)) : [...sort, next];
}

const pathsOf = (list: unknown[]) =>
  list
    .map((i) => (i && typeof i === "object" && typeof (i as { path?: unknown }).path === "string" ? (i as { path: string }).path : null))
    .filter((p): p is string => p !== null);

export function cellText(column: string, value: unknown): string | null {
  if (value === null || value === undefined) return null;
  if (Array.isArray(value)) return pathsOf(value).join(", ");
  return valueText(column, value);
}

function csvCell(value: unknown): string {
  if (value === null || value === undefined) return "";
  const text = Array.isArray(value) ? pathsOf(value).join("\n") : typeof value === "object" ? JSON.stringify(value) : String(value);
  return /[",\n\r]/.test(text) ? `"${text.replaceAll('"', '""')}"` : text;
}

/** The page as CSV: the columns, then one line per row. */
export function pageCsv(page: Pick<RowPage, "columns" | "rows">): string {
  return [page.columns.join(","), ...page.rows.map((r) => page.columns.map((c) => csvCell(r[c])).join(","))].join("\n");
}

export interface TableEntry {
  source: string;
  table: string;
  layer: LayerInfo;
  /** The label in the picker and the dock tab. */
  name: string;
  /** A vector file's table: its source is the session id. */
  vector: boolean;
}

/** A survey table is its display name followed by " (<table>)" when they differ. */
export function surveyTableName(l: Pick<LayerInfo, "display_name" | "table" | "source">): string {
  if (l.source !== "survey") return `${l.source} / ${l.table}`;
  return l.display_name && l.display_name !== l.table ? `${l.display_name} (${l.table})` : l.table;
}

export function headerLabel(column: string, layer: Pick<LayerInfo, "fields">): string {
  return layer.fields.find((f) => f.column === column)?.label || column;
}

/** Keeps the current table when it is still listed, else the first. */
export function keepCurrent(entries: readonly Pick<TableEntry, "source" | "table">[], current: { source: string; table: string } | null): number {
  if (!entries.length) return -1;
  const at = current ? entries.findIndex((e) => e.source === current.source && e.table === current.table) : -1;
  return at >= 0 ? at : 0;
}

/**
 * Every cell's text of one page, worked out the first time the cell is drawn
 * and kept while the page is shown: scrolling redraws cells, not texts.
 */
export function pageTexts(rows: readonly Record<string, unknown>[]): (index: number, column: string) => string | null {
  const byColumn = new Map<string, (string | null | undefined)[]>();
  return (index, column) => {
    let texts = byColumn.get(column);
    if (!texts) byColumn.set(column, (texts = new Array<string | null | undefined>(rows.length)));
    let t = texts[index];
    if (t === undefined) texts[index] = t = cellText(column, rows[index]?.[column]);
    return t;
  };
}

export interface ColumnSpan {
  index: number;
  start: number;
  size: number;
}

/**
 * The grid tracks of the columns in view: the pinned first column (when
 * there is one), a gap standing for the columns scrolled past, then the
 * columns in view. Header and rows share the tracks so they stay aligned.
 */
export function columnTracks(inView: readonly ColumnSpan[], pinnedSize: number | null): { shown: number[]; template: string } {
  const spans = pinnedSize === null ? inView : inView.filter((s) => s.index !== 0);
  const gap = Math.max(0, (spans[0]?.start ?? 0) - (pinnedSize ?? 0));
  const tracks = [...(pinnedSize === null ? [] : [pinnedSize]), gap, ...spans.map((s) => s.size)];
  return { shown: spans.map((s) => s.index), template: tracks.map((t) => `${t}px`).join(" ") };
}
