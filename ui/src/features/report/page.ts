// The page frame of a report: one thin layer over the PDF writer that every
// summary, style and building block draws through. Lengths in millimetres,
// font sizes in points; a text's top is where its position says.

import { jsPDF } from "jspdf";
import { autoTable, type UserOptions } from "jspdf-autotable";
import { lh, PT_MM } from "./layout";

export const COLOURS = {
  primary: "#04424E",
  accent: "#D18F47",
  text: "#10282C",
  muted: "#5A6E72",
  rule: "#D7DFE0",
  zebra: "#F7F9F9",
  cream: "#F5F1E8",
  chip: "#E9EFF0",
  placeholder: "#DFE5E6",
} as const;

/** The embedded faces: Helvetica writes only WinAnsi, so survey text in Polish, Greek or Cyrillic needs them. */
export const FONT = "DejaVu";
export interface FontFiles {
  normal: string;
  bold: string;
  italic: string;
}

export type FontStyle = "normal" | "bold" | "italic";
export type Paper = "a4" | "legal" | "a3" | "letter";

export interface Margins {
  side: number;
  top: number;
  bottom: number;
}

export interface PageOptions {
  paper: Paper;
  orientation: "portrait" | "landscape";
  margins: Margins;
  foot: string;
  fonts: FontFiles;
}

/** Base64 font files into the writer's virtual file system. */
export function registerFonts(doc: jsPDF, fonts: FontFiles) {
  const faces: [FontStyle, string][] = [["normal", fonts.normal], ["bold", fonts.bold], ["italic", fonts.italic]];
  for (const [style, data] of faces) {
    const file = `DejaVuSans-${style}.ttf`;
    doc.addFileToVFS(file, data);
    doc.addFont(file, FONT, style, undefined, "Identity-H");
  }
}

export interface ReportPicture {
  bytes: Uint8Array;
  width: number;
  height: number;
  alias: string;
}

export class ReportPage {
  readonly doc: jsPDF;
  readonly pageW: number;
  readonly pageH: number;
  readonly margin: number;
  readonly top: number;
  readonly bottom: number;
  y: number;
  onNewPage: (() => void) | null = null;
  foot: string;
  readonly chromed = new Set<number>();
  layerStarted = false;
  recordPage = 0;
  /** The page the loose section starts on (0 = none). */
  looseStart = 0;
  private lastTableBottom = 0;
  /** Pictures by their data address, each decoded and embedded once (null: refused). */
  readonly pictures = new Map<string, ReportPicture | null>();
  private readonly wrapped = new Map<string, string[]>();

  constructor(o: PageOptions) {
    this.doc = new jsPDF({ unit: "mm", format: o.paper, orientation: o.orientation, compress: true, putOnlyUsedFonts: true });
    registerFonts(this.doc, o.fonts);
    this.pageW = this.doc.internal.pageSize.getWidth();
    this.pageH = this.doc.internal.pageSize.getHeight();
    this.margin = o.margins.side;
    this.top = o.margins.top;
    this.bottom = this.pageH - o.margins.bottom;
    this.y = this.top;
    this.foot = o.foot;
    this.chrome();
  }

  get contentW() {
    return this.pageW - 2 * this.margin;
  }
  get room() {
    return this.bottom - this.y;
  }
  get pageRoom() {
    return this.bottom - this.top;
  }
  get page() {
    return this.doc.getCurrentPageInfo().pageNumber;
  }
  get pages() {
    return this.doc.getNumberOfPages();
  }
  setPage(n: number) {
    this.doc.setPage(n);
  }

  // ------------------------------------------------------------ type

  font(style: FontStyle, size: number, colour: string = COLOURS.text) {
    this.doc.setFont(FONT, style);
    this.doc.setFontSize(size);
    this.doc.setTextColor(colour);
  }
  lh(size: number) {
    return lh(size);
  }
  /** Wrapped lines; a card measures its texts for two layouts and again while drawing, so the wrapping is kept a while. */
  lines(text: string, width: number): string[] {
    if (!text) return [];
    const w = Math.max(1, width);
    const f = this.doc.getFont();
    const key = `${f.fontName}\u0000${f.fontStyle}\u0000${this.doc.getFontSize()}\u0000${w}\u0000${text}`;
    let got = this.wrapped.get(key);
    if (!got) {
      got = this.doc.splitTextToSize(text, w) as string[];
      if (this.wrapped.size >= 4096) this.wrapped.clear();
      this.wrapped.set(key, got);
    }
    return got.slice();
  }
  textW(text: string) {
    return this.doc.getTextWidth(text);
  }
  /** A text with its top at y (the baseline sits size × 0.3528 mm lower). */
  text(text: string | string[], x: number, y: number, align: "left" | "right" | "center" = "left") {
    const size = this.doc.getFontSize();
    this.doc.text(text, x, y + size * PT_MM, { align, lineHeightFactor: 1.3 });
  }
  /** The first wrapped line of a text, its last character turned into "…" when cut. */
  cut(text: string, width: number): string {
    const ls = this.lines(text, width);
    if (ls.length <= 1) return ls[0] ?? "";
    const first = ls[0];
    return first.length > 2 ? first.slice(0, -1) + "…" : first;
  }

  // ------------------------------------------------------------ flow

  /** Once per page: the foot's text. The page numbers follow at `finish`. */
  chrome() {
    const n = this.page;
    if (!this.chromed.has(n)) {
      this.chromed.add(n);
      this.font("normal", 7, COLOURS.muted);
      this.text(this.cut(this.foot, this.contentW - 30), this.margin, this.pageH - 7 - 7 * PT_MM);
    }
    this.font("normal", 9);
  }

  newPage() {
    this.doc.addPage();
    this.y = this.top;
    this.chrome();
    const hook = this.onNewPage;
    if (hook) {
      this.onNewPage = null;
      try {
        hook();
      } finally {
        this.onNewPage = hook;
      }
    }
  }

  startLayer() {
    if (!this.layerStarted || this.room < 0.33 * this.pageRoom) this.newPage();
    else this.y += 6;
    this.layerStarted = true;
  }

  startRecord(height = 0) {
    const here = this.page;
    if (this.recordPage !== 0 && this.recordPage !== here && this.room >= Math.max(0.33 * this.pageRoom, height + 10)) {
      this.y += 4;
      this.doc.setDrawColor(COLOURS.rule);
      this.doc.setLineWidth(0.3);
      this.doc.line(this.margin, this.y, this.margin + this.contentW, this.y);
      this.y += 5;
    } else {
      this.newPage();
    }
    this.recordPage = this.page;
  }

  ensure(height: number) {
    if (this.y + height > this.bottom && this.y > this.top) this.newPage();
  }

  afterTable(gap = 4) {
    this.y = this.lastTableBottom + gap;
  }

  paragraph(text: string, size: number, style: FontStyle = "normal", colour: string = COLOURS.text, width = this.contentW, x = this.margin) {
    this.font(style, size, colour);
    const start = this.y;
    let used = 0;
    for (const line of this.lines(text, width)) {
      const before = this.page;
      this.ensure(this.lh(size));
      if (this.page !== before) this.font(style, size, colour);
      this.text(line, x, this.y);
      this.y += this.lh(size);
      used += this.lh(size);
    }
    return this.page === this.doc.getCurrentPageInfo().pageNumber ? Math.max(used, this.y - start) : used;
  }

  hr(colour: string = COLOURS.primary, width = 0.4) {
    this.doc.setDrawColor(colour);
    this.doc.setLineWidth(width);
    this.doc.line(this.margin, this.y, this.margin + this.contentW, this.y);
  }

  layerHead(title: string, subtitle?: string) {
    this.ensure(16);
    this.font("bold", 14, COLOURS.primary);
    for (const line of this.lines(title, this.contentW)) {
      this.text(line, this.margin, this.y);
      this.y += this.lh(14);
    }
    if (subtitle) {
      this.font("normal", 8, COLOURS.muted);
      for (const line of this.lines(subtitle, this.contentW)) {
        this.text(line, this.margin, this.y);
        this.y += this.lh(8);
      }
    }
    this.y += 2;
  }

  h4(text: string, x = this.margin) {
    this.font("bold", 7, COLOURS.muted);
    this.text(this.cut(text.toUpperCase(), this.margin + this.contentW - x), x, this.y);
    this.y += this.lh(7) + 0.5;
  }

  /** A table in the report's type; the foot is written on every page it fills. */
  table(options: UserOptions) {
    const didDrawPage = options.didDrawPage;
    autoTable(this.doc, {
      startY: this.y,
      margin: { left: this.margin, right: this.margin, top: this.top, bottom: this.pageH - this.bottom },
      ...options,
      styles: { font: FONT, textColor: COLOURS.text, ...options.styles },
      headStyles: { font: FONT, ...options.headStyles },
      didDrawPage: (data) => {
        this.chrome();
        didDrawPage?.(data);
      },
    });
    const last = (this.doc as unknown as { lastAutoTable?: { finalY?: number } }).lastAutoTable;
    this.lastTableBottom = last?.finalY ?? this.y;
    this.y = this.lastTableBottom;
  }

  /** Writes "page <n> of <N>" on every page (never by replacing text a survey could hold) and answers the bytes. */
  finish(): ArrayBuffer {
    const total = this.pages;
    for (let n = 1; n <= total; n++) {
      this.doc.setPage(n);
      this.font("normal", 7, COLOURS.muted);
      this.text(`page ${n} of ${total}`, this.margin + this.contentW, this.pageH - 7 - 7 * PT_MM, "right");
    }
    return this.doc.output("arraybuffer");
  }
}
