// The report styles the picker and the settings offer. Styles ship one by one:
// only those marked available are offered, and an unknown or unavailable id
// falls back to the first entry.

import type { Margins } from "./page";

export type Family = "object" | "table" | "other";

export interface ReportStyle {
  id: string;
  name: string;
  family: Family;
  hint: string;
  orientation: "portrait" | "landscape";
  available: boolean;
}

export const FAMILIES: { id: Family; label: string }[] = [
  { id: "object", label: "By object" },
  { id: "table", label: "By table" },
  { id: "other", label: "Other views" },
];

const s = (id: string, name: string, family: Family, orientation: "portrait" | "landscape", hint: string, available = false): ReportStyle => ({
  id, name, family, hint, orientation, available,
});

export const reportStyles: readonly ReportStyle[] = [
  s("cards", "Cards", "object", "portrait", "One card per object: a few fields beside its photos and videos, many in two columns above them.", true),
  s("ledger", "Ledger", "table", "portrait", "A table per layer with the essentials, every field in parts, and the pictures as numbered plates at the end.", true),
  s("dossier", "Dossier", "object", "portrait", "A page per object, a row per field, the lead photo large.", true),
  s("contact-sheet", "Contact sheet", "table", "portrait", "A table per layer and a contact sheet of its pictures, three across.", true),
  s("transposed", "Transposed", "other", "landscape", "Fields as rows, five objects per page.", true),
  s("diary", "Diary", "other", "portrait", "The survey as a day: every object and loose photo in capture order, the filled-in fields as chips, the pictures in a strip.", true),
  s("magazine", "Magazine", "object", "portrait", "A page per object with a hero photo and the key facts large.", true),
  s("form", "Form", "object", "portrait", "The phone's form, object by object, the pictures in their boxes.", true),
  s("table-and-strip", "Table and strip", "table", "portrait", "A table page with a strip of the page's pictures under it.", true),
  s("master-and-detail", "Master and detail", "object", "portrait", "A table per layer, then a block per object with the rest.", true),
  s("groups", "Groups", "table", "portrait", "A table per field group, the pictures in a table of their own.", true),
  s("map", "Map", "other", "portrait", "A map per layer with numbered entries beside it.", true),
  s("map-cards", "Map cards", "object", "portrait", "Cards with a map of each object's own surroundings above its fields and its photos and videos.", true),
  s("photo-log", "Photo log", "table", "portrait", "A row per picture with its metadata.", true),
  s("technical", "Technical", "table", "landscape", "Column blocks on landscape paper, the key repeated.", true),
  s("booklet", "Booklet", "object", "portrait", "A cover, a contents page and a page per object.", true),
  s("by-field", "By field", "table", "portrait", "A table per layer, then a section per media field across objects.", true),
  s("datasheet", "Datasheet", "object", "portrait", "A datasheet per object with a tagged gallery at its foot.", true),
  s("checklist", "Checklist", "object", "portrait", "A checklist per object, one line per field, the pictures in a rail.", true),
  s("spreadsheet", "Spreadsheet", "table", "landscape", "One part of the table at a time, the key frozen, on landscape paper.", true),
  s("strips", "Strips", "object", "portrait", "One strip per object, three columns of fields and a rail of pictures.", true),
];

export const availableStyles = () => reportStyles.filter((x) => x.available);

export function styleById(id: string | null | undefined): ReportStyle {
  return reportStyles.find((x) => x.id === id && x.available) ?? reportStyles[0];
}

export function isStyleId(v: unknown): v is string {
  return typeof v === "string" && reportStyles.some((x) => x.id === v);
}

export function styleMargins(id: string): Margins {
  if (id === "technical" || id === "spreadsheet") return { side: 10, top: 12, bottom: 14 };
  if (id === "booklet") return { side: 14, top: 16, bottom: 18 };
  return { side: 12, top: 14, bottom: 16 };
}

/** Miniature elements: [kind, x, y, w, h, rows?]. */
export type Element = [kind: "title" | "text" | "table" | "photo" | "map" | "box" | "chips" | "check", x: number, y: number, w: number, h: number, rows?: number];

const MINIATURES: Record<string, Element[]> = {
  cards: [
    ["title", 4, 4, 52, 4],
    ["box", 4, 11, 52, 30], ["text", 7, 14, 24, 24], ["photo", 34, 14, 19, 24],
    ["box", 4, 44, 52, 30], ["text", 7, 47, 24, 24], ["photo", 34, 47, 19, 24],
  ],
  "map-cards": [
    ["title", 4, 4, 52, 4],
    ["box", 4, 11, 52, 32], ["map", 7, 14, 46, 13], ["text", 7, 29, 24, 11], ["photo", 34, 29, 19, 11],
    ["box", 4, 46, 52, 32], ["map", 7, 49, 46, 13], ["text", 7, 64, 24, 11], ["photo", 34, 64, 19, 11],
  ],
  ledger: [["title", 4, 4, 52, 4], ["table", 4, 11, 52, 42, 9], ["photo", 4, 57, 15, 20], ["photo", 22, 57, 15, 20], ["photo", 40, 57, 16, 20]],
  "contact-sheet": [
    ["title", 4, 4, 52, 4], ["table", 4, 11, 52, 18, 4],
    ...[0, 1, 2, 3].flatMap((r) => [4, 21.5, 39].map((x): Element => ["photo", x, 33 + r * 12, 16.5, 11])),
  ],
  transposed: [["title", 4, 4, 76, 4], ["table", 4, 11, 76, 45, 9], ["box", 4, 11, 18, 45]],
  groups: [
    ["title", 4, 4, 52, 4],
    ["title", 4, 11, 20, 2.5], ["table", 4, 15, 52, 16, 4],
    ["title", 4, 34, 20, 2.5], ["table", 4, 38, 52, 16, 4],
    ["title", 4, 57, 20, 2.5], ["table", 4, 61, 52, 18, 4],
  ],
  "photo-log": [["title", 4, 4, 52, 4], ...[0, 1, 2, 3, 4, 5].flatMap((r): Element[] => [["photo", 4, 11 + r * 11.5, 12, 9.5], ["text", 19, 12 + r * 11.5, 37, 7.5]])],
  technical: [["title", 4, 4, 76, 4], ["table", 4, 11, 24, 45, 10], ["table", 30, 11, 24, 45, 10], ["table", 56, 11, 24, 45, 10]],
  "by-field": [
    ["title", 4, 4, 52, 4], ["table", 4, 11, 52, 26, 6], ["title", 4, 41, 24, 2.5],
    ["photo", 4, 45, 12, 10], ["photo", 18, 45, 12, 10], ["photo", 32, 45, 12, 10], ["photo", 46, 45, 10, 10],
    ["title", 4, 59, 24, 2.5], ["photo", 4, 63, 12, 10], ["photo", 18, 63, 12, 10],
  ],
  dossier: [["title", 4, 4, 52, 4], ["photo", 4, 11, 52, 30], ["table", 4, 45, 52, 34, 8]],
  form: [
    ["title", 4, 4, 52, 4],
    ["text", 4, 11, 20, 2], ["box", 4, 14, 52, 5], ["text", 4, 21, 20, 2], ["box", 4, 24, 52, 5],
    ["text", 4, 31, 20, 2], ["box", 4, 34, 52, 5], ["text", 4, 41, 20, 2], ["box", 4, 44, 52, 9],
    ["text", 4, 55, 20, 2], ["photo", 4, 58, 16, 12], ["photo", 22, 58, 16, 12], ["box", 40, 58, 16, 12],
  ],
  "master-and-detail": [
    ["title", 4, 4, 52, 4], ["table", 4, 11, 52, 22, 5],
    ["box", 4, 37, 52, 19], ["text", 7, 40, 28, 13], ["photo", 38, 40, 15, 13],
    ["box", 4, 59, 52, 19], ["text", 7, 62, 28, 13], ["photo", 38, 62, 15, 13],
  ],
  map: [["title", 4, 4, 52, 4], ["map", 4, 11, 34, 66], ["text", 41, 11, 15, 66]],
  datasheet: [
    ["title", 4, 4, 52, 4], ["text", 4, 11, 24, 40], ["text", 32, 11, 24, 40],
    ["photo", 4, 55, 12, 10], ["photo", 18, 55, 12, 10], ["photo", 32, 55, 12, 10], ["photo", 46, 55, 10, 10], ["chips", 4, 68, 52, 3],
  ],
  magazine: [["photo", 0, 0, 60, 36], ["title", 4, 40, 40, 6], ["text", 4, 49, 24, 28], ["text", 32, 49, 24, 28]],
  "table-and-strip": [
    ["title", 4, 4, 52, 4], ["table", 4, 11, 52, 48, 10],
    ["photo", 4, 62, 11, 14], ["photo", 17, 62, 11, 14], ["photo", 30, 62, 11, 14], ["photo", 43, 62, 13, 14],
  ],
  checklist: [["title", 4, 4, 52, 4], ["check", 4, 11, 36, 52], ["photo", 43, 11, 13, 12], ["photo", 43, 25, 13, 12], ["photo", 43, 39, 13, 12], ["photo", 43, 53, 13, 12]],
  strips: [
    ["title", 4, 4, 52, 4],
    ...[11, 34, 57].flatMap((y): Element[] => [
      ["box", 4, y, 52, 20], ["text", 6, y + 2, 11, 16], ["text", 19, y + 2, 11, 16], ["text", 32, y + 2, 11, 16], ["photo", 45, y + 2, 9, 16],
    ]),
  ],
  diary: [
    ["title", 4, 4, 52, 4],
    ["text", 4, 11, 30, 3], ["chips", 4, 15, 40, 3], ["photo", 4, 19, 10, 7], ["photo", 15, 19, 10, 7],
    ["text", 4, 30, 30, 3], ["chips", 4, 34, 36, 3], ["photo", 4, 38, 10, 7],
    ["text", 4, 49, 30, 3], ["chips", 4, 53, 44, 3], ["photo", 4, 57, 10, 7], ["photo", 15, 57, 10, 7], ["photo", 26, 57, 10, 7],
    ["text", 4, 68, 30, 3], ["chips", 4, 72, 30, 3],
  ],
  booklet: [["box", 0, 0, 60, 84], ["title", 10, 28, 40, 7], ["text", 14, 40, 32, 3], ["text", 18, 45, 24, 3], ["text", 22, 72, 16, 2]],
  spreadsheet: [["title", 4, 4, 76, 4], ["table", 4, 11, 76, 45, 12], ["box", 4, 11, 14, 45]],
};

export function styleElements(id: string): Element[] {
  return MINIATURES[id] ?? [["title", 4, 4, 52, 4], ["text", 4, 11, 52, 60]];
}
