// Media of survey objects: which paths are files of the export, the label
// of an item, and thumbnails that may only ever be a base64 JPEG.

import type { MediaItem } from "../backend";

const FILE_PREFIXES = ["photos/", "photos_original/", "videos/"];

/** A path is a file of the export only under the media folders and with no empty, "." or ".." part. */
export function isMediaFile(path: string | null | undefined): path is string {
  if (!path || !FILE_PREFIXES.some((p) => path.startsWith(p))) return false;
  return path.split("/").every((seg) => seg !== "" && seg !== "." && seg !== "..");
}

/** A thumbnail as an image source, or null when it is not plain base64. */
export function thumbSrc(b64: string | null | undefined): string | null {
  if (!b64) return null;
  const t = b64.replace(/\s+/g, "");
  if (!t || t.length % 4 !== 0 || !/^[A-Za-z0-9+/]+={0,2}$/.test(t)) return null;
  return `data:image/jpeg;base64,${t}`;
}

export const fileNameOf = (path: string) => path.split("/").filter(Boolean).pop() ?? path;

export function mediaLabel(m: Pick<MediaItem, "field" | "field_label" | "label" | "fid" | "seq" | "path" | "text">): string {
  if (m.field) {
    const base = `${m.label || `#${m.fid}`} · ${m.field_label || m.field}`;
    return m.seq > 0 ? `${base} ${m.seq + 1}` : base;
  }
  return m.label || (m.path ? fileNameOf(m.path) : "") || m.text || `#${m.fid}`;
}

/** What a photo without a file shows. */
export function missingText(m: Pick<MediaItem, "text">): string {
  return m.text ? `${m.text} — the file is not in this export.` : "The file is not in this export.";
}

/** A video above this size plays from the route by byte ranges instead of from memory. */
export const WHOLE_VIDEO_LIMIT = 256 * 1024 * 1024;

/** The original of a watermarked photo, when the archive lists one under photos_original/. */
export function originalOf(path: string | null, files: { path: string }[] | null): string | null {
  if (!path || !files || !path.startsWith("photos/")) return null;
  const candidate = `photos_original/${fileNameOf(path)}`;
  return files.some((f) => f.path === candidate) ? candidate : null;
}
