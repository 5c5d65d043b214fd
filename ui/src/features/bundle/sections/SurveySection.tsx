import { useEffect, useState } from "react";
import { changeSetup, useBundleSetup } from "../../../state/bundleSetup";
import { useSettings } from "../../../state/settings";
import { useCrsLookup } from "../../convert/useCrsLookup";
import { CRS_EMPTY, CRS_UNKNOWN, crsLine, crsQuery, epsgNumber } from "../rules";

/** What the phone offers at New survey, with the export coordinate system looked up as it is typed. */
export function SurveySection({ busy }: { busy: boolean }) {
  const setup = useBundleSetup((s) => s);
  const country = useSettings((s) => s.settings.country);
  const [crsText, setCrsText] = useState(setup.survey.exportCrs === null ? "" : String(setup.survey.exportCrs));
  const crsEmpty = crsText.trim() === "";
  const { lookup, settled } = useCrsLookup(crsQuery(crsText), !crsEmpty, 300);
  useEffect(() => {
    if (crsEmpty) changeSetup((s) => ({ survey: { ...s.survey, exportCrs: null } }));
    else if (lookup.state === "ok") changeSetup((s) => ({ survey: { ...s.survey, exportCrs: epsgNumber(lookup.code) } }));
  }, [crsEmpty, lookup]);
  // While a newer text is looked up, the line still tells the last answer.
  const shown = lookup.state === "none" ? settled : lookup;
  const crsStatus = crsEmpty ? CRS_EMPTY : shown.state === "ok" ? crsLine(shown) : shown.state === "bad" ? CRS_UNKNOWN : null;
  return (
    <section className="bundle__section" aria-labelledby="bundle-survey">
      <h3 id="bundle-survey">Survey suggestion</h3>
      <p className="bundle__muted">Offered at New survey on the phone; the surveyor can change all of it.</p>
      <label htmlFor="bundle-survey-title">Survey title</label>
      <input id="bundle-survey-title" value={setup.survey.title} disabled={busy}
        onChange={(e) => changeSetup((s) => ({ survey: { ...s.survey, title: e.target.value } }))} />
      <label htmlFor="bundle-survey-description">Description</label>
      <input id="bundle-survey-description" value={setup.survey.description} disabled={busy}
        onChange={(e) => changeSetup((s) => ({ survey: { ...s.survey, description: e.target.value } }))} />
      <input aria-label="Export coordinate system" placeholder="Export CRS: an EPSG code (23838) or a name" value={crsText} disabled={busy}
        onChange={(e) => setCrsText(e.target.value)} />
      {crsStatus && <p className="bundle__muted" data-testid="bundle-crs">{crsStatus}</p>}
      <label className="bundle__row">
        <input type="checkbox" checked={setup.includeView} disabled={busy} onChange={(e) => changeSetup({ includeView: e.target.checked })} />
        <span>{`Carry the map's view and the country (${country}) so the phone opens on the job`}</span>
      </label>
      <label className="bundle__row" title="The first phone version whose importer reads a bundle">
        <span>Needs Ketlo</span>
        <input className="bundle__version" value={setup.minAppVersion} disabled={busy} onChange={(e) => changeSetup({ minAppVersion: e.target.value })} />
      </label>
    </section>
  );
}
