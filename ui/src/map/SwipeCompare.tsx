import maplibregl, { type Map as MlMap, type RasterSourceSpecification } from "maplibre-gl";
import { X } from "lucide-react";
import { useEffect, useRef } from "react";
import type { CompareCandidate } from "./compare";
import { clampHandle } from "./compare";

export interface CompareSource {
  source: RasterSourceSpecification;
  opacity: number;
}

interface Props {
  map: MlMap;
  candidates: CompareCandidate[];
  chosen: string | null;
  /** The chosen raster as a source of the second map (URL with its version), or null. */
  compared: CompareSource | null;
  handle: number;
  onChoose(key: string): void;
  onHandle(x: number): void;
  onClose(): void;
}

/** A second map with only the compared raster, clipped to the right of the handle. */
export function SwipeCompare({ map, candidates, chosen, compared, handle, onChoose, onHandle, onClose }: Props) {
  const box = useRef<HTMLDivElement>(null);
  const second = useRef<MlMap | null>(null);
  const tiles = compared?.source.tiles?.[0] ?? null;

  useEffect(() => {
    if (!box.current || !compared) return;
    const m = new maplibregl.Map({
      container: box.current,
      interactive: false,
      attributionControl: false,
      center: map.getCenter(),
      zoom: map.getZoom(),
      bearing: map.getBearing(),
      pitch: map.getPitch(),
      style: {
        version: 8,
        sources: { cmp: compared.source },
        layers: [{ id: "cmp", type: "raster", source: "cmp", paint: { "raster-opacity": compared.opacity, "raster-fade-duration": 0 } }],
      },
    });
    second.current = m;
    const follow = () => m.jumpTo({ center: map.getCenter(), zoom: map.getZoom(), bearing: map.getBearing(), pitch: map.getPitch() });
    const resize = () => m.resize();
    map.on("move", follow);
    map.on("resize", resize);
    return () => {
      map.off("move", follow);
      map.off("resize", resize);
      second.current = null;
      m.remove();
    };
    // A new URL (another raster or version) builds the second map afresh; opacity is set below.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [map, chosen, tiles]);

  useEffect(() => {
    const m = second.current;
    if (m?.getLayer("cmp") && compared) m.setPaintProperty("cmp", "raster-opacity", compared.opacity);
  }, [compared]);

  const drag = (e: React.PointerEvent) => {
    if (!e.currentTarget.hasPointerCapture(e.pointerId)) return;
    const rect = map.getContainer().getBoundingClientRect();
    onHandle(clampHandle(e.clientX - rect.left, rect.width));
  };

  // The knob stays whole inside the map even when the line is at an edge.
  const width = map.getContainer().clientWidth;
  const knobLeft = Math.min(0, Math.max(-36, -18 + Math.min(0, width - handle - 18) - Math.min(0, handle - 18)));
  return (
    <>
      {compared && (
        <div ref={box} className="swipe__second" style={{ clipPath: `inset(0 0 0 ${handle}px)` }} data-testid="compare-map" />
      )}
      {compared && (
        <div className="swipe__handle" style={{ left: handle }} data-testid="compare-handle">
          <div
            className="swipe__knob"
            style={{ left: knobLeft }}
            title="Drag to compare"
            onPointerDown={(e) => e.currentTarget.setPointerCapture(e.pointerId)}
            onPointerMove={drag}
            onPointerUp={(e) => e.currentTarget.releasePointerCapture(e.pointerId)}
            onPointerCancel={(e) => e.currentTarget.releasePointerCapture(e.pointerId)}
          >
            ◀▶
          </div>
        </div>
      )}
      <div className="swipe__bar" data-testid="compare-bar">
        <strong>Compare</strong>
        {candidates.length === 0 ? (
          <span>Add a raster, or open a survey with imagery, first.</span>
        ) : (
          <>
            <span>right of the handle:</span>
            <select
              value={chosen ?? ""}
              title="The raster drawn right of the handle; everything else stays on both sides"
              onChange={(e) => onChoose(e.target.value)}
            >
              {candidates.map((c) => (
                <option key={c.key} value={c.key}>
                  {c.name}
                </option>
              ))}
            </select>
          </>
        )}
        <button className="icon-button" title="Stop comparing" aria-label="Stop comparing" onClick={onClose}>
          <X size={14} />
        </button>
      </div>
    </>
  );
}
