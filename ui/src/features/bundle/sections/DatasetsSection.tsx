import { formatCount } from "../../../lib/format";
import { changeSetup, useBundleSetup } from "../../../state/bundleSetup";
import type { MapLayer } from "../inputs";

/** The vector layers on the map, each carried as a GeoPackage table when ticked. */
export function DatasetsSection({ busy, layers, clipped }: { busy: boolean; layers: MapLayer[]; clipped: boolean }) {
  const setup = useBundleSetup((s) => s);
  const openDatasets = setup.datasets.filter((d) => layers.some((l) => l.path === d.path && l.table === d.table)).length;
  return (
    <section className="bundle__section" aria-labelledby="bundle-datasets">
      <h3 id="bundle-datasets">{`Datasets · ${openDatasets}`}</h3>
      <p className="bundle__muted">{layers.length === 0 ? "Add a vector file to the map first (Add › Vector file)."
        : clipped ? "One GeoPackage table each, cut to the drawn shape, styled as on the map." : "One GeoPackage table each, whole, styled as on the map."}</p>
      {layers.length === 0 ? <p className="bundle__empty">No vector layer on the map.</p> : layers.map((l) => {
        const entry = setup.datasets.find((d) => d.path === l.path && d.table === l.table) ?? null;
        return (
          <div key={l.key} className="bundle__row">
            <input type="checkbox" aria-label={`Carry ${l.identifier}`} checked={!!entry} disabled={busy} onChange={() => changeSetup((s) => ({
              datasets: entry ? s.datasets.filter((d) => d !== entry) : [...s.datasets, { path: l.path, table: l.table, name: l.identifier }],
            }))} />
            <span className="bundle__swatch" style={{ background: l.color }} aria-hidden />
            {entry ? (
              <input className="bundle__name" aria-label="Dataset name" value={entry.name} disabled={busy}
                onChange={(e) => changeSetup((s) => ({ datasets: s.datasets.map((d) => (d === entry ? { ...d, name: e.target.value } : d)) }))} />
            ) : <span className="bundle__name">{l.identifier}</span>}
            <span className="bundle__muted">{`${l.geometry} · ${formatCount(l.count)}`}</span>
          </div>
        );
      })}
    </section>
  );
}
