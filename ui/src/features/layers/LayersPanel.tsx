import { X } from "lucide-react";
import { surveyTableColor } from "../../lib/colors";
import { surveyKey } from "../../lib/survey";
import {
  activate, closeSurvey, removeRaster, removeVectorFile, toggleVisible, useWorkspace,
} from "../../state/workspace";
import "./LayersPanel.css";

export function LayersPanel() {
  const archives = useWorkspace((s) => s.archives);
  const active = useWorkspace((s) => s.active);
  const visible = useWorkspace((s) => s.visible);
  const rasters = useWorkspace((s) => s.rasters);
  const preparing = useWorkspace((s) => s.preparing);
  const files = useWorkspace((s) => s.vectorFiles);
  const layers = useWorkspace((s) => s.vectorLayers);
  const empty = !archives.length && !rasters.length && !files.length;
  return (
    <div className="layers">
      {empty && <p className="layers__empty">Nothing is open yet. Add a survey, a raster or a vector file.</p>}
      {archives.map((a) => (
        <section key={a.id} className={"layers__group" + (a.id === active ? " is-active" : "")}>
          <header>
            <button className="layers__name" onClick={() => activate(a.id)} title={a.zip_path}>{a.session_title ?? a.zip_path}</button>
            <button className="icon-button" title="Close the survey" aria-label="Close the survey" onClick={() => void closeSurvey(a.id)}><X size={14} /></button>
          </header>
          {a.id === active && a.layers.filter((l) => l.mappable).map((l) => {
            const key = surveyKey(l);
            return (
              <label key={key} className="layers__row">
                <input type="checkbox" checked={visible.has(key)} onChange={() => toggleVisible(key)} data-key={key} />
                <span className="layers__swatch" style={{ background: surveyTableColor(l.table, l.colour, null) }} />
                <span className="layers__label">{l.display_name || l.table}</span>
                <span className="layers__count">{l.feature_count}</span>
              </label>
            );
          })}
        </section>
      ))}
      {rasters.length > 0 && (
        <section className="layers__group">
          <header><span className="layers__name">Rasters</span></header>
          {rasters.map((r) => (
            <div key={r.view.id} className="layers__row">
              <span className="layers__label" title={r.view.path}>{r.view.name}</span>
              {r.view.id in preparing && <span className="layers__count" data-testid="pyramid">{Math.round(preparing[r.view.id])} %</span>}
              <button className="icon-button" aria-label="Remove the raster" title="Remove the raster" onClick={() => void removeRaster(r.view.id)}><X size={14} /></button>
            </div>
          ))}
        </section>
      )}
      {files.map((f) => (
        <section key={f.id} className="layers__group">
          <header>
            <span className="layers__name" title={f.path}>{f.name}</span>
            <button className="icon-button" aria-label="Remove the file" title="Remove the file" onClick={() => void removeVectorFile(f.id)}><X size={14} /></button>
          </header>
          {layers.filter((l) => l.sessionId === f.id).map((l) => (
            <label key={l.key} className="layers__row">
              <input type="checkbox" checked={visible.has(`vec:${l.key}`)} onChange={() => toggleVisible(`vec:${l.key}`)} />
              <span className="layers__swatch" style={{ background: l.style.color }} data-color={l.style.color} />
              <span className="layers__label">{l.table}</span>
            </label>
          ))}
        </section>
      ))}
    </div>
  );
}
