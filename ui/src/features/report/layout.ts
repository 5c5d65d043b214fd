// Measuring rules of the report pages, free of any PDF writer: line heights,
// balanced columns, column parts, whether a block moves to a new page, picture
// tables, and the windows and zoom levels of the report maps. Lengths are
// millimetres, font sizes points.

export const PT_MM = 0.3528;

/** The height of one line of text at a font size. */
export const lh = (size: number) => size * PT_MM * 1.3;

const EPS = 1e-6;

/** How many columns the items need when each column may be at most `h` high. */
function columnsNeeded(heights: readonly number[], h: number): number {
  let cols = 1;
  let used = 0;
  let inCol = 0;
  for (const x of heights) {
    if (inCol > 0 && used + x > h + EPS) {
      cols++;
      used = 0;
      inCol = 0;
    }
    used += x;
    inCol++;
  }
  return cols;
}

/**
 * The smallest column height at which the items, filled in order, need no
 * more than `columns` columns (searched by halving to 0.05 mm).
 */
export function balancedHeight(heights: readonly number[], columns: number): number {
  if (heights.length === 0) return 0;
  const tallest = Math.max(...heights);
  if (columnsNeeded(heights, tallest) <= columns) return tallest;
  let lo = tallest;
  let hi = heights.reduce((a, b) => a + b, 0);
  for (let i = 0; i < 40 && hi - lo >= 0.05; i++) {
    const mid = (lo + hi) / 2;
    if (columnsNeeded(heights, mid) <= columns) hi = mid;
    else lo = mid;
  }
  return hi;
}

/** A table's columns cut into even parts: [start, end) index pairs. */
export function columnParts(n: number, max: number): [number, number][] {
  if (n <= 0) return [];
  const k = Math.ceil(n / Math.max(1, max));
  const size = Math.ceil(n / k);
  const out: [number, number][] = [];
  for (let s = 0; s < n; s += size) out.push([s, Math.min(n, s + size)]);
  return out;
}

/** Room on a page: what is left below the current position and the whole text area. */
export interface Room {
  left: number;
  page: number;
}

/** True when the block fits here, or would be moved whole to an empty page. */
export function placesWhole(height: number, room: Room): boolean {
  if (height <= room.left + EPS) return true;
  return height <= room.page + EPS && room.left < 0.33 * room.page;
}

/**
 * Where a block that may cross pages starts: "here", or "new" page. It moves
 * whole when it fits an empty page and little is left; otherwise it starts
 * here unless not even its minimum fits.
 */
export function keepTogetherPlace(height: number, minimum: number, room: Room): "here" | "new" {
  if (height <= room.left + EPS) return "here";
  if (height <= room.page + EPS && room.left < 0.33 * room.page) return "new";
  return Math.min(minimum, room.page) <= room.left + EPS ? "here" : "new";
}

export interface GalleryShape {
  width: number;
  across: number;
  gap?: number;
  caption?: boolean;
  captionSize?: number;
  captionLines?: number;
  frame?: boolean;
}

export function galleryTileWidth(g: GalleryShape): number {
  const gap = g.gap ?? 2.5;
  return (g.width - gap * (g.across - 1)) / g.across;
}

export function galleryRowHeight(g: GalleryShape): number {
  const gap = g.gap ?? 2.5;
  const t = galleryTileWidth(g);
  const caption = g.caption ? (g.captionLines ?? 2) * lh(g.captionSize ?? 6.5) + 0.6 : 0;
  return t * 0.75 + caption + gap + (g.frame ? 2 : 0);
}

export function galleryHeight(count: number, g: GalleryShape): number {
  return count === 0 ? 0 : Math.ceil(count / g.across) * galleryRowHeight(g);
}

/** Tiles across in a table cell: crowded cells take narrower tiles. */
export function mediaCellAcross(count: number, across: number, width: number): number {
  return count > 2 * across ? Math.max(across, Math.floor((width - 2) / 32)) : across;
}

// ------------------------------------------------------------------ maps

export const EARTH_R = 6378137;
const MAX_LAT = 85.05;
const HALF = Math.PI * EARTH_R;

export interface MapWindow {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

/** A basemap drawn for a report page, with the window it shows. */
export interface BasemapPicture {
  dataUrl: string;
  width: number;
  height: number;
  window: MapWindow;
}

export function mercator(lon: number, lat: number): [number, number] {
  const φ = (Math.max(-MAX_LAT, Math.min(MAX_LAT, lat)) * Math.PI) / 180;
  return [(lon * Math.PI * EARTH_R) / 180, EARTH_R * Math.log(Math.tan(Math.PI / 4 + φ / 2))];
}

export function latitudeOf(y: number): number {
  return (Math.atan(Math.sinh(y / EARTH_R)) * 180) / Math.PI;
}

/**
 * The window round a set of points: their box widened to 1.2 × its size and
 * to at least `minimum` metres each way, then to the box's aspect (w / h).
 */
export function fitWindow(points: readonly [number, number][], aspect: number, minimum = 150): MapWindow | null {
  if (points.length === 0) return null;
  let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
  for (const [lon, lat] of points) {
    const [x, y] = mercator(lon, lat);
    x0 = Math.min(x0, x); x1 = Math.max(x1, x);
    y0 = Math.min(y0, y); y1 = Math.max(y1, y);
  }
  const cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
  let w = Math.max((x1 - x0) * 1.2, minimum);
  let h = Math.max((y1 - y0) * 1.2, minimum);
  if (w / h < aspect) w = h * aspect;
  else h = w / aspect;
  return { x0: cx - w / 2, y0: cy - h / 2, x1: cx + w / 2, y1: cy + h / 2 };
}

/** One object in its surroundings: the fitted window at 37.5 m, four times larger. */
export function objectWindow(points: readonly [number, number][], aspect: number): MapWindow | null {
  const w = fitWindow(points, aspect, 37.5);
  if (!w) return null;
  const cx = (w.x0 + w.x1) / 2, cy = (w.y0 + w.y1) / 2;
  const hw = (w.x1 - w.x0) * 2, hh = (w.y1 - w.y0) * 2;
  return { x0: cx - hw, y0: cy - hh, x1: cx + hw, y1: cy + hh };
}

export interface TilePlan {
  zoom: number;
  width: number;
  height: number;
  /** Tile columns (before wrapping) and rows to fetch, with their pixel offsets. */
  tiles: { x: number; y: number; dx: number; dy: number }[];
}

function tilesFor(win: MapWindow, zoom: number, limit: number) {
  const world = 256 * 2 ** zoom;
  const px = (x: number) => ((x + HALF) / (2 * HALF)) * world;
  const py = (y: number) => ((HALF - y) / (2 * HALF)) * world;
  const left = px(win.x0), right = px(win.x1), top = py(win.y1), bottom = py(win.y0);
  const n = 2 ** zoom;
  const cx0 = Math.floor(left / 256), cx1 = Math.floor((right - 1e-9) / 256);
  const cy0 = Math.max(0, Math.floor(top / 256)), cy1 = Math.min(n - 1, Math.floor((bottom - 1e-9) / 256));
  const count = Math.max(0, cx1 - cx0 + 1) * Math.max(0, cy1 - cy0 + 1);
  const tiles: TilePlan["tiles"] = [];
  // Counted first: a wide window at a deep zoom would list millions of tiles.
  if (count <= limit) {
    for (let tx = cx0; tx <= cx1; tx++) {
      for (let ty = cy0; ty <= cy1; ty++) tiles.push({ x: tx, y: ty, dx: tx * 256 - left, dy: ty * 256 - top });
    }
  }
  return { tiles, count, width: right - left, height: bottom - top };
}

/**
 * The picture of a window printed `widthMm` wide: the first zoom from 19 down
 * whose picture is at most seven pixels per millimetre wide and needs at most
 * 48 tiles. Null when the picture would be under 8 pixels either way.
 */
export function planMapPicture(win: MapWindow, widthMm: number, maxTiles = 48): TilePlan | null {
  const budget = widthMm * 7;
  for (let z = 19; z >= 1; z--) {
    const t = tilesFor(win, z, maxTiles);
    if (t.width > budget + EPS || t.count > maxTiles) continue;
    const width = Math.round(t.width), height = Math.round(t.height);
    if (width < 8 || height < 8) return null;
    return { zoom: z, width, height, tiles: t.tiles };
  }
  return null;
}

/** "448 m across" or "2.5 km across": the window's true width at its centre latitude. */
export function acrossText(win: MapWindow): string {
  const lat = latitudeOf((win.y0 + win.y1) / 2);
  const m = (win.x1 - win.x0) * Math.cos((lat * Math.PI) / 180);
  return m >= 2000 ? `${(m / 1000).toFixed(1)} km across` : `${Math.round(m)} m across`;
}
