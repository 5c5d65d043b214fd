// "cards" and "map-cards": one card per object, its fields beside or above
// its photos and videos, a map of its surroundings on the map cards.

import { surveyTableColor } from "../../../lib/colors";
import { lh } from "../layout";
import { type ReportData, type ReportLayer, type ReportObject } from "../gather";
import { reportMap } from "../maps";
import { COLOURS, type ReportPage } from "../page";
import {
  continued, fieldEntries, fieldGrid, gallery, galleryRows, gridHeight, keepTogether, paintSegments, placesWhole,
  trackSegments, type GalleryOptions,
} from "../primitives";
import { dateTimeText, mediaCountText, positionText } from "../values";
import { metaLine, seqCaption, layerHeading, mediaGroups, type MediaGroup } from "./sections";

export function cardLayer(p: ReportPage, d: ReportData, n: number, l: ReportLayer, withMap: boolean) {
  p.startLayer();
  layerHeading(p, n, l);
  const colour = surveyTableColor(l.layer.table, l.layer.colour, null);
  for (const o of l.objects) card(p, d, l, o, withMap, colour);
}

function card(p: ReportPage, d: ReportData, l: ReportLayer, o: ReportObject, withMap: boolean, colour: string) {
  const cw = p.contentW;
  const innerX = p.margin + 4;
  const innerW = cw - 7;
  const headH = lh(11) + 1.5;
  const mapH = withMap ? 63 : 0;
  const entries = fieldEntries(o, l.fields);
  const groups = mediaGroups(l, o);
  const sideFieldsW = innerW - 106;
  const sideCols = sideFieldsW >= 100 ? 2 : 1;
  const sideGallery = (x: number): GalleryOptions => ({ x, width: 100, across: 2, gap: 2, caption: () => "x", captionLines: 1 });
  const groupHeight = (gs: MediaGroup[], g: (x: number) => GalleryOptions) =>
    gs.reduce((h, grp) => h + lh(7) + 0.5 + galleryRows(grp.items.length, g(0)), 0);
  const sideFieldsH = gridHeight(p, entries, { x: innerX, width: sideFieldsW, columns: sideCols });
  const sideMediaH = groupHeight(groups, sideGallery);
  const stackCols = innerW >= 250 ? 3 : 2;
  const stackAcross = Math.max(2, Math.round(innerW / 58));
  const stackGallery = (x: number): GalleryOptions => ({ x, width: innerW, across: stackAcross, gap: 2, caption: () => "x", captionLines: 1 });
  const stackFieldsH = gridHeight(p, entries, { x: innerX, width: innerW, columns: stackCols, labelW: 30 });
  const stackMediaH = groups.length ? groupHeight(groups, stackGallery) : lh(7.5) + 1;
  const sideCardH = 2.5 + headH + mapH + Math.max(sideFieldsH, sideMediaH) + 2.5;
  const side = groups.length > 0 && sideFieldsH <= sideMediaH + 25 && placesWhole(p, sideCardH);
  if (side) keepTogether(p, sideCardH, sideCardH);
  else {
    const stackH = 2.5 + headH + mapH + stackFieldsH + stackMediaH + 2.5;
    keepTogether(p, stackH, 2.5 + headH + mapH + Math.min(stackFieldsH, 4 * (lh(7.5) + 1.6)));
  }
  const title = `#${o.fid} ${o.title}`;
  const segments = trackSegments(
    p,
    () => {
      p.y += 2.5;
      // Head: code, title cut to one line, meta right-aligned.
      const top = p.y;
      p.font("normal", 7.5, COLOURS.muted);
      const meta = metaLine([dateTimeText(o.when), positionText(o.position), o.media.length ? mediaCountText(o.media) : ""]);
      const metaW = Math.min(p.textW(meta), innerW * 0.5);
      p.text(p.cut(meta, metaW + 0.1), p.margin + cw - 3, top + 0.8, "right");
      p.font("bold", 11, COLOURS.primary);
      const code = `#${o.fid}`;
      p.text(code, innerX, top);
      const codeW = p.textW(code);
      p.font("bold", 10, COLOURS.text);
      p.text(p.cut(o.title, Math.max(20, innerW - codeW - 3 - metaW - 4)), innerX + codeW + 3, top + 0.3);
      p.y = top + headH;
      p.doc.setDrawColor(COLOURS.rule);
      p.doc.setLineWidth(0.15);
      p.doc.line(innerX, p.y, innerX + innerW, p.y);
      p.y += 1;
      if (withMap) {
        reportMap(p, [o], innerX, p.y, innerW, 60, d.basemaps.get(`${l.layer.table}/${o.fid}`) ?? null, { single: true, colour });
        p.y += 63;
      }
      if (side) {
        const start = p.y;
        fieldGrid(p, entries, { x: innerX, width: sideFieldsW, columns: sideCols });
        const fieldsEnd = p.y;
        p.y = start;
        const mx = p.margin + cw - 3 - 100;
        for (const g of groups) {
          p.h4(`${g.label} (${g.items.length})`, mx);
          gallery(p, g.items, { ...sideGallery(mx), caption: seqCaption(g) });
        }
        p.y = Math.max(p.y, fieldsEnd);
      } else {
        fieldGrid(p, entries, { x: innerX, width: innerW, columns: stackCols, labelW: 30 });
        if (!groups.length) {
          p.font("normal", 7.5, COLOURS.muted);
          p.text("No photos or videos", innerX, p.y);
          p.y += lh(7.5) + 1;
        }
        for (const g of groups) {
          p.ensure(lh(7) + 0.5 + galleryRows(1, stackGallery(innerX)));
          p.h4(`${g.label} (${g.items.length})`, innerX);
          gallery(p, g.items, { ...stackGallery(innerX), caption: seqCaption(g) });
        }
      }
      p.y += 2.5;
    },
    () => {
      p.y += 2.5;
      continued(p, title, innerX);
    },
  );
  paintSegments(p, segments, (s) => {
    p.doc.setFillColor(COLOURS.primary);
    p.doc.rect(p.margin, s.top, 1, s.bottom - s.top, "F");
    p.doc.setDrawColor(COLOURS.rule);
    p.doc.setLineWidth(0.15);
    p.doc.rect(p.margin, s.top, cw, s.bottom - s.top);
  });
  p.y += 4;
}
