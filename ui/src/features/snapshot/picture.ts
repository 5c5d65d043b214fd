// The snapshot's picture: title, scale bar and credit drawn onto a copy of the
// map's frame, then encoded as PNG or placed on one PDF page.

import { jsPDF } from "jspdf";
import type { MapSnapshot } from "../../map/handle";
import { distanceText, scaleBar } from "./snapshot";
import { registerFonts, FONT, type FontFiles } from "../report/page";

const FACE = `system-ui, "Segoe UI", Roboto, sans-serif`;

export interface Decorations {
  title: string;
  scaleBar: boolean;
  credit: string | null;
}

export function decorate(s: MapSnapshot, d: Decorations): HTMLCanvasElement {
  const out = document.createElement("canvas");
  out.width = s.canvas.width;
  out.height = s.canvas.height;
  const ctx = out.getContext("2d");
  if (!ctx) throw new Error("No 2D canvas");
  ctx.drawImage(s.canvas, 0, 0);
  const r = s.pixelRatio;
  ctx.scale(r, r);
  const W = out.width / r, H = out.height / r;
  const m = 10;
  const title = d.title.trim();
  if (title) {
    ctx.font = `600 15px ${FACE}`;
    ctx.textBaseline = "top";
    const w = ctx.measureText(title).width;
    ctx.globalAlpha = 0.85;
    ctx.fillStyle = "#ffffff";
    ctx.fillRect(m - 6, m - 4, w + 12, 27);
    ctx.globalAlpha = 1;
    ctx.fillStyle = "#04424E";
    ctx.fillText(title, m, m + 2);
  }
  if (d.scaleBar) {
    const bar = scaleBar(s.center[1], s.zoom, W);
    const x0 = 10, base = H - 10, x1 = x0 + bar.pixels;
    const path = () => {
      ctx.beginPath();
      ctx.moveTo(x0, base - 8);
      ctx.lineTo(x0, base);
      ctx.lineTo(x1, base);
      ctx.lineTo(x1, base - 8);
    };
    ctx.lineJoin = "round";
    ctx.globalAlpha = 0.9;
    ctx.strokeStyle = "#ffffff";
    ctx.lineWidth = 3;
    path();
    ctx.stroke();
    ctx.globalAlpha = 1;
    ctx.strokeStyle = "#1f2937";
    ctx.lineWidth = 1.5;
    path();
    ctx.stroke();
    const label = distanceText(bar.metres);
    ctx.font = `11px ${FACE}`;
    ctx.textBaseline = "bottom";
    ctx.lineWidth = 3;
    ctx.strokeStyle = "#ffffff";
    ctx.strokeText(label, x0 + 4, base - 4);
    ctx.fillStyle = "#1f2937";
    ctx.fillText(label, x0 + 4, base - 4);
  }
  if (d.credit) {
    ctx.font = `10px ${FACE}`;
    ctx.textBaseline = "bottom";
    const w = ctx.measureText(d.credit).width + 10;
    ctx.globalAlpha = 0.75;
    ctx.fillStyle = "#ffffff";
    ctx.fillRect(W - w, H - 16, w, 16);
    ctx.globalAlpha = 1;
    ctx.fillStyle = "#374151";
    ctx.textAlign = "right";
    ctx.fillText(d.credit, W - 5, H - 3);
  }
  return out;
}

export async function pngBytes(canvas: HTMLCanvasElement): Promise<ArrayBuffer> {
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/png"));
  if (!blob || blob.size === 0) throw new Error("The picture could not be encoded");
  return blob.arrayBuffer();
}

export function pdfBytes(
  canvas: HTMLCanvasElement,
  o: { paper: "a4" | "letter"; title: string; version: string; center: [number, number]; zoom: number; fonts: FontFiles; now: Date },
): ArrayBuffer {
  const landscape = canvas.width >= canvas.height;
  const doc = new jsPDF({ unit: "mm", format: o.paper, orientation: landscape ? "landscape" : "portrait", compress: true, putOnlyUsedFonts: true });
  registerFonts(doc, o.fonts);
  const W = doc.internal.pageSize.getWidth(), H = doc.internal.pageSize.getHeight();
  const m = 12;
  const title = o.title.trim();
  if (title) {
    doc.setFont(FONT, "bold");
    doc.setFontSize(14);
    doc.setTextColor("#04424E");
    doc.text(title, m, 17);
  }
  const top = title ? 22 : 12;
  const jpeg = canvas.toDataURL("image/jpeg", 0.92);
  if (!jpeg.startsWith("data:image/jpeg")) throw new Error("The picture could not be encoded");
  const maxW = W - 2 * m, maxH = H - top - m - 6;
  const s = Math.min(maxW / canvas.width, maxH / canvas.height);
  const w = canvas.width * s, h = canvas.height * s;
  const x = (W - w) / 2;
  doc.addImage(jpeg, "JPEG", x, top, w, h);
  doc.setDrawColor("#D1D5DB");
  doc.setLineWidth(0.2);
  doc.rect(x, top, w, h);
  doc.setFont(FONT, "normal");
  doc.setFontSize(8);
  doc.setTextColor("#6B7280");
  const when = o.now.toLocaleString(undefined, { dateStyle: "medium", timeStyle: "short" });
  doc.text(`Ostramere ${o.version} · ${when} · centre ${o.center[1].toFixed(5)}, ${o.center[0].toFixed(5)} · zoom ${o.zoom.toFixed(1)}`, m, H - 10);
  return doc.output("arraybuffer");
}
