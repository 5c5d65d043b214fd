// The timeline's arithmetic: positions and times on the strip, the grid
// step, the nearest tick, playback steps, and the cutoff text the map gets.
// No DOM.

import type { TimelineEntry } from "../../backend";

export const DAY_MS = 86_400_000;
const STEPS_MIN = [1, 2, 5, 10, 15, 30, 60, 120, 180, 360, 720, 1440];

export interface Span {
  start: number;
  end: number;
}

export const entryTime = (e: Pick<TimelineEntry, "t">) => Date.parse(e.t);

export function xOf(time: number, s: Span, width: number): number {
  return ((time - s.start) / (s.end - s.start)) * width;
}

export function timeAt(x: number, s: Span, width: number): number {
  return s.start + (Math.min(width, Math.max(0, x)) / Math.max(1, width)) * (s.end - s.start);
}

/** The first step (minutes) at least 64 px wide. */
export function gridStep(s: Span, width: number): number {
  const perMinute = (width / (s.end - s.start)) * 60_000;
  return STEPS_MIN.find((m) => m * perMinute >= 64) ?? 1440;
}

/** Step times within the span, aligned to whole steps of local time. */
export function gridTimes(s: Span, width: number): number[] {
  const step = gridStep(s, width) * 60_000;
  const d = new Date(s.start);
  d.setSeconds(0, 0);
  const offset = d.getTimezoneOffset() * 60_000;
  let t = Math.ceil((d.getTime() - offset) / step) * step + offset;
  const out: number[] = [];
  for (; t <= s.end && out.length < 500; t += step) if (t >= s.start) out.push(t);
  return out;
}

const two = (n: number) => String(n).padStart(2, "0");
const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

export function timeLabel(ms: number, severalDays: boolean): string {
  const d = new Date(ms);
  const hm = `${two(d.getHours())}:${two(d.getMinutes())}`;
  return severalDays ? `${MONTHS[d.getMonth()]} ${d.getDate()} ${hm}` : hm;
}

export const severalDays = (s: Span) => s.end - s.start > DAY_MS;

/** The entry whose tick is closest to x, when closer than 5 px. */
export function nearestEntry(entries: readonly TimelineEntry[], x: number, s: Span, width: number): TimelineEntry | null {
  let best: TimelineEntry | null = null;
  let bestD = 5;
  for (const e of entries) {
    const t = entryTime(e);
    if (!Number.isFinite(t)) continue;
    const d = Math.abs(xOf(t, s, width) - x);
    if (d < bestD) {
      bestD = d;
      best = e;
    }
  }
  return best;
}

/** A cutoff at or after the end (or within 1/1000 of the span of it, when dragging) means "everything". */
export function cutoffFor(time: number, s: Span, dragging = false): number | null {
  const slack = dragging ? (s.end - s.start) / 1000 : 0;
  return time >= s.end - slack ? null : time;
}

export function playStart(cutoff: number | null, s: Span): number {
  return cutoff === null || cutoff >= s.end ? s.start : cutoff;
}

/** One animation frame of playback; null ends it with everything shown. */
export function advance(cutoff: number, elapsedMs: number, speed: number, s: Span): number | null {
  const next = cutoff + elapsedMs * speed;
  return next >= s.end ? null : next;
}

/**
 * The text the map compares stored times with. The map compares texts, so a
 * cutoff in another shape (another zone, no zone) would cut in the wrong
 * place; the stored text of the last entry at or before the playhead cuts
 * exactly between two objects. Before the first entry: the empty text.
 */
export function cutoffText(entries: readonly TimelineEntry[], cutoff: number | null): string | null {
  if (cutoff === null) return null;
  let last = "";
  let lastTime = -Infinity;
  for (const e of entries) {
    const t = entryTime(e);
    if (Number.isFinite(t) && t <= cutoff && t >= lastTime) {
      lastTime = t;
      last = e.t;
    }
  }
  return last;
}

export const TIME_COLUMNS = ["created_at", "captured_at", "recorded_at", "timestamp", "start_time"];

/** The column a table's times come from, as the back end picks it. */
export function timeColumn(columns: readonly string[]): string | null {
  return TIME_COLUMNS.find((c) => columns.includes(c)) ?? null;
}

/** The span of the entries and the survey's own start and end; the end always after the start. */
export function timelineSpan(entries: readonly TimelineEntry[], start?: string | null, end?: string | null): Span | null {
  const times = entries.map(entryTime).filter(Number.isFinite);
  for (const t of [start, end]) {
    const v = t ? Date.parse(t) : Number.NaN;
    if (Number.isFinite(v)) times.push(v);
  }
  if (!times.length) return null;
  const a = times.reduce((m, t) => Math.min(m, t), Infinity);
  const b = times.reduce((m, t) => Math.max(m, t), -Infinity);
  return { start: a, end: b > a ? b : a + 60_000 };
}
