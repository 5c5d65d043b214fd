// Rules of the map snapshot: the pixel ratio and size of the picture, the
// file name it proposes, and the scale bar drawn on it.

export const MAX_PICTURE_SIDE = 8000;

/**
 * The ratio the map renders at: the display's ratio times the factor, held so
 * that the longer side stays within 8000 pixels and within the renderer's
 * largest drawing buffer (the size shown is then the size written).
 */
export function snapshotRatio(
  devicePixelRatio: number | null | undefined,
  factor: number,
  area: { width: number; height: number },
  maxBuffer: number = Infinity,
): number {
  const dpr = devicePixelRatio && Number.isFinite(devicePixelRatio) && devicePixelRatio > 0 ? devicePixelRatio : 1;
  const longer = Math.max(1, area.width, area.height);
  return Math.min(dpr * factor, MAX_PICTURE_SIDE / longer, Math.max(1, maxBuffer) / longer);
}

export function snapshotSize(area: { width: number; height: number }, ratio: number): { width: number; height: number } {
  return { width: Math.round(area.width * ratio), height: Math.round(area.height * ratio) };
}

const two = (n: number) => String(n).padStart(2, "0");

/** "map-<yyyymmdd>-<hhmm>.<ext>" in local time. */
export function snapshotFileName(at: Date, ext: "png" | "pdf"): string {
  const d = `${at.getFullYear()}${two(at.getMonth() + 1)}${two(at.getDate())}`;
  return `map-${d}-${two(at.getHours())}${two(at.getMinutes())}.${ext}`;
}

/** Ground metres per CSS pixel of a 512-pixel-tile map. */
export function metresPerPixel(lat: number, zoom: number): number {
  return (40075016.686 * Math.cos((lat * Math.PI) / 180)) / (512 * 2 ** zoom);
}

/**
 * The scale bar: the longest bar allowed is the smaller of 160 pixels and a
 * quarter of the picture's width; its length is the largest 5, 2 or 1 times
 * a power of ten that fits (the power of ten itself when none does).
 */
export function scaleBar(lat: number, zoom: number, pictureWidth: number): { metres: number; pixels: number } {
  const mpp = metresPerPixel(lat, zoom);
  const maxPx = Math.min(160, pictureWidth / 4);
  const maxM = maxPx * mpp;
  const p = 10 ** Math.floor(Math.log10(maxM));
  const metres = [5, 2, 1].map((f) => f * p).find((m) => m <= maxM) ?? p;
  return { metres, pixels: metres / mpp };
}

const grouped = (n: number) => new Intl.NumberFormat(undefined).format(n);

export function distanceText(m: number): string {
  if (m < 1000) return `${m < 10 ? m.toFixed(1) : grouped(Math.round(m))} m`;
  const km = m / 1000;
  if (km < 100) return `${km.toFixed(2)} km`;
  if (km < 1000) return `${km.toFixed(1)} km`;
  return `${grouped(Math.round(km))} km`;
}
