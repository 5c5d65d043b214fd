// Interface texts: sizes, counts, durations, plurals, and error texts made
// safe to show.

const counts = new Intl.NumberFormat("en");

export function formatCount(n: number): string {
  return counts.format(n);
}

export function plural(n: number, one: string, many: string): string {
  return `${formatCount(n)} ${n === 1 ? one : many}`;
}

const UNITS = ["B", "KB", "MB", "GB", "TB"];

export function formatSize(bytes: number | null | undefined): string {
  if (bytes == null || !Number.isFinite(bytes) || bytes < 0) return "-";
  let v = bytes;
  let u = 0;
  while (v >= 1024 && u < UNITS.length - 1) {
    v /= 1024;
    u++;
  }
  return u === 0 ? `${v} B` : `${v.toFixed(1)} ${UNITS[u]}`;
}

/** Whole minutes, a colon and two-digit seconds. */
export function formatElapsed(ms: number): string {
  const s = Math.max(0, Math.floor(ms / 1000));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}

/** A renderer error for the status line, with the values of secret query keys masked. */
export function maskSecrets(text: string): string {
  return text.replace(/([?&;\s](?:key|token|apikey|api_key|access_token|secret|signature)=)[^&;\s"'#]*/gi, "$1***");
}

/** Attribution markup reduced to its text. */
export function stripTags(text: string): string {
  return text.replace(/<[^>]*>/g, "").replace(/\s+/g, " ").trim();
}

/** Progress values are percentages; anything else is held to 0..100. */
export function clampPercent(v: number): number {
  return Number.isFinite(v) ? Math.min(100, Math.max(0, v)) : 0;
}
