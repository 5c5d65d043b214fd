// The measurement on the map: its source and three layers above every slot,
// and its labels as page markers (they need no map glyphs and take no
// pointer events).

import maplibregl, { type Map as MlMap } from "maplibre-gl";
import {
  area, areaText, haversine, isClosed, labelPoint, lengthText, perimeter, segments, totalLength, type Measurement,
} from "./measure";

const COLOR = "#04424E";
const EMPTY = { type: "FeatureCollection" as const, features: [] };

export function addMeasureLayers(map: MlMap) {
  map.addSource("measure", { type: "geojson", data: EMPTY });
  map.addLayer({ id: "measure-fill", type: "fill", source: "measure", filter: ["==", ["geometry-type"], "Polygon"],
    paint: { "fill-color": COLOR, "fill-opacity": 0.12 } });
  map.addLayer({ id: "measure-line", type: "line", source: "measure", filter: ["!=", ["geometry-type"], "Point"],
    layout: { "line-join": "round", "line-cap": "round" }, paint: { "line-color": COLOR, "line-width": 2.5 } });
  map.addLayer({ id: "measure-dots", type: "circle", source: "measure", filter: ["==", ["geometry-type"], "Point"],
    paint: { "circle-radius": 5, "circle-color": "#ffffff", "circle-stroke-color": COLOR, "circle-stroke-width": 2.5 } });
}

export function measureData(m: Measurement | null): GeoJSON.FeatureCollection {
  if (!m) return EMPTY;
  const pts = m.points.map((p) => [p[0], p[1]]);
  const features: GeoJSON.Feature[] = [];
  if (isClosed(m)) {
    features.push({ type: "Feature", properties: {}, geometry: { type: "Polygon", coordinates: [[...pts, pts[0]]] } });
  } else if (pts.length >= 2) {
    features.push({ type: "Feature", properties: {}, geometry: { type: "LineString", coordinates: pts } });
  }
  for (const p of pts) features.push({ type: "Feature", properties: {}, geometry: { type: "Point", coordinates: p } });
  return { type: "FeatureCollection", features };
}

function label(className: string, lines: string[]): HTMLElement {
  const el = document.createElement("div");
  el.className = className;
  for (const text of lines) {
    const line = document.createElement("div");
    line.textContent = text;
    el.appendChild(line);
  }
  return el;
}

/** Rebuilds the labels; returns the markers so the caller can remove them next time. */
export function measureLabels(map: MlMap, m: Measurement | null): maplibregl.Marker[] {
  if (!m || !m.points.length) return [];
  const out: maplibregl.Marker[] = [];
  for (const [a, b] of segments(m)) {
    const pa = map.project(a);
    const pb = map.project(b);
    if (Math.hypot(pa.x - pb.x, pa.y - pb.y) < 40) continue;
    const mid: [number, number] = [(a[0] + b[0]) / 2, (a[1] + b[1]) / 2];
    out.push(new maplibregl.Marker({ element: label("measure-label", [lengthText(haversine(a, b))]) }).setLngLat(mid).addTo(map));
  }
  if (m.mode === "distance" && m.points.length >= 2) {
    const last = m.points[m.points.length - 1];
    out.push(new maplibregl.Marker({ element: label("measure-total", [lengthText(totalLength(m))]), anchor: "bottom", offset: [0, -10] })
      .setLngLat(last).addTo(map));
  }
  if (isClosed(m)) {
    const at = labelPoint(m);
    if (at) {
      out.push(new maplibregl.Marker({ element: label("measure-total", [areaText(area(m)), `Perimeter ${lengthText(perimeter(m))}`]) })
        .setLngLat(at).addTo(map));
    }
  }
  return out;
}
