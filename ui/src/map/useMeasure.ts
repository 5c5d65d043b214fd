// The measure tools on the map: a measurement exists only while a measure
// tool is on; clicks add points (not within 3 px of the last one), and the
// labels follow every move of the map.

import type { GeoJSONSource, Map as MlMap, MapMouseEvent, Marker } from "maplibre-gl";
import { useCallback, useEffect, useRef, useState } from "react";
import { cleared, newMeasurement, undo, withPoint, type Measurement } from "./measure";
import type { Tool } from "../state/shell";
import { measureData, measureLabels } from "./measureLayer";

function fresh(tool: Tool): Measurement | null {
  return tool === "measure-line" ? newMeasurement("distance") : tool === "measure-area" ? newMeasurement("area") : null;
}

export function useMeasure(map: MlMap | null, tool: Tool) {
  // A new tool starts a new measurement (or none), set while rendering.
  const [state, setState] = useState(() => ({ tool, m: fresh(tool) }));
  if (state.tool !== tool) setState({ tool, m: fresh(tool) });
  const measurement = state.m;
  const current = useRef<Measurement | null>(null);
  const markers = useRef<Marker[]>([]);

  const draw = useCallback(() => {
    if (!map) return;
    markers.current.forEach((mk) => mk.remove());
    markers.current = measureLabels(map, current.current);
  }, [map]);

  const change = useCallback((m: Measurement | null) => {
    current.current = m;
    setState((s) => ({ ...s, m }));
  }, []);

  useEffect(() => {
    current.current = measurement;
    if (!map) return;
    (map.getSource("measure") as GeoJSONSource | undefined)?.setData(measureData(measurement));
    draw();
  }, [map, measurement, draw]);

  useEffect(() => {
    if (!map) return;
    const click = (e: MapMouseEvent) => {
      const m = current.current;
      if (!m) return;
      const last = m.points[m.points.length - 1];
      if (last) {
        const p = map.project(last);
        if (Math.hypot(p.x - e.point.x, p.y - e.point.y) <= 3) return;
      }
      change(withPoint(m, [e.lngLat.lng, e.lngLat.lat]));
    };
    map.on("click", click);
    map.on("move", draw);
    return () => {
      map.off("click", click);
      map.off("move", draw);
      markers.current.forEach((mk) => mk.remove());
      markers.current = [];
    };
  }, [map, draw, change]);

  return {
    measurement,
    undo: () => current.current && change(undo(current.current)),
    clear: () => current.current && change(cleared(current.current)),
  };
}
