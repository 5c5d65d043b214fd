import { Pencil, Plus, Trash2 } from "lucide-react";
import { useMapView } from "../../state/mapView";
import { basemapAddress, cleanAttribution, NO_BASEMAP } from "./basemaps";
import { chooseBasemap, removeBasemap, setBasemapOpacity, useBasemaps } from "./state";
import "./BasemapPicker.css";

interface Props {
  /** Opens the online layer dialog on a new basemap, or on a copy of an existing one. */
  onEdit?(id: string | null): void;
}

export function BasemapPicker({ onEdit }: Props) {
  const list = useBasemaps();
  const { id, opacity } = useMapView((s) => s.basemap);
  const chosen = list.find((b) => b.id === id) ?? null;
  const percent = Math.round(opacity * 100);
  return (
    <div className="basemap-picker">
      <div className="basemap-picker__row">
        <select
          aria-label="Basemap"
          value={chosen ? chosen.id : NO_BASEMAP}
          title={chosen ? basemapAddress(chosen) : undefined}
          onChange={(e) => chooseBasemap(e.target.value)}
        >
          {list.map((b) => <option key={b.id} value={b.id}>{b.name}</option>)}
          <option value={NO_BASEMAP}>None</option>
        </select>
        {onEdit && (
          <button className="icon-button" title="Add an online basemap" aria-label="Add an online basemap" onClick={() => onEdit(null)}>
            <Plus size={14} />
          </button>
        )}
      </div>
      {chosen && !chosen.builtin && (
        <div className="basemap-picker__row">
          {onEdit && (
            <button className="kit-button kit-button--ghost" onClick={() => onEdit(chosen.id)}><Pencil size={13} /> Edit</button>
          )}
          <button
            className="kit-button kit-button--ghost"
            onClick={() => {
              if (window.confirm(`Remove the basemap "${chosen.name}"?`)) removeBasemap(chosen.id);
            }}
          >
            <Trash2 size={13} /> Remove
          </button>
        </div>
      )}
      {chosen && (
        <>
          <label className="basemap-picker__row">
            <span>Opacity</span>
            <input
              type="range" min={0} max={100} value={percent} aria-label="Basemap opacity"
              onChange={(e) => setBasemapOpacity(Number(e.target.value) / 100)}
            />
            <span className="basemap-picker__value">{percent}%</span>
          </label>
          {chosen.attribution && (
            <p className="basemap-picker__credit" title={cleanAttribution(chosen.attribution)}>{cleanAttribution(chosen.attribution)}</p>
          )}
        </>
      )}
    </div>
  );
}
