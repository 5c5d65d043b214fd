import { Settings2 } from "lucide-react";
import { useState } from "react";
import { TilingOptionsForm } from "../../../components/jobs/TilingOptionsForm";
import { Button } from "../../../components/kit/Button";
import { changeSetup, useBundleSetup } from "../../../state/bundleSetup";
import { useSettings } from "../../../state/settings";
import type { MapRaster } from "../inputs";
import { isMbtiles } from "../plan";
import { newSetupBasemap } from "../setup";

/** The rasters on the map, each carried as an MBTiles basemap when ticked. */
export function BasemapsSection({ busy, rasters, clipped }: { busy: boolean; rasters: MapRaster[]; clipped: boolean }) {
  const setup = useBundleSetup((s) => s);
  const facts = useSettings((s) => s.facts);
  const [optionsFor, setOptionsFor] = useState<string | null>(null);
  const openBasemaps = setup.basemaps.filter((b) => rasters.some((r) => r.path === b.path)).length;
  return (
    <section className="bundle__section" aria-labelledby="bundle-basemaps">
      <h3 id="bundle-basemaps">{`Basemaps · ${openBasemaps}`}</h3>
      <p className="bundle__muted">{rasters.length === 0 ? "Add a raster to the map first (Add › Raster)."
        : clipped ? "Clipped to the drawn shape. An MBTiles goes as it is; another raster is converted."
          : "An MBTiles goes as it is; another raster is converted. Draw a shape in Clip and export to carry only the job's area."}</p>
      {rasters.length === 0 ? <p className="bundle__empty">No raster on the map.</p> : rasters.map((r) => {
        const entry = setup.basemaps.find((b) => b.path === r.path) ?? null;
        return (
          <div key={r.id}>
            <div className="bundle__row">
              <input type="checkbox" aria-label={`Carry ${r.name}`} checked={!!entry} disabled={busy} onChange={() => changeSetup((s) => ({
                basemaps: entry ? s.basemaps.filter((b) => b.path !== r.path) : [...s.basemaps, newSetupBasemap({ path: r.path, name: r.name, native_zoom: r.nativeZoom })],
              }))} />
              {entry ? (
                <input className="bundle__name" aria-label="Basemap name" title={r.path} value={entry.name} disabled={busy}
                  onChange={(e) => changeSetup((s) => ({ basemaps: s.basemaps.map((b) => (b.path === r.path ? { ...b, name: e.target.value } : b)) }))} />
              ) : <span className="bundle__name" title={r.path}>{r.name}</span>}
              <span className="bundle__muted">{isMbtiles(r.path) ? "MBTiles" : `zoom ${r.nativeZoom}`}</span>
              {entry && !isMbtiles(r.path) && r.facts && (
                <Button look="ghost" className="bundle__icon" title="Tile format and zoom range" aria-label="Tile format and zoom range"
                  aria-expanded={optionsFor === r.path} onClick={() => setOptionsFor(optionsFor === r.path ? null : r.path)}>
                  <Settings2 size={14} aria-hidden />
                </Button>
              )}
            </div>
            {entry && optionsFor === r.path && r.facts && (
              <div className="bundle__options">
                <TilingOptionsForm value={entry.mbtiles} raster={r.facts} facts={facts} idPrefix={`bundle-${r.id}`}
                  onChange={(mbtiles) => changeSetup((s) => ({ basemaps: s.basemaps.map((b) => (b.path === r.path ? { ...b, mbtiles } : b)) }))} />
              </div>
            )}
          </div>
        );
      })}
    </section>
  );
}
