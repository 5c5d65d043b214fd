import { Button } from "../../../components/kit/Button";
import { changeSetup, useBundleSetup } from "../../../state/bundleSetup";
import { useMapView } from "../../../state/mapView";
import { useBasemaps } from "../../basemaps/state";
import { carriesKey } from "../plan";
import { onlineRows, tickOnline, unlistedOnline, untickOnline } from "../rules";

/** The listed online basemaps the phone may fetch itself. */
export function OnlineSection({ busy }: { busy: boolean }) {
  const setup = useBundleSetup((s) => s);
  const basemapId = useMapView((s) => s.basemap.id);
  const online = onlineRows(useBasemaps(), setup.onlineBasemaps, basemapId);
  return (
    <section className="bundle__section" aria-labelledby="bundle-online">
      <h3 id="bundle-online">{`Online basemaps · ${setup.onlineBasemaps.length}`}</h3>
      <p className="bundle__muted">A tile URL the phone fetches itself; one with a key in it stays here.</p>
      {online.rows.map((row) => (
        <label key={row.source.id} className={`bundle__row${row.keyed ? " bundle__row--dim" : ""}`}
          title={row.keyed ? "This URL carries a key; it stays on this computer" : undefined} data-testid="bundle-online-row">
          <input type="checkbox" checked={row.ticked} disabled={busy || (row.keyed && !row.ticked)} onChange={() => changeSetup((s) => ({
            onlineBasemaps: row.ticked ? untickOnline(s.onlineBasemaps, row.source) : tickOnline(s.onlineBasemaps, row.source),
          }))} />
          <span className="bundle__name">{row.source.name}</span>
          {row.inUse && <span className="bundle__muted">in use</span>}
        </label>
      ))}
      {unlistedOnline(setup.onlineBasemaps, online.rows).map((e, i) => (
        <div key={`${e.url_template}-${i}`} className={`bundle__row${carriesKey(e.url_template) ? " bundle__row--dim" : ""}`} data-testid="bundle-online-entry">
          <span className="bundle__name" title={e.url_template}>{e.name}</span>
          <Button look="ghost" disabled={busy} onClick={() => changeSetup((s) => ({ onlineBasemaps: s.onlineBasemaps.filter((x) => x !== e) }))}>Remove</Button>
        </div>
      ))}
      {online.hasWeb && <p className="bundle__muted">WMS and WMTS layers go through Ostramere and cannot travel.</p>}
      {online.hasStyle && <p className="bundle__muted">OpenFreeMap's styles are vector maps and stay here; the phone takes tile URLs.</p>}
    </section>
  );
}
