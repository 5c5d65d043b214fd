// Hover on the map: the topmost feature of the layers that have hover cards
// on gets the "hover" state, and after 160 ms at rest a card.

import type { Map as MlMap, MapGeoJSONFeature, MapMouseEvent } from "maplibre-gl";
import { useEffect, useRef, useState, type RefObject } from "react";
import type { CardTarget } from "./objectCard";
import type { MapController } from "./controller";
import { mapView } from "../state/mapView";
import { selectionStore } from "../state/selection";
import { shell } from "../state/shell";

export interface HoverCard {
  key: string;
  target: CardTarget;
  x: number;
  y: number;
}

const REST_MS = 160;

function featureKey(f: MapGeoJSONFeature) {
  return `${f.source}|${f.sourceLayer}|${f.id}`;
}

export function useHover(map: MlMap | null, ctlRef: RefObject<MapController | null>): HoverCard | null {
  const [card, setCard] = useState<HoverCard | null>(null);
  const hovered = useRef<MapGeoJSONFeature | null>(null);
  const timer = useRef<number | undefined>(undefined);
  const latest = useRef<HoverCard | null>(null);

  useEffect(() => {
    const ctl = ctlRef.current;
    if (!map || !ctl) return;
    const clearState = () => {
      const f = hovered.current;
      if (f && f.id !== undefined && map.getSource(f.source)) {
        map.setFeatureState({ source: f.source, sourceLayer: f.sourceLayer, id: f.id }, { hover: false });
      }
      hovered.current = null;
    };
    const hide = () => {
      window.clearTimeout(timer.current);
      setCard(null);
    };
    const move = (e: MapMouseEvent) => {
      if (shell.get().tool !== "none") return;
      const layers = [...mapView.get().hover].flatMap((k) => ctl.groups.get(k)?.layers.filter((id) => !id.includes("-hl-") && map.getLayer(id)) ?? []);
      const f = layers.length ? map.queryRenderedFeatures(e.point, { layers })[0] : undefined;
      if (!f) {
        clearState();
        hide();
        return;
      }
      const same = hovered.current && featureKey(hovered.current) === featureKey(f);
      if (!same) {
        clearState();
        hovered.current = f;
        if (f.id !== undefined) map.setFeatureState({ source: f.source, sourceLayer: f.sourceLayer, id: f.id }, { hover: true });
        hide();
      }
      const parts = f.source.split(":");
      if (f.id === undefined || parts.length < 3 || (parts[0] !== "gpkg" && parts[0] !== "vec") || selectionStore.get().hits) return;
      const target: CardTarget = {
        source: parts[1], table: parts.slice(2).join(":"), fid: Number(f.id), properties: f.properties ?? {},
        lonLat: f.geometry.type === "Point" ? (f.geometry.coordinates as [number, number]) : null,
      };
      const next = { key: featureKey(f), target, x: e.point.x, y: e.point.y };
      latest.current = next;
      if (same) {
        setCard((c) => (c && c.key === next.key ? next : c));
        return;
      }
      window.clearTimeout(timer.current);
      timer.current = window.setTimeout(() => setCard(latest.current), REST_MS);
    };
    const leave = () => {
      clearState();
      hide();
    };
    map.on("mousemove", move);
    map.on("dragstart", hide);
    map.on("click", hide);
    map.on("mouseout", leave);
    return () => {
      map.off("mousemove", move);
      map.off("dragstart", hide);
      map.off("click", hide);
      map.off("mouseout", leave);
      window.clearTimeout(timer.current);
    };
  }, [map, ctlRef]);
  return card;
}
