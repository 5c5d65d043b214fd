// What a report needs of the browser: the embedded font files, thumbnails
// drawn from photos and video frames, and the back end as a `ReportSource`.

import { mediaUrl, surveysApi, type MediaItem } from "../../backend";
import { mediaRoot } from "../../lib/media";
import type { ReportSource } from "./gather";
import type { FontFiles } from "./page";

function toBase64(bytes: ArrayBuffer): string {
  const u8 = new Uint8Array(bytes);
  let bin = "";
  for (let i = 0; i < u8.length; i += 0x8000) bin += String.fromCharCode(...u8.subarray(i, i + 0x8000));
  return btoa(bin);
}

async function fontFile(name: string): Promise<string> {
  const r = await fetch(`/fonts/${name}`);
  if (!r.ok) throw new Error(`The report font ${name} could not be loaded (${r.status}).`);
  return toBase64(await r.arrayBuffer());
}

/** Loaded only when a PDF is built. */
export async function loadReportFonts(): Promise<FontFiles> {
  const [normal, bold, italic] = await Promise.all(["DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf"].map(fontFile));
  return { normal, bold, italic };
}

const MAX_EDGE = 1000;
const BIG_VIDEO = 200 * 1024 * 1024;
const MEDIA_PREFIXES = ["photos/", "photos_original/", "videos/"];

/** Only archive media paths reach the photo route. */
export const isMediaPath = (path: string | null): path is string =>
  !!path && MEDIA_PREFIXES.some((p) => path.startsWith(p)) && !path.split("/").includes("..");

function drawJpeg(source: CanvasImageSource, w: number, h: number): string | null {
  if (!w || !h) return null;
  const s = Math.min(1, MAX_EDGE / Math.max(w, h));
  const canvas = document.createElement("canvas");
  canvas.width = Math.max(1, Math.round(w * s));
  canvas.height = Math.max(1, Math.round(h * s));
  const ctx = canvas.getContext("2d");
  if (!ctx) return null;
  ctx.fillStyle = "#DFE5E6";
  ctx.fillRect(0, 0, canvas.width, canvas.height);
  ctx.drawImage(source, 0, 0, canvas.width, canvas.height);
  const url = canvas.toDataURL("image/jpeg", 0.82);
  const i = url.indexOf(",");
  return i > 0 && url.startsWith("data:image/jpeg") ? url.slice(i + 1) : null;
}

async function photoThumb(id: string, item: MediaItem): Promise<string | null> {
  const r = await fetch(mediaUrl(mediaRoot(id, item.qv_source), item.path!), { credentials: "same-origin" });
  if (!r.ok) return null;
  const bitmap = await createImageBitmap(await r.blob(), { imageOrientation: "from-image" });
  try {
    return drawJpeg(bitmap, bitmap.width, bitmap.height);
  } finally {
    bitmap.close();
  }
}

function videoFrame(src: string, waitMs: number): Promise<{ jpeg: string; duration: number } | null> {
  return new Promise((resolve) => {
    const v = document.createElement("video");
    v.muted = true;
    v.preload = "auto";
    v.crossOrigin = "anonymous";
    v.playsInline = true;
    let done = false;
    const finish = (x: { jpeg: string; duration: number } | null) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      v.removeAttribute("src");
      v.load();
      resolve(x);
    };
    const timer = setTimeout(() => finish(null), waitMs);
    v.onloadedmetadata = () => {
      const d = Number.isFinite(v.duration) ? v.duration : 1;
      v.currentTime = Math.min(0.5, d / 2);
    };
    v.onseeked = () => {
      try {
        const jpeg = drawJpeg(v, v.videoWidth, v.videoHeight);
        finish(jpeg ? { jpeg, duration: v.duration } : null);
      } catch {
        finish(null);
      }
    };
    v.onerror = () => finish(null);
    v.src = src;
  });
}

async function videoThumb(id: string, item: MediaItem): Promise<{ jpeg: string; duration: number } | null> {
  const url = mediaUrl(mediaRoot(id, item.qv_source), item.path!);
  const first = await videoFrame(url, 15_000);
  if (first) return first;
  // A large video is never fetched whole.
  if (item.file_size != null && item.file_size > BIG_VIDEO) return null;
  const r = await fetch(url, { credentials: "same-origin" });
  if (!r.ok) return null;
  const blobUrl = URL.createObjectURL(await r.blob());
  try {
    return await videoFrame(blobUrl, 20_000);
  } finally {
    URL.revokeObjectURL(blobUrl);
  }
}

export function browserReportSource(archiveId: string): ReportSource {
  return {
    listMedia: (id) => surveysApi.media(id),
    queryRows: (id, table, q) => surveysApi.queryRows(id, table, q),
    getRow: (id, table, fid) => surveysApi.getRow(id, table, fid),
    async renderThumbnails(items, all, progress) {
      const todo = items.filter((m) => isMediaPath(m.path) && (all || !m.thumbnail_base64));
      let next = 0;
      let done = 0;
      const worker = async () => {
        while (next < todo.length) {
          const m = todo[next++];
          try {
            if (m.kind === "video") {
              const v = await videoThumb(archiveId, m);
              if (v) {
                m.thumbnail_base64 = v.jpeg;
                if (m.duration == null && Number.isFinite(v.duration)) m.duration = v.duration;
              }
            } else {
              const jpeg = await photoThumb(archiveId, m);
              if (jpeg) m.thumbnail_base64 = jpeg;
            }
          } catch {
            // The item keeps what it had; the tile shows a placeholder.
          }
          progress(++done);
        }
      };
      await Promise.all([worker(), worker(), worker(), worker()]);
    },
  };
}
