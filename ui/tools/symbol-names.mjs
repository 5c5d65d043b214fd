// Builds the name table (glyph name → hexadecimal code point) of each point-
// symbol font from the installed font package's own metadata, or, where the
// package lists names only, from the font file's character map and glyph
// names. Run by the page's build (the Vite plugin below) and by its tests;
// nothing here is typed in by hand.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { brotliDecompressSync } from "node:zlib";

const modules = fileURLToPath(new URL("../node_modules/", import.meta.url));
const read = (path) => readFileSync(modules + path);
const json = (path) => JSON.parse(read(path).toString("utf8"));
const hex = (n) => n.toString(16);

function fontGis() {
  const out = {};
  for (const g of Object.values(json("font-gis/font-gis.json").glyphs)) out[g.name] = hex(g.code);
  return out;
}

function phosphor() {
  const out = {};
  for (const icon of json("@phosphor-icons/web/src/regular/selection.json").icons) out[icon.properties.name] = hex(icon.properties.code);
  return out;
}

// Solid and regular share one family; the free regular cut holds a small
// part of the icons, so each table lists only the icons of its own cut.
function fontAwesome(style) {
  const out = {};
  for (const [name, icon] of Object.entries(json("@fortawesome/fontawesome-free/metadata/icon-families.json"))) {
    const free = icon.familyStylesByLicense?.free ?? [];
    if (free.some((s) => s.family === "classic" && s.style === style)) out[name] = icon.unicode;
  }
  return out;
}

// The outlined symbols package lists the names (for its ligatures) but not
// their code points: those come from the font, whose glyphs carry the names.
function material() {
  const names = [...read("@material-symbols/font-400/index.d.ts").toString("utf8").matchAll(/^\s*"([a-z0-9_]+)",?$/gm)].map((m) => m[1]);
  const byGlyph = fontCodes(fontFile("material"));
  const out = {};
  for (const n of names) if (byGlyph.has(n)) out[n] = hex(byGlyph.get(n));
  return out;
}

const WOFF2_TAGS = [
  "cmap", "head", "hhea", "hmtx", "maxp", "name", "OS/2", "post", "cvt ", "fpgm", "glyf", "loca", "prep", "CFF ", "VORG", "EBDT",
  "EBLC", "gasp", "hdmx", "kern", "LTSH", "PCLT", "VDMX", "vhea", "vmtx", "BASE", "GDEF", "GPOS", "GSUB", "EBSC", "JSTF", "MATH",
  "CBDT", "CBLC", "COLR", "CPAL", "SVG ", "sbix", "acnt", "avar", "bdat", "bloc", "bsln", "cvar", "fdsc", "feat", "fmtx", "fvar",
  "gvar", "hsty", "just", "lcar", "mort", "morx", "opbd", "prop", "trak", "Zapf", "Silf", "Glat", "Gloc", "Feat", "Sill",
];

/** The tables of a WOFF2 file, by tag (glyf and loca stay in their transformed form). */
export function woff2Tables(file) {
  if (file.toString("latin1", 0, 4) !== "wOF2") throw new Error("The font is not a WOFF2 file.");
  const count = file.readUInt16BE(12);
  let o = 48;
  const base128 = () => {
    let v = 0;
    for (let i = 0; i < 5; i++) {
      const b = file[o++];
      v = v * 128 + (b & 0x7f);
      if (!(b & 0x80)) return v;
    }
    throw new Error("The font's table directory is damaged.");
  };
  const dir = [];
  for (let i = 0; i < count; i++) {
    const flags = file[o++];
    const tag = (flags & 63) === 63 ? file.toString("latin1", o, (o += 4)) : WOFF2_TAGS[flags & 63];
    const transform = flags >> 6;
    let length = base128();
    const transformed = tag === "glyf" || tag === "loca" ? transform === 0 : transform !== 0;
    if (transformed) length = base128();
    dir.push({ tag, length });
  }
  const data = brotliDecompressSync(file.subarray(o, o + file.readUInt32BE(20)));
  const tables = new Map();
  let at = 0;
  for (const t of dir) {
    tables.set(t.tag, data.subarray(at, at + t.length));
    at += t.length;
  }
  return tables;
}

/** Code point → glyph index, from the format-4 and format-12 subtables of a font's cmap. */
export function cmapGlyphs(tables) {
  const cmap = tables.get("cmap");
  if (!cmap) throw new Error("The font has no character map.");
  const glyphOf = new Map();
  for (let i = 0; i < cmap.readUInt16BE(2); i++) {
    const at = cmap.readUInt32BE(4 + 8 * i + 4);
    const format = cmap.readUInt16BE(at);
    if (format === 4) {
      const segs = cmap.readUInt16BE(at + 6) / 2;
      const ends = at + 14, starts = ends + 2 * segs + 2, deltas = starts + 2 * segs, ranges = deltas + 2 * segs;
      for (let j = 0; j < segs; j++) {
        const first = cmap.readUInt16BE(starts + 2 * j), last = cmap.readUInt16BE(ends + 2 * j);
        const delta = cmap.readUInt16BE(deltas + 2 * j), range = cmap.readUInt16BE(ranges + 2 * j);
        for (let c = first; c <= last && c !== 0xffff; c++) {
          let glyph = c;
          if (range) {
            glyph = cmap.readUInt16BE(ranges + 2 * j + range + 2 * (c - first));
            if (glyph === 0) continue;
          }
          if (!glyphOf.has(c)) glyphOf.set(c, (glyph + delta) & 0xffff);
        }
      }
      continue;
    }
    if (format !== 12) continue;
    for (let j = 0; j < cmap.readUInt32BE(at + 12); j++) {
      const g = at + 16 + 12 * j;
      const first = cmap.readUInt32BE(g), last = cmap.readUInt32BE(g + 4), glyph = cmap.readUInt32BE(g + 8);
      for (let c = first; c <= last; c++) if (!glyphOf.has(c)) glyphOf.set(c, glyph + c - first);
    }
  }
  return glyphOf;
}

/** Glyph name → code point, from a WOFF2 file's cmap and its version-2 post table. */
export function fontCodes(file) {
  const t = woff2Tables(file);
  const post = t.get("post");
  if (!post || post.readUInt32BE(0) !== 0x20000) throw new Error("The font carries no glyph names.");
  const glyphs = post.readUInt16BE(32);
  const extra = [];
  for (let p = 34 + 2 * glyphs; p < post.length; p += 1 + post[p]) extra.push(post.toString("latin1", p + 1, p + 1 + post[p]));
  const names = [];
  for (let i = 0; i < glyphs; i++) {
    const k = post.readUInt16BE(34 + 2 * i);
    names.push(k >= 258 ? extra[k - 258] : null);
  }
  const codeOf = new Map();
  for (const [code, glyph] of cmapGlyphs(t)) {
    const n = names[glyph];
    // Private-use code points only: the letters the ligatures are typed with are no symbols.
    if (n && code >= 0xe000 && !codeOf.has(n)) codeOf.set(n, code);
  }
  return codeOf;
}

/** The font file of each id, inside node_modules (the page bundles the same files). */
export const FONT_FILES = {
  "font-gis": "font-gis/fonts/font-gis.woff2",
  material: "@material-symbols/font-400/material-symbols-outlined.woff2",
  "fa-solid": "@fortawesome/fontawesome-free/webfonts/fa-solid-900.woff2",
  "fa-regular": "@fortawesome/fontawesome-free/webfonts/fa-regular-400.woff2",
  phosphor: "@phosphor-icons/web/src/regular/Phosphor.woff2",
};

/** The bytes of a font id's file. */
export function fontFile(id) {
  return read(FONT_FILES[id]);
}

const BUILDERS = {
  "font-gis": fontGis,
  material,
  "fa-solid": () => fontAwesome("solid"),
  "fa-regular": () => fontAwesome("regular"),
  phosphor,
};

/** The name table of one font id, sorted by name. */
export function symbolNames(id) {
  const build = BUILDERS[id];
  if (!build) throw new Error(`There is no symbol font "${id}".`);
  const table = build();
  return Object.fromEntries(Object.keys(table).sort().map((k) => [k, table[k]]));
}

const PREFIX = "virtual:symbol-names/";

/** Vite plugin: each table is its own module, fetched when a font is first used. */
export function symbolNamesPlugin() {
  return {
    name: "ostramere-symbol-names",
    resolveId(id) {
      return id.startsWith(PREFIX) ? "\0" + id : null;
    },
    load(id) {
      if (!id.startsWith("\0" + PREFIX)) return null;
      const table = symbolNames(id.slice(PREFIX.length + 1));
      return `export default JSON.parse(${JSON.stringify(JSON.stringify(table))});`;
    },
  };
}
