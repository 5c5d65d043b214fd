// Glyph images of point symbols: each icon font is loaded on first use from
// the page's own files, then a glyph is drawn with a white halo at the
// screen's pixel ratio (at most 3) and handed to the map as an image.

import type { Map as MlMap } from "maplibre-gl";
import faRegular from "@fortawesome/fontawesome-free/webfonts/fa-regular-400.woff2?url";
import faSolid from "@fortawesome/fontawesome-free/webfonts/fa-solid-900.woff2?url";
import material from "@material-symbols/font-400/material-symbols-outlined.woff2?url";
import phosphor from "@phosphor-icons/web/regular/Phosphor.woff2?url";
import fontGis from "font-gis/fonts/font-gis.woff2?url";
import { symbolChar } from "../lib/colors";
import { symbolFont } from "../lib/symbolFonts";
import { glyphName, type GlyphSpec } from "./symbols";

const FILES: Record<string, string> = { "font-gis": fontGis, material, "fa-solid": faSolid, "fa-regular": faRegular, phosphor };
const loaded = new Map<string, Promise<void>>();

/** Makes a symbol font's face available to the page (once per font), for the map's images and the page's own glyphs. */
export function loadSymbolFont(id: string): Promise<void> {
  const f = symbolFont(id);
  let p = loaded.get(f.id);
  if (!p) {
    const face = new FontFace(f.family, `url(${FILES[f.id]})`, { weight: String(f.weight) });
    p = face.load().then((ready) => {
      document.fonts.add(ready);
    });
    loaded.set(f.id, p);
  }
  return p;
}

export function glyphImage(g: GlyphSpec, ratio: number): { width: number; height: number; data: Uint8Array } {
  const f = symbolFont(g.font);
  const side = Math.ceil((g.size + 4) * ratio);
  const canvas = document.createElement("canvas");
  canvas.width = side;
  canvas.height = side;
  const ctx = canvas.getContext("2d");
  if (!ctx) throw new Error("no 2d context");
  ctx.scale(ratio, ratio);
  ctx.font = `${f.weight} ${g.size}px "${f.family}"`;
  ctx.textAlign = "center";
  ctx.textBaseline = "middle";
  const c = (g.size + 4) / 2;
  const ch = symbolChar(g.code) ?? "";
  ctx.lineWidth = 2;
  ctx.lineJoin = "round";
  ctx.strokeStyle = "rgba(255,255,255,0.9)";
  ctx.strokeText(ch, c, c);
  ctx.fillStyle = g.color;
  ctx.fillText(ch, c, c);
  const img = ctx.getImageData(0, 0, side, side);
  return { width: side, height: side, data: new Uint8Array(img.data.buffer) };
}

/** Adds the images the map lacks; resolves false when a newer request for the same table came first. */
export async function ensureGlyphs(map: MlMap, glyphs: GlyphSpec[], stillWanted: () => boolean): Promise<boolean> {
  const ratio = Math.min(3, window.devicePixelRatio || 1);
  await Promise.all([...new Set(glyphs.map((g) => symbolFont(g.font).id))].map((id) => loadSymbolFont(id).catch(() => undefined)));
  await Promise.all(glyphs.map((g) => document.fonts.load(`${symbolFont(g.font).weight} 24px "${symbolFont(g.font).family}"`).catch(() => [])));
  if (!stillWanted()) return false;
  for (const g of glyphs) {
    const name = glyphName(g);
    if (!map.hasImage(name)) map.addImage(name, glyphImage(g, ratio), { pixelRatio: ratio });
  }
  return true;
}
